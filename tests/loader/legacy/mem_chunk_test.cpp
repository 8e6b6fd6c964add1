/*
 * Exercises cMemChunk, a buffer whose memory comes from the heap calls of an iObj, and the stub
 * answers iObj gives by itself. StubObject leaves those stubs in place, while HeapObject backs
 * them with malloc, logs each call and can be told to fail. The tests drive reserve, resize and
 * clear, then compare the chunk's pointer and its used and allocated sizes with the heap's log and
 * its count of live blocks.
 */
#include "loader/legacy/mem_chunk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Implements only the placeholders, so the five named members are the program's own stubs.
class StubObject : public iObj {
public:
    ura::result_t reserved01() override { return 0; }
    ura::result_t reserved02() override { return 0; }
    ura::result_t reserved03() override { return 0; }
    ura::result_t reserved04() override { return 0; }
};

// A platform object whose heap is malloc; it logs each heap call and can fail them.
class HeapObject : public StubObject {
public:
    ~HeapObject() {
        // Frees what a chunk did not give back, so a failed test does not leak as well. A chunk
        // must be destroyed before its heap, which is why the tests declare the heap first.
        for (void* block : m_live) std::free(block);
    }

    ura::result_t heapAlloc(void** result, unsigned int size) override {
        calls.push_back("alloc " + std::to_string(size));
        // The failure is reported before result is touched, so the caller's pointer keeps its old
        // value, and the call is already logged.
        if (failNext) return Fail();
        // The comma expression stores null and then returns 0: a heap that claims success but
        // hands out nothing.
        if (succeedWithNull) return *result = nullptr, 0;
        *result = std::malloc(size);
        m_live.insert(*result);
        return 0;
    }
    ura::result_t heapRealloc(void** result, void* orig, unsigned int size) override {
        calls.push_back("realloc " + std::to_string(size));
        if (failNext) return Fail();
        if (succeedWithNull) return *result = nullptr, 0;
        // The old address goes first, because realloc may return the same one: erasing after the
        // insert would lose a live block from the set.
        m_live.erase(orig);
        *result = std::realloc(orig, size);
        m_live.insert(*result);
        return 0;
    }
    ura::result_t heapFree(void* ptr) override {
        calls.push_back("free");
        m_live.erase(ptr);
        std::free(ptr);
        return 0;
    }

    [[nodiscard]] std::size_t LiveBlocks() const { return m_live.size(); }

    std::vector<std::string> calls;
    bool failNext = false;
    bool succeedWithNull = false;

private:
    ura::result_t Fail() {
        // One failure per request: the flag clears itself, so the chunk's next heap call, such as
        // the free in its destructor, works normally.
        failNext = false;
        return ura::errors::eOutOfMemory;
    }
    std::set<void*> m_live;
};

// Expected values in bytes: used is what the chunk's holder asked for last, allocated is what the
// heap gave, so used never exceeds allocated in these tests.
struct Sizes {
    std::uint32_t used;
    std::uint32_t allocated;
};

void ExpectSizes(const cMemChunk& chunk, Sizes expected) {
    EXPECT_EQ(chunk.used, expected.used);
    EXPECT_EQ(chunk.allocated, expected.allocated);
}

TEST(LegacyObjectStubs, AnswerNotImplementedAndWriteNothing) {
    StubObject object;
    int sentinel = 0;
    // Starts at a real address rather than null, so a stub that cleared its output would be
    // noticed.
    void* out = &sentinel;
    EXPECT_EQ(object.sysCloseObject(), kLegacyStubResult);
    EXPECT_EQ(object.heapAlloc(&out, 16), kLegacyStubResult);
    EXPECT_EQ(out, &sentinel);
    EXPECT_EQ(object.heapRealloc(&out, &sentinel, 32), kLegacyStubResult);
    EXPECT_EQ(out, &sentinel);
    EXPECT_EQ(object.heapFree(&sentinel), kLegacyStubResult);
    EXPECT_EQ(object.propSetPtr(0x21F01000, &sentinel), kLegacyStubResult);
    EXPECT_EQ(ura::MakeResult(0x800000C2), kLegacyStubResult);
}

