/*
 * Backs each allocation with malloc and records its size by address, so that a free can be checked
 * for ownership and scanned for leftover bytes before the memory goes back.
 */
#include "counting_allocator.h"

#include <cstdlib>
#include <stdexcept>

namespace vorn::test {

ura::result_t CountingAllocator::QueryInterface(ura::iid_t iid, void** out) {
    if (iid != ura::IObject::iid && iid != ura::IAllocator::iid) return ura::errors::eNoInterface;
    AddRef();
    *out = static_cast<ura::IAllocator*>(this);
    return ura::sOk;
}

void* CountingAllocator::Alloc(std::uint64_t size) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The countdown stops at zero: with 2, the first call leaves 1 and succeeds, the second
    // reaches 0 and returns null, and later calls skip the decrement.
    if (m_failIn > 0 && --m_failIn == 0) return nullptr;
    void* block = std::malloc(size ? size : 1);
    if (!block) return nullptr;
    m_blocks.emplace(block, size);
    ++m_total;
    return block;
}

void CountingAllocator::Free(void* block) {
    if (!block) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_blocks.find(block);
    if (it == m_blocks.end()) throw std::logic_error("CountingAllocator: block not from this allocator");
    const auto* bytes = static_cast<const unsigned char*>(block);
    bool zero = true;
    // Covers the requested size only, so a zero-size block, which really has one byte, counts as
    // zeroed.
    for (std::uint64_t i = 0; i < it->second; ++i) zero = zero && bytes[i] == 0;
    m_lastFreeZeroed = zero;
    if (!zero) ++m_nonZeroFrees;
    m_blocks.erase(it);
    std::free(block);
}

std::size_t CountingAllocator::LiveBlocks() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_blocks.size();
}

std::uint64_t CountingAllocator::LiveBytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::uint64_t total = 0;
    for (const auto& entry : m_blocks) total += entry.second;
    return total;
}

}  // namespace vorn::test
