/*
 * Runs the table-driven service locator against a fake parent locator and reads back result codes,
 * out pointers and traced texts. The fixture registers an allocator and a recording tracer with
 * the parent before a test starts, and the locator's trace lines arrive at that tracer. Reference
 * counts on the fakes show whether what was handed out or held has been given back.
 */
#include "gui/vorn_gui/qel_service_locator.h"

#include <gtest/gtest.h>

#include "counting_allocator.h"
#include "map_service_locator.h"
#include "recording_tracer.h"

namespace {

using vorn::test::CountingAllocator;
using vorn::test::MapServiceLocator;
using vorn::test::RecordingTracer;

class QelServiceLocatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_parent.Add(ura::IAllocator::iid, &m_allocator);
        m_parent.Add(ura::ITracer::iid, &m_tracer);
    }
    // Drops the parent's references while the fakes they point at are still alive.
    void TearDown() override { m_parent.Clear(); }

    CountingAllocator m_allocator;
    RecordingTracer m_tracer;
    CountingAllocator m_served;  // any object with a reference count will do
    CountingAllocator m_other;
    MapServiceLocator m_parent;
};

TEST_F(QelServiceLocatorTest, EmptyTableTracesOnlyTheRequest) {
    ura::objptr_t<ura::IServiceLocator> locator(new qel::QelServiceLocator(&m_parent, {}));
    void* out = nullptr;
    EXPECT_EQ(locator->GetInterface(0xABCD, 0, &out), ura::errors::eNoInterface);
    EXPECT_EQ(m_tracer.Texts(), std::vector<std::string>{"[QelServiceLocator] Interface requested: 0xabcd"});
}

// Only the first entry of an id counts: a later entry with the matching key is never found.
TEST_F(QelServiceLocatorTest, KeysMatchOnlyTheFirstEntryOfAnId) {
    ura::objptr_t<ura::IServiceLocator> locator(
        new qel::QelServiceLocator(&m_parent, {{0x20, 7, &m_served}, {0x20, 9, &m_other}, {0x10, 0, &m_other}}));
    struct Case {
        ura::iid_t iid;
        std::uint32_t key;
        ura::IObject* expected;
    };
    // Key 0 accepts whatever key the entry has, so {0x20, 0} finds m_served although its entry
    // carries 7. A key other than 0 must be equal: 9 fails against the first 0x20 entry's 7, and 3
    // fails against the 0 of 0x10.
    const Case cases[] = {
        {0x20, 0, &m_served}, {0x20, 7, &m_served}, {0x20, 9, nullptr}, {0x10, 0, &m_other},
        {0x10, 3, nullptr},   {0x30, 0, nullptr},
    };
    for (const auto& c : cases) {
        void* out = nullptr;
        const auto r = locator->GetInterface(c.iid, c.key, &out);
        EXPECT_EQ(r, c.expected ? ura::sOk : ura::errors::eNoInterface) << c.iid << "/" << c.key;
        EXPECT_EQ(out, c.expected);
        // A successful lookup hands its caller a reference; without this Release the zero count
        // checked after the loop would not hold.
        if (out) static_cast<ura::IObject*>(out)->Release();
    }
    // The locator is still alive here, so zero also shows that its table holds no reference of its
    // own.
    EXPECT_EQ(m_served.References(), 0);
    EXPECT_EQ(m_tracer.LastText(), "[QelServiceLocator] Interface requested: 0x30");
}

TEST_F(QelServiceLocatorTest, AnswersOnlyItsOwnInterfaces) {
    ura::objptr_t<ura::IServiceLocator> locator(new qel::QelServiceLocator(&m_parent, {}));
    // The object answers id 0 and its own interface with itself. Each reference ends with its
    // round; one left over would keep the locator, and so its hold on the parent, alive past the
    // reset below.
    for (ura::iid_t iid : {0u, ura::IServiceLocator::iid}) {
        ura::objptr_t<ura::IObject> self;
        EXPECT_EQ(locator->QueryInterface(iid, ura::AsOut(self.Ref())), ura::sOk);
    }
    void* out = nullptr;
    EXPECT_EQ(locator->QueryInterface(ura::IAllocator::iid, &out), ura::errors::eNoInterface);
    locator.reset();
    EXPECT_EQ(m_parent.References(), 0) << "the parent locator is released with the object";
    EXPECT_EQ(m_tracer.References(), 1) << "only the parent's own reference is left";
}

}  // namespace
