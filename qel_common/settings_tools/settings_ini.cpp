#include <string.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <locale>
#include <stdexcept>
#include <string_view>
#include <vector>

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

// ---- the proxy key ----
//
// A name or key is the proxy setting's when its letters, every other character dropped and
// letter case folded, hold "proxyserver": no quotes, comment marks, blanks of any width, invisible
// characters, digits or levels around or inside it make another setting of it. Everything under
// it, at any level, is its value too.

constexpr std::string_view kProxy = "proxyserver";

// The Latin letter each code point from U+00C0 to U+017F begins with in its compatibility
// decomposition, "-" for none: a letter with a diacritic reads as its base letter, as the same
// letter written with a combining mark does.
constexpr std::string_view kLatinBase =
    "aaaaaa-ceeeeiiii-nooooo--uuuuy--"
    "aaaaaa-ceeeeiiii-nooooo--uuuuy-y"
    "aaaaaaccccccccdd--eeeeeeeeeegggg"
    "gggghh--iiiiiiiii-iijjkk-lllllll"
    "l--nnnnnn---oooooo--rrrrrrssssss"
    "sstttt--uuuuuuuuuuuuwwyyyzzzzzzs";

// The letter a code point counts as, in lower case, or 0 when it counts as none. Latin letters
// count in their ASCII, full-width and diacritic forms. Every other character is dropped, letters
// of other scripts too: some of them show as blanks (the Hangul fillers), and none spells the
// key, so none may keep two halves of it apart.
char LetterOf(char32_t cp) {
    if (cp < 0x80) {
        const char c = static_cast<char>(cp | 0x20);
        return c >= 'a' && c <= 'z' ? c : 0;
    }
    if (cp >= 0xFF21 && cp <= 0xFF3A) return static_cast<char>('a' + (cp - 0xFF21));
    if (cp >= 0xFF41 && cp <= 0xFF5A) return static_cast<char>('a' + (cp - 0xFF41));
    if (cp >= 0xC0 && cp < 0xC0 + kLatinBase.size()) {
        const char c = kLatinBase[cp - 0xC0];
        return c == '-' ? 0 : c;
    }
    return 0;
}

// The UTF-8 code point at text[i], i moved past it. A byte that begins no sequence, or a sequence
// cut short, is a character of its own that is no letter.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
    constexpr char32_t kNoLetter = 0xFFFD;
    const auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80) return lead;
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (extra == 0 || lead > 0xF4) return kNoLetter;
    char32_t cp = lead & (0x3Fu >> extra);
    for (int k = 0; k < extra; ++k) {
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return kNoLetter;
        cp = cp << 6 | (static_cast<unsigned char>(text[i++]) & 0x3F);
    }
    return cp;
}

// Finds "proxyserver" in the letters of the texts it is fed, one after the other, so a section
// and a key are matched as the name they make.
class ProxyLetters {
public:
    // Just past the code point of text that completes the key's letters; 0 when earlier text
    // completed them; npos when they are not complete yet.
    std::size_t Feed(std::string_view text) {
        if (Found()) return 0;
        for (std::size_t i = 0; i < text.size();) {
            const char c = LetterOf(NextCodePoint(text, i));
            if (c == 0) continue;
            // No letter but the first is a "p", so a broken match starts again at this letter at most.
            m_matched = c == kProxy[m_matched] ? m_matched + 1 : c == kProxy[0] ? 1 : 0;
            if (Found()) return i;
        }
        return std::string_view::npos;
    }
    [[nodiscard]] bool Found() const { return m_matched == kProxy.size(); }

private:
    std::size_t m_matched = 0;
};

// The first character from `from` on that can begin a level or a value under a proxy name: ".",
// "=", ":", "@", "/" or a line break; npos when there is none. A name is shown up to it.
std::size_t NameCut(std::string_view name, std::size_t from) {
    for (std::size_t i = from; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '.' || c == '=' || c == ':' || c == '@' || c == '/' || IsLineBreak(c)) return i;
    }
    return std::string_view::npos;
}

// Whether a proxy value may go on over the next line: it ends in ":" or lacks its "@host".
bool IsUnfinishedValue(std::string_view value) {
    while (!value.empty() &&
           (std::isspace(static_cast<unsigned char>(value.back())) || value.back() == '"' || value.back() == '\''))
        value.remove_suffix(1);
    if (value.empty() || value.back() == ':') return true;
    const std::size_t at = value.rfind('@');
    return at == std::string_view::npos || at + 1 == value.size();
}

