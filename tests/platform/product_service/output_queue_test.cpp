// What waits to be written to a peer: the bytes come out as they went in, however the frames
// and the writes fall on its chunks, and what is written or dropped goes back to the system at
// once (a backlog left in the heap was given back only by a trim of the whole heap, which held
// every thread of the service up for seconds).

#include "output_queue.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using product_service::OutputQueue;
constexpr std::size_t kChunk = OutputQueue::kChunkBytes;

// Bytes that tell their place: a shifted or repeated run shows.
std::string Pattern(std::size_t size, std::size_t seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((seed * 131 + i * 7 + i / 251) & 0xff);
    return bytes;
}

// Whether the page at the address is mapped in this process.
bool Mapped(const void* address) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    auto* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(address) & ~(page - 1));
    unsigned char resident = 0;
    return ::mincore(start, page, &resident) == 0 || errno != ENOMEM;
}

// This process's address space in bytes, or 0.
rlim_t AddressSpace() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
    return 0;
}

struct Case {
    const char* name;
    std::vector<std::size_t> frames;  // sizes appended in turn
    std::size_t write;                // bytes the peer takes at a time, at most
};

// The case's name in gtest's messages, not its bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class OutputQueueOrder : public ::testing::TestWithParam<Case> {};

// Guards against bytes lost, repeated or reordered where a frame or a write crosses from one
// chunk to the next: the peer reads exactly what was queued.
TEST_P(OutputQueueOrder, BytesComeOutAsTheyWentIn) {
    const Case& c = GetParam();
    OutputQueue queue;
    std::string expected;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
        const std::string frame = Pattern(c.frames[i], i);
        queue.Append(frame.data(), frame.size());
        expected += frame;
    }
    ASSERT_EQ(queue.Size(), expected.size());
    std::string written;
    while (!queue.Empty()) {
        const std::string_view front = queue.Front();
        ASSERT_FALSE(front.empty()) << "a queue holding " << queue.Size() << " bytes shows none";
        const std::size_t taken = std::min(front.size(), c.write);
        written.append(front.data(), taken);
        queue.Consume(taken);
        ASSERT_EQ(queue.Size(), expected.size() - written.size());
    }
    EXPECT_TRUE(written == expected) << "the bytes written differ from those queued, first at "
                                     << std::mismatch(written.begin(), written.end(), expected.begin()).first -
                                            written.begin();
    EXPECT_EQ(queue.Mapped(), 0u) << "a queue written whole keeps chunks mapped";
}

INSTANTIATE_TEST_SUITE_P(
    ServiceOutputQueue, OutputQueueOrder,
    ::testing::Values(Case{"smallEventsWrittenWhole", std::vector<std::size_t>(3000, 97), kChunk},
                      Case{"smallEventsWrittenByteByByteAtAnEdge", {kChunk - 3, 7, 1}, 1},
                      Case{"aFrameOneUnderOneAtAndOneOverAChunk", {kChunk - 1, kChunk, kChunk + 1}, 64 * 1024},
                      Case{"aWholeFrameOfSixteenMebibytes", {16u << 20}, 200 * 1000},
                      Case{"sixteenKibEventsInOddWrites", std::vector<std::size_t>(100, 16 * 1024 + 40), 12345}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Guards against what a peer was sent staying with the process: a chunk goes back to the system
// as soon as it is written, the last one too once the peer has it all, and a closed peer's
// backlog as soon as it is dropped; a chunk still being written stays.
TEST(ServiceOutputQueue, WrittenAndDroppedChunksAreUnmappedAtOnce) {
    OutputQueue queue;
    const std::string bytes = Pattern(3 * kChunk + 10, 1);
    queue.Append(bytes.data(), bytes.size());
    EXPECT_EQ(queue.Mapped(), 4 * kChunk);
    const char* first = queue.Front().data();
    queue.Consume(kChunk - 1);
    EXPECT_TRUE(Mapped(first)) << "a chunk with a byte left to write was unmapped";
    queue.Consume(1);
    EXPECT_FALSE(Mapped(first)) << "a chunk written whole stays mapped";
    EXPECT_EQ(queue.Mapped(), 3 * kChunk);

    std::vector<const char*> rest;
    while (!queue.Empty()) {
        rest.push_back(queue.Front().data());
        queue.Consume(queue.Front().size());
    }
    for (const char* chunk : rest) EXPECT_FALSE(Mapped(chunk)) << "a chunk written whole stays mapped";

    OutputQueue dropped;
    dropped.Append(bytes.data(), bytes.size());
    const char* backlog = dropped.Front().data();
    OutputQueue handedOver(std::move(dropped));
    EXPECT_TRUE(dropped.Empty());
    EXPECT_EQ(dropped.Mapped(), 0u) << "a queue moved away still counts its chunks";
    EXPECT_TRUE(Mapped(backlog)) << "moving a queue unmapped what it moved";
    EXPECT_EQ(handedOver.Size(), bytes.size());
    handedOver.Clear();
    EXPECT_FALSE(Mapped(backlog)) << "a dropped backlog stays mapped";
    EXPECT_TRUE(handedOver.Empty());
    EXPECT_TRUE(handedOver.Front().empty());
}

// Guards against a mapping that failed taken for a chunk (the bytes written to MAP_FAILED would
// kill the service): with no address space left, Append throws std::bad_alloc, which its
// connection is closed for, and the queue still holds what it took before. In a child, whose
// address space is what runs out.
TEST(ServiceOutputQueue, AChunkThatCannotBeMappedThrowsAndTheQueueStaysWhole) {
    const std::string bytes = Pattern(kChunk + 1, 2);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OutputQueue queue;
        queue.Append(bytes.data(), 10);
        // Room for what the runtime maps on its own (the sanitizers' records of a throw), none
        // for a chunk.
        const rlimit left{AddressSpace() + kChunk / 2, RLIM_INFINITY};
        if (left.rlim_cur <= kChunk / 2 || ::setrlimit(RLIMIT_AS, &left) != 0) ::_exit(10);
        try {
            queue.Append(bytes.data(), bytes.size());
            ::_exit(11);
        } catch (const std::bad_alloc&) {
        }
        // The first chunk filled, nothing past it; looked at without allocating.
        const std::string_view front = queue.Front();
        ::_exit(queue.Size() == kChunk && front.size() == kChunk &&
                        front.substr(10) == std::string_view(bytes).substr(0, kChunk - 10)
                    ? 0
                    : 12);
    }
    // Bounded: a child stuck in the runtime's own handling of no memory fails the test.
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 6000 && (ended = ::waitpid(child, &status, WNOHANG)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the child did not end within 60 s of running out of address space";
    }
    ASSERT_EQ(ended, child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died: wait status " << status;
    EXPECT_NE(WEXITSTATUS(status), 10) << "the child could not limit its address space";
    EXPECT_NE(WEXITSTATUS(status), 11) << "Append took a chunk that could not be mapped";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the queue lost or miscounted what it held";
}

}  // namespace
