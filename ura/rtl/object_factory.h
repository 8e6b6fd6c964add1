#pragma once

// Locator-built objects: the service strategy members and the factory models.
// A class may define FinalConstruct() -> result_t and FinalRelease(); both are optional.

#include <atomic>
#include <exception>
#include <new>
#include <type_traits>
#include <utility>

#include "ura/rtl/object.h"
#include "ura/trace/tracer.h"

namespace ura {

namespace detail {
// Fetches a collaborator a constructor cannot do without; throws GetInterfaceException.
void FetchRequiredInterface(IServiceLocator* locator, iid_t iid, std::uint32_t serviceKey, void** out);
}  // namespace detail

struct NoServiceStrategy {};

// The strategy members, right after the vtable pointer: allocator, tracer, locator.
class AllocatorProvider {
protected:
    objptr_t<IAllocator> m_allocator;
};
class TracerProvider {
protected:
    objptr_t<ITracer> m_tracer;
};
class ServiceLocatorProvider {
protected:
    objptr_t<IServiceLocator> m_serviceLocator;
};

template <class... Providers>
class ServiceStrategyAdapter : public Providers... {};

template <class Adapter, class... Unused>
class CompositeServiceStrategyHelper : public Adapter {
public:
    explicit CompositeServiceStrategyHelper(IServiceLocator* locator) {
        detail::FetchRequiredInterface(locator, IAllocator::iid, 0, AsOut(this->m_allocator.Ref()));
        detail::FetchRequiredInterface(locator, ITracer::iid, 0, AsOut(this->m_tracer.Ref()));
        this->m_serviceLocator = locator;
    }

    [[nodiscard]] IAllocator* GetAllocator() const noexcept { return this->m_allocator.get(); }
    [[nodiscard]] ITracer* GetTracer() const noexcept { return this->m_tracer.get(); }
    [[nodiscard]] IServiceLocator* GetServiceLocator() const noexcept { return this->m_serviceLocator.get(); }
};

using DefaultServiceStrategy =
    CompositeServiceStrategyHelper<ServiceStrategyAdapter<AllocatorProvider, TracerProvider, ServiceLocatorProvider>,
                                   NoServiceStrategy, NoServiceStrategy>;

template <class Strategy>
class ObjectRootEx : public Strategy {
public:
    using Strategy::Strategy;
};

// Interface list of a factory-made class; classes without one answer no id at all.
template <class... I>
struct InterfaceList {};

namespace detail {

template <class T, class = void>
struct interfaces_of {
    using type = InterfaceList<>;
};
template <class T>
struct interfaces_of<T, std::void_t<typename T::interfaces>> {
    using type = typename T::interfaces;
};

template <class T, class... I>
void* QueryListed([[maybe_unused]] T* object, iid_t iid, InterfaceList<I...>) {
    void* found = nullptr;
    if (iid == IObject::iid && sizeof...(I) > 0) {
        ((found = found ? found : static_cast<void*>(static_cast<I*>(object))), ...);
        return found;
    }
    ((found = (!found && iid == I::iid) ? static_cast<void*>(static_cast<I*>(object)) : found), ...);
    return found;
}

template <class T, class = void>
struct has_final_construct : std::false_type {};
template <class T>
struct has_final_construct<T, std::void_t<decltype(std::declval<T&>().FinalConstruct())>> : std::true_type {};
template <class T, class = void>
struct has_final_release : std::false_type {};
template <class T>
struct has_final_release<T, std::void_t<decltype(std::declval<T&>().FinalRelease())>> : std::true_type {};

template <class T>
result_t CallFinalConstruct(T& object) {
    if constexpr (has_final_construct<T>::value)
        return object.FinalConstruct();
    else
        return sOk;
}
template <class T>
void CallFinalRelease(T& object) {
    if constexpr (has_final_release<T>::value) object.FinalRelease();
}

}  // namespace detail

struct LocatorObjectFactory {};
struct SimpleObjectFactory {};

template <class T, class Factory>
class Object;

namespace detail {

// T, then the count; answers the ids of T's interface list. Derived says how the object goes at count 0.
template <class T, class Derived>
class ListedObject : public ObjectModuleAutoLockTyped<T>, public T {
public:
    template <class... Args>
    explicit ListedObject(Args&&... args) : T(std::forward<Args>(args)...) {}

    std::uint32_t AddRef() override {
        return static_cast<std::uint32_t>(m_refCount.fetch_add(1, std::memory_order_acq_rel) + 1);
    }
    std::uint32_t Release() override {
        const std::int32_t left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) static_cast<Derived*>(this)->Destroy();
        return static_cast<std::uint32_t>(left);
    }
    result_t QueryInterface(iid_t iid, void** out) override {
        void* found = QueryListed(static_cast<T*>(this), iid, typename interfaces_of<T>::type{});
        if (!found) {
            *out = nullptr;
            return errors::eNoInterface;
        }
        AddRef();
        *out = found;
        return sOk;
    }

    void SetInitialCount() noexcept { m_refCount.store(1, std::memory_order_release); }

private:
    std::atomic<std::int32_t> m_refCount{0};
};

}  // namespace detail

// T built from a locator on the locator's allocator; T, then the count.
template <class T>
class Object<T, LocatorObjectFactory> final : public detail::ListedObject<T, Object<T, LocatorObjectFactory>> {
    friend class detail::ListedObject<T, Object>;

public:
    explicit Object(IServiceLocator* locator) : detail::ListedObject<T, Object>(locator) {}

private:
    // The memory goes back to the allocator that provided it, even when the object held its last reference.
    void Destroy() noexcept {
        objptr_t<IAllocator> allocator(this->GetAllocator());
        detail::CallFinalRelease(static_cast<T&>(*this));
        this->~Object();
        allocator->Free(this);
    }
};

// T on operator new; T, then the count.
template <class T>
class Object<T, SimpleObjectFactory> final : public detail::ListedObject<T, Object<T, SimpleObjectFactory>> {
    friend class detail::ListedObject<T, Object>;

public:
    template <class... Args>
    explicit Object(Args&&... args) : detail::ListedObject<T, Object>(std::forward<Args>(args)...) {}

    template <class... Args>
    static objptr_t<Object> Create(Args&&... args) {
        auto* object = new Object(std::forward<Args>(args)...);
        object->SetInitialCount();
        return objptr_t<Object>(object, false);
    }

private:
    void Destroy() noexcept { delete this; }
};

// A class with one interface that its owner creates with new; the owner's first AddRef makes the count 1.
template <class Strategy, class I>
class SimpleObjectBase : public I, public ObjectRootEx<Strategy>, private ObjectModuleAutoLockTyped<I> {
public:
    template <class... Args>
    explicit SimpleObjectBase(Args&&... args) : ObjectRootEx<Strategy>(std::forward<Args>(args)...) {}
    virtual ~SimpleObjectBase() = default;

    std::uint32_t AddRef() override {
        return static_cast<std::uint32_t>(m_refCount.fetch_add(1, std::memory_order_acq_rel) + 1);
    }
    std::uint32_t Release() override {
        const std::int32_t left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return static_cast<std::uint32_t>(left);
    }
    result_t QueryInterface(iid_t iid, void** out) override {
        if (iid != IObject::iid && iid != I::iid) return errors::eNoInterface;
        AddRef();
        *out = static_cast<I*>(this);
        return sOk;
    }

private:
    std::atomic<std::int32_t> m_refCount{0};
};

}  // namespace ura
