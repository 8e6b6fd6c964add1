// Policy and application-settings queries over a real stand-in service, and the exact change
// request they send, seen by a recording handler.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "gui/common/app_settings.h"
#include "gui/common/policy.h"
#include "map_service_locator.h"
#include "qel_common/records/task_settings.h"
#include "remote/interfaces/app_state.h"
#include "remote/interfaces/policy.h"
#include "standin_connection.h"
#include "trace_capture.h"
#include "ura/exceptions/report.h"
#include "ura/rtl/object_factory.h"

namespace {

using qel::types::QrbUsage;
using vorn::test::StandinConnection;

constexpr ura::result_t kAccessDenied = ura::MakeResult(0x80000045);
constexpr ura::result_t kUnspecified = ura::MakeResult(0x8000004B);

// The result code an exception carries, or 0 when it carries none.
ura::result_t CodeOf(const ura::exception& e) {
    return ura::detail::get_exception_result(e);
}

std::string Narrow(const ura::types::string16_t& text) {
    std::string out;
    for (char16_t c : text.view()) out += static_cast<char>(c);
    return out;
}

struct QrbLockRow {
    const char* name;
    bool policyInForce;
    std::vector<std::string> locked;
    bool qrbLocked;
};

// The lock is the exact key "QrbSettings.UseQRB" of a policy in force: no case folding, no
// trimming, no bare setting name, and nothing while no policy is in force.
TEST(PolicyQueries, QrbLockNeedsTheExactKeyOfAPolicyInForce) {
    const std::vector<QrbLockRow> rows = {
        {"exact key", true, {"Other.Setting", "QrbSettings.UseQRB"}, true},
        {"other letter case", true, {"qrbsettings.useqrb"}, false},
        {"trailing blank", true, {"QrbSettings.UseQRB "}, false},
        {"bare setting name", true, {"UseQRB"}, false},
        {"nothing locked", true, {}, false},
        {"key of a policy not in force", false, {"QrbSettings.UseQRB"}, false},
    };
    StandinConnection connection;
    for (const QrbLockRow& row : rows) {
        std::vector<std::string> command{"policy-locked"};
        command.insert(command.end(), row.locked.begin(), row.locked.end());
        connection.Ctl(command);
        if (row.policyInForce)
            connection.Ctl({"policy", "on", "1"});
        else
            connection.Ctl({"policy", "off"});
        EXPECT_EQ(qel::gui::policy::IsQRBUnderPolicy(), row.qrbLocked) << row.name;
        EXPECT_EQ(qel::gui::policy::IsUnderPolicy(), row.policyInForce) << row.name;
        EXPECT_EQ(qel::gui::policy::GetPolicyType(), row.policyInForce ? 1 : 0) << row.name;
    }
}

// Without a connection the throwing queries throw "No connection to product", and the task
// permission query answers 0x8000004B without touching the caller's preset flags.
TEST(PolicyQueries, NoConnection) {
    qel::gui::SetRemoteLocatorSource({});
    bool local = true, group = false;
    EXPECT_EQ(qel::gui::policy::IsUserManageTasksAllowed(local, group), kUnspecified);
    EXPECT_TRUE(local);
    EXPECT_FALSE(group);
    for (const auto& call : std::vector<std::function<void()>>{
             [] { qel::gui::policy::IsUnderPolicy(); },
             [] { qel::gui::policy::IsQRBUnderPolicy(); },
             [] { qel::gui::policy::GetPolicyType(); },
             [] { qel::gui::app_settings::GetQRBState(); },
             [] { qel::gui::app_settings::ChangeQRBState(QrbUsage::Basic); },
             [] { qel::gui::app_settings::IsCloundSandboxActive(); },
         }) {
        try {
            call();
            ADD_FAILURE() << "no exception without a connection";
        } catch (const ura::RuntimeError& e) {
            EXPECT_EQ(Narrow(e.message()), "No connection to product");
        }
    }
}

// A service without the policy manager: the query throws with the lookup's code, so the
// caller cannot mistake it for "no policy".
TEST(PolicyQueries, MissingInterfaceThrowsWithTheLookupCode) {
    StandinConnection connection;
    connection.Ctl({"fail-lookup", "0x6E7BAC6C", "0x80000001"});
    try {
        qel::gui::policy::IsUnderPolicy();
        ADD_FAILURE() << "no exception";
    } catch (const ura::CheckResultFailedException& e) {
        EXPECT_EQ(CodeOf(e), ura::MakeResult(0x80000001));
        EXPECT_EQ(Narrow(e.message()), "Cannot get interface from the service");
    }
}

// Each mode written is the mode read back: the change reaches the service by name.
TEST(AppSettingsQueries, QrbModeRoundTrip) {
    StandinConnection connection;
    for (QrbUsage::Type usage : {QrbUsage::Extended, QrbUsage::Basic, QrbUsage::No}) {
        qel::gui::app_settings::ChangeQRBState(usage);
        EXPECT_EQ(qel::gui::app_settings::GetQRBState(), usage) << usage;
    }
}

// A refused read or change throws with the service's code, never passes for a mode.
TEST(AppSettingsQueries, RefusalsThrowTheServiceCode) {
    StandinConnection connection;
    connection.Ctl({"app-settings-read", "1", "0x80000046"});
    try {
        qel::gui::app_settings::GetQRBState();
        ADD_FAILURE() << "a refused read gave a mode";
    } catch (const ura::CheckResultFailedException& e) {
        EXPECT_EQ(CodeOf(e), ura::MakeResult(0x80000046));
    }
    // An auditor may read but not change.
    connection.Ctl({"app-settings-read", "1", "default"});
    connection.SetOwnRole(4);
    try {
        qel::gui::app_settings::ChangeQRBState(QrbUsage::Extended);
        ADD_FAILURE() << "a refused change looked done";
    } catch (const ura::CheckResultFailedException& e) {
        EXPECT_EQ(CodeOf(e), kAccessDenied);
    }
}

// The sandbox is active only on 0; every other answer is passed on.
TEST(AppSettingsQueries, CloudSandboxAnswer) {
    StandinConnection connection;
    connection.Ctl({"sandbox", "active"});
    EXPECT_EQ(qel::gui::app_settings::IsCloundSandboxActive(), 0);
    connection.Ctl({"sandbox", "inactive"});
    EXPECT_EQ(qel::gui::app_settings::IsCloundSandboxActive(), 1);
    connection.Ctl({"fail-lookup", "0xF36B05B7", "0x80000001"});
    EXPECT_EQ(qel::gui::app_settings::IsCloundSandboxActive(), ura::MakeResult(0x80000001));
}

// Records what a settings change carries.
class RecordingSettingsHandler : public qel::IAppSettingsHandler {
public:
    using interfaces = ura::InterfaceList<qel::IAppSettingsHandler>;
    virtual ~RecordingSettingsHandler() = default;

