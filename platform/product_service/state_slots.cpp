// The slots of the policy, settings, application info and backup interfaces.

#include <iostream>
#include <vector>

#include "codec.h"
#include "service.h"
#include "state_codec.h"

namespace product_service {

namespace {

constexpr std::int32_t kAdministrator = 1;
constexpr std::int32_t kApplicationSettingsChanged = 23;

// A worker answers one call at a time, so its pending events are its own.
thread_local std::vector<qel::Event> t_afterAnswer;

// The role is a bit mask, so further bits do no harm: role 3 & 1 gives 1 and passes, role 2 & 1
// gives 0 and fails.
bool IsAdministrator(std::int32_t role) {
    return (role & kAdministrator) != 0;
}

qel::QueryConditions FilterOf(const Json::Value& args) {
    return codec::DecodeQueryConditions(codec::Member(args, "filter"));
}

}  // namespace

// The list is per thread, so the event goes out when FlushAfterAnswer runs on this same thread,
// and not before.
void Service::SendAfterAnswer(qel::Event event) {
    t_afterAnswer.push_back(std::move(event));
}

void Service::FlushAfterAnswer() {
    std::vector<qel::Event> events;
    // The swap empties the list before the first Publish. An event queued during publishing then
    // waits for the next flush instead of growing the vector this loop walks.
    events.swap(t_afterAnswer);
    for (qel::Event& event : events) Publish(std::move(event));
}

std::int32_t Service::GetPolicy(const CallContext& call) {
    qel::QelPolicy policy;
    // Without a policy the answer is sFalse and carries no "policy" member.
    if (!m_product->Policy(policy)) return ura::sFalse;
    call.out["policy"] = codec::EncodePolicy(policy);
    return ura::sOk;
}

std::int32_t Service::GetPolicySection(const CallContext& call) {
    const ura::types::string16_t name = codec::DecodeString16(codec::Member(call.args, "name"));
    const auto section = m_product->PolicySection(name);
    if (!section) return ura::sFalse;
    call.out["section"] = codec::EncodeSystemWatcherSection(*section);
    return ura::sOk;
}

std::int32_t Service::IsMandatory(const CallContext& call) {
    const std::uint32_t settingsId = codec::UInt32Of(call.args, "settingsId");
    const ura::types::string8_t node = codec::DecodeString8(codec::Member(call.args, "node"));
    // The verdict travels in call.returned; the code is sOk for yes and for no.
    call.returned = m_product->IsMandatory(settingsId, std::string(node.data(), node.size()));
    return ura::sOk;
}

std::int32_t Service::GetAppSettings(const CallContext& call) {
    const std::int32_t code = m_product->AppSettingsReadCode(call.role);
    // A negative code ends the call without settings. Other codes go back unchanged together with
    // the settings, so a special success code for this role survives.
    if (code < 0) return code;
    call.out["settings"] = codec::EncodeAppSettings(m_product->AppSettings());
    return code;
}

std::int32_t Service::SetAppSettings(const CallContext& call) {
    qel::settings::SettingsChangeList changes = codec::DecodeSettingsChangeList(codec::Member(call.args, "changes"));
    // Its list decoded apart, in place of the empty one its request now holds.
    if (call.changes) {
        if (!call.changes->error.empty()) throw codec::CodecError(call.changes->error);
        changes.changes = std::move(call.changes->changes);
    }
    // The credential in the request is checked and never trusted: the peer uid decides.
    codec::DecodeSettingsRequestContext(codec::Member(call.args, "request"));
    // The role check follows the decoding, so an error kept in call.changes is raised for callers
    // of other roles too.
    if (!IsAdministrator(call.role)) return ura::errors::eAccessDenied;
    qel::ValidationMessages messages;
    bool changed = false;
    const std::int32_t result = m_product->SetAppSettings(changes, messages, changed);
    // Messages are written whatever the result, so a refused change can still tell the caller why.
    call.out["messages"] = codec::EncodeValidationMessages(messages);
    // The event depends on the changed flag and not on the result code: a call that alters nothing
    // queues none.
    if (changed) {
        qel::Event event;
        event.eventName = kApplicationSettingsChanged;
        SendAfterAnswer(std::move(event));
    }
    return result;
}

std::int32_t Service::GetAppInfo(const CallContext& call) {
    call.out["info"] = codec::EncodeAppInfo(m_product->AppInfo());
    return ura::sOk;
}

std::int32_t Service::IsCloudSandboxActive(const CallContext&) {
    // The code itself is the answer: sOk for active, sFalse for inactive. Nothing is written to
    // call.out.
    return m_product->SandboxActive() ? ura::sOk : ura::sFalse;
}

std::int32_t Service::ArePopupsDisabled(const CallContext&) {
    return m_product->PopupsDisabled() ? ura::sFalse : ura::sOk;
}

std::int32_t Service::QueryBackup(const CallContext& call) {
    qel::BackupItems items;
    const std::int32_t result = m_product->QueryBackup(FilterOf(call.args), items);
    if (result >= 0) call.out["items"] = codec::EncodeBackupItems(items);
    return result;
}

std::int32_t Service::RemoveBackupByFilter(const CallContext& call) {
    const qel::QueryConditions filter = FilterOf(call.args);
    if (!IsAdministrator(call.role)) return ura::errors::eAccessDenied;
    std::vector<qel::Event> after;
    const std::int32_t result = m_product->RemoveBackup(filter, after);
    // Events are queued even if the result is a failure, since the product may have filled the
    // list before it failed.
    for (qel::Event& event : after) SendAfterAnswer(std::move(event));
    return result;
}

std::int32_t Service::RemoveBackupByIds(const CallContext& call) {
    const Json::Value& list = codec::Member(call.args, "ids");
    // JsonCpp also iterates over the values of an object, so without this check {"a":5} would pass
    // as the list [5].
    if (!list.isArray()) throw codec::CodecError("member 'ids' is not an array");
    std::vector<std::uint64_t> ids;
    for (const Json::Value& id : list) {
        // Negative numbers, fractions and strings are refused here. The whole list is checked
        // before the product is asked to remove anything.
        if (!id.isUInt64() || !id.isIntegral()) throw codec::CodecError("member 'ids' holds a non-id");
        ids.push_back(id.asUInt64());
    }
    if (!IsAdministrator(call.role)) return ura::errors::eAccessDenied;
    std::vector<qel::Event> after;
    const std::int32_t result = m_product->RemoveBackup(ids, after);
    for (qel::Event& event : after) SendAfterAnswer(std::move(event));
    return result;
}

std::int32_t Service::RestoreBackup(const CallContext& call) {
    const qel::QueryConditions filter = FilterOf(call.args);
    // The text is decoded and its value dropped; the restore works from the filter.
    codec::DecodeString16(codec::Member(call.args, "text"));
    // Logged and never trusted: the peer uid decides.
    const UserCred cred = codec::DecodeUserCred(codec::Member(call.args, "cred"));
    // The codec may encode a name as something other than a JSON string; the log then shows "?" in
    // its place.
    const Json::Value name = codec::EncodeString16(cred.userName);
    std::clog << "vorn-standin-service: Restore by a caller of role " << call.role << " with credential {"
              << cred.field0 << ", '" << (name.isString() ? name.asString() : std::string("?")) << "', " << cred.field2
              << ", " << cred.field3 << ", " << cred.field4 << "}\n";
    if (!IsAdministrator(call.role)) return ura::errors::eAccessDenied;
    std::vector<qel::Event> after;
    const std::int32_t result = m_product->RestoreBackup(filter, after);
    for (qel::Event& event : after) SendAfterAnswer(std::move(event));
    return result;
}

std::int32_t Service::BackupOverflow(const CallContext&) {
    return m_product->BackupOverflow();
}

std::int32_t Service::GetServiceSettings2(const CallContext& call) {
    const std::uint32_t classId = codec::UInt32Of(call.args, "classId");
    const std::uint32_t serid = codec::UInt32Of(call.args, "serid");
    // The class is tested before the serid: another class gives eNotFound, the right class with
    // another serid gives eInvalidType.
    if (classId != qel::settings::QBSettings::classId) return ura::errors::eNotFound;
    if (serid != qel::settings::QBSettings::kTypeId) return ura::errors::eInvalidType;
    call.out["settings"] = codec::EncodeQBSettings(m_product->BackupSettings());
    // The revision is a constant, so it does not move when the settings do.
    call.out["revision"] = 1;
    return ura::sOk;
}

}  // namespace product_service
