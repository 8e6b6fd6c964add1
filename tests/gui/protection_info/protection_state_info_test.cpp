// The protection-state snapshot and the databases' state over a real stand-in service.

#include "gui/protection_info/protection_state_info.h"

#include <gtest/gtest.h>

#include <string>

#include "standin_connection.h"
#include "trace_capture.h"
#include "ura/exceptions/report.h"

namespace {

using qel::gui::ProtectionStateInfo;
using qel::gui::ProtectionStateInfoProvider;
using vorn::test::StandinConnection;

// The state the service reports, for each of the four; a failure throws instead of passing
// for "not loaded".
TEST(ProtectionStateInfo, BasesStateOrException) {
    StandinConnection connection;
    for (int state = 0; state <= 3; ++state) {
        connection.Ctl({"bases", std::to_string(state)});
        EXPECT_EQ(qel::gui::GetAvBasesState(nullptr), state);
    }
    connection.Ctl({"fail", "0x679B17DC", "3", "0x80000046"});
    try {
        qel::gui::GetAvBasesState(nullptr);
        ADD_FAILURE() << "an unreadable state was answered";
    } catch (const ura::CheckResultFailedException& e) {
        EXPECT_EQ(ura::detail::get_exception_result(e), ura::MakeResult(0x80000046));
    }
    qel::gui::SetRemoteLocatorSource({});
    EXPECT_THROW(qel::gui::GetAvBasesState(nullptr), ura::RuntimeError);
}

// Each part is refreshed only when it was read; a failed part keeps what the caller had, and
// the snapshot call itself always succeeds.
TEST(ProtectionStateInfo, FailedPartsKeepWhatTheCallerHad) {
    StandinConnection connection;
    connection.Ctl({"bases", "2"});
    connection.Ctl({"fail-lookup", "0x887632C7"});
    ProtectionStateInfoProvider provider(nullptr);

    ProtectionStateInfo info;
    info.appInfo.basesInfo.state = 3;
    info.updateTaskInfo.taskId = 6;
    info.updateTaskInfo.state = 4;
    vorn::test::TraceCapture trace;
    EXPECT_EQ(provider.GetProtectionStateInfo(connection.Remote(), info), 0);
    EXPECT_EQ(info.appInfo.basesInfo.state, 2) << "the readable part was not refreshed";
    EXPECT_EQ(info.updateTaskInfo.state, 4);
    bool traced = false;
    for (const std::string& line : trace.At(300)) traced = traced || line == "Cannot get #6 task state";
    EXPECT_TRUE(traced);

    connection.Ctl({"fail", "0x679B17DC", "3", "0x80000046"});
    connection.Ctl({"bases", "1"});
    EXPECT_EQ(provider.GetProtectionStateInfo(connection.Remote(), info), 0);
    EXPECT_EQ(info.appInfo.basesInfo.state, 2) << "an unreadable part was replaced";
}

// Both parts come from the service: its bases state and its update task, found by id 6, with
// the state the service holds for it.
TEST(ProtectionStateInfo, SnapshotCarriesTheUpdateTask) {
    StandinConnection connection;
    connection.Ctl({"clock", "stepped"});
    ProtectionStateInfoProvider provider(nullptr);
    for (const int state : {1, 4}) {
        SCOPED_TRACE(state);
        connection.Ctl({"bases", "2"});
        connection.Ctl({"task-state", "6", std::to_string(state)});
        ProtectionStateInfo info;
        EXPECT_EQ(provider.GetProtectionStateInfo(connection.Remote(), info), 0);
        EXPECT_EQ(info.appInfo.basesInfo.state, 2);
        EXPECT_EQ(info.updateTaskInfo.taskId, 6u);
        EXPECT_TRUE(info.updateTaskInfo.taskName == u"Update");
        EXPECT_EQ(info.updateTaskInfo.state, state);
    }
}

}  // namespace
