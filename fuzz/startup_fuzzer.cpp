// The start-up configuration reader: the first byte picks which of vorn.ini, pcid and
// agreements.ini gets the rest as its content; the other two hold small valid files. Whatever the
// content, the reading keeps the defaults or what it read, and nothing escapes it.

#include <sys/mman.h>
#include <unistd.h>

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <string>

#include "loader/startup/config_reader.h"
#include "loader/startup/startup_data.h"
#include "qel_common/records/app_settings.h"

namespace {

// A file in memory reached by path, so no fuzz input touches the disk.
class MemoryFile {
public:
    explicit MemoryFile(const char* name) : m_fd(memfd_create(name, MFD_CLOEXEC)) {
        if (m_fd < 0) __builtin_trap();
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }

    void Fill(const void* data, std::size_t size) {
        if (ftruncate(m_fd, 0) != 0) __builtin_trap();
        const auto* bytes = static_cast<const char*>(data);
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = pwrite(m_fd, bytes + done, size - done, static_cast<off_t>(done));
            if (n <= 0) __builtin_trap();
            done += static_cast<std::size_t>(n);
        }
    }
    void Fill(const std::string& text) { Fill(text.data(), text.size()); }

    const std::string& Path() const { return m_path; }

private:
    int m_fd;
    std::string m_path;
};

const std::string kVornIni = "[General]\nLocale=de_DE.UTF-8\nMachineId={0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}\n";
const std::string kPcid = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0\n";
const std::string kAgreements = "[AcceptedAgreement]\nEulaId=1e4949f3-7737-5c70-1084-db91cbe25f33\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::setlocale(LC_ALL, "C.UTF-8")) __builtin_trap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile vornIni("vorn.ini");
    static MemoryFile pcid("pcid");
    static MemoryFile agreements("agreements.ini");
    if (size == 0) return 0;

    MemoryFile* const files[] = {&vornIni, &pcid, &agreements};
    vornIni.Fill(kVornIni);
    pcid.Fill(kPcid);
    agreements.Fill(kAgreements);
    files[data[0] % 3]->Fill(data + 1, size - 1);

    const qel::loader::ConfigFiles paths{vornIni.Path(), pcid.Path(), agreements.Path()};
    qel::loader::StartupData startup;
    qel::settings::AppSettings settings;
    // An ordinary user, so the trace folder is only renamed, never probed.
    qel::loader::ReadStartupConfig(settings, &startup, paths, 1000, "/nonexistent/vorn-user/");

    qel::loader::DumpConfig dumps;
    qel::loader::ReadDumpConfig(vornIni.Path(), dumps);
    return 0;
}
