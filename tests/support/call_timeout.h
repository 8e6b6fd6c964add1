#pragma once

// Sets the stand-in client's process-wide call timeout for a scope; the one before comes back
// when the scope ends. Tests whose own reads are large use a long one: on a loaded machine a
// whole store read passed the default, which says nothing about what they test.

#include "remote_client.h"

namespace vorn::test {

class CallTimeout {
public:
    explicit CallTimeout(int milliseconds) : m_before(app_core::standin::CallTimeoutMs()) { Set(milliseconds); }
    ~CallTimeout() { app_core::standin::SetCallTimeoutMs(m_before); }
    CallTimeout(const CallTimeout&) = delete;
    CallTimeout& operator=(const CallTimeout&) = delete;
    void Set(int milliseconds) { app_core::standin::SetCallTimeoutMs(milliseconds); }

private:
    const int m_before;
};

}  // namespace vorn::test
