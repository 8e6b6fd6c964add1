// GUID text: arbitrary text parses or throws "Bad guid syntax". The code offers no writer, so
// the check is the other way round: a text it accepts is the GUID's own text, braces and the
// case of the digits aside.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "ura/system/guid.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

std::string LowerText(const ura::guid_t& guid) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < guid.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(kHex[guid[i] >> 4]);
        text.push_back(kHex[guid[i] & 0xF]);
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Parsed straight from the fuzzer's exact-size buffer, so a read past the length is caught.
    const char* raw = reinterpret_cast<const char*>(data);
    ura::guid_t guid;
    try {
        guid = ura::ParseGuid(raw, size);
    } catch (const std::runtime_error& e) {
        Check(std::strcmp(e.what(), "Bad guid syntax") == 0);
        return 0;
    }
    const std::string text(raw, size);
    std::string bare = text;
    if (size == 38) {
        Check(text.front() == '{' && text.back() == '}');
        bare = text.substr(1, 36);
    } else {
        Check(size == 36);
    }
    for (char& c : bare) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Check(bare == LowerText(guid));
    return 0;
}
