#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "ura/rtl/object.h"

namespace vorn::test {

// An IAllocator that counts live blocks and bytes, can fail the Nth allocation
// and remembers whether each freed block read zero (for wiping containers).
class CountingAllocator final : public ura::IAllocator {
public:
    // Stack or member object: reference counting is tracked but never deletes.
    std::uint32_t AddRef() override { return ++m_refs; }
    std::uint32_t Release() override { return --m_refs; }
    ura::result_t QueryInterface(ura::iid_t iid, void** out) override;

    void* Alloc(std::uint64_t size) override;
    void Free(void* block) override;

    // 1 fails the next allocation, 2 the one after, 0 never.
    void FailAllocation(int nth) { m_failIn = nth; }

    [[nodiscard]] std::size_t LiveBlocks() const;
    [[nodiscard]] std::uint64_t LiveBytes() const;
    [[nodiscard]] std::size_t TotalAllocations() const { return m_total; }
    [[nodiscard]] std::int32_t References() const { return m_refs; }
    // Whether every block freed so far read all zero bytes when it came back.
    [[nodiscard]] bool AllFreedBlocksZeroed() const { return m_nonZeroFrees == 0; }
    [[nodiscard]] bool LastFreedBlockZeroed() const { return m_lastFreeZeroed; }

private:
    mutable std::mutex m_mutex;
    std::map<void*, std::uint64_t> m_blocks;
    std::atomic<std::int32_t> m_refs{0};
    int m_failIn = 0;
    std::size_t m_total = 0;
    std::size_t m_nonZeroFrees = 0;
    bool m_lastFreeZeroed = true;
};

}  // namespace vorn::test
