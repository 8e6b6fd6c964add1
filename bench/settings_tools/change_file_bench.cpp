// What a hostile change file costs the readers before they refuse it, with the debug trace on
// (every line the INI reader reads is traced, masked, before its length is checked):
//   change_file_bench [MEGABYTES]
// 1. an INI file of one line of MEGABYTES (50 by default) of credential-like text: the time to
//    refusal and the memory used beyond the line itself (targets: <= 1 s, <= 3x the line);
// 2. a JSON file of 5,799 bytes whose 2,000 leaves sit 900 lists deep (18 MB of change names).

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "qel_common/settings_tools/settings_tools.h"
#include "qel_common/settings_tools/settings_tools_json.h"
#include "root_locator.h"
#include "ura/trace/trace.h"

namespace {

// Writes every line at the debug level to a file: lends a buffer, grows it in place where the
// heap can, and writes it out on commit without copying it again.
class FileTracer final : public ura::ITracer {
public:
    explicit FileTracer(const std::string& path)
        : m_fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {}
    ~FileTracer() {
        if (m_fd >= 0) ::close(m_fd);
    }
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    ura::result_t QueryInterface(ura::iid_t, void**) override { return ura::errors::eNoInterface; }
    ura::result_t GetRecordBuffer(std::uint32_t level, ura::detail::TraceRecord* record, std::uint64_t size) override {
        // A started record is enlarged whatever level the request names.
        if (!record->buffer && level > ura::kTraceDebug) return ura::sFalse;
        void* buffer = std::realloc(record->buffer, size);
        if (!buffer) return ura::errors::eOutOfMemory;
        record->buffer = static_cast<char*>(buffer);
        return ura::sOk;
    }
    ura::result_t CommitRecord(char* buffer, std::uint64_t length) override {
        m_bytes += length;
        for (std::uint64_t done = 0; m_fd >= 0 && done < length;) {
            const ssize_t n = ::write(m_fd, buffer + done, length - done);
            if (n <= 0) break;
            done += static_cast<std::uint64_t>(n);
        }
        (void)!::write(m_fd, "\n", 1);
        std::free(buffer);
        return ura::sOk;
    }
    [[nodiscard]] std::uint64_t Bytes() const { return m_bytes; }

private:
    int m_fd;
    std::uint64_t m_bytes = 0;
};

long StatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
    return 0;
}

// Starts a fresh peak: the kernel sets the high-water mark back to what is resident now.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Figures {
    ura::result_t result;
    double seconds;
    double cpuSeconds;  // the process's own, which a loaded machine does not stretch
    double extraMb;
};

double CpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

template <class Load>
Figures Measure(Load load) {
    ResetPeak();
    const long before = StatusKb("VmRSS:");
    const double cpuStart = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const ura::result_t result = load();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {result, seconds, CpuSeconds() - cpuStart, static_cast<double>(StatusKb("VmHWM:") - before) / 1024.0};
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
    char folderPattern[] = "/tmp/vorn-change-file-bench-XXXXXX";
    if (!::mkdtemp(folderPattern)) return 1;
    const std::string folder = folderPattern;
    FileTracer tracer(folder + "/trace.log");
    vorn::bench::RootLocator locator(tracer);

    {
        // user:password@host:port pieces with a few stray separators, so the mask has work
        // everywhere along the line.
        const std::string piece = "alice:Hunter2Pw@proxy.example:3128,x:y@z/http://u:p@h ";
        std::string line = "Key=";
        while (line.size() < megabytes * 1024 * 1024) line += piece;
        std::ofstream(folder + "/long.ini", std::ios::binary) << line << "\n";
        const double lineMb = static_cast<double>(line.size()) / (1024.0 * 1024.0);
        line = std::string();

        const Figures f = Measure([&] {
            qel::settings::SettingsChangeList list;
            return qel::tools::LoadChangeList(&locator, folder + "/long.ini", list);
        });
        std::printf("INI file of one %.0f MB line, debug trace on (%.0f MB traced)\n", lineMb,
                    static_cast<double>(tracer.Bytes()) / (1024.0 * 1024.0));
        std::printf(
            "  %s in %.3f s, %.3f s of CPU (target <= 1 s), %.0f MB beyond what was resident = %.2fx "
            "the line (target <= 3x, the line itself included)\n",
            f.result == ura::errors::eSyntaxError ? "refused" : "NOT REFUSED", f.seconds, f.cpuSeconds, f.extraMb,
            f.extraMb / lineMb);
    }
    {
        // Lists in lists: each level costs one byte of the file and ten of every change name.
        std::string text = std::string(900, '[');
        for (int i = 0; i < 2000; ++i) text += i ? ",1" : "1";
        text += std::string(900, ']');
        std::ofstream(folder + "/deep.json", std::ios::binary) << text;
        const Figures f = Measure([&] {
            qel::settings::SettingsChangeList list;
            return qel::tools::json::LoadChangeListJson(&locator, folder + "/deep.json", list);
        });
        std::printf("JSON file of %zu bytes, 2000 leaves 900 lists deep\n", text.size());
        std::printf("  %s in %.3f s, %.3f s of CPU, %.1f MB beyond what was resident\n",
                    f.result == ura::errors::eSyntaxError ? "refused" : "read", f.seconds, f.cpuSeconds, f.extraMb);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
