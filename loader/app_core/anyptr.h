#pragma once

// The framework's any-pointer: a record's address with its serializable type id. Operations
// that take records of several types take this; the callee checks the id before it reads.

#include <cstdint>

namespace utils {

struct anyptr_t {
    void* object = nullptr;
    std::uint32_t typeId = 0;
    void* owner = nullptr;  // null: the caller keeps the record

    // The record when it is of type T, else null.
    template <class T>
    T* as() const noexcept {
        return typeId == T::kTypeId ? static_cast<T*>(object) : nullptr;
    }
};

template <class T>
anyptr_t MakeAnyptr(T& record) noexcept {
    return anyptr_t{&record, T::kTypeId, nullptr};
}

}  // namespace utils
