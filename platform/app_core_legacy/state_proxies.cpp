/*
 * Turns calls on the application state's interfaces into JSON requests over a shared Channel and
 * decodes the answers into the caller's types. MakeStateProxy looks the interface id up in a table
 * and makes the matching proxy; a method then packs its arguments by name, sends them with the
 * interface id and a slot number, and decodes the output if the result code allows it. Slot
 * numbers follow the order of an interface's own methods, starting at 3, so the two must stay in
 * step. The remote work runs inside Guarded, and answers are decoded before the caller's objects
 * change.
 */
#include "state_proxies.h"

#include "codec.h"
#include "remote/interfaces/app_state.h"
#include "remote/interfaces/backup.h"
#include "remote/interfaces/policy.h"
#include "settings_codec.h"
#include "state_codec.h"
#include "proxy_support.h"
#include "ura/rtl/object_factory.h"

namespace app_core::standin {

namespace {

namespace codec = product_service::codec;

// Shared by the calls that send no arguments. It is const and passed as it is, while the other
// calls build their own object and move it into the call.
const Json::Value kNoArguments(Json::objectValue);

// The unused methods hold their places in the interface and answer locally without a request.
// GetPolicy is slot 5 because Unused3 and Unused4 come before it, and GetPolicySection is slot 10
// after Unused6 to Unused9.
class PolicyManagerProxy : public qel::IPolicyManager {
public:
    using interfaces = ura::InterfaceList<qel::IPolicyManager>;
    explicit PolicyManagerProxy(std::shared_ptr<Channel> channel) : m_channel(std::move(channel)) {}
    virtual ~PolicyManagerProxy() = default;

    ura::result_t Unused3() override { return ura::errors::eNotImplemented; }
    ura::result_t Unused4() override { return ura::errors::eNotImplemented; }
    ura::result_t GetPolicy(qel::QelPolicy& policy) override {
        return Guarded([&] {
            Json::Value out;
            const ura::result_t result = m_channel->Call(iid, 5, kNoArguments, out);
            // Only sOk itself fills the policy; any other code, even a non-negative one, is
            // returned with policy unchanged.
            if (result == ura::sOk) {
                // Decoded into a local first, so an exception here leaves the caller's policy as
                // it was. Only the two fields below are then copied; whatever else the caller's
                // record holds is kept.
                const qel::QelPolicy received = codec::DecodePolicy(codec::Member(out, "policy"));
                policy.policyType = received.policyType;
                policy.lockedSettings = received.lockedSettings;
            }
            return result;
        });
    }
    ura::result_t Unused6() override { return ura::errors::eNotImplemented; }
    ura::result_t Unused7() override { return ura::errors::eNotImplemented; }
    ura::result_t Unused8() override { return ura::errors::eNotImplemented; }
    ura::result_t Unused9() override { return ura::errors::eNotImplemented; }
    // The section travels as its fields beside its id and is handed over as the typed record;
    // an id this side has no record for fails the call instead of passing for another record.
    ura::result_t GetPolicySection(const ura::types::string16_t& name, ura::any_struct_t& section) override {
        return Guarded([&] {
            Json::Value args(Json::objectValue);
            args["name"] = codec::EncodeString16(name);
            Json::Value out;
            const ura::result_t result = m_channel->Call(iid, 10, std::move(args), out);
            if (result != ura::sOk) return result;
            const Json::Value& wire = codec::Member(out, "section");
            codec::WireStruct received;
            // The id is read out separately because it tells DecodeSettings which record to build;
            // fields keeps the whole object, id included.
            received.serid = codec::UInt32Of(wire, "serid");
            received.fields = wire;
            // Thrown before section is assigned, so an answer without a usable type does not
            // replace what the caller passed in.
            if (received.serid == 0) throw codec::CodecError("policy section without a type");
            section = codec::DecodeSettings(received);
            return result;
        });
    }

private:
    std::shared_ptr<Channel> m_channel;
};

// Unlike its neighbours this interface answers with a plain bool, so there is no way to tell the
// caller that the call failed; failure and "not mandatory" look the same.
class MandatorinessProxy : public qel::IPolicyMandatorinessProvider {
public:
    using interfaces = ura::InterfaceList<qel::IPolicyMandatorinessProvider>;
    explicit MandatorinessProxy(std::shared_ptr<Channel> channel) : m_channel(std::move(channel)) {}
    virtual ~MandatorinessProxy() = default;