// With the stubs as heap a held buffer must not be recorded with a size it never got.
TEST(MemChunk, StubHeapNeverChangesTheRecordedBuffer) {
    StubObject object;
    char buffer[8] = {};
    {
        cMemChunk empty(&object);
        EXPECT_EQ(empty.reserve(64, true), nullptr);
        ExpectSizes(empty, {0, 0});
    }
    cMemChunk chunk(&object);
    chunk.ptr = buffer;
    // The buffer is on the stack and set by hand, since the stub heap cannot supply one; both
    // sizes start at 8.
    chunk.used = chunk.allocated = sizeof buffer;
    EXPECT_EQ(chunk.reserve(64, true), nullptr);
    EXPECT_EQ(chunk.reserve(64, false), nullptr);
    EXPECT_EQ(chunk.ptr, buffer);
    ExpectSizes(chunk, {8, 8});
    chunk.ptr = nullptr;  // the stub heap could not free it anyway
}

TEST(MemChunk, ReserveWithinTheAllocationOnlySetsUsed) {
    HeapObject heap;
    cMemChunk chunk(&heap);
    void* buffer = chunk.reserve(100, false);
    ASSERT_NE(buffer, nullptr);
    ExpectSizes(chunk, {100, 100});
    // Forgets the first allocation, so the empty log at the end proves that the three calls below
    // never reached the heap.
    heap.calls.clear();

    EXPECT_EQ(chunk.reserve(40, false), buffer);
    ExpectSizes(chunk, {40, 100});
    EXPECT_EQ(chunk.reserve(100, true), buffer);
    ExpectSizes(chunk, {100, 100});
    // The marker stands for the present used size, here 100, so nothing changes.
    EXPECT_EQ(chunk.reserve(cMemChunk::kCurrentSize, true), buffer);
    ExpectSizes(chunk, {100, 100});
    EXPECT_TRUE(heap.calls.empty());
}

TEST(MemChunk, GrowingKeepsTheContentsOnlyWhenAsked) {
    HeapObject heap;
    cMemChunk chunk(&heap);
    std::memcpy(chunk.reserve(4, false), "abcd", 4);
    heap.calls.clear();

    ASSERT_NE(chunk.reserve(4096, true), nullptr);
    EXPECT_EQ(std::memcmp(chunk.ptr, "abcd", 4), 0);
    ExpectSizes(chunk, {4096, 4096});

    void* old = chunk.ptr;
    void* fresh = chunk.reserve(8192, false);
    ASSERT_NE(fresh, nullptr);
    // The new block is allocated while the old one is still held, so the two addresses must
    // differ.
    EXPECT_NE(fresh, old);
    ExpectSizes(chunk, {8192, 8192});
    // The order matters: with allocation before the free, a failed allocation still leaves the old
    // buffer intact.
    EXPECT_EQ(heap.calls, (std::vector<std::string>{"realloc 4096", "alloc 8192", "free"}));
    EXPECT_EQ(heap.LiveBlocks(), 1u);
}

TEST(MemChunk, ResizeSetsTheAllocationExactly) {
    HeapObject heap;
    cMemChunk chunk(&heap);
    void* buffer = chunk.reserve(100, false);
    // Lowers used to 30 and leaves 100 allocated, so the steps below can tell the two sizes apart.
    chunk.reserve(30, false);
    heap.calls.clear();

    // Exactly the allocated size: nothing changes, not even used.
    EXPECT_EQ(chunk.resize(100, true), buffer);
    ExpectSizes(chunk, {30, 100});
    EXPECT_TRUE(heap.calls.empty());

    // The current-size marker fits the allocation to what is used.
    ASSERT_NE(chunk.resize(cMemChunk::kCurrentSize, true), nullptr);
    ExpectSizes(chunk, {30, 30});
    EXPECT_EQ(heap.calls, std::vector<std::string>{"realloc 30"});

    ASSERT_NE(chunk.resize(10, false), nullptr);
    // Used was 30 and no longer fits, so it is cut to the new allocation of 10.
    ExpectSizes(chunk, {10, 10});

    // Size zero frees the buffer, and the null returned here is the expected result, not a
    // failure.
    EXPECT_EQ(chunk.resize(0, true), nullptr);
    EXPECT_EQ(chunk.ptr, nullptr);
    ExpectSizes(chunk, {0, 0});
    EXPECT_EQ(heap.LiveBlocks(), 0u);
}

