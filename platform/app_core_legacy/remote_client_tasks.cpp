/*
 * Turns calls on the task manager and policy interfaces into requests to the product service and
 * its answers back into native types. A call packs its arguments into a JSON object, names the
 * interface id and a slot number, and blocks in the channel until the answer or the timeout.
 * Outputs other than validation messages are written only after a non-negative result. The proxies
 * hold no state but the shared channel pointer, so concurrent calls meet only in the channel,
 * which matches answers to callers by request id. The two functions at the end build the proxies
 * over a channel that is already open.
 */
#include "remote_client_tasks.h"

#include "codec.h"
#include "remote/interfaces/policy.h"
#include "remote/interfaces/task_manager.h"
#include "remote_client.h"
#include "settings_codec.h"
#include "task_codec.h"
#include "proxy_support.h"
#include "ura/rtl/object_factory.h"

namespace app_core::standin {

namespace {

namespace codec = product_service::codec;

// Arguments shared by the slots that act on one task for one user. Some callers pass a task id and
// others a name; both travel in the same member, and nothing here tells the service which one it
// got.
Json::Value TaskArgs(const ura::types::string16_t& task, const UserCred& cred) {
    Json::Value args(Json::objectValue);
    args["task"] = codec::EncodeString16(task);
    args["cred"] = codec::EncodeUserCred(cred);
    return args;
}

// Decodes in two steps: the first fills the plain fields and hands the nested settings back still
// in wire form, the second turns those into their native type. Without the second step the task
// would come back without its decoded settings.
qel::core::TaskInfo DecodeTask(const Json::Value& wire) {
    codec::WireStruct settings;
    qel::core::TaskInfo task = codec::DecodeTaskInfo(wire, &settings);
    task.settings = codec::DecodeSettings(settings);
    return task;
}

// Same two steps as for a task, then the typed statistic is put into a generic holder, because the
// interface hands statistics out as any_struct_t.
ura::any_struct_t DecodeStatistic(const Json::Value& wire) {
    codec::WireStruct settings;
    qel::OxsStatistic statistic = codec::DecodeOxsStatistic(wire, &settings);
    statistic.settings = codec::DecodeSettings(settings);
    ura::any_struct_t held;
    // The meta info must describe the very type the pointer leads to, since the holder itself is
    // untyped. The source is a local that ends with this function, so the heap allocator is given
    // for what outlives it.
    held.assign(&statistic, &qel::kOxsStatisticMetaInfo, codec::MakeHeapAllocator());
    return held;
}

// Slot numbers are part of the protocol and follow the order of the methods, the first being 3:
// GetTaskList is 3, Unused4 to Unused10 take 4 to 10, and SetSettings3 is therefore 11. A changed
// number would reach another method of the service.
class TaskManagerProxy : public IQelTaskManager {
public:
    using interfaces = ura::InterfaceList<IQelTaskManager>;
    explicit TaskManagerProxy(std::shared_ptr<Channel> channel) : m_channel(std::move(channel)) {}
    virtual ~TaskManagerProxy() = default;