    // A failed call keeps nothing: false removes the node, as without a policy.
    bool IsMandatory(std::uint32_t settingsId, const ura::types::string8_t& nodeName) override {
        // Set before the guarded block so that leaving it early by an exception still yields
        // false. The code that Guarded returns is dropped on purpose, as the bool is the whole
        // answer.
        bool mandatory = false;
        Guarded([&] {
            Json::Value args(Json::objectValue);
            args["settingsId"] = settingsId;
            args["node"] = codec::EncodeString8(nodeName);
            Json::Value returned, out;
            // CallReturning delivers the method's return value in returned, apart from the output
            // parameters in out, which this method does not read.
            const ura::result_t result = m_channel->CallReturning(iid, 3, std::move(args), returned, out);
            // All three conditions must hold. isBool comes before asBool so that other JSON types
            // are not converted: a returned number 1 counts as false, and so does true beside a
            // negative code.
            mandatory = result >= 0 && returned.isBool() && returned.asBool();
            return result;
        });
        return mandatory;
    }

private:
    std::shared_ptr<Channel> m_channel;
};

// Reads and changes the application settings. Reading fills its output only on success, whereas
// changing may fill the messages whatever the result code is.
class AppSettingsProxy : public qel::IAppSettingsHandler {
public:
    using interfaces = ura::InterfaceList<qel::IAppSettingsHandler>;
    explicit AppSettingsProxy(std::shared_ptr<Channel> channel) : m_channel(std::move(channel)) {}
    virtual ~AppSettingsProxy() = default;

    ura::result_t GetAppSettings(qel::settings::AppSettings& settings) override {
        return Guarded([&] {
            Json::Value out;
            const ura::result_t result = m_channel->Call(iid, 3, kNoArguments, out);
            // Any non-negative code counts as success here, a wider test than the one in
            // GetPolicy. On a negative code settings keeps its former value.
            if (result >= 0) settings = codec::DecodeAppSettings(codec::Member(out, "settings"));
            return result;
        });
    }
    // The change list and the request context travel as separate members. When the answer carries
    // no "messages" member, the caller's messages are left as they were rather than cleared.
    ura::result_t SetAppSettings(const qel::settings::SettingsChangeList& changes, qel::ValidationMessages& messages,
                                 const qel::SettingsRequestContext& request) override {
        return Guarded([&] {
            Json::Value args(Json::objectValue);
            args["changes"] = codec::EncodeSettingsChangeList(changes);
            args["request"] = codec::EncodeSettingsRequestContext(request);
            Json::Value out;
            const ura::result_t result = m_channel->Call(iid, 4, std::move(args), out);
            // Every answer, refusals included, comes with the messages that explain it.
            if (out.isMember("messages")) messages = codec::DecodeValidationMessages(out["messages"]);
            return result;
        });
    }

private:
    std::shared_ptr<Channel> m_channel;
};

class AppInfoProxy : public qel::IAppInfoProvider {
public:
    using interfaces = ura::InterfaceList<qel::IAppInfoProvider>;
    explicit AppInfoProxy(std::shared_ptr<Channel> channel) : m_channel(std::move(channel)) {}
    virtual ~AppInfoProxy() = default;