// Where a key line's proxy value begins to be hidden, the key running from `key` to the "=" at
// `equals` under a section whose letters `section` holds: just past the "=", or past a level
// mark inside the key after its letters; npos when the key is no proxy key.
std::size_t KeyLineCut(std::string_view text, std::size_t key, std::size_t equals, ProxyLetters section) {
    std::string_view name = text.substr(key, equals - key);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
    const std::size_t letters = section.Feed(name);
    if (letters == std::string_view::npos) return std::string_view::npos;
    const std::size_t cut = NameCut(name, letters);
    return cut == std::string_view::npos ? equals + 1 : key + cut + 1;
}

// Where the trace of text stops showing it, on account of a proxy key on a line that begins after
// a line break inside it (a file whose lines end in CR alone is one line to this reader), or at
// its start when `startsLine`; npos when there is none. From there on, all of the text is hidden.
// Such a line is a key line (its key is what stands before its first "=", a break before that
// "=" leaving the key whole, a stray "=" before the key passed over), a section line, whose
// letters make the section of the lines after it, or text without a key. `section` holds the
// letters of the section the text stands under. One pass, whatever the length.
std::size_t ProxyCut(std::string_view text, ProxyLetters section, bool startsLine = false) {
    constexpr auto npos = std::string_view::npos;
    // Most text holds no break: searched for by the library, not character by character.
    if (!startsLine && text.find('\r') == npos && text.find('\n') == npos && text.find('\v') == npos &&
        text.find('\f') == npos)
        return npos;
    bool mayBegin = startsLine;  // a line may begin here, until one does
    std::size_t key = npos;      // where the current line's key begins, until its "="
    std::size_t broken = npos;   // the first break after it
    // A line without "=" has no key; the key's letters in it still hide what follows them.
    const auto keyless = [&text, &section](std::size_t from, std::size_t to) {
        ProxyLetters letters = section;
        const std::size_t end = letters.Feed(text.substr(from, to - from));
        return end == npos ? npos : from + end;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (IsLineBreak(c)) {
            mayBegin = true;
            if (key != npos && broken == npos) broken = i;
            continue;
        }
        if (c == '=') {
            if (key == npos) continue;
            if (const std::size_t cut = KeyLineCut(text, key, i, section); cut != npos) return cut;
            key = npos;
            mayBegin = false;
            continue;
        }
        if (!mayBegin || std::isspace(static_cast<unsigned char>(c))) continue;
        if (key != npos) {
            if (const std::size_t cut = keyless(key, broken); cut != npos) return cut;
            key = npos;
        }
        mayBegin = false;
        if (section.Found()) return i;
        if (c != '[') {
            key = i;
            broken = npos;
            continue;
        }
        std::size_t end = i + 1;
        while (end < text.size() && !IsLineBreak(text[end])) ++end;
        const std::string_view header = text.substr(i, end - i);
        ProxyLetters letters;
        if (const std::size_t found = letters.Feed(header); found != npos) {
            if (const std::size_t cut = NameCut(header, found); cut != npos) return i + cut + 1;
        }
        section = letters;
        i = end - 1;
    }
    return key == npos ? npos : keyless(key, broken == npos ? text.size() : broken);
}

// Text that cannot be read as a setting, with no proxy key in it: all before its last "@" hidden,
// as it may be the rest of a proxy address split over two lines, whose password the mask cannot
// tell from a scheme.
template <class Emit>
void ForEachRejectedPieceWithoutKey(std::string_view text, Emit emit) {
    const std::size_t at = text.rfind('@');
    if (at == std::string_view::npos) return ForEachMaskedPiece(text, emit);
    emit(std::string_view("***"));
    ForEachMaskedPiece(text.substr(at), emit);
}

// Text that cannot be read as a setting, as above; a proxy key in it hides all after it.
// `startsLine` when the text is a line of the file, whose own key a stray "=" may stand before.
template <class Emit>
void ForEachRejectedPiece(std::string_view text, Emit emit, const ProxyLetters& section = ProxyLetters(),
                          bool startsLine = false) {
    const std::size_t cut = ProxyCut(text, section, startsLine);
    if (cut == std::string_view::npos) return ForEachRejectedPieceWithoutKey(text, emit);
    ForEachRejectedPieceWithoutKey(text.substr(0, cut), emit);
    if (cut < text.size()) emit(std::string_view("***"));
}

