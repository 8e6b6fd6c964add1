#pragma once

// The few reads and writes of product settings that the pages need: the pop-up switch, the
// application settings, the application information with the databases' release date, and
// the change of the product's trace level. Each call is synchronous, on the caller's thread,
// against the service behind the remote locator it is given, and none of them raises (but
// see GetAvBasesDate and ChangeTraceLevel).

#include <cstdint>
#include <string>

#include "qel_common/records/app_info.h"
#include "qel_common/records/app_settings.h"
#include "ura/result.h"
#include "ura/rtl/object.h"

namespace qel::gui {

class ProductSettingsActions {
public:
    // serviceLocator is the application's root locator, where each call takes its tracer. It is
    // held: the pages' work that calls these may run on after its page, and its owner, are gone.
    explicit ProductSettingsActions(ura::IServiceLocator* serviceLocator) : m_serviceLocator(serviceLocator) {}

    // The service's answer as it is: 1 means pop-ups are off. 0x8000004B when anything raised.
    ura::result_t IsShowPopUpNotificationsEnabled(ura::IServiceLocator* remoteSl) const;
    // 0, the failing code, or 1 when anything raised.
    ura::result_t GetAppSettings(ura::IServiceLocator* remoteSl, settings::AppSettings& appSettings);
    ura::result_t GetAppInfo(ura::IServiceLocator* remoteSl, AppInfo& appInfo);
    // The databases' release time as local time in the interface's short date pattern: 0; 1 when
    // the databases are not loaded (date untouched); the failing code of GetAppInfo. Raises what
    // the date conversion raises.
    ura::result_t GetAvBasesDate(ura::IServiceLocator* remoteSl, std::string& date);
    // Through the settings change action: the code of its result, or 1 when it raised (the
    // service's refusals among them; their texts are traced, not returned).
    ura::result_t SetAppSettings(ura::IServiceLocator* remoteSl, settings::SettingsChangeList&& changes);
    // One change "TraceLevel" named after level (0-3); raises std::runtime_error for any other
    // level before anything is sent.
    ura::result_t ChangeTraceLevel(ura::IServiceLocator* remoteSl, std::int32_t level);

private:
    ura::objptr_t<ura::IServiceLocator> m_serviceLocator;
};

}  // namespace qel::gui
