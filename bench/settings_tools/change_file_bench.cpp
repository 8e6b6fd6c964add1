// What a change file costs the readers, with the debug trace on (every line the INI reader reads
// is traced, masked, before its length is checked); each file is read in a fresh process of this
// program, so no memory an earlier case left behind hides what a load takes:
//   change_file_bench [MEGABYTES]
// 1. files of MEGABYTES (50 by default) past the 16 MiB a change file may have: an INI file of
//    one long line, an INI file of "a=" lines, a JSON list of ones; the time to refusal and the
//    memory used beyond what was resident (targets: <= 0.1 s, <= 16 MB);
// 2. files under 16 MiB whose reading would take more than three times their size: the same
//    shapes, INI lines of 24 bytes, a 10 MB JSON list of ones, a JSON list of 100-byte texts;
// 3. files just under 16 MiB that are read: JSON lists of texts, INI files of many short lines;
//    the memory used beyond what was resident (target: <= 3x the file, its own text included);
// 4. a JSON file of 5,799 bytes whose 2,000 leaves sit 900 lists deep (18 MB of change names).
// Memory figures are MiB; every figure line ends with the load average when its case began.
// Exits 2 when a target of 1 or 3 is missed.
//   change_file_bench --load PATH ini|json TRACE: one load, its figures on one line (internal).

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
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

std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Text of about `bytes`: `open`, then `item` as often as fits, then `close`.
std::string Repeated(const std::string& open, const std::string& item, const std::string& close, std::size_t bytes) {
    std::string text = open;
    text.reserve(bytes);
    while (text.size() + item.size() + close.size() <= bytes) text += item;
    return text + close;
}

// Text of about `bytes` made of lines that make(i) gives.
template <class Make>
std::string Lines(std::size_t bytes, Make make) {
    std::string text;
    text.reserve(bytes);
    for (std::size_t i = 0;; ++i) {
        const std::string line = make(i);
        if (text.size() + line.size() > bytes) return text;
        text += line;
    }
}

struct Case {
    const char* name;
    bool isJson;
    std::function<std::string()> text;
};

constexpr double kMiB = 1024.0 * 1024.0;

// One load in this process, its figures printed as one line for the parent to read.
int LoadHere(const std::string& path, bool isJson, const std::string& tracePath) {
    FileTracer tracer(tracePath);
    vorn::bench::RootLocator locator(tracer);
    std::size_t changes = 0;
    const Figures f = Measure([&] {
        qel::settings::SettingsChangeList list;
        const ura::result_t result = isJson ? qel::tools::json::LoadChangeListJson(&locator, path, list)
                                            : qel::tools::LoadChangeList(&locator, path, list);
        changes = list.changes.size();
        return result;
    });
    std::printf("%d %.6f %.6f %.3f %zu %.1f\n", static_cast<int>(f.result), f.seconds, f.cpuSeconds, f.extraMb, changes,
                static_cast<double>(tracer.Bytes()) / kMiB);
    return 0;
}

struct Outcome {
    Figures figures{};
    std::size_t changes = 0;
    double size = 0;    // MiB
    double traced = 0;  // MiB
    std::string load;
};

// Writes the case's file and loads it in a fresh process of this program, so the figures count
// no memory that building the text or an earlier load left behind.
Outcome Run(const std::string& self, const std::string& folder, const Case& c) {
    const std::string path = folder + "/file";
    Outcome outcome;
    {
        const std::string text = c.text();
        outcome.size = static_cast<double>(text.size()) / kMiB;
        std::ofstream(path, std::ios::binary) << text;
    }
    outcome.load = LoadAverage();
    const std::string command =
        "'" + self + "' --load '" + path + "' " + (c.isJson ? "json" : "ini") + " '" + folder + "/trace.log'";
    FILE* child = ::popen(command.c_str(), "r");
    if (!child) return outcome;
    int result = 0;
    if (std::fscanf(child, "%d %lf %lf %lf %zu %lf", &result, &outcome.figures.seconds, &outcome.figures.cpuSeconds,
                    &outcome.figures.extraMb, &outcome.changes, &outcome.traced) != 6)
        result = static_cast<int>(ura::errors::eUnexpected);
    ::pclose(child);
    outcome.figures.result = static_cast<ura::result_t>(result);
    return outcome;
}

