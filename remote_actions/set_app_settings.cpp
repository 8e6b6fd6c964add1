#include "remote_actions/set_app_settings.h"

#include <QString>
#include <utility>
#include <vector>

#include "qel_common/cryptor_tools.h"
#include "qel_common/product_paths.h"
#include "qel_common/settings_tools/settings_tools.h"
#include "qel_common/settings_tools/settings_tools_json.h"
#include "remote/interfaces/app_state.h"
#include "remote_actions/command_exceptions.h"
#include "remote_actions/messages.h"
#include "ura/exceptions/exceptions.h"
#include "ura/trace/trace.h"

namespace qel::remote_actions {

namespace {

constexpr ura::types::serid_t kAppSettingsId = 0x6009A125;
constexpr ura::result_t kInvalidSettings = 0x2D280003;
constexpr ura::result_t kBlockedByPolicy = static_cast<ura::result_t>(0xAD280003u);
constexpr ura::result_t kAccessDenied = static_cast<ura::result_t>(0x80000045u);
constexpr ura::result_t kQrbNotAccepted = static_cast<ura::result_t>(0xAD280009u);
constexpr ura::result_t kNotAllowedInZmoltMode = static_cast<ura::result_t>(0xAD28004Eu);
// A change list the service refuses for what it would hold, and one larger than a request may
// be (the client's answer, nothing sent).
constexpr ura::result_t kTooLarge = ura::errors::eOutOfMemory;
constexpr ura::result_t kLargerThanARequest = ura::errors::eBufferTooSmall;

constexpr Msg kMsgCannotExamineFile = 272;
constexpr Msg kMsgCannotReadFile = 121;
constexpr Msg kMsgNoSettings = 116;
constexpr Msg kMsgFailedWithResult = 930;
constexpr Msg kMsgQrbNotAccepted = 1085;

std::string StatementPath() {
    std::string path = tools::ProductPath("/opt/ornaveld/vorn/doc/qrb_license.%LANG%");
    const std::string placeholder = "%LANG%";
    const std::string language = GetLanguage();
    for (std::size_t at = path.find(placeholder); at != std::string::npos;
         at = path.find(placeholder, at + language.size()))
        path.replace(at, placeholder.size(), language);
    return path;
}

}  // namespace

SetAppSettings::SetAppSettings(ura::IServiceLocator* sl, std::string fileName, settings::SettingsChangeList changeList,
                               bool requestFlag, bool isJson)
    : m_isJson(isJson),
      m_fileName(std::move(fileName)),
      m_requestFlag(requestFlag),
      m_changeList(std::move(changeList)) {
    ura::detail::FetchRequiredInterface(sl, ura::ITracer::iid, 0, ura::AsOut(m_tracer.Ref()));
    m_serviceLocator = sl;
    URA_TRACE_TO(m_tracer.get(), ura::kTraceDebug,
                 "qel::remote_actions::SetAppSettings::SetAppSettings(ura::IServiceLocator*, std::string, "
                 "qel::settings::SettingsChangeList, bool, bool)");
}

CommandResult SetAppSettings::Exec(ura::IServiceLocator* remoteSl) {
    CommandResult result(ura::sOk);
    URA_TRACE_TO(m_tracer.get(), ura::kTraceDebug,
                 "virtual qel::CommandResult qel::remote_actions::SetAppSettings::Exec(ura::IServiceLocator*)");
    m_changeList.settingsId = kAppSettingsId;

    // Changes read from a line that may hold the rest of a proxy value: traced as nothing.
    std::vector<bool> hidden;
    if (!m_fileName.empty()) {
        // No separate look at the path first: the reader opens the file once and checks what it
        // opened, so a path swapped for a FIFO or a directory in between cannot block it. Its codes
        // still tell a path that cannot be examined or is no regular file (the path check's own
        // code, 0x8000005D) from a file that cannot be opened or read (0x8000004B, 0x80000310).
        const ura::result_t loaded =
            m_isJson ? tools::json::LoadChangeListJson(m_serviceLocator.get(), m_fileName, m_changeList)
                     : tools::LoadChangeList(m_serviceLocator.get(), m_fileName, m_changeList, &hidden);
        if (loaded == ura::errors::eSyntaxError || loaded == ura::errors::eUnspecified)
            throw InvalidSettingsException(TrFormat(kMsgCannotReadFile, m_fileName));
        if (URA_FAILED(loaded)) throw InvalidSettingsException(Tr(kMsgCannotExamineFile));
    } else if (m_changeList.changes.empty() && !m_changeList.extra) {
        throw InvalidSettingsException(Tr(kMsgNoSettings));
    }

    // deviation: the proxy setting's value, however its name is written, and all under it are
    // traced as "***" (it may be user:password@host:port), a level under it in a name too, and
    // other values with their credentials masked; a proxy line that a line ended by CR alone
    // carried into a name or value shows up to its key's "=" and "***"; a change read from the
    // line after an unfinished proxy value, or from under a section that line made, as "*** : ***".
    for (std::size_t i = 0; i < m_changeList.changes.size(); ++i) {
        if (i < hidden.size() && hidden[i]) {
            URA_TRACE_TO(m_tracer.get(), ura::kTraceDebug, "*** : ***");
            continue;
        }
        const settings::SettingChange& change = m_changeList.changes[i];
        const std::string_view name(change.name.data(), change.name.size());
        URA_TRACE_TO(m_tracer.get(), ura::kTraceDebug,
                     tools::TracedSettingName(name)
                         << " : "
                         << tools::TracedSettingValue(name, std::string(change.value.data(), change.value.size())));
    }

    ura::objptr_t<IAppSettingsHandler> handler;
    const ura::result_t found = remoteSl->GetInterface(IAppSettingsHandler::iid, 0, ura::AsOut(handler.Ref()));
    if (URA_FAILED(found))
        throw ura::CheckResultFailedException(ura::source_location{"remote_actions/set_app_settings", 120}, found)
            << "Cannot get interface IAppSettingsHandler";

    SettingsRequestContext request;
    request.source = 1;
    request.requestFlag = m_requestFlag;
    request.lastFlag = false;
    ValidationMessages messages;
    tools::EncryptAppSettingsForIpc(m_changeList);
    result.result = handler->SetAppSettings(m_changeList, messages, request);

    switch (result.result) {
        case kInvalidSettings:
            throw InvalidSettingsException(JoinValidationMessages(messages));
        case kBlockedByPolicy:
            throw SettingsBlockedByPolicyException(JoinValidationMessages(messages));
        case kAccessDenied:
            throw ActionInvalidResultException(TrFormat(kMsgFailedWithResult, result.result), result.result);
        case kQrbNotAccepted:
            throw QrbNotAcceptedException(TrFormat(kMsgQrbNotAccepted, StatementPath()));
        case kNotAllowedInZmoltMode:
            throw NotAllowedInZMOLTModeException(JoinValidationMessages(messages));
        default:
            break;
    }
    result.text = JoinValidationMessages(messages);
    // deviation: a change list too large to be taken at once comes back with no message to
    // explain it, which left the user an empty text; it gets one that says so.
    if (result.text.empty() && (result.result == kTooLarge || result.result == kLargerThanARequest))
        result.text = qtTrId("settings-changes too large").toStdString();
    URA_TRACE_TO(m_tracer.get(), ura::kTraceDebug, "Calling AppSettingsHandler::SetAppSettings:\n" << result.text);
    return result;
}

ura::objptr_t<IAction> MakeSetAppSettings(ura::IServiceLocator* sl, const char* fileName, bool requestFlag,
                                          settings::SettingsChangeList&& changeList, bool isJson) {
    // make counts the object as live only while its constructor has not raised, and gives the
    // memory back when it does.
    return ura::object::make<SetAppSettings>(sl, std::string(fileName ? fileName : ""), std::move(changeList),
                                             requestFlag, isJson);
}

}  // namespace qel::remote_actions