// A trimmed settings line under a section whose letters `section` holds, as traces show it: a
// proxy key line as its key and "=***" (a key with a level under the key's letters up to that
// level's mark and "***"), any line under a proxy section as "***", a line that has no key and
// is no section as text that cannot be read, any other line through the mask; a proxy key after
// a line break inside the line, or in a section line, hides all after it.
template <class Emit>
void ForEachTracedPiece(std::string_view line, const ProxyLetters& section, Emit emit) {
    const bool isSection = !line.empty() && line.front() == '[';
    const std::string_view key = KeyOf(line);
    if (!isSection && !line.empty() && section.Found()) return emit(std::string_view("***"));
    if (!isSection && key.empty()) {
        if (!line.empty()) return ForEachRejectedPiece(line, emit, section, true);
    } else if (!isSection) {
        ProxyLetters letters = section;
        if (const std::size_t end = letters.Feed(key); end != std::string_view::npos) {
            const std::size_t cut = NameCut(key, end);
            if (cut == std::string_view::npos) {
                emit(key);
                return emit(std::string_view("=***"));
            }
            emit(key.substr(0, cut + 1));
            return emit(std::string_view("***"));
        }
    }
    const std::size_t cut = isSection ? ProxyCut(line, ProxyLetters(), true) : ProxyCut(line, section);
    if (cut == std::string_view::npos) return ForEachMaskedPiece(line, emit);
    ForEachMaskedPiece(line.substr(0, cut), emit);
    if (cut < line.size()) emit(std::string_view("***"));
}

// A settings line as its trace shows it under its section, written piece by piece into the trace
// record.
struct TracedLine {
    std::string_view line;
    const ProxyLetters& section;
};

ura::detail::TraceStream& operator<<(ura::detail::TraceStream& stream, const TracedLine& traced) noexcept {
    ForEachTracedPiece(traced.line, traced.section,
                       [&stream](std::string_view piece) { stream.write(piece.data(), piece.size()); });
    return stream;
}

void TraceReadIniSignature(ura::ITracer* tracer) {
    URA_TRACE_TO(tracer, ura::kTraceDebug,
                 "void qel::tools::ReadIniImpl(ura::ITracer*, std::istream&, std::string, "
                 "qel::settings::SettingsChangeList&)");
}

