#pragma once

// The one remote action that changes the product's application settings: the changes given,
// or those read from a settings file, sent to the service's settings handler, and its answer
// turned into a command result or one of the command exceptions.

#include <string>

#include "qel_common/records/app_settings.h"
#include "remote_actions/command_result.h"
#include "ura/rtl/noncopyable.h"
#include "ura/rtl/object.h"
#include "ura/rtl/object_factory.h"

namespace qel::remote_actions {

class IAction : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0xBF4341D0;

    // Slot 3. Runs synchronously on the caller's thread against the service behind remoteSl.
    virtual CommandResult Exec(ura::IServiceLocator* remoteSl) = 0;
    // Slots 4 and 5 have no use here; they keep their places and their defaults.
    virtual void* Reserved4() { return nullptr; }
    virtual ura::result_t Reserved5() { return 1; }

protected:
    ~IAction() = default;
};

class SetAppSettings : public ura::object::Ifaces<IAction>,
                       public ura::TracerProvider,
                       public ura::ServiceLocatorProvider,
                       public ura::NonCopyable {
public:
    // Raises ura::GetInterfaceException when sl has no tracer.
    SetAppSettings(ura::IServiceLocator* sl, std::string fileName, settings::SettingsChangeList changeList,
                   bool requestFlag, bool isJson);

    // With a file name the changes are read from that file (JSON or INI). Raises
    // InvalidSettingsException for a file that cannot be read (272) or that the reader rejects
    // (121) and for no changes at all (116); the service's answers 0x2D280003, 0xAD280003,
    // 0x80000045, 0xAD280009 and 0xAD28004E become the matching command exceptions, any other
    // answer is returned with the validation messages as its text; one that refuses a list too
    // large to be taken at once (0x80000041, or 0x80000044 from the client) without a message
    // says so in its text instead.
    CommandResult Exec(ura::IServiceLocator* remoteSl) override;

private:
    bool m_isJson;
    std::string m_fileName;
    bool m_requestFlag;
    settings::SettingsChangeList m_changeList;
};

// A new action with one reference; what the constructor raises passes through.
ura::objptr_t<IAction> MakeSetAppSettings(ura::IServiceLocator* sl, const char* fileName, bool requestFlag,
                                          settings::SettingsChangeList&& changeList, bool isJson);

}  // namespace qel::remote_actions
