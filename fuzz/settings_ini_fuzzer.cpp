// The INI change-file reader and the line masking its traces use, on arbitrary bytes.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>
#include <string_view>

#include "qel_common/settings_tools/settings_tools.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    qel::settings::SettingsChangeList list;
    std::istringstream stream(text);
    try {
        qel::tools::ReadIniImpl(nullptr, stream, std::string(), list);
    } catch (const std::exception&) {
        // Rejected lines are the reader's answer, not a finding.
    }
    // The action traces each change by the name and value it shows of them.
    for (const auto& change : list.changes) {
        const std::string_view name(change.name.data(), change.name.size());
        (void)qel::tools::TracedSettingName(name);
        (void)qel::tools::TracedSettingValue(name, std::string(change.value.data(), change.value.size()));
    }
    // The reader traces every line masked; without a tracer that is skipped, so mask here.
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) (void)qel::tools::MaskSettingsLine(line);
    return 0;
}
