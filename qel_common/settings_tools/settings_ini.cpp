#include <string.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <locale>
#include <stdexcept>
#include <string_view>

#include "qel_common/settings_tools/settings_tools.h"
#include "qel_common/tools/process_tools.h"
#include "settings_file.h"
#include "ura/rtl/objclient.h"
#include "ura/trace/trace.h"
#include "ura/trace/tracer_of.h"

namespace qel::tools {

const std::string kArrayItemPrefix = "item_";
const std::string kFirstArrayItemName = kArrayItemPrefix + "0000";

namespace {

void Trim(std::string& text, const std::locale& locale) {
    std::string::size_type end = text.size();
    while (end > 0 && std::isspace(text[end - 1], locale)) --end;
    text.erase(end);
    std::string::size_type start = 0;
    while (start < text.size() && std::isspace(text[start], locale)) ++start;
    text.erase(0, start);
}

using ura::TracerOf;

// Beyond this the reader's buffer grows as the line needs, rather than being taken at once.
constexpr std::uint64_t kLineReserveLimit = 256 * 1024 * 1024;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";

std::string_view TrimmedView(std::string_view text, const std::locale& locale) {
    while (!text.empty() && std::isspace(text.back(), locale)) text.remove_suffix(1);
    while (!text.empty() && std::isspace(text.front(), locale)) text.remove_prefix(1);
    return text;
}

// The key of a settings line as written, blanks around it trimmed; empty when it has none.
std::string_view KeyOf(std::string_view line) {
    const auto equals = line.find('=');
    return equals == std::string_view::npos ? std::string_view() : TrimmedView(line.substr(0, equals), std::locale());
}

// The next "://" from `from` on, found through the colons (a library search for the colon is
// fast; a search for three characters goes character by character).
std::size_t FindScheme(std::string_view line, std::size_t from) {
    for (std::size_t colon = line.find(':', from); colon != std::string_view::npos; colon = line.find(':', colon + 1))
        if (line.compare(colon, 3, "://") == 0) return colon;
    return std::string_view::npos;
}

// Hands emit the masked text in order: kept stretches of the line and "***" for each hidden one.
// One pass and no copy, as lines of any length are masked before their length is checked.
// Stretches run from the start, or from the end of a "://", to the next "://"; in each, what
// lies between its first ":" and its last "@" after that is hidden.
template <class Emit>
void ForEachMaskedPiece(std::string_view line, Emit emit) {
    constexpr auto npos = std::string_view::npos;
    std::size_t kept = 0;
    for (std::size_t start = 0; start < line.size();) {
        const std::size_t scheme = FindScheme(line, start);
        const std::size_t end = scheme == npos ? line.size() : scheme;
        // Stops at the scheme's own ":" at the latest, so no stretch is searched twice.
        const std::size_t colon = line.find(':', start);
        if (colon < end && colon + 1 < end) {
            const void* at = ::memrchr(line.data() + colon + 1, '@', end - colon - 1);
            const std::size_t atIndex =
                at ? static_cast<std::size_t>(static_cast<const char*>(at) - line.data()) : npos;
            if (at && atIndex > colon + 1) {
                emit(line.substr(kept, colon + 1 - kept));
                emit(std::string_view("***"));
                kept = atIndex;
            }
        }
        if (scheme == npos) break;
        start = scheme + 3;
    }
    emit(line.substr(kept));
}

// Characters a reader or an editor may end a line at, which this reader keeps inside its lines.
bool IsLineBreak(char c) {
    return c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Whether text ends in a proxy key as IsProxySettingName reads one (blanks, quotes, byte-order
// marks and no-break spaces anywhere in it), whatever stands before the key.
bool EndsWithProxyKey(std::string_view text) {
    constexpr std::string_view kProxy = "proxyserver";
    std::size_t matched = 0;
    while (!text.empty() && matched < kProxy.size()) {
        if (text.size() >= kByteOrderMark.size() &&
            text.compare(text.size() - kByteOrderMark.size(), kByteOrderMark.size(), kByteOrderMark) == 0) {
            text.remove_suffix(kByteOrderMark.size());
            continue;
        }
        if (text.size() >= kNoBreakSpace.size() &&
            text.compare(text.size() - kNoBreakSpace.size(), kNoBreakSpace.size(), kNoBreakSpace) == 0) {
            text.remove_suffix(kNoBreakSpace.size());
            continue;
        }
        const auto c = static_cast<unsigned char>(text.back());
        text.remove_suffix(1);
        if (c == '"' || c == '\'' || std::isspace(c)) continue;
        if (std::tolower(c) != kProxy[kProxy.size() - 1 - matched]) return false;
        ++matched;
    }
    return matched == kProxy.size();
}

// Just past the first "=" of a section line or a change name that ends a proxy key: the format
// keeps what follows a section's "]" in its name, so "[AppSettings] ProxyServer=..." is a
// section; npos when there is none.
std::size_t SectionProxyValueStart(std::string_view text) {
    for (std::size_t equals = text.find('='); equals != std::string_view::npos; equals = text.find('=', equals + 1))
        if (EndsWithProxyKey(text.substr(0, equals))) return equals + 1;
    return std::string_view::npos;
}

// Just past the "=" of the first proxy key on a line that begins after a line break inside the
// text (a file whose lines end in CR alone is one line to this reader), or at its start when
// `startsLine`: a key line's key, or a section line's text before an "=" as
// SectionProxyValueStart reads it; npos when there is none. A break before a key's "=" leaves
// the key whole; a stray "=" before a line's key is passed over. One pass, whatever the length.
std::size_t ProxyValueStart(std::string_view text, bool startsLine = false) {
    constexpr auto npos = std::string_view::npos;
    // Most text holds no break: searched for by the library, not character by character.
    if (text.find('=') == npos || (!startsLine && text.find('\r') == npos && text.find('\n') == npos &&
                                   text.find('\v') == npos && text.find('\f') == npos))
        return npos;
    std::size_t brokenAt = startsLine ? 0 : npos;  // where a line may begin, until one does
    std::size_t key = npos;                        // where the key of the current line begins, until its "="
    std::size_t section = npos;                    // where the current line begins when it is a section line
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (IsLineBreak(c)) {
            brokenAt = i + 1;
            continue;
        }
        if (brokenAt != npos && c != '=' && !std::isspace(static_cast<unsigned char>(c))) {
            key = c == '[' ? npos : i;
            section = c == '[' ? i : npos;
            brokenAt = npos;
        }
        if (c != '=') continue;
        // An "=" before any key on its line is a stray one; the key may still follow.
        if (brokenAt != npos && key == npos && section == npos) continue;
        brokenAt = npos;
        if (key != npos) {
            if (IsProxySettingName(text.substr(key, i - key))) return i + 1;
            key = npos;
        } else if (section != npos && EndsWithProxyKey(text.substr(section, i - section))) {
            return i + 1;
        }
    }
    return npos;
}

// Text that cannot be read as a setting: all before its last "@" hidden, as it may be the rest of
// a proxy address split over two lines, whose password the mask cannot tell from a scheme.
// `startsLine` when the text is a line of the file, whose own key a stray "=" may stand before.
template <class Emit>
void ForEachRejectedPiece(std::string_view text, Emit emit, bool startsLine = false) {
    // A proxy key after a line break: its value and all after it hidden, as on a line of its own.
    if (const std::size_t value = ProxyValueStart(text, startsLine); value != std::string_view::npos) {
        ForEachRejectedPiece(text.substr(0, value - 1), emit, startsLine);
        return emit(std::string_view("=***"));
    }
    const std::size_t at = text.rfind('@');
    if (at == std::string_view::npos) return ForEachMaskedPiece(text, emit);
    emit(std::string_view("***"));
    ForEachMaskedPiece(text.substr(at), emit);
}

// A trimmed settings line as traces show it: a key line of the proxy setting as its key and
// "=***", a line that has no key and is no section as text that cannot be read, any other line
// through the mask; a proxy key after a line break inside it hides its value and all after it.
template <class Emit>
void ForEachTracedPiece(std::string_view line, Emit emit) {
    const std::string_view key = KeyOf(line);
    if (key.empty()) {
        if (!line.empty() && line.front() != '[') return ForEachRejectedPiece(line, emit, true);
    } else if (IsProxySettingName(key)) {
        emit(key);
        return emit(std::string_view("=***"));
    }
    const bool section = !line.empty() && line.front() == '[';
    if (const std::size_t value = section ? SectionProxyValueStart(line) : ProxyValueStart(line);
        value != std::string_view::npos) {
        ForEachTracedPiece(line.substr(0, value - 1), emit);
        return emit(std::string_view("=***"));
    }
    ForEachMaskedPiece(line, emit);
}

// A settings line as its trace shows it, written piece by piece into the trace record.
struct TracedLine {
    std::string_view line;
};

ura::detail::TraceStream& operator<<(ura::detail::TraceStream& stream, const TracedLine& traced) noexcept {
    ForEachTracedPiece(traced.line, [&stream](std::string_view piece) { stream.write(piece.data(), piece.size()); });
    return stream;
}

void TraceReadIniSignature(ura::ITracer* tracer) {
    URA_TRACE_TO(tracer, ura::kTraceDebug,
                 "void qel::tools::ReadIniImpl(ura::ITracer*, std::istream&, std::string, "
                 "qel::settings::SettingsChangeList&)");
}

// Reads the stream's lines to its end and hands each change to add(name, value) in file order;
// traces every line when there is a tracer, and keeps the length of the longest in longest when
// given. Throws as ReadIniImpl does.
template <class Add>
void ReadIniLines(ura::ITracer* tracer, std::istream& stream, std::string section, Add&& add,
                  std::size_t* longest = nullptr) {
    const std::locale global;
    std::string line;
    // Room for the longest line the stream can still give (a file's size), in one allocation:
    // a line of megabytes read by doubling its buffer costs twice its size in fresh memory.
    const std::streamsize available = stream.rdbuf() ? stream.rdbuf()->in_avail() : 0;
    if (available > 0 && static_cast<std::uint64_t>(available) <= kLineReserveLimit)
        line.reserve(static_cast<std::size_t>(available));
    std::size_t names = 0;
    // Whether the last key line held a proxy key, or a section line since: a line after it that
    // has no key is the rest of a value split over lines, and shows nothing of itself.
    bool inProxyValue = false;
    while (std::getline(stream, line)) {
        if (longest) *longest = std::max(*longest, line.size());
        Trim(line, global);
        const bool runsOn = inProxyValue && !line.empty() && line[0] != '[' && KeyOf(line).empty();
        if (runsOn) {
            URA_TRACE_TO(tracer, ura::kTraceDebug, "***");
        } else {
            URA_TRACE_TO(tracer, ura::kTraceDebug, TracedLine{line});
        }
        if (line.size() > kMaxSettingsLineLength) throw std::out_of_range("settings string is too long");
        if (line.empty()) continue;
        if (runsOn) throw InvalidKeyValueException("***");
        if (line[0] == '[') {
            // A section header inside a split value does not end it: only a key line does.
            inProxyValue = inProxyValue || SectionProxyValueStart(line) != std::string::npos;
            line.erase(0, 1);
            const auto close = line.find(']');
            if (close != std::string::npos) line.erase(close, 1);
            section = line;
            continue;
        }
        std::string key;
        std::string value;
        SplitKeyValue(line, key, value);
        inProxyValue = IsProxySettingName(key) || ProxyValueStart(line) != std::string::npos;
        value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
        const std::string name = section.empty() ? key : section + "." + key;
        names += name.size();
        if (names > kMaxChangeNamesSize) throw std::length_error("settings change names are too long");
        add(name, value);
    }
}

// What reading an INI file will hold, found by a pass that keeps nothing: its changes, and the
// line buffer, which keeps what the longest line made it (twice that at most, as it doubles).
struct IniCost {
    std::uint64_t changes = 0;
    std::uint64_t bytes = 0;
};

// Stops once the cost passes `bound`: the file is refused then, whatever the rest holds.
IniCost MeasureIni(std::istream& stream, std::uint64_t bound) {
    struct Passed {};
    IniCost cost;
    std::size_t longest = 0;
    try {
        ReadIniLines(
            nullptr, stream, std::string(),
            [&cost, bound](const std::string& name, const std::string& value) {
                ++cost.changes;
                cost.bytes += detail::ChangeCost(name.size(), value.size());
                if (cost.bytes > bound) throw Passed();
            },
            &longest);
    } catch (const Passed&) {
        return cost;
    } catch (const std::exception&) {
        // The reading pass meets the same fault after the same changes and reports it.
    }
    cost.bytes += detail::HeapBlock(2 * static_cast<std::uint64_t>(longest));
    return cost;
}

}  // namespace

bool IsArrayItemName(const std::string& name) {
    if (name.compare(0, kArrayItemPrefix.size(), kArrayItemPrefix) != 0) return false;
    try {
        const std::string rest = name.substr(kArrayItemPrefix.size());
        std::size_t used = 0;
        (void)std::stoi(rest, &used, 10);
        return used == rest.size();
    } catch (...) {
        return false;
    }
}

std::string NextArrayItemName(const std::string& name) {
    try {
        const long long number = std::stoi(name.substr(kArrayItemPrefix.size()), nullptr, 10);
        // Counted in a wider type, so the item after the largest int is not an overflow.
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), "item_%04lld", number + 1);
        return buffer;
    } catch (...) {
        return kFirstArrayItemName;
    }
}

