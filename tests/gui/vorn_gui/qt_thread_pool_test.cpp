// Qt's global pool kept whole from the start, as main keeps it: a picture converted in parts
// where no thread can be made ends, however many parts and pictures; a start where no pool
// thread can be made is told so. Each case runs in a process of its own, with a pool of its own.

#include "gui/vorn_gui/qt_thread_pool.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRgb>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "thread_switch.h"

namespace {

using vorn::test::g_noThreads;

// Sized for a loaded two-core machine under sanitizers; a conversion takes milliseconds.
constexpr std::chrono::seconds kWait{60};
constexpr QRgb kColour = 0x80ff0000;

struct Case {
    const char* name;
    int side;      // of a square picture; Qt converts one of 64 KiB or more in parts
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
        // The pool counts the thread that never started as busy for good: the process could not
        // even end, its pool waiting for that part at exit.
        std::fprintf(stderr, "%s: the conversion never ended: it waited for a pool thread that never started\n",
                     c.name);
        std::_Exit(1);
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
    EXPECT_TRUE(ConvertWithoutThreads(GetParam()));
    // Threads again, then none again: nothing the failure left holds the pool.
    EXPECT_TRUE(ConvertWithoutThreads(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Pictures, KeptPool,
                         testing::Values(Case{"TwoParts", 182, 1}, Case{"PagePicture", 800, 1},
                                         Case{"MorePartsThanThreads", 2000, 1}, Case{"ManyPictures", 800, 50}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A start that can make no pool thread must end: a thread that could not start holds its place
// in the pool for good, and every later conversion would wait for it.
TEST(KeepQtPoolThreads, FalseWhenNoPoolThreadStarts) {
    g_noThreads = true;
    const bool kept = qel::gui::KeepQtPoolThreads();
    g_noThreads = false;
    EXPECT_FALSE(kept);
    // The process ends at once here: its pool would wait at exit for the jobs it never ran.
    std::fflush(nullptr);
    std::_Exit(testing::Test::HasFailure() ? 1 : 0);
}

}  // namespace
