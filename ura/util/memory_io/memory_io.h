/*
 * Lets code written against IIO read, write and seek in a string held in memory. Reads and writes
 * share one 64-bit position, which may lie beyond the end of the string. Read stops at the end,
 * while Write first asks SetSize for room through the virtual interface, so the most derived layer
 * decides whether the string can grow. MemoryIO joins the chosen layers with the object base, and
 * CreateMemoryIO hands out the growing variant.
 */
#pragma once

// A byte stream over an 8-bit framework string that the caller owns and keeps alive. Reading,
// writing and resizing come from three stacked layers, so a read-only stream is the first alone.

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "ura/exceptions/report.h"
#include "ura/rtl/object_factory.h"
#include "ura/storage/storage.h"
#include "ura/types/string.h"

namespace ura::memory_io::detail {

using target_string_t = types::basic_string_t<char>;

// The length is taken from the string at each call, so changes the owner makes directly show up in
// the next operation.
template <class StringPtr, class CharPtr>
class MemoryIOStorageReadOnly : public IIO {
public:
    explicit MemoryIOStorageReadOnly(StringPtr target) : m_target(target) {}

    result_t Read(void* buffer, std::uint32_t size, std::uint32_t* count) override {
        if (count) *count = 0;
        const std::uint64_t length = m_target->size();
        // Reading at or past the end succeeds with a count of 0. With 10 bytes, position 7 and
        // size 5, a read moves 3 bytes to position 10, and the next one moves none.
        if (m_position >= length) return sOk;
        const std::uint64_t n = std::min<std::uint64_t>(length - m_position, size);
        // A caller with nothing to move may pass no buffer; memcpy takes no null even for 0 bytes.
        if (n != 0) std::memcpy(buffer, m_target->data() + m_position, n);
        m_position += n;
        if (count) *count = static_cast<std::uint32_t>(n);
        return sOk;
    }
    result_t Write(const void*, std::uint32_t, std::uint32_t* count) override {
        if (count) *count = 0;
        return errors::eNotSupported;
    }
    result_t Seek(std::uint32_t origin, std::int64_t offset, std::uint64_t* position) override {
        std::uint64_t base = 0;
        switch (origin) {
            case 0:
                base = 0;
                break;
            case 1:
                base = m_position;
                break;
            case 2:
                base = m_target->size();
                break;
            default:
                // An unknown origin is not refused: the stream rewinds to 0 and the call succeeds.
                m_position = 0;
                return Report(position);
        }
        if (origin == 0) {
            // The offset is taken as unsigned and not checked, so -1 becomes the highest 64-bit
            // position.
            m_position = static_cast<std::uint64_t>(offset);
            return Report(position);
        }
        // Adding 1 before negating keeps the smallest 64-bit value from overflowing. For base 10,
        // offset -3 gives magnitude 3 and position 7, while -11 is refused with the position
        // unchanged. Moving past the end is allowed.
        if (offset < 0 ? static_cast<std::uint64_t>(-(offset + 1)) + 1 > base
                       : static_cast<std::uint64_t>(offset) > std::numeric_limits<std::uint64_t>::max() - base)
            return errors::eInvalidArgument;
        m_position = offset < 0 ? base - (static_cast<std::uint64_t>(-(offset + 1)) + 1)
                                : base + static_cast<std::uint64_t>(offset);
        return Report(position);
    }
    result_t GetPosition(std::uint64_t* position) override {
        if (position) *position = m_position;
        return sOk;
    }
    result_t GetSize(std::uint64_t* size) override {
        if (size) *size = m_target->size();
        return sOk;
    }
    result_t SetSize(std::uint64_t) override { return errors::eNotSupported; }
    result_t Flush() override { return sOk; }

protected:
    result_t Report(std::uint64_t* position) {
        if (position) *position = m_position;
        return sOk;
    }

    StringPtr m_target;
    // May exceed the string's size after a seek or a shrink, so it must be compared with the size
    // before it is used as an index.
    std::uint64_t m_position = 0;
};

template <class StringPtr>
class MemoryIOStorageWritable : public MemoryIOStorageReadOnly<StringPtr, char*> {
    using base = MemoryIOStorageReadOnly<StringPtr, char*>;

public:
    using base::base;

    result_t Write(const void* data, std::uint32_t size, std::uint32_t* count) override {
        if (count) *count = 0;
        // A position near the end of the 64-bit range cannot take the data.
        if (size > std::numeric_limits<std::uint64_t>::max() - this->m_position) return errors::eInvalidArgument;
        std::uint64_t n = size;
        // The check above guarantees that this sum does not wrap.
        if (this->m_position + size > this->m_target->size()) {
            // Through the object's own interface, so a layer without resizing answers for itself.
            const result_t r = static_cast<IIO*>(this)->SetSize(this->m_position + size);
            // Only a missing resize falls through to a shortened write; other failures return with
            // nothing written.
            if (Failed(r) && r != errors::eNotSupported) return r;
            if (Failed(r)) {
                if (this->m_position >= this->m_target->size()) return errors::eNotSupported;
                // With 10 bytes, position 8 and size 5, only 2 bytes are written and the call
                // still succeeds, so callers must look at the count.
                n = this->m_target->size() - this->m_position;
            }
        }
        // data() is fetched after SetSize because growing may move the string's buffer.
        if (n != 0) std::memcpy(this->m_target->data() + this->m_position, data, n);
        this->m_position += n;
        if (count) *count = static_cast<std::uint32_t>(n);
        return sOk;
    }
};

template <class StringPtr>
class MemoryIOStorageSizeable : public MemoryIOStorageWritable<StringPtr> {
    using base = MemoryIOStorageWritable<StringPtr>;

public:
    using base::base;

    // The position stays where it is even when the string shrinks below it; later reads then
    // return nothing and a write grows the string again.
    result_t SetSize(std::uint64_t size) override {
        if (size == this->m_target->size()) return sOk;
        try {
            // Tested before the cast to size_t, which could cut the value short, and thrown inside
            // the try so that it is reported in the same way as a failed resize.
            if (size > target_string_t::max_size()) throw std::length_error("ura::basic_string_t::reserve_extra()");
            this->m_target->resize(static_cast<std::size_t>(size));
            return sOk;
        } catch (...) {
            // Callers of IIO expect a result code, so no exception from the resize may leave this
            // method.
            return ReportCurrentException(nullptr, nullptr);
        }
    }
};

template <class Storage>
class MemoryIO : public ObjectRootEx<NoServiceStrategy>, public Storage {
public:
    using interfaces = InterfaceList<IIO>;
    explicit MemoryIO(target_string_t* target) : Storage(target) {}
    virtual ~MemoryIO() = default;
};

using StringMemoryIO = MemoryIO<MemoryIOStorageSizeable<target_string_t*>>;

// A new stream over target, position 0, count 1.
inline objptr_t<IIO> CreateMemoryIO(target_string_t* target) {
    // detach gives up the creator's reference and false makes the new pointer adopt it without
    // adding another.
    return objptr_t<IIO>(Object<StringMemoryIO, SimpleObjectFactory>::Create(target).detach(), false);
}

}  // namespace ura::memory_io::detail