std::string MaskCredentials(const std::string& line) {
    std::string masked;
    masked.reserve(line.size());
    ForEachMaskedPiece(line, [&masked](std::string_view piece) { masked.append(piece); });
    return masked;
}

bool IsProxySettingName(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) name.remove_prefix(dot + 1);
    // What a file can put around the name (quotes of either kind included), and letter case,
    // make no other setting of it.
    constexpr std::string_view kProxy = "proxyserver";
    std::size_t matched = 0;
    for (std::size_t i = 0; i < name.size();) {
        if (name.compare(i, kByteOrderMark.size(), kByteOrderMark) == 0) {
            i += kByteOrderMark.size();
            continue;
        }
        if (name.compare(i, kNoBreakSpace.size(), kNoBreakSpace) == 0) {
            i += kNoBreakSpace.size();
            continue;
        }
        const auto c = static_cast<unsigned char>(name[i++]);
        if (c == '"' || c == '\'' || std::isspace(c)) continue;
        if (matched == kProxy.size() || std::tolower(c) != kProxy[matched]) return false;
        ++matched;
    }
    return matched == kProxy.size();
}

std::string TracedSettingValue(std::string_view name, const std::string& value) {
    // Its password may hold what the mask takes for a scheme: never shown at all.
    if (IsProxySettingName(name)) return "***";
    // A proxy line the reader took into this value, as its line ended in CR alone.
    if (const std::size_t at = ProxyValueStart(value); at != std::string::npos)
        return MaskCredentials(value.substr(0, at - 1)) + "=***";
    return MaskCredentials(value);
}

