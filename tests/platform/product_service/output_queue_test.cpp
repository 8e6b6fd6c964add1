// What waits to be written to a peer: the bytes come out as they went in, however the frames
// and the writes fall on its chunks, and what is written or dropped goes back to the system at
// once (a backlog left in the heap was given back only by a trim of the whole heap, which held
// every thread of the service up for seconds).

#include "output_queue.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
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

}  // namespace
