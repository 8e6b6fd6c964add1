#include "ura/threads/thread.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

// The test binary is linked with --wrap for pthread_create and pthread_join, so a
// start can be made to fail and the thread's exit value can be seen at the join.
extern "C" {
int __real_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
int __real_pthread_join(pthread_t, void**);
}

namespace {
std::atomic<int> g_failNextCreate{0};
std::atomic<ura::Event*> g_setOnJoin{nullptr};
std::atomic<std::intptr_t> g_lastExitValue{-1};
}  // namespace

extern "C" int __wrap_pthread_create(pthread_t* id, const pthread_attr_t* attributes, void* (*routine)(void*),
                                     void* argument) {
    if (const int err = g_failNextCreate.exchange(0)) return err;
    return __real_pthread_create(id, attributes, routine, argument);
}

extern "C" int __wrap_pthread_join(pthread_t id, void** exitValue) {
    if (ura::Event* event = g_setOnJoin.exchange(nullptr)) event->Set();
    void* value = nullptr;
    const int err = __real_pthread_join(id, &value);
    g_lastExitValue = reinterpret_cast<std::intptr_t>(value);
    if (exitValue) *exitValue = value;
    return err;
}

namespace {

class Loop {
public:
    virtual ~Loop() = default;
    virtual int Run() { return 1; }
};

class SevenLoop final : public Loop {
public:
    int Run() override { return 7; }
};

// The bound member is called through the object, virtual dispatch included.
TEST(Thread, BodyResultBecomesTheThreadExitValue) {
    SevenLoop loop;
    ura::Thread thread;
    ASSERT_EQ(thread.Create(&Loop::Run, static_cast<Loop&>(loop)), ura::sOk);
    EXPECT_TRUE(thread.IsStarted());
    thread.Join();
    EXPECT_EQ(g_lastExitValue.load(), 7);
}

class CountedBody final : public ura::ThreadRunnableBase {
public:
    CountedBody(ura::Event* gate, bool* returned, int* deleted) : m_gate(gate), m_returned(returned), m_deleted(deleted) {}
    ~CountedBody() override { ++*m_deleted; }
    int Run() override {
        if (m_gate) m_gate->Wait();
        *m_returned = true;
        return 3;
    }

private:
    ura::Event* m_gate;
    bool* m_returned;
    int* m_deleted;
};

// The body stays blocked until the handle's join has begun: a destructor that did not
// join would come back while the body still runs.
TEST(Thread, DestroyingTheHandleJoinsARunningBody) {
    ura::Event gate;
    ASSERT_EQ(gate.Create(false), ura::sOk);
    bool returned = false;
    int deleted = 0;
    {
        ura::Thread thread;
        ASSERT_EQ(thread.Start(new CountedBody(&gate, &returned, &deleted)), ura::sOk);
        g_setOnJoin = &gate;
    }
    EXPECT_TRUE(returned);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(g_lastExitValue.load(), 3);
}

// Leak detection at exit covers the state block; the body must be gone at once.
TEST(Thread, FailedStartLeavesNothingBehind) {
    bool returned = false;
    int deleted = 0;
    ura::Thread thread;
    g_failNextCreate = EAGAIN;
    EXPECT_EQ(thread.Start(new CountedBody(nullptr, &returned, &deleted)), ura::ResultFromErrno(EAGAIN));
    EXPECT_FALSE(thread.IsStarted());
    EXPECT_FALSE(returned);
    EXPECT_EQ(deleted, 1);

    SevenLoop loop;
    g_failNextCreate = EAGAIN;
    EXPECT_EQ(thread.Create(&Loop::Run, static_cast<Loop&>(loop)), ura::ResultFromErrno(EAGAIN));
    EXPECT_FALSE(thread.IsStarted());
}

// A second start overwrote the running thread's state: the first thread was never joined
// and its block leaked. It is refused, the new body goes at once, the first thread stays.
TEST(Thread, ASecondStartOnARunningHandleIsRefused) {
    ura::Event gate;
    ASSERT_EQ(gate.Create(false), ura::sOk);
    bool firstReturned = false, secondReturned = false;
    int firstDeleted = 0, secondDeleted = 0;
    {
        ura::Thread thread;
        ASSERT_EQ(thread.Start(new CountedBody(&gate, &firstReturned, &firstDeleted)), ura::sOk);
        EXPECT_EQ(thread.Start(new CountedBody(nullptr, &secondReturned, &secondDeleted)), ura::errors::eUnexpected);
        EXPECT_EQ(secondDeleted, 1);
        EXPECT_FALSE(secondReturned);
        SevenLoop loop;
        EXPECT_EQ(thread.Create(&Loop::Run, static_cast<Loop&>(loop)), ura::errors::eUnexpected);
        EXPECT_TRUE(thread.IsStarted());
        gate.Set();
        thread.Join();
        EXPECT_EQ(g_lastExitValue.load(), 3) << "the first body ran";
    }
    EXPECT_TRUE(firstReturned);
    EXPECT_EQ(firstDeleted, 1);
}

// Joining first, then destroying, must neither join twice nor leak the block.
TEST(Thread, JoinThenDestroyFreesTheStateOnce) {
    bool returned = false;
    int deleted = 0;
    {
        ura::Thread thread;
        ASSERT_EQ(thread.Start(new CountedBody(nullptr, &returned, &deleted)), ura::sOk);
        thread.Join();
        EXPECT_TRUE(returned);
        EXPECT_EQ(deleted, 1);
        g_lastExitValue = -1;
    }
    EXPECT_EQ(g_lastExitValue.load(), -1) << "joined a second time";
}

}  // namespace