    ura::result_t GetAppInfo(qel::AppInfo& info) override {
        return Guarded([&] {
            Json::Value out;
            const ura::result_t result = m_channel->Call(iid, 3, kNoArguments, out);
            // info is replaced as a whole, and only on a non-negative code; after a failure the
            // caller still has what it passed in.
            if (result >= 0) info = codec::DecodeAppInfo(codec::Member(out, "info"));
            return result;
        });
    }

private:
    std::shared_ptr<Channel> m_channel;
};

// The interfaces whose one slot answers with its result code alone.
template <class I>
class CodeProxy : public I {
public:
    using interfaces = ura::InterfaceList<I>;
    explicit CodeProxy(std::shared_ptr<Channel> channel) : m_channel(std::move(channel)) {}
    virtual ~CodeProxy() = default;

protected:
    // Sends a request without arguments and returns the result code, which is itself the answer;
    // out is needed for the call but not read. The id is written I::iid because a name from a base
    // that depends on the template parameter is not found unqualified.
    ura::result_t Ask(int slot) {
        return Guarded([&] {
            Json::Value out;
            return m_channel->Call(I::iid, slot, kNoArguments, out);
        });
    }

    std::shared_ptr<Channel> m_channel;
};

// Takes the constructor, the interface list and the channel from CodeProxy and adds only the slot.
// Another interface with a single code-only method can be added the same way, plus a row in
// kStateProxies.
class CloudSandboxProxy : public CodeProxy<ICloudSandboxStatusProvider> {
public:
    using CodeProxy::CodeProxy;
    // The answer and a failure of the call share this return value, so a caller has to tell them
    // apart by the code.
    ura::result_t IsActive() override { return Ask(3); }
};

class GuiSettingsProxy : public CodeProxy<qel::IGuiSettingsProvider> {
public:
    using CodeProxy::CodeProxy;
    ura::result_t ArePopupsDisabled() override { return Ask(3); }
};

// Lists, removes and restores backup items. Query alone brings data back; the other methods return
// nothing but the result code.
class BackupManagerProxy : public qel::IQeltBackupManager {
public:
    using interfaces = ura::InterfaceList<qel::IQeltBackupManager>;
    explicit BackupManagerProxy(std::shared_ptr<Channel> channel) : m_channel(std::move(channel)) {}
    virtual ~BackupManagerProxy() = default;

    ura::result_t Query(const qel::QueryFilterBackup& filter, qel::BackupItems& items) override {
        return Guarded([&] {
            Json::Value args(Json::objectValue);
            args["filter"] = codec::EncodeQueryConditions(filter);
            Json::Value out;
            // The one call in these proxies that names the bulk route; the others leave the route
            // argument out.
            const ura::result_t result = m_channel->Call(iid, 3, std::move(args), out, Channel::Route::kBulk);
            if (result < 0) return result;
            // Decoded whole before the caller's list is touched.
            qel::BackupItems decoded = codec::DecodeBackupItems(codec::Member(out, "items"));
            // Appends and does not clear: a caller that passes a list of 2 items and receives 3
            // ends with 5. Callers wanting only the new items must pass an empty list.
            for (qel::BackupItem& item : decoded) items.emplace_back(std::move(item));
            return result;
        });
    }
    // The two Remove overloads are different slots on the wire, 4 for a filter and 5 for a list of
    // ids. Swapping the numbers would still compile but send arguments the other method does not
    // expect.
    ura::result_t Remove(const qel::QueryFilterBackup& filter) override {
        return Guarded([&] {
            Json::Value args(Json::objectValue);
            args["filter"] = codec::EncodeQueryConditions(filter);
            Json::Value out;
            return m_channel->Call(iid, 4, std::move(args), out);
        });
    }
    ura::result_t Remove(const ura::types::vector_t<std::uint64_t>& objectIds) override {
        return Guarded([&] {
            Json::Value args(Json::objectValue);
            // The array is created before the loop, so an empty list is sent as [] and not left
            // out. ids refers into args, which is why args may be moved only after the loop.
            Json::Value& ids = args["ids"] = Json::Value(Json::arrayValue);
            // The cast keeps the id a 64-bit unsigned number in the JSON, so values above 2^63 - 1
            // do not turn negative.
            for (std::uint64_t id : objectIds) ids.append(Json::UInt64(id));
            Json::Value out;
            return m_channel->Call(iid, 5, std::move(args), out);
        });
    }
    ura::result_t Restore(const qel::QueryFilterBackup& filter, const ura::types::string16_t& text,
                          const UserCred& cred) override {
        return Guarded([&] {
            Json::Value args(Json::objectValue);
            args["filter"] = codec::EncodeQueryConditions(filter);
            args["text"] = codec::EncodeString16(text);
            args["cred"] = codec::EncodeUserCred(cred);
            Json::Value out;
            return m_channel->Call(iid, 6, std::move(args), out);
        });
    }
    ura::result_t BackupOverflow() override {
        return Guarded([&] {
            Json::Value out;
            return m_channel->Call(iid, 7, kNoArguments, out);
        });
    }

private:
    std::shared_ptr<Channel> m_channel;
};

class ServiceManagerProxy : public app_core::facade::IServiceManager {
public:
    using interfaces = ura::InterfaceList<app_core::facade::IServiceManager>;
    explicit ServiceManagerProxy(std::shared_ptr<Channel> channel) : m_channel(std::move(channel)) {}
    virtual ~ServiceManagerProxy() = default;