    // Appends to the caller's vector and does not clear it: with two entries already there and
    // three from the service, it ends with five.
    ura::result_t GetTaskList(ura::types::vector_t<qel::core::TaskInfo>& tasks, const UserCred& cred) override {
        return Guarded([&] {
            Json::Value args(Json::objectValue);
            args["cred"] = codec::EncodeUserCred(cred);
            Json::Value out;
            const ura::result_t result = m_channel->Call(iid, 3, std::move(args), out);
            // Checked before the answer is read, so a refusal without a task list keeps its own
            // code and does not become a codec error. Positive codes count as success and are
            // returned unchanged.
            if (result < 0) return result;
            const Json::Value& list = codec::Member(out, "tasks");
            if (!list.isArray()) throw codec::CodecError("member 'tasks' is not an array");
            // Decoded whole before the caller's vector is touched.
            ura::types::vector_t<qel::core::TaskInfo> decoded;
            decoded.reserve(list.size());
            for (const Json::Value& item : list) decoded.emplace_back(DecodeTask(item));
            for (qel::core::TaskInfo& task : decoded) tasks.emplace_back(std::move(task));
            return result;
        });
    }
    // Answered locally, with no request sent, so these fail the same way even when the connection
    // is lost.
    ura::result_t Unused4() override { return ura::errors::eNotSupported; }
    ura::result_t Unused5() override { return ura::errors::eNotSupported; }
    ura::result_t Unused6() override { return ura::errors::eNotSupported; }
    ura::result_t Unused7() override { return ura::errors::eNotSupported; }
    ura::result_t Unused8() override { return ura::errors::eNotSupported; }
    ura::result_t Unused9() override { return ura::errors::eNotSupported; }
    ura::result_t Unused10() override { return ura::errors::eNotSupported; }
    ura::result_t SetSettings3(const ura::types::string16_t& taskIdOrName, const ura::any_struct_t& settings,
                               qel::ValidationMessages& messages, const UserCred& cred) override {
        return Guarded([&] {
            Json::Value args = TaskArgs(taskIdOrName, cred);
            args["settings"] = codec::EncodeWireStruct(codec::EncodeSettings(settings));
            Json::Value out;
            // The result is deliberately not tested before the messages are read. When the answer
            // has no such member, the caller's messages stay as they were.
            const ura::result_t result = m_channel->Call(iid, 11, std::move(args), out);
            // The service explains a refusal too.
            if (out.isMember("messages")) messages = codec::DecodeValidationMessages(out["messages"]);
            return result;
        });
    }
    ura::result_t GetTaskSchedule(const ura::types::string16_t& taskName, qel::TaskSchedule& schedule,
                                  const UserCred& cred) override {
        return Guarded([&] {
            Json::Value out;
            const ura::result_t result = m_channel->Call(iid, 12, TaskArgs(taskName, cred), out);
            if (result >= 0) schedule = codec::DecodeTaskSchedule(codec::Member(out, "schedule"));
            return result;
        });
    }
    ura::result_t Unused13() override { return ura::errors::eNotSupported; }
    ura::result_t StartTask(const ura::types::string16_t& taskIdOrName, const UserCred& cred) override {
        return Control(14, taskIdOrName, cred);
    }
    ura::result_t StopTask(const ura::types::string16_t& taskIdOrName, const UserCred& cred) override {
        return Control(15, taskIdOrName, cred);
    }
    ura::result_t Unused16() override { return ura::errors::eNotSupported; }
    ura::result_t DeleteTask(const ura::types::string16_t& taskName, const UserCred& cred) override {
        return Control(17, taskName, cred);
    }
    ura::result_t Unused18() override { return ura::errors::eNotSupported; }
    ura::result_t Unused19() override { return ura::errors::eNotSupported; }
    ura::result_t PauseTask(const ura::types::string16_t& taskIdOrName, const UserCred& cred) override {
        return Control(20, taskIdOrName, cred);
    }
    ura::result_t ResumeTask(const ura::types::string16_t& taskIdOrName, const UserCred& cred) override {
        return Control(21, taskIdOrName, cred);
    }
    ura::result_t Unused22() override { return ura::errors::eNotSupported; }
    ura::result_t GetStatistic(const ura::types::string16_t& taskName, ura::any_struct_t& statistic,
                               const UserCred& cred) override {
        return Guarded([&] {
            Json::Value out;
            const ura::result_t result = m_channel->Call(iid, 23, TaskArgs(taskName, cred), out);
            if (result >= 0) statistic = DecodeStatistic(codec::Member(out, "statistic"));
            return result;
        });
    }
    // Appends like GetTaskList, and decodes the whole list first, so one bad item leaves the
    // caller's vector unchanged.
    ura::result_t GetStatistics(ura::types::vector_t<ura::any_struct_t>& statistics, const UserCred& cred) override {
        return Guarded([&] {
            Json::Value args(Json::objectValue);
            args["cred"] = codec::EncodeUserCred(cred);
            Json::Value out;
            const ura::result_t result = m_channel->Call(iid, 24, std::move(args), out);
            if (result < 0) return result;
            const Json::Value& list = codec::Member(out, "statistics");
            if (!list.isArray()) throw codec::CodecError("member 'statistics' is not an array");
            ura::types::vector_t<ura::any_struct_t> decoded;
            decoded.reserve(list.size());
            for (const Json::Value& item : list) decoded.emplace_back(DecodeStatistic(item));
            for (ura::any_struct_t& item : decoded) statistics.emplace_back(std::move(item));
            return result;
        });
    }
    // Takes no task and no credentials, so the request carries an empty object.
    ura::result_t GetOdsStatistics(qel::ScanStatistic& statistic) override {
        return Guarded([&] {
            Json::Value out;
            const ura::result_t result = m_channel->Call(iid, 25, Json::Value(Json::objectValue), out);
            if (result >= 0) statistic = codec::DecodeScanStatistic(codec::Member(out, "statistic"));
            return result;
        });
    }
    ura::result_t DeleteTaskStatistic(const qel::core::TaskInfo& task) override {
        return Guarded([&] {
            Json::Value args(Json::objectValue);
            // The whole task is sent, not just its name. Its settings are encoded separately and
            // passed alongside, the reverse of DecodeTask.
            args["task"] = codec::EncodeTaskInfo(task, codec::EncodeSettings(task.settings));
            Json::Value out;
            return m_channel->Call(iid, 26, std::move(args), out);
        });
    }

private:
    ura::result_t Control(int slot, const ura::types::string16_t& task, const UserCred& cred) {
        return Guarded([&] {
            Json::Value out;
            // Takes the default small route, as it must: a bulk request may be sent a second time
            // after its socket fails, which is allowed only for reads, and these slots change a
            // task's state.
            return m_channel->Call(iid, slot, TaskArgs(task, cred), out);
        });
    }

