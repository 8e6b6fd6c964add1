/*
 * Turns a settings structure into a change list by writing it as text into memory and reading that
 * text back with the INI reader.
 */
#include <sstream>

#include "qel_common/settings_tools/settings_storage.h"
#include "qel_common/settings_tools/settings_tools.h"
#include "qel_common/tools_03.h"

namespace qel::tools {

void ChangeListFromSettingsImpl(ura::IServiceLocator* locator, const ura::any_struct_t& settings,
                                qel::settings::SettingsChangeList& out) {
    ura::objptr_t<ura::ITracer> tracer;
    // A missing tracer does not stop the conversion; the pointer is cleared so that a failed call
    // leaves nothing behind in it.
    if (ura::Failed(ura::GetInterface(locator, tracer.Ref()))) tracer.reset();
    std::stringstream text;
    // A value that would not read back as itself is refused, as an over-long line is.
    WriteSettingsForReading(locator, settings, text);
    // Built in a local and swapped in at the end, so an exception from reading the text leaves out
    // as it was.
    qel::settings::SettingsChangeList list;
    list.clearNodes = true;
    ReadIniImpl(tracer.get(), text, std::string(), list);
    std::swap(list, out);
}

}  // namespace qel::tools

template ura::result_t ChangeListFromSettings<qel::settings::OdsSettings>(ura::IServiceLocator*,
                                                                          const qel::settings::OdsSettings&,
                                                                          qel::settings::SettingsChangeList&);
template ura::result_t ChangeListFromSettings<qel::settings::ScanRunSettings>(ura::IServiceLocator*,
                                                                              const qel::settings::ScanRunSettings&,
                                                                              qel::settings::SettingsChangeList&);
