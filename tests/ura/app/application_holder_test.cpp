#include "ura/app/application_holder.h"

#include <gtest/gtest.h>

#include "recording_tracer.h"
#include "ura/trace/trace.h"

namespace {

using vorn::test::RecordingTracer;

// One application class per test: each has its own process-wide holder.
template <int N>
class FakeApp {
public:
    explicit FakeApp(ura::ITracer* tracer, int* destroyed = nullptr) : m_tracer(tracer), m_destroyed(destroyed) {}
    ~FakeApp() {
        if (m_destroyed) ++*m_destroyed;
        // The object on its way out is no longer the process's: its tracer is not reached.
        URA_TRACE(ura::kTraceError, "destroyed");
    }
    ura::ITracer* GetTracer() const noexcept { return m_tracer; }

private:
    ura::ITracer* m_tracer;
    int* m_destroyed;
};

TEST(ApplicationHolder, ATraceBeforeRegistrationDoesNotFixTheHolderEmpty) {
    using App = FakeApp<1>;
    using Holder = ura::ApplicationHolder<App>;
    RecordingTracer tracer;

    EXPECT_EQ(GetTracer(), nullptr);
    EXPECT_EQ(Holder::Instance(), nullptr);
    URA_TRACE(ura::kTraceError, "before main registers");

    int destroyed = 0;
    App* app = new App(&tracer, &destroyed);
    std::shared_ptr<App>& owner = Holder::Instance(app, false);
    EXPECT_EQ(owner.get(), app);
    EXPECT_EQ(&Holder::Instance(), &owner);
    EXPECT_EQ(GetTracer(), &tracer);
    URA_TRACE(ura::kTraceError, "after");
    EXPECT_EQ(tracer.Texts(), std::vector<std::string>{"after"});

    // Later registrations leave the owner unchanged.
    App other(nullptr);
    EXPECT_EQ(Holder::Instance(&other, false).get(), app);

    // main's final replace destroys the object with its last reference; tracing is off afterwards.
    Holder::Instance(nullptr, true);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(GetTracer(), nullptr);
    EXPECT_EQ(tracer.Texts(), std::vector<std::string>{"after"});
}

TEST(ApplicationHolder, ReplacingKeepsSharedOwnersAlive) {
    using App = FakeApp<2>;
    using Holder = ura::ApplicationHolder<App>;
    RecordingTracer first;
    RecordingTracer second;
    int destroyed = 0;

    App* app = new App(&first, &destroyed);
    Holder::Instance(app, false);
    // Replacing with the object already held must not make a second owner of it.
    Holder::Instance(app, true);
    EXPECT_EQ(Holder::Instance().use_count(), 1);
    EXPECT_EQ(destroyed, 0);

    std::shared_ptr<App> kept = Holder::Instance();
    Holder::Instance(new App(&second, &destroyed), true);
    EXPECT_EQ(destroyed, 0) << "another owner still shares the old object";
    EXPECT_EQ(GetTracer(), &second);
    kept.reset();
    EXPECT_EQ(destroyed, 1);

    Holder::Instance(nullptr, true);
    EXPECT_EQ(destroyed, 2);
}

TEST(ApplicationHolder, AnApplicationWithoutTracerTracesNothing) {
    using App = FakeApp<3>;
    ura::ApplicationHolder<App>::Instance(new App(nullptr), false);
    EXPECT_EQ(GetTracer(), nullptr);
    URA_TRACE(ura::kTraceError, "nowhere");
    ura::ApplicationHolder<App>::Instance(nullptr, true);
}

}  // namespace
