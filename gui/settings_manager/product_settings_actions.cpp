/*
 * Reads and changes product settings through interfaces obtained from a remote locator, while the
 * tracer comes from the root locator held by the object. Most calls follow one pattern: find the
 * interface, make the request, trace a failure and return its code, with a catch block that turns
 * an exception into a fixed code. GetAvBasesDate builds on GetAppInfo, and ChangeTraceLevel on
 * SetAppSettings; these two have no catch block of their own.
 */
#include "gui/settings_manager/product_settings_actions.h"

#include <QString>
#include <ctime>
#include <utility>

#include "qel_common/tools/enum_converters.h"
#include "qel_common/tools/tr_format.h"
#include "qel_common/tools/value_to_text.h"
#include "remote/interfaces/app_state.h"
#include "remote_actions/messages.h"
#include "remote_actions/set_app_settings.h"
#include "ura/rtl/objclient.h"
#include "ura/system/datetime/datetime.h"
#include "ura/trace/trace.h"
#include "ura/trace/tracer_of.h"

namespace qel::gui {

namespace {

constexpr const char* kUnit = "gui/settings_manager/product_settings_actions";
constexpr ura::result_t kPopUpSwitchFailed = ura::errors::eUnspecified;
constexpr Msg kMsgFailedWithResult = 930;

using ura::TracerOf;

// The line is a fixed number given by the caller, not __LINE__, so the trace entry stays the same
// when code in this file moves.
void TraceFailedResult(ura::ITracer* tracer, int line, const char* expression, ura::result_t code,
                       const char* message = "") {
    URA_TRACE_TO(tracer, ura::kTraceError,
                 (ura::detail::CheckFailure{kUnit, line, expression, "URA_SUCCEEDED(_result)"})
                     << "result = " << ura::detail::AsResultText(code) << message);
}

// What the product says about a result code, for the trace.
std::string DescribeResult(ura::result_t code) {
    // Tries the messages that need no code first, then those that take the code as an argument. A
    // code found in neither table still gets a text: message 930 with the code filled in.
    const auto plain = remote_actions::ResultToMsg.find(code);
    if (plain != remote_actions::ResultToMsg.end()) return Tr(plain->second);
    const auto withCode = remote_actions::ResultToMsgWithCode.find(code);
    if (withCode != remote_actions::ResultToMsgWithCode.end()) return TrFormat(withCode->second, ToStringNoThrow(code));
    return TrFormat(kMsgFailedWithResult, ToStringNoThrow(code));
}

// Made once from the interface translation in use at the first call, and kept.
const std::string& DatePattern() {
    static const std::string pattern = qtTrId("datetime-format-min").toStdString();
    return pattern;
}

}  // namespace

// Despite the name, the code passed on answers the opposite question, ArePopupsDisabled, so it
// must not be read as "enabled" when it is 1.
ura::result_t ProductSettingsActions::IsShowPopUpNotificationsEnabled(ura::IServiceLocator* remoteSl) const {
    // Taken before the try block so that the catch block can still trace with it; the reference
    // keeps the tracer alive until the method returns.
    const ura::objptr_t<ura::ITracer> tracer = TracerOf(m_serviceLocator.get());
    try {
        URA_TRACE_TO(
            tracer.get(), ura::kTraceDebug,
            "result_t qel::gui::ProductSettingsActions::IsShowPopUpNotificationsEnabled(ura::IServiceLocator*) "
            "const");
        ura::objptr_t<IGuiSettingsProvider> guiSettingsProvider;
        const ura::result_t found = ura::GetInterface(remoteSl, guiSettingsProvider.Ref());
        if (URA_FAILED(found)) {
            TraceFailedResult(tracer.get(), 27, "ura::GetInterface(remoteSl, guiSettingsProvider.Ref())", found,
                              "Cannot get interface qel::IGuiSettingsProvider");
            return found;
        }
        return guiSettingsProvider->ArePopupsDisabled();
    } catch (...) {
        URA_TRACE_TO(tracer.get(), ura::kTraceError, "Cannot get ShowPopUpNotifications settings");
        // The value 1 already carries an answer here, so a raised exception needs a failing code
        // of its own instead of the sFalse used by the other methods.
        return kPopUpSwitchFailed;
    }
}

ura::result_t ProductSettingsActions::GetAppSettings(ura::IServiceLocator* remoteSl,
                                                     settings::AppSettings& appSettings) {
    const ura::objptr_t<ura::ITracer> tracer = TracerOf(m_serviceLocator.get());
    try {
        URA_TRACE_TO(tracer.get(), ura::kTraceDebug,
                     "result_t qel::gui::ProductSettingsActions::GetAppSettings(ura::IServiceLocator*, "
                     "qel::settings::AppSettings&)");
        ura::objptr_t<IAppSettingsHandler> appSettingsHandler;
        ura::result_t r = ura::GetInterface(remoteSl, appSettingsHandler.Ref());
        if (URA_FAILED(r)) {
            TraceFailedResult(tracer.get(), 46, "ura::GetInterface(remoteSl, appSettingsHandler.Ref())", r,
                              "Cannot get interface IAppSettingsHandler");
            return r;
        }
        r = appSettingsHandler->GetAppSettings(appSettings);
        if (URA_FAILED(r)) {
            TraceFailedResult(tracer.get(), 47, "appSettingsHandler->GetAppSettings(appSettings)", r,
                              "Cannot get application settings");
            return r;
        }
        // Succeeding codes are folded into sOk, which leaves sFalse to mean that something was
        // raised.
        return ura::sOk;
    } catch (...) {
        URA_TRACE_TO(tracer.get(), ura::kTraceError, "cannot get app settings");
        return ura::sFalse;
    }
}

ura::result_t ProductSettingsActions::GetAppInfo(ura::IServiceLocator* remoteSl, AppInfo& appInfo) {
    const ura::objptr_t<ura::ITracer> tracer = TracerOf(m_serviceLocator.get());
    try {
        URA_TRACE_TO(tracer.get(), ura::kTraceDebug,
                     "result_t qel::gui::ProductSettingsActions::GetAppInfo(ura::IServiceLocator*, qel::AppInfo&)");
        // The reference is local to the call, so the provider is released on every way out,
        // including an exception.
        ura::objptr_t<IAppInfoProvider> appInfoProvider;
        ura::result_t r = ura::GetInterface(remoteSl, appInfoProvider.Ref());
        if (URA_FAILED(r)) {
            TraceFailedResult(tracer.get(), 63, "ura::GetInterface(remoteSl, appInfoProvider.Ref())", r,
                              "Cannot get AppInfoProvider");
            return r;
        }
        r = appInfoProvider->GetAppInfo(appInfo);
        if (URA_FAILED(r)) {
            TraceFailedResult(tracer.get(), 64, "appInfoProvider->GetAppInfo(appInfo)", r,
                              "Cannot get application info");
            return r;
        }
        return ura::sOk;
    } catch (...) {
        URA_TRACE_TO(tracer.get(), ura::kTraceError, "cannot get app info");
        return ura::sFalse;
    }
}

// Leaves through one of four results: the failing code of GetAppInfo, sFalse when no databases are
// loaded, sOk with the "unknown" text when there is no release time, or sOk with a formatted date.
// In the first two the caller's string is not written, so the code has to be checked before the
// string is shown.
ura::result_t ProductSettingsActions::GetAvBasesDate(ura::IServiceLocator* remoteSl, std::string& date) {
    const ura::objptr_t<ura::ITracer> tracer = TracerOf(m_serviceLocator.get());
    AppInfo appInfo;
    const ura::result_t r = GetAppInfo(remoteSl, appInfo);
    if (URA_FAILED(r)) {
        TraceFailedResult(tracer.get(), 78, "GetAppInfo(remoteSl, appInfo)", r);
        return r;
    }
    // Checked before the release date, so databases that are not loaded give sFalse even if the
    // record holds a date.
    if (appInfo.basesInfo.state == 0) {
        URA_TRACE_TO(tracer.get(), ura::kTraceError,
                     (ura::detail::CheckFailure{kUnit, 79, "IsBasesLoaded(appInfo.basesInfo)", "bool"})
                         << "result = false"
                         << "AV bases is not loaded");
        return ura::sFalse;
    }
    // deviation: a release time of 0 is no time, and reads "unknown", not 1601-01-01.
    if (appInfo.basesInfo.releaseDate == 0) {
        date = qtTrId("appInfo-unknown").toStdString();
        return ura::sOk;
    }
    std::int64_t posixTicks = 0;
    // A file time counts steps of 100 nanoseconds from the start of 1601 in UTC, so
    // 116444736000000000 becomes 0, the start of 1970. The shift to local time is a separate step
    // after this one, and near midnight it can change the day shown.
    ura::datetime::detail::FileTimeToPosixTicks(posixTicks, appInfo.basesInfo.releaseDate);
    std::tm local{};
    ura::datetime::ToLocalTm(posixTicks, local);
    date = ura::datetime::FormatTime(local, DatePattern().c_str());
    return ura::sOk;
}

// The change list is handed on to the action, so the caller should treat it as spent whatever the
// result, and build a new one to try again.
ura::result_t ProductSettingsActions::SetAppSettings(ura::IServiceLocator* remoteSl,
                                                     settings::SettingsChangeList&& changes) {
    const ura::objptr_t<ura::ITracer> tracer = TracerOf(m_serviceLocator.get());
    try {
        URA_TRACE_TO(tracer.get(), ura::kTraceDebug,
                     "result_t qel::gui::ProductSettingsActions::SetAppSettings(ura::IServiceLocator*, "
                     "qel::settings::SettingsChangeList&&)");
        // The action is built with the application's own locator but executed against the remote
        // one; swapping the two would send the change to the wrong side.
        const ura::objptr_t<remote_actions::IAction> action =
            remote_actions::MakeSetAppSettings(m_serviceLocator.get(), "", false, std::move(changes), false);
        const CommandResult result = action->Exec(remoteSl);
        // The readable text of the result goes to the trace alone, because the caller receives
        // nothing but the code.
        URA_TRACE_TO(tracer.get(), ura::kTraceDebug, DescribeResult(result.result) << "\n" << result.text);
        return result.result;
    } catch (...) {
        URA_TRACE_TO(tracer.get(), ura::kTraceError, "cannot set app settings");
        return ura::sFalse;
    }
}

// The cast accepts any integer, so it is the conversion to a name that turns down a level such as
// 7. That happens before SetAppSettings and its catch block are entered, which is why the
// exception reaches the caller.
ura::result_t ProductSettingsActions::ChangeTraceLevel(ura::IServiceLocator* remoteSl, std::int32_t level) {
    URA_TRACE_TO(TracerOf(m_serviceLocator.get()).get(), ura::kTraceInfo, "ChangeTraceLevel");
    settings::SettingsChangeList changes;
    // The change travels as two texts, the setting's name and the level's name, not as a number.
    changes.changes.push_back({ura::types::string8_t("TraceLevel"), ura::types::string8_t(tools::EnumToString(
                                                                        static_cast<types::TraceLevel::Type>(level)))});
    return SetAppSettings(remoteSl, std::move(changes));
}

}  // namespace qel::gui