const char* Verdict(ura::result_t result) {
    return ura::Succeeded(result) ? "read" : "refused";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--load")
        return LoadHere(argv[2], std::string(argv[3]) == "json", argv[4]);
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
    const std::size_t big = megabytes * 1000 * 1000;
    const std::size_t underCap = 16 * 1024 * 1024 - 4096;
    char folderPattern[] = "/tmp/vorn-change-file-bench-XXXXXX";
    if (!::mkdtemp(folderPattern)) return 1;
    const std::string folder = folderPattern;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    bool missed = false;

    // user:password@host:port pieces with a few stray separators, so a mask would have work
    // everywhere along the line.
    const std::string piece = "alice:Hunter2Pw@proxy.example:3128,x:y@z/http://u:p@h ";
    const auto shortLines = [](std::size_t bytes, const char* format) {
        return [bytes, format] {
            return Lines(bytes, [format](std::size_t i) {
                char line[128];
                std::snprintf(line, sizeof line, format, i, i);
                return std::string(line);
            });
        };
    };
    const Case tooLarge[] = {
        {"INI file of one line", false, [&] { return Repeated("Key=", piece, "\n", big); }},
        {"INI file of a= lines", false, [&] { return Repeated("", "a=\n", "", big); }},
        {"JSON list of ones", true, [&] { return Repeated("[1", ",1", "]", big); }},
    };
    std::printf("1. files past 16 MiB: refused before they are parsed (targets: <= 0.1 s, <= 16 MB)\n");
    for (const Case& c : tooLarge) {
        const Outcome o = Run(self, folder, c);
        const bool met = !ura::Succeeded(o.figures.result) && o.figures.seconds <= 0.1 && o.figures.extraMb <= 16;
        missed = missed || !met;
        std::printf("  %-22s %5.1f MB: %s in %.4f s (%.4f s of CPU), %.1f MB beyond what was resident%s [load %s]\n",
                    c.name, o.size * kMiB / 1e6, Verdict(o.figures.result), o.figures.seconds, o.figures.cpuSeconds,
                    o.figures.extraMb, met ? "" : "  MISSED", o.load.c_str());
    }

    const Case tooCostly[] = {
        {"INI file of a= lines", false, [&] { return Repeated("", "a=\n", "", underCap); }},
        {"INI file of 24-byte lines", false, shortLines(underCap, "k%07zu=v%013zu\n")},
        {"JSON list of ones", true, [&] { return Repeated("[1", ",1", "]", underCap); }},
        {"JSON list of ones", true, [&] { return Repeated("[1", ",1", "]", 10 * 1000 * 1000); }},
        {"JSON list of 100-byte texts", true,
         [&] { return Repeated("[\"v\"", ",\"" + std::string(100, 'v') + "\"", "]", underCap); }},
    };
    std::printf("2. files under 16 MiB whose reading would take more than 3x their size: refused\n");
    for (const Case& c : tooCostly) {
        const Outcome o = Run(self, folder, c);
        std::printf(
            "  %-27s %5.2f MiB: %s in %.3f s (%.3f s of CPU), %.1f MB beyond what was resident = %.2fx "
            "[load %s]\n",
            c.name, o.size, Verdict(o.figures.result), o.figures.seconds, o.figures.cpuSeconds, o.figures.extraMb,
            o.figures.extraMb / o.size, o.load.c_str());
    }

    const Case accepted[] = {
        {"JSON list of 250-byte texts", true,
         [&] { return Repeated("[\"v\"", ",\"" + std::string(250, 'v') + "\"", "]", underCap); }},
        {"JSON list of 1000-byte texts", true,
         [&] { return Repeated("[\"v\"", ",\"" + std::string(1000, 'v') + "\"", "]", underCap); }},
        {"INI file of 66-byte lines", false,
         shortLines(underCap, "k%07zu=/opt/ornaveld/vorn/var/quarantine/object-%015zu\n")},
        {"INI file of 38-byte lines", false, shortLines(underCap, "k%07zu = v%013zu            \n")},
    };
    std::printf("3. files just under 16 MiB that are read, debug trace on (target: <= 3x the file)\n");
    for (const Case& c : accepted) {
        const Outcome o = Run(self, folder, c);
        const double ratio = o.figures.extraMb / o.size;
        const bool met = ura::Succeeded(o.figures.result) && ratio <= 3;
        missed = missed || !met;
        std::printf(
            "  %-29s %5.2f MiB, %6zu changes: %s in %.3f s (%.3f s of CPU), %.1f MB beyond what was "
            "resident = %.2fx the file%s (%.0f MiB traced) [load %s]\n",
            c.name, o.size, o.changes, Verdict(o.figures.result), o.figures.seconds, o.figures.cpuSeconds,
            o.figures.extraMb, ratio, met ? "" : "  MISSED", o.traced, o.load.c_str());
    }

    {
        // Lists in lists: each level costs one byte of the file and ten of every change name.
        const Case deep{"deep", true, [] {
                            std::string text = std::string(900, '[');
                            for (int i = 0; i < 2000; ++i) text += i ? ",1" : "1";
                            return text + std::string(900, ']');
                        }};
        const Outcome o = Run(self, folder, deep);
        std::printf("4. JSON file of %.0f bytes, 2000 leaves 900 lists deep\n", o.size * kMiB);
        std::printf("  %s in %.3f s, %.3f s of CPU, %.1f MB beyond what was resident [load %s]\n",
                    Verdict(o.figures.result), o.figures.seconds, o.figures.cpuSeconds, o.figures.extraMb,
                    o.load.c_str());
    }
    std::filesystem::remove_all(folder);
    return missed ? 2 : 0;
}
