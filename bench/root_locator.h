#pragma once

// The root locator a benchmark hands the models: a malloc allocator and a tracer the bench
// chooses (one that counts the lines its figures need, or one that declines every line so the
// bench measures the page and not tracing).

#include <cstdint>
#include <cstdlib>

#include "ura/rtl/objclient.h"

namespace vorn::bench {

class MallocAllocator final : public ura::IAllocator {
public:
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    ura::result_t QueryInterface(ura::iid_t, void**) override { return ura::errors::eNoInterface; }
    void* Alloc(std::uint64_t size) override { return std::malloc(size); }
    void Free(void* block) override { std::free(block); }
};

// Declines every line.
class SilentTracer final : public ura::ITracer {
public:
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    ura::result_t QueryInterface(ura::iid_t, void**) override { return ura::errors::eNoInterface; }
    ura::result_t GetRecordBuffer(std::uint32_t, ura::detail::TraceRecord*, std::uint64_t) override {
        return ura::sFalse;
    }
    ura::result_t CommitRecord(char*, std::uint64_t) override { return ura::sOk; }
};

// Hands out the allocator and the tracer; both live as long as the locator. The tracer is the
// bench's own when it gives one, a silent one otherwise.
class RootLocator final : public ura::IServiceLocator {
public:
    RootLocator() : m_tracer(m_silent) {}
    explicit RootLocator(ura::ITracer& tracer) : m_tracer(tracer) {}
    RootLocator(const RootLocator&) = delete;
    RootLocator& operator=(const RootLocator&) = delete;

    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    ura::result_t QueryInterface(ura::iid_t, void**) override { return ura::errors::eNoInterface; }
    ura::result_t GetInterface(ura::iid_t iid, std::uint32_t, void** out) override {
        if (iid == ura::IAllocator::iid) {
            *out = static_cast<ura::IAllocator*>(&m_allocator);
            return ura::sOk;
        }
        if (iid == ura::ITracer::iid) {
            *out = &m_tracer;
            return ura::sOk;
        }
        return ura::errors::eNoInterface;
    }

private:
    MallocAllocator m_allocator;
    SilentTracer m_silent;
    ura::ITracer& m_tracer;
};

}  // namespace vorn::bench
