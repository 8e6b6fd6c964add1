/*
 * Checks the life of an object made by CreateInstance, from fetching its allocator through a
 * service locator to giving back its memory. Counter is the class being created, and the global
 * g_hooks steers its failures and counts its hook calls. The fixture registers an allocator and a
 * tracer, and after each test checks that no block, object or reference is left. The failure tests
 * stop creation at different steps and compare the returned code with the trace line. The last
 * tests build the object directly and let it hold the last reference to its allocator.
 */
#include "ura/rtl/objclient.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "map_service_locator.h"
#include "recording_tracer.h"
#include "test_interfaces.h"
#include "ura/exceptions/exceptions.h"

namespace {

using vorn::test::CountingAllocator;
using vorn::test::IGadget;
using vorn::test::IWidget;
using vorn::test::MapServiceLocator;
using vorn::test::RecordingTracer;
using vorn::test::SilentTracer;

// CreateInstance builds the object itself and passes only the locator, so the tests reach the
// object through this shared state. It has to be reset before each use, or counts and failures
// carry over.
struct Hooks {
    ura::result_t finalConstruct = ura::sOk;
    int finalReleases = 0;
    int destructions = 0;
    bool throwInConstructor = false;
};
Hooks g_hooks;

class Counter : public IWidget, public ura::ObjectRootEx<ura::DefaultServiceStrategy> {
public:
    using interfaces = ura::InterfaceList<IWidget>;

    // The base class is constructed first, so the exception is thrown when the collaborators have
    // already been fetched and must be released again.
    explicit Counter(ura::IServiceLocator* locator) : ObjectRootEx(locator) {
        if (g_hooks.throwInConstructor) throw std::runtime_error("boom");
    }
    ~Counter() { ++g_hooks.destructions; }

    ura::result_t FinalConstruct() { return g_hooks.finalConstruct; }
    void FinalRelease() { ++g_hooks.finalReleases; }
    // Gives 5 only if all three collaborators are present, so one call shows that the object was
    // fully connected.
    int Value() override { return GetAllocator() && GetTracer() && GetServiceLocator() ? 5 : -1; }
};

class CreateInstanceTest : public ::testing::Test {
public:
    void SetUp() override {
        g_hooks = Hooks{};
        m_locator.Add(ura::IAllocator::iid, &m_allocator);
        m_locator.Add(ura::ITracer::iid, &m_tracer);
        // The object count covers the whole process, so tests compare against its value at the
        // start and not against zero.
        m_objectsBefore = ura::module_object_count.load();
    }
    void TearDown() override {
        // The locator holds references to the allocator and the tracer, so it is emptied before
        // their counts are checked.
        m_locator.Clear();
        EXPECT_EQ(ura::module_object_count.load(), m_objectsBefore);
        EXPECT_EQ(m_allocator.LiveBlocks(), 0u);
        EXPECT_EQ(m_allocator.References(), 0);
        EXPECT_EQ(m_tracer.References(), 0);
    }

