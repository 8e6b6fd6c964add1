// Qt's global pool kept whole from the start, as main keeps it: a picture converted in parts
// where no thread can be made ends, however many parts and pictures; a start where not every
// pool thread can be made is told so. Each case runs in a process of its own, with a pool of its
// own.

#include "gui/vorn_gui/qt_thread_pool.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRgb>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "thread_switch.h"

namespace {

using vorn::test::g_noThreads;
using vorn::test::g_threadsLeft;

// Sized for a loaded two-core machine under sanitizers; a conversion takes milliseconds.
constexpr std::chrono::seconds kWait{60};
constexpr QRgb kColour = 0x80ff0000;

struct Case {
    const char* name;
    int side;      // of a square picture; Qt converts one of 128 KiB or more in parts of 64 KiB
    int pictures;  // converted one after another
};

// Converts the pictures on a thread made while threads can be made, while no thread can be made;
// true once every one is converted right within the bound.
bool ConvertWithoutThreads(const Case& c) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable go;
        bool started = false;
        std::promise<bool> done;
    };
    auto shared = std::make_shared<Shared>();
    std::future<bool> done = shared->done.get_future();
    std::thread converter([shared, c] {
        {
            std::unique_lock<std::mutex> lock(shared->mutex);
            shared->go.wait(lock, [&shared] { return shared->started; });
        }
        bool right = true;
        for (int i = 0; i < c.pictures; ++i) {
            QImage picture(c.side, c.side, QImage::Format_ARGB32);
            picture.fill(kColour);
            const QImage converted = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            const auto* last = reinterpret_cast<const QRgb*>(converted.constScanLine(c.side - 1));
            right = right && last[c.side - 1] == qPremultiply(kColour);
        }
        shared->done.set_value(right);
    });
    g_noThreads = true;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->started = true;
    }
    shared->go.notify_one();
    const bool ended = done.wait_for(kWait) == std::future_status::ready;
    g_noThreads = false;
    if (!ended) {
        // It waits for good: left behind, holding only what it shares.
        converter.detach();
        ADD_FAILURE() << c.name << ": the conversion never ended: it waited for a pool thread that never started";
        return false;
    }
    converter.join();
    return done.get();
}

// The case's name in the test's, not its bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class KeptPool : public testing::TestWithParam<Case> {};

// The fault: a page's first picture, converted in parts on Qt's pool, waited for good on the GUI
// thread for a pool thread that could not start; the window froze. Kept, the pool hands every
// part to a thread that exists, or queues it for one.
TEST_P(KeptPool, ConvertsWhereNoThreadCanBeMade) {
    ASSERT_TRUE(qel::gui::KeepQtPoolThreads());
    ASSERT_TRUE(ConvertWithoutThreads(GetParam()));
    // Threads again, then none again: nothing the failure left holds the pool.
    EXPECT_TRUE(ConvertWithoutThreads(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Pictures, KeptPool,
                         testing::Values(Case{"TwoParts", 182, 1}, Case{"PagePicture", 800, 1},
                                         Case{"MorePartsThanThreads", 2000, 1}, Case{"ManyPictures", 800, 50}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

class ThreadsLeft : public testing::TestWithParam<int> {};

// A start that cannot make every pool thread must end: a thread that could not start holds its
// place in the pool for good, every conversion would wait for it once the others were busy, and
// the application object's end waits for the pool to be idle.
TEST_P(ThreadsLeft, FalseUnlessEveryPoolThreadStarts) {
    if (GetParam() > 0 && QThread::idealThreadCount() < 2)
        GTEST_SKIP() << "a pool of one thread starts whole or not at all";
    g_threadsLeft = GetParam();
    const bool kept = qel::gui::KeepQtPoolThreads();
    g_threadsLeft = -1;
    EXPECT_FALSE(kept);
}

INSTANTIATE_TEST_SUITE_P(KeepQtPoolThreads, ThreadsLeft, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("None") : std::string("OneOfThem");
                         });

}  // namespace
