/*
 * Looks up a process by pid under a procfs-like root and returns its owner, executable path and
 * working directory as an object. ProcessManager reads the status file and the two links on each
 * call, then moves the result into a ProcessInformation. Nothing is cached between calls.
 */
#include "process_manager_standin/process_manager.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "ura/rtl/noncopyable.h"
#include "ura/text/conversions.h"

namespace vorn::standin {

namespace {

// A snapshot: it keeps no link to the manager or the folder, so it stays readable after the
// process exits and does not follow later changes.
class ProcessInformation : public ura::object::Ifaces<qel::IProcessInformation>, public ura::NonCopyable {
public:
    explicit ProcessInformation(qel::ProcessInfo info) : m_info(std::move(info)) {}

    ura::result_t GetInformation(qel::ProcessInfo& info) override {
        info = m_info;
        return ura::sOk;
    }

private:
    qel::ProcessInfo m_info;
};

class ProcessManager : public ura::object::Ifaces<qel::IProcessManager>, public ura::NonCopyable {
public:
    explicit ProcessManager(std::string procRoot) : m_procRoot(std::move(procRoot)) {}

    ura::result_t Reserved3() override { return ura::errors::eNotImplemented; }

    ura::result_t GetInformation(std::uint32_t pid, qel::IProcessInformation** process) override {
        if (!process) return ura::errors::eInvalidArgument;
        const std::string folder = m_procRoot + "/" + std::to_string(pid);
        std::ifstream status(folder + "/status");
        // A status file that cannot be opened, for whatever reason, is reported as a process not
        // found.
        if (!status.is_open()) return ura::errors::eNotFound;
        qel::ProcessInfo info;
        bool haveUid = false;
        std::string line;
        while (std::getline(status, line)) {
            // "Uid:\treal\teffective\tsaved\tfs": the owner is the real user.
            if (line.compare(0, 4, "Uid:") != 0) continue;
            std::istringstream fields(line.substr(4));
            // Extraction skips the tab and stops after the first number:
            // "Uid:\t1000\t1001\t1000\t1000" gives 1000.
            fields >> info.userId;
            haveUid = !fields.fail();
            break;
        }
        if (!haveUid) return ura::errors::eUnspecified;
        try {
            info.executablePath = ura::text::ConvertUtf8ToUtf16(ReadLink(folder + "/exe"));
            info.workingDirectory = ura::text::ConvertUtf8ToUtf16(ReadLink(folder + "/cwd"));
            // The output pointer is written only on success; detach passes the reference to the
            // caller, who must release it.
            auto object = ura::object::make<ProcessInformation>(std::move(info));
            *process = object.detach();
            return ura::sOk;
        } catch (const std::bad_alloc&) {
            return ura::errors::eOutOfMemory;
        }
    }

private:
    static std::string ReadLink(const std::string& path) {
        char buffer[4096];
        // readlink adds no terminating zero, so the returned length bounds the string. An
        // unreadable link gives an empty path and the lookup still succeeds.
        const ssize_t length = ::readlink(path.c_str(), buffer, sizeof(buffer));
        return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
    }

    std::string m_procRoot;
};

}  // namespace

ura::objptr_t<qel::IProcessManager> MakeProcessManager(const std::string& procRoot) {
    return ura::object::make<ProcessManager>(procRoot);
}

}  // namespace vorn::standin
