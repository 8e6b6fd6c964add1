#pragma once

// The application's settings and state as the service keeps them.

#include <cstdint>
#include <optional>

#include "qel_common/records/app_info.h"
#include "qel_common/records/app_settings.h"
#include "remote/interfaces/user_cred.h"
#include "ura/result.h"
#include "ura/rtl/object.h"

namespace qel {

// The request record of a settings change: a kind, the optional credential and two flags.
struct SettingsRequestContext {
    std::int32_t source = 1;
    std::optional<UserCred> user;
    bool requestFlag = false;
    bool lastFlag = false;
};

class IAppSettingsHandler : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0x9D6CC750;

    virtual ura::result_t GetAppSettings(settings::AppSettings& settings) = 0;  // slot 3
    virtual ura::result_t SetAppSettings(const settings::SettingsChangeList& changes, ValidationMessages& messages,
                                         const SettingsRequestContext& request) = 0;  // slot 4

protected:
    ~IAppSettingsHandler() = default;
};

class IAppInfoProvider : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0x679B17DC;

    virtual ura::result_t GetAppInfo(AppInfo& info) = 0;  // slot 3

protected:
    ~IAppInfoProvider() = default;
};

class IGuiSettingsProvider : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0x13B510E3;

    // Slot 3: 1 = pop-up notifications off; anything else on.
    virtual ura::result_t ArePopupsDisabled() = 0;

protected:
    ~IGuiSettingsProvider() = default;
};

}  // namespace qel

class ICloudSandboxStatusProvider : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0xF36B05B7;

    virtual ura::result_t IsActive() = 0;  // slot 3: 0 means active

protected:
    ~ICloudSandboxStatusProvider() = default;
};
