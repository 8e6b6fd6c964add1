#pragma once

// The product's process manager as the tools reach it through a service locator.
// Only the slots the tools call are named; the others keep their numbers with placeholders.

#include <cstdint>

#include "ura/rtl/object.h"
#include "ura/types/string.h"

namespace qel {

// One process as the manager describes it. The tools read only the owner's user id.
struct ProcessInfo {
    ura::types::string16_t executablePath;
    ura::types::string16_t commandLine;
    ura::types::string16_t workingDirectory;
    std::uint32_t userId = 0;
};

class IProcessInformation : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0x5C2E91A4;

    // Slot 3.
    virtual ura::result_t GetInformation(ProcessInfo& info) = 0;

protected:
    ~IProcessInformation() = default;
};

class IProcessManager : public ura::IObject {
public:
    static constexpr ura::iid_t iid = 0x476789DB;

    // Slot 3: not used by the tools.
    virtual ura::result_t Reserved3() = 0;
    // Slot 4: on success *process holds a counted reference.
    virtual ura::result_t GetInformation(std::uint32_t pid, IProcessInformation** process) = 0;

protected:
    ~IProcessManager() = default;
};

}  // namespace qel