// Growth goes through the virtual reserve, so a platform subclass sees it.
TEST(MemChunk, ResizeAboveTheAllocationGrowsThroughReserve) {
    struct CountingChunk : cMemChunk {
        using cMemChunk::cMemChunk;
        void* reserve(std::uint32_t size, bool keep) override {
            ++reserves;
            return cMemChunk::reserve(size, keep);
        }
        int reserves = 0;
    };
    HeapObject heap;
    CountingChunk chunk(&heap);
    ASSERT_NE(chunk.resize(64, false), nullptr);
    EXPECT_EQ(chunk.reserves, 1);
    // Shrinking from 64 to 32 is done without reserve, so the count stays at 1.
    chunk.resize(32, false);
    EXPECT_EQ(chunk.reserves, 1);
}

TEST(MemChunk, SuccessWithoutABufferLeavesBothSizesZero) {
    HeapObject heap;
    cMemChunk chunk(&heap);
    heap.succeedWithNull = true;
    EXPECT_EQ(chunk.reserve(64, false), nullptr);
    EXPECT_EQ(chunk.ptr, nullptr);
    // The sizes follow the missing buffer, not the success code: recording 64 here would describe
    // memory that does not exist.
    ExpectSizes(chunk, {0, 0});
}

// A failed heap call must leave the buffer and the sizes that describe it, whichever call
// failed; otherwise a later write of the recorded size runs past the buffer.
TEST(MemChunk, FailedHeapCallKeepsTheBufferAndItsSizes) {
    struct Case {
        const char* name;
        std::uint32_t size;
        bool keep;
        bool viaResize;
    };
    const Case cases[] = {
        {"grow keeping", 4096, true, false},
        {"grow fresh", 4096, false, false},
        {"resize grow", 4096, true, true},
        {"shrink keeping", 16, true, true},
        {"shrink fresh", 16, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeapObject heap;
        cMemChunk chunk(&heap);
        void* buffer = chunk.reserve(64, false);
        std::memcpy(buffer, "kept", 4);
        // Makes used 48 and allocated 64, so a failure path that overwrites either size, or copies
        // one to the other, shows up.
        chunk.reserve(48, false);
        heap.calls.clear();

        heap.failNext = true;
        EXPECT_EQ(c.viaResize ? chunk.resize(c.size, c.keep) : chunk.reserve(c.size, c.keep), nullptr);
        EXPECT_EQ(chunk.ptr, buffer);
        ExpectSizes(chunk, {48, 64});
        EXPECT_EQ(std::memcmp(chunk.ptr, "kept", 4), 0);
        // One logged call means the failing request was the only one: no free followed it, and no
        // second attempt.
        EXPECT_EQ(heap.calls.size(), 1u) << "the old buffer must not be freed";
        EXPECT_EQ(heap.LiveBlocks(), 1u);
    }
}

TEST(MemChunk, ClearAndDestructionGiveTheBufferBack) {
    HeapObject heap;
    {
        cMemChunk chunk(&heap);
        chunk.reserve(64, false);
        chunk.clear();
        EXPECT_EQ(chunk.ptr, nullptr);
        ExpectSizes(chunk, {0, 0});
        // Clearing an empty chunk makes no heap call, so the log below has a single free between
        // the two allocations.
        chunk.clear();
        chunk.reserve(32, false);
    }
    EXPECT_EQ(heap.calls, (std::vector<std::string>{"alloc 64", "free", "alloc 32", "free"}));
    EXPECT_EQ(heap.LiveBlocks(), 0u);
}

}  // namespace