// Reads the stream's lines to its end and hands each change to add(name, value, hidden) in file
// order, hidden when the change came from a line its trace hides whole, or from under a section
// such a line made; traces every line when there is a tracer, and keeps the length of the longest
// in longest when given. Throws as ReadIniImpl does.
template <class Add>
void ReadIniLines(ura::ITracer* tracer, std::istream& stream, std::string section, Add&& add,
                  std::size_t* longest = nullptr) {
    constexpr auto npos = std::string_view::npos;
    const std::locale global;
    std::string line;
    // Room for the longest line the stream can still give (a file's size), in one allocation:
    // a line of megabytes read by doubling its buffer costs twice its size in fresh memory.
    const std::streamsize available = stream.rdbuf() ? stream.rdbuf()->in_avail() : 0;
    if (available > 0 && static_cast<std::uint64_t>(available) <= kLineReserveLimit)
        line.reserve(static_cast<std::size_t>(available));
    std::size_t names = 0;
    // The letters of the current section: a key under it is matched as the name they make, and
    // every line under a proxy section is hidden.
    ProxyLetters sectionLetters;
    sectionLetters.Feed(section);
    // Whether the last key line held a proxy key, or a section line since: a line after it that
    // has no key is the rest of a value split over lines, and shows nothing of itself.
    bool inProxyValue = false;
    // Whether the last line that was not blank left a proxy value unfinished (ending in ":" or
    // lacking its "@host"): the next one may hold its rest whatever it looks like, a key line or a
    // section line too, so it shows nothing of itself, nor do the changes it makes.
    bool restFollows = false;
    // Whether the current section came from such a line.
    bool sectionHidden = false;
    while (std::getline(stream, line)) {
        if (longest) *longest = std::max(*longest, line.size());
        Trim(line, global);
        const bool isSection = !line.empty() && line[0] == '[';
        const bool rest = !line.empty() && restFollows;
        // Whether the line has no key is asked only where it decides something.
        const bool hidden =
            rest || (!line.empty() && !isSection && (sectionLetters.Found() || (inProxyValue && KeyOf(line).empty())));
        if (hidden) {
            URA_TRACE_TO(tracer, ura::kTraceDebug, "***");
        } else {
            URA_TRACE_TO(tracer, ura::kTraceDebug, (TracedLine{line, sectionLetters}));
        }
        if (line.size() > kMaxSettingsLineLength) throw std::out_of_range("settings string is too long");
        if (line.empty()) continue;
        if (hidden && !isSection && KeyOf(line).empty()) throw InvalidKeyValueException("***");
        if (isSection) {
            const std::size_t cut = ProxyCut(line, ProxyLetters(), true);
            // A section header inside a split value does not end it: only a key line does.
            inProxyValue = inProxyValue || cut != npos;
            restFollows = cut != npos && IsUnfinishedValue(std::string_view(line).substr(cut));
            sectionHidden = rest;
            line.erase(0, 1);
            const auto close = line.find(']');
            if (close != std::string::npos) line.erase(close, 1);
            section = line;
            sectionLetters = ProxyLetters();
            sectionLetters.Feed(section);
            continue;
        }
        std::string key;
        std::string value;
        if (!hidden) {
            SplitKeyValue(line, key, value);
        } else if (!TrySplitKeyValue(line, key, value)) {
            throw InvalidKeyValueException("***");
        }
        ProxyLetters letters = sectionLetters;
        const std::size_t cut = letters.Feed(key) != npos ? line.find('=') + 1 : ProxyCut(line, sectionLetters);
        inProxyValue = hidden || cut != npos;
        restFollows = cut != npos && IsUnfinishedValue(std::string_view(line).substr(cut));
        value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
        const std::string name = section.empty() ? key : section + "." + key;
        names += name.size();
        if (names > kMaxChangeNamesSize) throw std::length_error("settings change names are too long");
        add(name, value, rest || sectionHidden);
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
            [&cost, bound](const std::string& name, const std::string& value, bool) {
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
    return ProxyLetters().Feed(name) != std::string_view::npos;
}

std::string TracedSettingValue(std::string_view name, const std::string& value) {
    // Its password may hold what the mask takes for a scheme: never shown at all.
    if (IsProxySettingName(name)) return "***";
    // A proxy line the reader took into this value, as its line ended in CR alone, stands under
    // the section the name's levels give at most.
    ProxyLetters section;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) section.Feed(name.substr(0, dot));
    const std::size_t cut = ProxyCut(value, section);
    if (cut == std::string::npos) return MaskCredentials(value);
    return MaskCredentials(value.substr(0, cut)) + (cut < value.size() ? "***" : "");
}

std::string TracedSettingName(std::string_view name) {
    // A level or a value under the key's letters: in a name under the key, or put there by its
    // section's line after the "]" or a line break (a section line that ended in CR alone).
    const std::size_t letters = ProxyLetters().Feed(name);
    const std::size_t cut = letters == std::string_view::npos ? letters : NameCut(name, letters);
    if (cut == std::string_view::npos || cut + 1 == name.size()) return std::string(name);
    return std::string(name.substr(0, cut + 1)) + "***";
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
    ForEachTracedPiece(line, ProxyLetters(), [&masked](std::string_view piece) { masked.append(piece); });
    return masked;
}

void ReadIniImpl(ura::ITracer* tracer, std::istream& stream, std::string section,
                 qel::settings::SettingsChangeList& list) {
    TraceReadIniSignature(tracer);
    ReadIniLines(tracer, stream, std::move(section), [&list](const std::string& name, const std::string& value, bool) {
        list.changes.push_back(qel::settings::SettingChange{ura::types::string8_t(name), ura::types::string8_t(value)});
    });
}

ura::result_t LoadChangeList(ura::IServiceLocator* locator, const qel::NativePath& path,
                             qel::settings::SettingsChangeList& list, std::vector<bool>* hidden) {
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
                     [&list, last, hidden](const std::string& name, const std::string& value, bool hide) {
                         // Only a file written while it is read gives more than the first pass.
                         if (list.changes.size() == last) throw std::length_error("settings file changed while read");
                         list.changes.push_back(
                             qel::settings::SettingChange{ura::types::string8_t(name), ura::types::string8_t(value)});
                         if (!hide || !hidden) return;
                         hidden->resize(list.changes.size());
                         hidden->back() = true;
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