std::string TracedSettingName(std::string_view name) {
    // Only its section can give a name an "=", with what followed its line's "]" or a CR in it.
    const std::size_t at = SectionProxyValueStart(name);
    if (at == std::string_view::npos) return std::string(name);
    return std::string(name.substr(0, at - 1)) + "=***";
}

std::string MaskRejectedText(const std::string& text) {
    std::string masked;
    masked.reserve(text.size());
    ForEachRejectedPiece(text, [&masked](std::string_view piece) { masked.append(piece); });
    return masked;
}

std::string MaskSettingsLine(const std::string& line) {
    std::string masked;
    masked.reserve(line.size());
    ForEachTracedPiece(line, [&masked](std::string_view piece) { masked.append(piece); });
    return masked;
}

void ReadIniImpl(ura::ITracer* tracer, std::istream& stream, std::string section,
                 qel::settings::SettingsChangeList& list) {
    TraceReadIniSignature(tracer);
    ReadIniLines(tracer, stream, std::move(section), [&list](const std::string& name, const std::string& value) {
        list.changes.push_back(qel::settings::SettingChange{ura::types::string8_t(name), ura::types::string8_t(value)});
    });
}

ura::result_t LoadChangeList(ura::IServiceLocator* locator, const qel::NativePath& path,
                             qel::settings::SettingsChangeList& list) {
    const ura::objptr_t<ura::ITracer> tracer = TracerOf(locator);
    URA_TRACE_TO(tracer.get(), ura::kTraceDebug,
                 "result_t qel::tools::LoadChangeList(ura::IServiceLocator*, const qel::NativePath&, "
                 "qel::settings::SettingsChangeList&)"
                     << path);
    detail::SettingsFile file;
    const ura::result_t opened = file.Open(tracer.get(), path);
    if (ura::Failed(opened)) return opened;

    // A first pass keeps nothing and finds what the changes will hold, so a file that would cost
    // more than its bound is refused before it is read, and the list is made at its final size.
    const std::uint64_t bound = detail::ChangeFileWorkBudget(file.Size());
    IniCost cost;
    {
        detail::FileStreamBuffer buffer(file.Fd(), file.Size());
        std::istream stream(&buffer);
        cost = MeasureIni(stream, bound);
        if (buffer.Failed()) {
            URA_TRACE_TO(tracer.get(), ura::kTraceError, "Cannot read file " << path);
            return ura::errors::eUnspecified;
        }
    }
    if (cost.bytes > bound) {
        URA_TRACE_TO(
            tracer.get(), ura::kTraceError,
            "Cannot read settings from file " << path << ": reading it would take more than " << bound << " bytes");
        return ura::errors::eUnspecified;
    }

    detail::FileStreamBuffer buffer(file.Fd(), file.Size());
    std::istream stream(&buffer);
    list.clearNodes = true;
    try {
        list.changes.reserve(list.changes.size() + static_cast<std::size_t>(cost.changes));
        const std::size_t last = list.changes.size() + static_cast<std::size_t>(cost.changes);
        TraceReadIniSignature(tracer.get());
        ReadIniLines(tracer.get(), stream, std::string(),
                     [&list, last](const std::string& name, const std::string& value) {
                         // Only a file written while it is read gives more than the first pass.
                         if (list.changes.size() == last) throw std::length_error("settings file changed while read");
                         list.changes.push_back(
                             qel::settings::SettingChange{ura::types::string8_t(name), ura::types::string8_t(value)});
                     });
    } catch (const InvalidKeyValueException& error) {
        URA_TRACE_TO(tracer.get(), ura::kTraceError,
                     "Cannot read settings from file " << path << ": " << MaskSettingsLine(error.line()));
        return ura::errors::eSyntaxError;
    } catch (const std::exception& error) {
        URA_TRACE_TO(tracer.get(), ura::kTraceError, "Cannot read settings from file " << path << ": " << error.what());
        return ura::errors::eSyntaxError;
    }
    if (buffer.Failed()) {
        URA_TRACE_TO(tracer.get(), ura::kTraceError, "Cannot read file " << path);
        return ura::errors::eUnspecified;
    }
    return ura::sOk;
}

}  // namespace qel::tools
