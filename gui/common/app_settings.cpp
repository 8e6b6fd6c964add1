/*
 * Reads and changes product settings through remote interfaces, fetching the connection and the
 * interface anew on each call, so nothing is cached here. The sandbox check returns failure codes
 * to its caller, while the two QRB functions turn them into exceptions. The QRB state is read as a
 * number cast to the enumeration but sent as the enumeration's name.
 */
#include "gui/common/app_settings.h"

#include <cstdio>

#include "gui/common/remote_interface.h"
#include "qel_common/records/app_settings.h"
#include "qel_common/tools/enum_converters.h"
#include "remote/interfaces/app_state.h"

namespace qel::gui::app_settings {

// The answer is the result code itself, passed back unchanged, so a caller has to tell 0 from
// other non-failing codes and not just test for failure.
ura::result_t IsCloundSandboxActive() {
    URA_TRACE(ura::kTraceDebug, "IsCloundSandboxActive"
                                    << "() ");
    const ura::objptr_t<ura::IServiceLocator> remoteSl = GetRemoteServiceLocator();
    ura::objptr_t<ICloudSandboxStatusProvider> cloudSandbox;
    const ura::result_t result = ura::GetInterface(remoteSl.get(), cloudSandbox.Ref());
    if (URA_FAILED(result)) {
        URA_TRACE_FAILED_RESULT(
            ::GetTracer(),
            "ura::GetInterface(VornGuiApp::GetInstance()->GetRemoteServiceLocator(), cloudSandbox.Ref())", result,
            "Could not get IQelQrbSwitch");
        return result;
    }
    const ura::result_t rc = cloudSandbox->IsActive();
    if (URA_FAILED(rc)) {
        URA_TRACE_FAILED_RESULT(::GetTracer(), "rc = cloudSandbox->IsActive()", rc,
                                "ICloudSandboxStatusProvider::IsActive() is failed");
        return rc;
    }
    // The text needs 11 bytes: "0x", eight hex digits and the terminator. The cast matches %x,
    // which takes an unsigned value; a code of -1 prints as 0xffffffff.
    char code[16];
    std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(rc));
    URA_TRACE(ura::kTraceDebug, "IsCloundSandboxActive"
                                    << "() <- " << code << " ");
    return rc;
}

qel::types::QrbUsage::Type GetQRBState() {
    URA_TRACE(ura::kTraceDebug, "qel::types::QrbUsage::Type qel::gui::app_settings::GetQRBState()"
                                    << "()");
    const ura::objptr_t<IAppSettingsHandler> handler =
        GetRemoteInterfaceImpl(static_cast<IAppSettingsHandler*>(nullptr));
    settings::AppSettings appSettings;
    // Throws before the cast below, so settings left unfilled by a failed read are never returned
    // as the state.
    URA_CHECK_RESULT(handler->GetAppSettings(appSettings), "Cannot read application settings");
    return static_cast<qel::types::QrbUsage::Type>(appSettings.UseQRB);
}

void ChangeQRBState(qel::types::QrbUsage::Type usage) {
    // The name first: a value without one throws before anything is fetched or sent.
    const std::string name = qel::tools::EnumToString<qel::types::QrbUsage::Type>(usage);
    URA_TRACE(ura::kTraceDebug, "void qel::gui::app_settings::ChangeQRBState(qel::types::QrbUsage::Type)"
                                    << "(" << name.c_str() << ")");
    const ura::objptr_t<IAppSettingsHandler> handler =
        GetRemoteInterfaceImpl(static_cast<IAppSettingsHandler*>(nullptr));
    settings::SettingsChangeList changes;
    changes.settingsId = settings::AppSettings::serid;
    // The list holds this single entry, so the request names no other setting. Fill it through the
    // reference before appending more, since growing the list may invalidate it.
    settings::SettingChange& change = changes.changes.emplace_back();
    change.name = ura::types::string8_t("UseQRB");
    change.value = ura::types::string8_t(name);
    ValidationMessages messages;
    SettingsRequestContext request;
    request.source = 1;
    request.requestFlag = true;
    request.lastFlag = false;
    URA_CHECK_RESULT(handler->SetAppSettings(changes, messages, request), "Cannot change QRB state");
}

}  // namespace qel::gui::app_settings
