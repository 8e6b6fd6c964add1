/*
 * Supplies the runtime tests with two minimal interfaces that have distinct ids, and with a tracer
 * that counts references but refuses to record.
 */
#pragma once

#include "ura/rtl/object_factory.h"
#include "ura/trace/tracer.h"

namespace vorn::test {

class IWidget : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0x11110001;
    virtual int Value() = 0;

protected:
    // Protected and not virtual, so nobody can delete through an interface pointer; lifetime goes
    // through Release.
    ~IWidget() = default;
};

class IGadget : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0x11110002;
    virtual int Size() = 0;

protected:
    ~IGadget() = default;
};

// A tracer that declines everything, enough for the providers' required fetch.
class SilentTracer final : public ura::ITracer {
public:
    std::uint32_t AddRef() override { return ++m_refs; }
    // Reaching zero deletes nothing: whoever declares the tracer owns it and can check References
    // afterwards.
    std::uint32_t Release() override { return --m_refs; }
    ura::result_t QueryInterface(ura::iid_t iid, void** out) override {
        // A refused id leaves *out as it was.
        if (iid != ura::IObject::iid && iid != ura::ITracer::iid) return ura::errors::eNoInterface;
        AddRef();
        *out = static_cast<ura::ITracer*>(this);
        return ura::sOk;
    }
    ura::result_t GetRecordBuffer(std::uint32_t, ura::detail::TraceRecord*, std::uint64_t) override {
        return ura::errors::eNotSupported;
    }
    ura::result_t CommitRecord(char*, std::uint64_t) override { return ura::errors::eNotSupported; }
    [[nodiscard]] std::int32_t References() const { return m_refs; }

private:
    std::int32_t m_refs = 0;
};

}  // namespace vorn::test