    // Keeps the Channel object alive as long as the proxy, but not its connection: once that is
    // lost or closed, calls return a failure.
    std::shared_ptr<Channel> m_channel;
};

// Numbers its slots from 3 as well; the interface id sent with each call keeps its slot 3 apart
// from the task manager's.
class PolicyProviderProxy : public qel::IPolicyProvider {
public:
    using interfaces = ura::InterfaceList<qel::IPolicyProvider>;
    explicit PolicyProviderProxy(std::shared_ptr<Channel> channel) : m_channel(std::move(channel)) {}
    virtual ~PolicyProviderProxy() = default;

    ura::result_t CanBeStarted(const ura::types::string16_t& taskName, bool& allowed) override {
        return Allowed(3, taskName, allowed);
    }
    ura::result_t CanBeStopped(const ura::types::string16_t& taskName, bool& allowed) override {
        return Allowed(4, taskName, allowed);
    }
    ura::result_t Unused5() override { return ura::errors::eNotSupported; }
    ura::result_t Unused6() override { return ura::errors::eNotSupported; }
    ura::result_t Unused7() override { return ura::errors::eNotSupported; }
    ura::result_t Unused8() override { return ura::errors::eNotSupported; }
    ura::result_t GetUserTaskPermissions(bool& allowUserManageLocalTasks, bool& allowUserManageGroupTasks) override {
        return Guarded([&] {
            Json::Value out;
            const ura::result_t result = m_channel->Call(iid, 9, Json::Value(Json::objectValue), out);
            if (result < 0) return result;
            // Both flags are read before either is stored, so a throw on the second cannot leave
            // the caller with one new and one old value.
            const bool local = codec::BoolOf(out, "allowUserManageLocalTasks");
            const bool group = codec::BoolOf(out, "allowUserManageGroupTasks");
            allowUserManageLocalTasks = local;
            allowUserManageGroupTasks = group;
            return result;
        });
    }

private:
    // A negative result leaves allowed untouched, so callers must check the result before trusting
    // the flag. Unlike TaskArgs, the request names no user.
    ura::result_t Allowed(int slot, const ura::types::string16_t& task, bool& allowed) {
        return Guarded([&] {
            Json::Value args(Json::objectValue);
            args["task"] = codec::EncodeString16(task);
            Json::Value out;
            const ura::result_t result = m_channel->Call(iid, slot, std::move(args), out);
            if (result >= 0) allowed = codec::BoolOf(out, "allowed");
            return result;
        });
    }

    std::shared_ptr<Channel> m_channel;
};

}  // namespace

// The out pointer is untyped: the caller must take it as the interface named in the template
// arguments.
ura::result_t MakeTaskManagerProxy(const std::shared_ptr<Channel>& channel, void** out) {
    return MakeProxy<TaskManagerProxy, IQelTaskManager>(channel, out);
}

ura::result_t MakePolicyProviderProxy(const std::shared_ptr<Channel>& channel, void** out) {
    return MakeProxy<PolicyProviderProxy, qel::IPolicyProvider>(channel, out);
}

}  // namespace app_core::standin