    CountingAllocator m_allocator;
    RecordingTracer m_tracer;
    MapServiceLocator m_locator;
    std::int32_t m_objectsBefore = 0;
};

TEST_F(CreateInstanceTest, BuildsOnTheLocatorsAllocatorAndRunsHooks) {
    ura::objptr_t<IWidget> widget;
    ASSERT_EQ(ura::CreateInstance<Counter>(&m_locator, widget.Ref()), ura::sOk);
    EXPECT_EQ(widget->Value(), 5);
    // The object takes exactly one block from the allocator that the locator supplied.
    EXPECT_EQ(m_allocator.LiveBlocks(), 1u);
    EXPECT_EQ(ura::module_object_count.load(), m_objectsBefore + 1);

    // Starts as a non-null value so that the null written on a miss can be seen.
    void* out = reinterpret_cast<void*>(0x5);
    EXPECT_EQ(widget->QueryInterface(IGadget::iid, &out), ura::errors::eNoInterface);
    EXPECT_EQ(out, nullptr) << "factory objects write null on a miss";

    widget.reset();
    EXPECT_EQ(g_hooks.finalReleases, 1);
    EXPECT_EQ(g_hooks.destructions, 1);
}

bool EndsWith(const std::string& text, const std::string& tail) {
    // The size is compared first, because the subtraction would wrap around for a text shorter
    // than the tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(CreateInstanceTest, FinalConstructFailureReleasesTheObjectAndIsTraced) {
    g_hooks.finalConstruct = ura::errors::eUnexpected;
    ura::objptr_t<IWidget> widget;
    EXPECT_EQ(ura::CreateInstance<Counter>(&m_locator, widget.Ref()), ura::errors::eUnexpected);
    EXPECT_FALSE(widget);
    // FinalRelease runs even though FinalConstruct reported failure, so it has to cope with an
    // object that is only partly set up.
    EXPECT_EQ(g_hooks.finalReleases, 1);
    ASSERT_EQ(m_tracer.LineCount(), 1u);
    EXPECT_EQ(m_tracer.Lines()[0].level, 300u);
    const std::string line = m_tracer.LastText();
    // The path and the expression are compared separately, which leaves the line number between
    // them free to change.
    EXPECT_NE(line.find("ura/rtl/objclient.h:"), std::string::npos) << line;
    EXPECT_TRUE(EndsWith(line, "(pObj->FinalConstruct()),(URA_SUCCEEDED(_result)) failed: result = 0x80000040 (Unexpected)"))
        << line;
}

TEST_F(CreateInstanceTest, AllocatorLookupFailureIsTracedAsAFailedCheck) {
    // This stops creation before there is memory for an object. The locator's own code is returned
    // unchanged, and the line shows the failed check, not an exception.
    m_locator.Fail(ura::IAllocator::iid, ura::errors::eNotFound);
    ura::objptr_t<IWidget> widget;
    EXPECT_EQ(ura::CreateInstance<Counter>(&m_locator, widget.Ref()), ura::errors::eNotFound);
    EXPECT_FALSE(widget);
    EXPECT_TRUE(EndsWith(m_tracer.LastText(), "(ura::GetInterface(sl, allocator.Ref())),(URA_SUCCEEDED(_result)) "
                                              "failed: result = 0x8000004c (Not found)"))
        << m_tracer.LastText();
}

TEST_F(CreateInstanceTest, ConstructorFailuresBecomeCodes) {
    struct Case {
        const char* name;
        std::function<void(CreateInstanceTest&)> arrange;
        ura::result_t expected;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"tracer fetch in the provider: reported without a tracer",
         [](CreateInstanceTest& t) { t.m_locator.Fail(ura::ITracer::iid, ura::errors::eNotFound); },
         ura::errors::eNotFound, {}},
        {"allocator fetch in the provider",
         [](CreateInstanceTest& t) {
             // CreateInstance looks up the allocator once itself, and the object's base does so
             // again. Counting one more than the lookups so far lets the first succeed and fails
             // the second, so the error arrives as an exception from the constructor.
             t.m_locator.Fail(ura::IAllocator::iid, ura::errors::eAccessDenied, 0,
                              t.m_locator.Lookups(ura::IAllocator::iid) + 1);
         },
         ura::errors::eAccessDenied,
         {"Exception during object construction:  ura/rtl/objclient(103): Can't get interface. Properties:\n"
          "ura.iid=0x9cca5603\nura.serviceKey=0x00000000\nura.result=0x80000045\nCall stack:\n"}},
        {"constructor throws a standard exception",
         [](CreateInstanceTest&) { g_hooks.throwInConstructor = true; },
         ura::errors::eExceptionHasNoResult, {"Exception during object construction:  boom"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases change the hooks and the locator, so both are set up anew each time. arrange
        // comes last, since it reads the number of lookups made so far.
        g_hooks = Hooks{};
        m_locator.Clear();
        m_locator.Add(ura::IAllocator::iid, &m_allocator);
        m_locator.Add(ura::ITracer::iid, &m_tracer);
        m_tracer.Clear();
        c.arrange(*this);
        ura::objptr_t<IWidget> widget;
        EXPECT_EQ(ura::CreateInstance<Counter>(&m_locator, widget.Ref()), c.expected);
        EXPECT_FALSE(widget);
        EXPECT_EQ(ura::module_object_count.load(), m_objectsBefore);
        // The block was allocated before the constructor failed, so it must have been given back
        // by now.
        EXPECT_EQ(m_allocator.LiveBlocks(), 0u);
        EXPECT_EQ(m_tracer.Texts(), c.lines);
    }
}

TEST(RequiredInterface, AMissingCollaboratorThrowsGetInterfaceException) {
    CountingAllocator allocator;
    MapServiceLocator locator;
    locator.Add(ura::IAllocator::iid, &allocator);
    try {
        // Built directly, without CreateInstance to turn the exception into a code, so its record
        // can be examined.
        ura::Object<Counter, ura::LocatorObjectFactory> counter(&locator);  // no tracer
        FAIL() << "no throw";
    } catch (const ura::GetInterfaceException& e) {
        EXPECT_STREQ(e.file(), "ura/rtl/objclient");
        EXPECT_EQ(e.line(), 103u);
        EXPECT_EQ(std::string(e.record()->message.c_str()), "Can't get interface");
        // A missing property gives 0xDEAD and not 0, since 0 is the value expected for the service
        // key and would hide its absence.
        const auto value = [&](const char* name) {
            const auto* p = e.find_property(name);
            return p ? *static_cast<const std::uint32_t*>(p->value.value) : 0xDEADu;
        };
        EXPECT_EQ(value("ura.iid"), ura::ITracer::iid);
        EXPECT_EQ(value("ura.serviceKey"), 0u);
        EXPECT_EQ(static_cast<ura::result_t>(value("ura.result")), ura::errors::eNoInterface);
    }
    // The locator has its own reference to the allocator. Once that is dropped, any count left
    // over would come from the failed object.
    locator.Clear();
    EXPECT_EQ(allocator.References(), 0) << "the allocator fetched before the failure is released";
}

// An allocator that deletes itself with its last reference.
class OwnedAllocator : public ura::object::Ifaces<ura::IAllocator> {
public:
    // The counter lives outside the allocator, so the test can still read it after the allocator
    // has destroyed itself.
    explicit OwnedAllocator(int* live) : m_live(live) {}
    void* Alloc(std::uint64_t size) override {
        ++*m_live;
        return std::malloc(size);
    }
    void Free(void* block) override {
        --*m_live;
        std::free(block);
    }

private:
    int* m_live;
};

TEST(CreateInstanceMemory, ReturnsToItsAllocatorEvenAsTheLastReference) {
    g_hooks = Hooks{};
    int live = 0;
    SilentTracer tracer;
    MapServiceLocator locator;
    ura::objptr_t<IWidget> widget;
    {
        // The test's own reference ends with this block and Clear drops the locator's, which
        // leaves the widget as the only owner. The allocator must therefore stay alive until the
        // widget's memory has been returned to it.
        auto allocator = ura::object::make<OwnedAllocator>(&live);
        locator.Add(ura::IAllocator::iid, allocator.get());
        locator.Add(ura::ITracer::iid, &tracer);
        ASSERT_EQ(ura::CreateInstance<Counter>(&locator, widget.Ref()), ura::sOk);
        locator.Clear();
    }
    // The widget's block is still in use after all other references to its allocator are gone.
    EXPECT_EQ(live, 1);
    widget.reset();  // frees through the allocator it then destroys
    EXPECT_EQ(live, 0);
}

}  // namespace
