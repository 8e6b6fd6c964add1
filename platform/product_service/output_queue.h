#pragma once

// The bytes that wait to be written to one peer, in chunks mapped of their own instead of taken
// from the heap. A backlog is what a peer that reads nothing makes the service hold, up to its
// uid's budget, and the service frees it in bulk when it closes such a peer: in the heap that
// left hundreds of megabytes of holes between the other peers' backlogs, which only a trim of
// the whole heap gave back, holding the allocator (and every thread that needed it) for
// seconds. A chunk goes back to the system on its own as soon as it is written or dropped, in
// a step that takes no allocator lock.
//
// Not thread-safe: its connection's mutex guards it.

#include <cstddef>
#include <deque>
#include <string_view>

namespace product_service {

class OutputQueue {
public:
    // Bytes of one chunk: an answer of a whole frame takes 64 of them, a backlog of events
    // one for every 256 KiB, so even the largest one a uid may hold stays a few hundred
    // mappings.
    static constexpr std::size_t kChunkBytes = 256 * 1024;

    OutputQueue() = default;
    ~OutputQueue() { Clear(); }
    OutputQueue(OutputQueue&& other) noexcept;
    OutputQueue& operator=(OutputQueue&& other) noexcept;
    OutputQueue(const OutputQueue&) = delete;
    OutputQueue& operator=(const OutputQueue&) = delete;

    [[nodiscard]] bool Empty() const { return m_size == 0; }
    [[nodiscard]] std::size_t Size() const { return m_size; }
    // Bytes mapped for it, written or not; for tests.
    [[nodiscard]] std::size_t Mapped() const { return m_chunks.size() * kChunkBytes; }

    // Copies the bytes to its end; throws std::bad_alloc when no chunk can be mapped.
    void Append(const char* data, std::size_t size);
    // The first bytes not yet written, as many as lie in one chunk; empty when it is.
    [[nodiscard]] std::string_view Front() const;
    // Drops written bytes from the front, at most Front().size(); a chunk written whole is
    // unmapped at once.
    void Consume(std::size_t written);
    // Drops everything, every chunk unmapped.
    void Clear();

private:
    struct Chunk {
        char* data;
        std::size_t used;
    };
    std::deque<Chunk> m_chunks;
    std::size_t m_offset = 0;  // bytes of the front chunk already written
    std::size_t m_size = 0;    // bytes not yet written
};

}  // namespace product_service
