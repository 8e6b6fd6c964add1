#pragma once

// Whole settings structures as change lists of the form an INI settings file gives.

#include "qel_common/records/app_settings.h"
#include "qel_common/records/ods_settings.h"
#include "ura/exceptions/exceptions.h"
#include "ura/rtl/objclient.h"
#include "ura/trace/trace.h"
#include "ura/util/rtl_impl/anyptr_helpers.h"

namespace qel::tools {

// Writes the settings as INI text and reads it back into a new list (clearNodes set), which then
// replaces out. Failures are exceptions; out is untouched then.
void ChangeListFromSettingsImpl(ura::IServiceLocator* locator, const ura::any_struct_t& settings,
                                qel::settings::SettingsChangeList& out);

}  // namespace qel::tools

// 0, or 0x8000004B (traced, out untouched) after any standard exception.
template <class T>
ura::result_t ChangeListFromSettings(ura::IServiceLocator* locator, const T& settings,
                                     qel::settings::SettingsChangeList& out) {
    ura::objptr_t<ura::IAllocator> allocator;
    const ura::result_t allocatorResult = ura::GetInterface(locator, allocator.Ref());
    try {
        if (ura::Failed(allocatorResult))
            throw ura::CheckResultFailedException(ura::source_location{"qel_common/export/qel_common/tools_03", 36},
                                                  allocatorResult);
        const ura::detail::struct_meta_info* meta =
            ura::detail::GetStructMetaInfo(locator, ura::types::serid_traits<T>::value);
        ura::any_struct_t copy;
        copy.assign(&settings, meta, allocator);
        qel::tools::ChangeListFromSettingsImpl(locator, copy, out);
        return ura::sOk;
    } catch (const std::exception& error) {
        ura::objptr_t<ura::ITracer> tracer;
        if (ura::Failed(ura::GetInterface(locator, tracer.Ref()))) tracer.reset();
        URA_TRACE_TO(tracer.get(), ura::kTraceError,
                     "ChangeListFromSettings"
                         << ": " << error.what());
        return ura::errors::eUnspecified;
    }
}

extern template ura::result_t ChangeListFromSettings<qel::settings::OdsSettings>(ura::IServiceLocator*,
                                                                                 const qel::settings::OdsSettings&,
                                                                                 qel::settings::SettingsChangeList&);
extern template ura::result_t ChangeListFromSettings<qel::settings::ScanRunSettings>(
    ura::IServiceLocator*, const qel::settings::ScanRunSettings&, qel::settings::SettingsChangeList&);