    ura::result_t Unused3() override { return ura::errors::eNotImplemented; }
    ura::result_t Unused4() override { return ura::errors::eNotImplemented; }
    ura::result_t Unused5() override { return ura::errors::eNotImplemented; }
    // settings is const, but the record it points to is the output and gets overwritten. The first
    // three methods are unused, which makes this one slot 6.
    ura::result_t GetServiceSettings2(std::uint32_t classId, const utils::anyptr_t& settings,
                                      std::uint32_t& revision) override {
        return Guarded([&]() -> ura::result_t {
            // Only records this side can fill are asked for.
            auto* record = settings.as<qel::settings::QBSettings>();
            // Refused before anything is sent, so a wrong or missing record type costs no request
            // and leaves revision alone.
            if (!record) return ura::errors::eInvalidType;
            Json::Value args(Json::objectValue);
            args["classId"] = classId;
            // Tells the other side which record type the caller holds, so that the answer can be
            // decoded as that type.
            args["serid"] = settings.typeId;
            Json::Value out;
            const ura::result_t result = m_channel->Call(iid, 6, std::move(args), out);
            if (result < 0) return result;
            // Both values are decoded before either output is written: if reading the settings or
            // the revision throws, revision and the record keep their old contents.
            const qel::settings::QBSettings received = codec::DecodeQBSettings(codec::Member(out, "settings"));
            revision = codec::UInt32Of(out, "revision");
            *record = received;
            return result;
        });
    }

private:
    std::shared_ptr<Channel> m_channel;
};

// Pairs each interface id with the function that makes its proxy. A proxy class without a row here
// cannot be obtained, because its id falls through to eNoInterface.
const ProxyEntry kStateProxies[] = {
    {qel::IPolicyManager::iid, &MakeProxy<PolicyManagerProxy, qel::IPolicyManager>},
    {qel::IPolicyMandatorinessProvider::iid, &MakeProxy<MandatorinessProxy, qel::IPolicyMandatorinessProvider>},
    {qel::IAppSettingsHandler::iid, &MakeProxy<AppSettingsProxy, qel::IAppSettingsHandler>},
    {qel::IAppInfoProvider::iid, &MakeProxy<AppInfoProxy, qel::IAppInfoProvider>},
    {ICloudSandboxStatusProvider::iid, &MakeProxy<CloudSandboxProxy, ICloudSandboxStatusProvider>},
    {qel::IGuiSettingsProvider::iid, &MakeProxy<GuiSettingsProxy, qel::IGuiSettingsProvider>},
    {qel::IQeltBackupManager::iid, &MakeProxy<BackupManagerProxy, qel::IQeltBackupManager>},
    {app_core::facade::IServiceManager::iid, &MakeProxy<ServiceManagerProxy, app_core::facade::IServiceManager>},
};

}  // namespace

// Scans the table from the front, which is enough for so few rows. For an unknown id *out is not
// written, so callers must go by the result code.
ura::result_t MakeStateProxy(ura::iid_t iid, const std::shared_ptr<Channel>& channel, void** out) {
    for (const ProxyEntry& entry : kStateProxies)
        if (entry.iid == iid) return entry.make(channel, out);
    return ura::errors::eNoInterface;
}

}  // namespace app_core::standin
