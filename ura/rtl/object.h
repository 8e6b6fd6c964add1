#pragma once

// The framework's object model: numbered interfaces, counted pointers, allocators
// and the four ways a class becomes a reference-counted object.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "ura/result.h"

namespace ura {

using iid_t = std::uint32_t;

// Slots 0-2 of every interface. Destruction goes through Release only.
class IObject {
public:
    static constexpr iid_t iid = 0;

    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;
    // On success stores a counted pointer in *out.
    virtual result_t QueryInterface(iid_t iid, void** out) = 0;

protected:
    ~IObject() = default;
};

class IServiceLocator : public IObject {
public:
    static constexpr iid_t iid = 0x84B5BC07;

    // Slot 3. key is 0 or a class id; the pointer stored in *out is counted.
    virtual result_t GetInterface(iid_t iid, std::uint32_t serviceKey, void** out) = 0;

protected:
    ~IServiceLocator() = default;
};

class IAllocator : public IObject {
public:
    static constexpr iid_t iid = 0x9CCA5603;

    virtual void* Alloc(std::uint64_t size) = 0;                                   // slot 3
    virtual void* Realloc(void* block, std::uint64_t size) { (void)block; (void)size; return nullptr; }  // slot 4
    virtual void Free(void* block) = 0;                                           // slot 5

protected:
    ~IAllocator() = default;
};

void intrusive_ptr_add_ref(IObject* object);
// Callers test for null; this does not.
void intrusive_ptr_release(IObject* object);

namespace detail {
// Direct calls, so a pointer to a class with several interface bases works too.
template <class I>
void AddRefOf(I* p) { p->AddRef(); }
template <class I>
void ReleaseOf(I* p) { p->Release(); }
}  // namespace detail

// Owning pointer to one interface: null or counted.
template <class I>
class intrusive_ptr {
public:
    using element_type = I;

