#pragma once

// The credential record that task, query and subscription calls carry. The service logs it and
// never trusts it: the caller's rights come from the socket's peer credentials.

#include <cstdint>

#include "ura/types/string.h"

// A default-constructed credential (0, "", 1, -1, 0) is what the task schedule query sends.
struct UserCred {
    std::int32_t field0 = 0;
    ura::types::string16_t userName;
    std::int32_t field2 = 1;
    std::int32_t field3 = -1;
    std::int32_t field4 = 0;

    // The one process-wide credential the program sends; built on first use.
    static const UserCred& GetProductUserCred() {
        static const UserCred cred{0, ura::types::string16_t(u"root"), 2, -1, 1};
        return cred;
    }
};
