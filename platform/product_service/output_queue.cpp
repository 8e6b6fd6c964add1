/*
 * Queues outgoing bytes in order in a row of fixed-size mapped chunks. Append fills the last chunk
 * and maps another when it is full; the writer takes Front, writes what it can and reports the
 * count to Consume, which moves m_offset through the front chunk and unmaps it at its end. m_size
 * stays equal to the used bytes of the chunks less m_offset.
 */
#include "output_queue.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace product_service {

OutputQueue::OutputQueue(OutputQueue&& other) noexcept
    : m_chunks(std::move(other.m_chunks)),
      m_offset(std::exchange(other.m_offset, 0)),
      m_size(std::exchange(other.m_size, 0)) {
    // A moved-from deque is left in an unspecified state; a chunk still listed there would be
    // unmapped by both destructors.
    other.m_chunks.clear();
}

OutputQueue& OutputQueue::operator=(OutputQueue&& other) noexcept {
    if (this != &other) {
        Clear();
        // other receives the deque Clear just emptied, so each chunk keeps one owner.
        m_chunks.swap(other.m_chunks);
        m_offset = std::exchange(other.m_offset, 0);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void OutputQueue::Append(const char* data, std::size_t size) {
    while (size > 0) {
        if (m_chunks.empty() || m_chunks.back().used == kChunkBytes) {
            // Private and anonymous: its pages cost memory only once written, and unmapping
            // gives them back whatever else the process holds.
            void* mapped = ::mmap(nullptr, kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped == MAP_FAILED) throw std::bad_alloc();
            try {
                m_chunks.push_back({static_cast<char*>(mapped), 0});
            } catch (...) {
                ::munmap(mapped, kChunkBytes);
                throw;
            }
        }
        Chunk& last = m_chunks.back();
        // 300 KiB appended to an empty queue go in as 256 KiB, then 44 KiB into a second chunk.
        const std::size_t part = std::min(size, kChunkBytes - last.used);
        std::memcpy(last.data + last.used, data, part);
        last.used += part;
        m_size += part;
        data += part;
        size -= part;
    }
}

std::string_view OutputQueue::Front() const {
    if (m_chunks.empty()) return {};
    const Chunk& first = m_chunks.front();
    return {first.data + m_offset, first.used - m_offset};
}

void OutputQueue::Consume(std::size_t written) {
    if (m_chunks.empty()) return;
    const Chunk first = m_chunks.front();
    written = std::min(written, first.used - m_offset);
    m_offset += written;
    m_size -= written;
    // The last chunk goes too once written whole: a peer that reads keeps nothing mapped.
    if (m_offset == first.used && (first.used == kChunkBytes || m_chunks.size() == 1)) {
        ::munmap(first.data, kChunkBytes);
        m_chunks.pop_front();
        m_offset = 0;
    }
}

void OutputQueue::Clear() {
    for (const Chunk& chunk : m_chunks) ::munmap(chunk.data, kChunkBytes);
    m_chunks.clear();
    m_offset = 0;
    m_size = 0;
}

}  // namespace product_service
