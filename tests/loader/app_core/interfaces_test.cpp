/*
 * Pins the binary contract between this program and the loader library. SlotOf turns each member
 * function pointer into its position in the vtable, and the test compares that position, then the
 * interface and class ids, with literals written out here. Reordering, inserting or removing a
 * virtual function in the headers therefore fails this test instead of sending a call to the wrong
 * function.
 */
#include "loader/app_core/application_loader.h"

#include <gtest/gtest.h>

#include "vtable_slot.h"

#include <cstdint>
#include <cstring>

#include "loader/app_core/transport.h"

namespace {

using namespace app_core::loader;
using app_core::transport::ITransportControl;

using vorn::test::SlotOf;

// The loader library calls by slot number: a moved or added operation breaks the program silently.
TEST(AppCoreInterfaces, SlotNumbersArePinned) {
    EXPECT_EQ(SlotOf(&IApplicationLoader::RunApplication), 3u);
    EXPECT_EQ(SlotOf(&IApplicationController::Reserved3), 3u);
    EXPECT_EQ(SlotOf(&IApplicationController::Run), 4u);
    EXPECT_EQ(SlotOf(&IApplicationController::Shutdown), 5u);
    EXPECT_EQ(SlotOf(&IApplicationStateReporter::StateChanged), 3u);
    EXPECT_EQ(SlotOf(&IApplicationInfrastructureLoader::GetRootServiceLocator), 3u);
    EXPECT_EQ(SlotOf(&IApplicationInfrastructureLoader::InitializeTessel), 4u);
    EXPECT_EQ(SlotOf(&IApplicationInfrastructureLoader::DeinitializeTessel), 5u);
    // Slots 6 and 7 lie between this and the previous operation and are not checked by name, but
    // dropping either would shift this number and the next.
    EXPECT_EQ(SlotOf(&IApplicationInfrastructureLoader::InitializeServiceManager), 8u);
    EXPECT_EQ(SlotOf(&IApplicationInfrastructureLoader::DeinitializeServiceManager), 9u);
    EXPECT_EQ(SlotOf(&ITransportControl::Stop), 3u);

    EXPECT_EQ(IApplicationLoader::iid, 0x8A2F6563u);
    EXPECT_EQ(IApplicationController::iid, 0x06509D9Bu);
    EXPECT_EQ(app_core::transport::ITransportHost::iid, 0xB807F8E2u);
    EXPECT_EQ(ITransportControl::iid, 0xFE614BF3u);
    EXPECT_EQ(kApplicationLoaderClassId, 0x79470E9Cu);
}

}  // namespace
