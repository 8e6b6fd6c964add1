#pragma once

#include <cstddef>
#include <cstdlib>
#include <map>

#include "ura/types/compact_string.h"

namespace vorn::test {

// Stands in for malloc/free under compact strings while alive: records block sizes,
// can fail the next allocation, and counts freed blocks that do not read zero.
class CompactHeapProbe {
public:
    CompactHeapProbe() {
        s_current = this;
        ura::detail::compact_string_heap::allocate = &Allocate;
        ura::detail::compact_string_heap::release = &Release;
    }
    ~CompactHeapProbe() {
        ura::detail::compact_string_heap::allocate = &std::malloc;
        ura::detail::compact_string_heap::release = &std::free;
        s_current = nullptr;
    }
    CompactHeapProbe(const CompactHeapProbe&) = delete;
    CompactHeapProbe& operator=(const CompactHeapProbe&) = delete;

    bool failNext = false;
    std::size_t lastBlockBytes = 0;
    std::size_t freedBlocks = 0;
    std::size_t freedNonZero = 0;
    [[nodiscard]] std::size_t LiveBlocks() const { return m_blocks.size(); }

private:
    static void* Allocate(std::size_t bytes) {
        if (s_current->failNext) {
            s_current->failNext = false;
            return nullptr;
        }
        // Zero-filled, so any non-zero byte at release was written by the string.
        void* block = std::calloc(1, bytes);
        s_current->m_blocks[block] = bytes;
        s_current->lastBlockBytes = bytes;
        return block;
    }
    static void Release(void* block) {
        auto it = s_current->m_blocks.find(block);
        if (it == s_current->m_blocks.end()) std::abort();
        const auto* bytes = static_cast<const unsigned char*>(block);
        bool zero = true;
        for (std::size_t i = 0; i < it->second; ++i) zero = zero && bytes[i] == 0;
        ++s_current->freedBlocks;
        if (!zero) ++s_current->freedNonZero;
        s_current->m_blocks.erase(it);
        std::free(block);
    }

    static inline CompactHeapProbe* s_current = nullptr;
    std::map<void*, std::size_t> m_blocks;
};

}  // namespace vorn::test