    intrusive_ptr() noexcept = default;
    intrusive_ptr(std::nullptr_t) noexcept {}
    // Takes a new reference.
    intrusive_ptr(I* p) noexcept : m_p(p) {
        if (m_p) detail::AddRefOf(m_p);
    }
    // Adopts the reference the caller holds.
    intrusive_ptr(I* p, bool addRef) noexcept : m_p(p) {
        if (m_p && addRef) detail::AddRefOf(m_p);
    }
    intrusive_ptr(const intrusive_ptr& other) noexcept : intrusive_ptr(other.m_p) {}
    template <class U>
    intrusive_ptr(const intrusive_ptr<U>& other) noexcept : intrusive_ptr(static_cast<I*>(other.get())) {}
    intrusive_ptr(intrusive_ptr&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    ~intrusive_ptr() {
        if (m_p) detail::ReleaseOf(m_p);
    }

    intrusive_ptr& operator=(I* p) noexcept {
        if (p) detail::AddRefOf(p);
        I* old = m_p;
        m_p = p;
        if (old) detail::ReleaseOf(old);
        return *this;
    }
    intrusive_ptr& operator=(const intrusive_ptr& other) noexcept { return *this = other.m_p; }
    intrusive_ptr& operator=(intrusive_ptr&& other) noexcept {
        intrusive_ptr(std::move(other)).swap(*this);
        return *this;
    }

    void reset() noexcept { intrusive_ptr().swap(*this); }
    // Hands the held reference to the caller.
    [[nodiscard]] I* detach() noexcept {
        I* p = m_p;
        m_p = nullptr;
        return p;
    }
    void swap(intrusive_ptr& other) noexcept { std::swap(m_p, other.m_p); }

    // Address of the held pointer, for out-parameters; use on an empty pointer.
    I** Ref() noexcept { return &m_p; }

    [[nodiscard]] I* get() const noexcept { return m_p; }
    I* operator->() const noexcept { return m_p; }
    I& operator*() const noexcept { return *m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

private:
    I* m_p = nullptr;
};

template <class I>
using objptr_t = intrusive_ptr<I>;

template <class I, class U>
bool operator==(const intrusive_ptr<I>& a, const intrusive_ptr<U>& b) { return a.get() == b.get(); }
template <class I>
bool operator==(const intrusive_ptr<I>& a, std::nullptr_t) { return !a; }
template <class I>
bool operator!=(const intrusive_ptr<I>& a, std::nullptr_t) { return static_cast<bool>(a); }

// Out-parameter of QueryInterface and GetInterface for an interface pointer.
template <class I>
void** AsOut(I** p) { return reinterpret_cast<void**>(p); }

// Process-wide count of live framework objects.
extern std::atomic<std::int32_t> module_object_count;

// Present in every framework object: counts it in module_object_count.
template <class T>
class ObjectModuleAutoLockTyped {
protected:
    ObjectModuleAutoLockTyped() noexcept { module_object_count.fetch_add(1, std::memory_order_acq_rel); }
    ObjectModuleAutoLockTyped(const ObjectModuleAutoLockTyped&) noexcept : ObjectModuleAutoLockTyped() {}
    ObjectModuleAutoLockTyped& operator=(const ObjectModuleAutoLockTyped&) noexcept { return *this; }
    ~ObjectModuleAutoLockTyped() { module_object_count.fetch_sub(1, std::memory_order_acq_rel); }
};

// One counted reference to an allocator, or malloc/free when null. Strings and vectors carry one.
class abi_v1_allocator {
public:
    abi_v1_allocator() noexcept = default;
    explicit abi_v1_allocator(IAllocator* allocator) noexcept : m_allocator(allocator) {}

    [[nodiscard]] void* allocate(std::size_t bytes) const {
        return m_allocator ? m_allocator->Alloc(bytes) : std::malloc(bytes);
    }
    void deallocate(void* block) const {
        if (m_allocator)
            m_allocator->Free(block);
        else
            std::free(block);
    }

    [[nodiscard]] IAllocator* get() const noexcept { return m_allocator.get(); }
    bool operator==(const abi_v1_allocator& other) const noexcept { return m_allocator == other.m_allocator; }
    bool operator!=(const abi_v1_allocator& other) const noexcept { return !(*this == other); }

private:
    objptr_t<IAllocator> m_allocator;
};

struct malloc_free_memory_resource {
    static void* allocate(std::size_t bytes) noexcept { return std::malloc(bytes); }
    static void deallocate(void* block) noexcept { std::free(block); }
};

template <class Resource>
struct stateless_allocator {
    static void* allocate(std::size_t bytes) noexcept { return Resource::allocate(bytes); }
    static void deallocate(void* block) noexcept { Resource::deallocate(block); }
};

// Holds nothing; ObjectImpl objects live on malloc/free.
struct abi_v2_allocator : stateless_allocator<malloc_free_memory_resource> {};

namespace detail {

// Linear scan: returns object + offsets[i] for the first identifier equal to iid, or null.
void* find_interface_entry(void* object, iid_t iid, const iid_t* identifiers, const std::ptrdiff_t* offsets,
                           std::size_t count) noexcept;

template <class... I>
struct inherit_ifaces : I... {};

template <class... I>
struct object_root_impl : inherit_ifaces<I...> {
    static constexpr iid_t kIids[] = {IObject::iid, I::iid...};
    static constexpr std::size_t kIidCount = sizeof...(I) + 1;
};

class RefCounter {
protected:
    std::atomic<std::int32_t> m_refCount{0};
};

template <class Impl, class T>
class ObjectLifetimeBase : public ObjectModuleAutoLockTyped<T>, public T, public RefCounter {
public:
    template <class... Args>
    explicit ObjectLifetimeBase(Args&&... args) : T(std::forward<Args>(args)...) {}
};

// malloc-backed object: T, then its count. Single interface inheritance, so every offset is 0.
template <class T>
class ObjectImpl final : public ObjectLifetimeBase<ObjectImpl<T>, T>, private abi_v2_allocator {
public:
    template <class... Args>
    explicit ObjectImpl(Args&&... args) : ObjectLifetimeBase<ObjectImpl<T>, T>(std::forward<Args>(args)...) {}

    std::uint32_t AddRef() override {
        return static_cast<std::uint32_t>(this->m_refCount.fetch_add(1, std::memory_order_relaxed) + 1);
    }
    std::uint32_t Release() override {
        const std::int32_t left = this->m_refCount.fetch_sub(1, std::memory_order_release) - 1;
        if (left == 0) {
            std::atomic_thread_fence(std::memory_order_acquire);
            this->~ObjectImpl();
            abi_v2_allocator::deallocate(this);
        }
        return static_cast<std::uint32_t>(left);
    }
    result_t QueryInterface(iid_t iid, void** out) override {
        static constexpr std::ptrdiff_t kOffsets[T::kIidCount] = {};
        IObject* self = static_cast<IObject*>(static_cast<typename T::first_interface*>(this));
        void* found = find_interface_entry(self, iid, T::kIids, kOffsets, T::kIidCount);
        if (!found) return errors::eNoInterface;
        AddRef();
        *out = found;
        return sOk;
    }

    void SetInitialCount() noexcept { this->m_refCount.store(1, std::memory_order_relaxed); }
};

}  // namespace detail

namespace object {

// Interface list of an ObjectImpl class; the first interface is the one handed out.
template <class First, class... Rest>
struct Ifaces : detail::object_root_impl<First, Rest...> {
    using first_interface = First;
};

// Creates an ObjectImpl object with count 1.
template <class T, class... Args>
objptr_t<T> make(Args&&... args) {
    void* memory = abi_v2_allocator::allocate(sizeof(detail::ObjectImpl<T>));
    if (!memory) throw std::bad_alloc();
    detail::ObjectImpl<T>* object;
    try {
        object = new (memory) detail::ObjectImpl<T>(std::forward<Args>(args)...);
    } catch (...) {
        abi_v2_allocator::deallocate(memory);
        throw;
    }
    object->SetInitialCount();
    return objptr_t<T>(object, false);
}

}  // namespace object

}  // namespace ura