    ura::result_t GetAppSettings(qel::settings::AppSettings&) override { return ura::sOk; }
    ura::result_t SetAppSettings(const qel::settings::SettingsChangeList& changes, qel::ValidationMessages& messages,
                                 const qel::SettingsRequestContext& request) override {
        ++calls;
        lastChanges = changes;
        lastRequest = request;
        messages.emplace_back().message = 7;  // to be ignored by the caller
        return answer;
    }

    int calls = 0;
    ura::result_t answer = 2;
    std::optional<qel::settings::SettingsChangeList> lastChanges;
    std::optional<qel::SettingsRequestContext> lastRequest;
};

// Exactly one change "UseQRB" = "Extended" of the application settings' type, with the request
// {1, no credential, true, false}; a positive answer with messages is success. A value without
// a name throws before anything is sent.
TEST(AppSettingsQueries, ChangeSendsOneNamedChange) {
    auto handler = ura::Object<RecordingSettingsHandler, ura::SimpleObjectFactory>::Create();
    vorn::test::MapServiceLocator locator;
    locator.Add(qel::IAppSettingsHandler::iid, handler.get());
    qel::gui::SetRemoteLocatorSource([&locator] { return ura::objptr_t<ura::IServiceLocator>(&locator); });

    qel::gui::app_settings::ChangeQRBState(QrbUsage::Extended);
    ASSERT_EQ(handler->calls, 1);
    const qel::settings::SettingsChangeList& changes = *handler->lastChanges;
    EXPECT_EQ(changes.settingsId, 0x6009A125u);
    ASSERT_EQ(changes.changes.size(), 1u);
    EXPECT_TRUE(changes.changes[0].name == "UseQRB");
    EXPECT_TRUE(changes.changes[0].value == "Extended");
    EXPECT_FALSE(changes.extra.has_value());
    EXPECT_FALSE(changes.clearNodes);
    EXPECT_FALSE(changes.isNoDisplayAccepted);
    const qel::SettingsRequestContext& request = *handler->lastRequest;
    EXPECT_EQ(request.source, 1);
    EXPECT_FALSE(request.user.has_value());
    EXPECT_TRUE(request.requestFlag);
    EXPECT_FALSE(request.lastFlag);

    EXPECT_THROW(qel::gui::app_settings::ChangeQRBState(static_cast<QrbUsage::Type>(3)), std::runtime_error);
    EXPECT_EQ(handler->calls, 1);
    EXPECT_EQ(locator.Lookups(qel::IAppSettingsHandler::iid), 1);
    qel::gui::SetRemoteLocatorSource({});
}

struct AepLockRow {
    const char* name;
    std::vector<std::string> setup;
    bool locked;
    const char* trace;  // the last line at level 800 or 500
};

// Only the section's mandatory flag locks the setting, not its value; a missing section, no
// policy in force and a failed call are all "not locked", the failure traced with its code.
TEST(PolicyQueries, AepLockIsTheSectionsMandatoryFlag) {
    const std::vector<AepLockRow> rows = {
        {"enforced on",
         {"policy-section", "present", "true", "true"},
         true,
         "SystemWatcher policy useAep.mandatory is 1"},
        {"enforced off",
         {"policy-section", "present", "false", "true"},
         true,
         "SystemWatcher policy useAep.mandatory is 1"},
        {"not enforced",
         {"policy-section", "present", "true", "false"},
         false,
         "SystemWatcher policy useAep.mandatory is 0"},
        {"no section", {"policy-section", "absent"}, false, "There is not the policy section"},
        {"no policy in force", {"policy", "off"}, false, "There is not the policy section"},
        {"refused call",
         {"fail", "0x6E7BAC6C", "10", "0x80000046"},
         false,
         "Internal error -2147483578 when getting SystemWatcher policy section "},
    };
    for (const AepLockRow& row : rows) {
        SCOPED_TRACE(row.name);
        StandinConnection connection;
        connection.Ctl({"policy", "on", "1"});
        connection.Ctl({"policy-section", "present", "true", "true"});
        connection.Ctl(row.setup);
        vorn::test::TraceCapture trace;
        EXPECT_EQ(qel::gui::policy::IsAEPLockedByPolicy(), row.locked);
        const bool failure = std::string(row.trace).rfind("Internal error", 0) == 0;
        const std::vector<std::string> lines = trace.At(failure ? 500 : 800);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), row.trace);
        EXPECT_TRUE(trace.At(300).empty());
    }
}

