#pragma once

// Asking a locator for an interface and creating objects through it.

#include <new>

#include "ura/rtl/object.h"
#include "ura/rtl/object_factory.h"

namespace ura {

template <class I>
result_t GetInterface(IServiceLocator* locator, I** out) {
    return locator->GetInterface(I::iid, 0, AsOut(out));
}

template <class I>
result_t GetInterface(IServiceLocator* locator, std::uint32_t classId, I** out) {
    return locator->GetInterface(I::iid, classId, AsOut(out));
}

namespace detail {
// Traces the failed check at level 300 through the locator's tracer (else the program's); returns the code.
result_t TraceCreateFailure(IServiceLocator* locator, result_t code, const char* expression, const char* file,
                            int line);
// Reports the exception in flight with "Exception during object construction: " through the locator's
// tracer (none when it has no tracer); returns its code.
result_t ReportConstructionException(IServiceLocator* locator);
}  // namespace detail

// Builds one locator-factory object of T on the locator's allocator and runs its FinalConstruct.
// Every failure comes back as a code; nothing is stored in *out then.
template <class T, class I>
result_t CreateInstance(IServiceLocator* locator, I** out) {
    using Wrapped = Object<T, LocatorObjectFactory>;
    objptr_t<IAllocator> allocator;
    result_t r = GetInterface(locator, allocator.Ref());
    if (Failed(r)) {
        allocator.reset();
        return detail::TraceCreateFailure(locator, r, "ura::GetInterface(sl, allocator.Ref())", __FILE__, __LINE__);
    }
    void* memory = allocator->Alloc(sizeof(Wrapped));
    if (!memory) throw std::bad_alloc();
    Wrapped* object = nullptr;
    try {
        object = new (memory) Wrapped(locator);
    } catch (...) {
        allocator->Free(memory);
        allocator.reset();
        return detail::ReportConstructionException(locator);
    }
    object->SetInitialCount();
    allocator.reset();
    objptr_t<T> holder(object, false);
    r = detail::CallFinalConstruct(static_cast<T&>(*object));
    if (Failed(r)) {
        holder.reset();
        return detail::TraceCreateFailure(locator, r, "pObj->FinalConstruct()", __FILE__, __LINE__);
    }
    *out = static_cast<I*>(holder.detach());
    return sOk;
}

}  // namespace ura