// Hands over a policy section of a record type that is not the SystemWatcher section.
class OtherSectionManager : public qel::IPolicyManager {
public:
    using interfaces = ura::InterfaceList<qel::IPolicyManager>;
    virtual ~OtherSectionManager() = default;
    ura::result_t Unused3() override { return ura::errors::eNotImplemented; }
    ura::result_t Unused4() override { return ura::errors::eNotImplemented; }
    ura::result_t GetPolicy(qel::QelPolicy&) override { return ura::sOk; }
    ura::result_t Unused6() override { return ura::errors::eNotImplemented; }
    ura::result_t Unused7() override { return ura::errors::eNotImplemented; }
    ura::result_t Unused8() override { return ura::errors::eNotImplemented; }
    ura::result_t Unused9() override { return ura::errors::eNotImplemented; }
    ura::result_t GetPolicySection(const ura::types::string16_t&, ura::any_struct_t& section) override {
        qel::settings::BehaviorDetectionSettings other;
        other.useAEP = true;
        section.assign(&other, &qel::settings::kBehaviorDetectionSettingsMetaInfo,
                       ura::objptr_t<ura::IAllocator>(&allocator));
        return ura::sOk;
    }
    vorn::test::CountingAllocator allocator;
};

// A section of another record type, as a confused service could hand over, and no connection
// at all: false, traced as an exception, never an escaped throw.
TEST(PolicyQueries, AepLockOfAnotherRecordOrNoConnection) {
    auto manager = ura::Object<OtherSectionManager, ura::SimpleObjectFactory>::Create();
    vorn::test::MapServiceLocator locator;
    locator.Add(qel::IPolicyManager::iid, manager.get());
    qel::gui::SetRemoteLocatorSource([&locator] { return ura::objptr_t<ura::IServiceLocator>(&locator); });
    const std::string exceptionTrace = "IsAEPLockedByPolicyException while getting SystemWatcher policy settings";
    {
        vorn::test::TraceCapture trace;
        EXPECT_FALSE(qel::gui::policy::IsAEPLockedByPolicy());
        EXPECT_EQ(trace.At(300), std::vector<std::string>{exceptionTrace});
        const std::vector<std::string> debug = trace.At(800);
        EXPECT_NE(std::find(debug.begin(), debug.end(), "Got section with SerId 1690587163"), debug.end());
    }
    qel::gui::SetRemoteLocatorSource({});
    vorn::test::TraceCapture trace;
    EXPECT_FALSE(qel::gui::policy::IsAEPLockedByPolicy());
    EXPECT_EQ(trace.At(300), std::vector<std::string>{exceptionTrace});
}

}  // namespace
