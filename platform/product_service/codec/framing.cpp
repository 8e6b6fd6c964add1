/*
 * Turns JSON documents into length-prefixed frames and back over a stream socket, and picks pieces
 * out of a body without building it. EncodeFrame makes the text, RawFrame puts the length before
 * it and WriteAll sends it. Bytes come in through the blocking ReadFrame or through FrameReader,
 * which keeps a half-read frame between calls. ParseDocument scans a body with Shape before
 * jsoncpp gets it. The other lookups walk the text with shared skipping helpers, and the views
 * they hand out point into the caller's text, so that text must outlive them.
 */
#include "framing.h"

#include <json/reader.h>
#include <json/writer.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>

#include "codec.h"

namespace product_service::codec {

namespace {

// Nesting of arrays and objects, outside strings, and an upper bound of the values: every value
// but the first follows a comma or opens a container. Found before jsoncpp sees the text, so
// a hostile document never reaches its recursive parser nor makes it build a million values;
// the scan stops once either passes its limit.
DocumentShape Shape(std::string_view text, int limit, std::size_t maxValues) {
    DocumentShape shape;
    int depth = 0;
    // Starts at 1 for the root, which no comma or bracket announces. "[1,2]" counts 1 + 1 for the
    // bracket + 1 for the comma = 3, which is exact; "[]" counts 2 for one value, which is why
    // this is an upper bound.
    shape.values = 1;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is skipped unseen, so an escaped quote does not end
            // the string and brackets or commas in strings are not counted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                shape.withinDepth = false;
                return shape;
            }
            // Stops with values at maxValues + 1, so the caller learns of the excess by comparing
            // values with its limit; withinDepth stays true here.
            if (++shape.values > maxValues) return shape;
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == ',') {
            if (++shape.values > maxValues) return shape;
        }
    }
    return shape;
}

// One writer and one reader per thread: building them costs more than a small document.
Json::StreamWriter& Writer() {
    static thread_local const std::unique_ptr<Json::StreamWriter> writer = [] {
        Json::StreamWriterBuilder b;
        b["indentation"] = "";
        b["emitUTF8"] = true;
        return std::unique_ptr<Json::StreamWriter>(b.newStreamWriter());
    }();
    return *writer;
}

Json::CharReader& Reader() {
    static thread_local const std::unique_ptr<Json::CharReader> reader = [] {
        Json::CharReaderBuilder b;
        Json::CharReaderBuilder::strictMode(&b.settings_);
        // Set after strictMode, which writes a stackLimit of its own. The margin of 8 lets the
        // Shape scan refuse a deep document first: jsoncpp throws when its stack limit is passed,
        // while the scan leads to a plain false.
        b["stackLimit"] = kMaxJsonDepth + 8;
        return std::unique_ptr<Json::CharReader>(b.newCharReader());
    }();
    return *reader;
}

// The same, for a value of any kind at the root.
Json::CharReader& ValueReader() {
    static thread_local const std::unique_ptr<Json::CharReader> reader = [] {
        Json::CharReaderBuilder b;
        Json::CharReaderBuilder::strictMode(&b.settings_);
        // strictMode turns strictRoot on, which would refuse a bare number or string at the root,
        // so this has to follow it.
        b["strictRoot"] = false;
        b["stackLimit"] = kMaxJsonDepth + 8;
        return std::unique_ptr<Json::CharReader>(b.newCharReader());
    }();
    return *reader;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void SkipSpace(std::string_view text, std::size_t& i) {
    while (i < text.size() && IsSpace(text[i])) ++i;
}

// Past the string that begins at i; false when it does not end.
bool SkipString(std::string_view text, std::size_t& i) {
    for (++i; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return ++i, true;
    }
    return false;
}

// Past the value that begins at i, without looking into its form: a string, an object or array
// to its matching end (strings in it skipped), or a run of anything else up to what ends a
// value. Iterative, whatever the nesting. False when it does not end or is empty.
bool SkipValue(std::string_view text, std::size_t& i) {
    if (i >= text.size()) return false;
    if (text[i] == '"') return SkipString(text, i);
    if (text[i] == '{' || text[i] == '[') {
        // The first character is an opening bracket, so depth is 1 before any closing one is met
        // and the unsigned count cannot wrap. Both kinds of bracket share one count: "[1}" passes
        // as a whole value here and fails when that piece is parsed.
        std::size_t depth = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '"') {
                if (!SkipString(text, i)) return false;
                continue;
            }
            ++i;
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) return true;
            }
        }
        return false;
    }
    const std::size_t start = i;
    while (i < text.size() && !IsSpace(text[i]) && text[i] != ',' && text[i] != '}' && text[i] != ']') ++i;
    // An empty run is refused, which is what rejects "[1,]" and "[,1]": SkipValue then stands on a
    // bracket or comma and moves nowhere.
    return i > start;
}

// Walks the values of an object (open '{') or an array (open '['), between commas, each with
// the name before it in an object; false when the text is not such a container alone.
bool WalkContainer(std::string_view text, char open,
                   const std::function<void(std::string_view name, Span value)>& each) {
    const char close = open == '{' ? '}' : ']';
    std::size_t i = 0;
    SkipSpace(text, i);
    if (i >= text.size() || text[i] != open) return false;
    ++i;
    SkipSpace(text, i);
    if (i < text.size() && text[i] == close) {
        ++i;
    } else {
        for (;;) {
            std::string_view name;
            if (open == '{') {
                if (i >= text.size() || text[i] != '"') return false;
                const std::size_t nameStart = i + 1;
                if (!SkipString(text, i)) return false;
                // SkipString leaves i one past the closing quote. For {"id":7} nameStart is 2 and
                // i becomes 5, so the name is 5 - 1 - 2 = 2 characters long.
                name = text.substr(nameStart, i - 1 - nameStart);
                SkipSpace(text, i);
                if (i >= text.size() || text[i] != ':') return false;
                ++i;
                SkipSpace(text, i);
            }
            const std::size_t begin = i;
            if (!SkipValue(text, i)) return false;
            // Called as soon as a value is found, before the rest of the container is checked. A
            // walk that ends in false may already have handed out values: MembersOf drops them,
            // but a caller of ForEachElement has to undo or ignore what its callback did.
            each(name, Span{begin, i});
            SkipSpace(text, i);
            if (i < text.size() && text[i] == ',') {
                ++i;
                SkipSpace(text, i);
                continue;
            }
            if (i < text.size() && text[i] == close) {
                ++i;
                break;
            }
            return false;
        }
    }
    SkipSpace(text, i);
    // Anything but white space after the closing bracket makes the text more than one container,
    // so it is refused.
    return i == text.size();
}

// Loops because recv may return fewer bytes than asked for. False covers both the end of the
// stream and an error; got then tells how many bytes had come, which ReadFrame uses to tell a
// close between frames from a cut header.
bool ReadExactly(int fd, char* data, std::size_t size, std::size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t n = ::recv(fd, data + got, size - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
    return true;
}

}  // namespace

// Writes the length high byte first: a body of 258 bytes gets the header 00 00 01 02. There is no
// size check here; EncodeFrame makes its own before calling.
std::string RawFrame(const std::string& body) {
    const std::uint32_t size = static_cast<std::uint32_t>(body.size());
    std::string frame;
    frame.reserve(4 + body.size());
    frame.push_back(static_cast<char>(size >> 24));
    frame.push_back(static_cast<char>(size >> 16));
    frame.push_back(static_cast<char>(size >> 8));
    frame.push_back(static_cast<char>(size));
    frame += body;
    return frame;
}

std::string EncodeFrame(const Json::Value& document) {
    std::ostringstream text;
    Writer().write(document, &text);
    const std::string body = text.str();
    if (body.size() > kMaxFrameSize) throw CodecError("document larger than a frame may carry");
    return RawFrame(body);
}

// With no value limit the count covers the whole body, unless the nesting passes its limit: the
// scan stops there and values is only what was counted so far.
DocumentShape ShapeOf(std::string_view body) {
    return Shape(body, kMaxJsonDepth, kNoValueLimit);
}

std::optional<std::vector<std::pair<std::string_view, Span>>> MembersOf(std::string_view object) {
    std::vector<std::pair<std::string_view, Span>> members;
    if (!WalkContainer(object, '{', [&](std::string_view name, Span value) { members.emplace_back(name, value); }))
        return std::nullopt;
    return members;
}

bool ForEachElement(std::string_view array, const std::function<void(std::string_view element)>& each) {
    return WalkContainer(
        array, '[', [&](std::string_view, Span value) { each(array.substr(value.begin, value.end - value.begin)); });
}

void ForEachString(std::string_view text, const std::function<void(std::size_t length)>& each) {
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '"') {
            ++i;
            continue;
        }
        const std::size_t start = i + 1;
        // A string that does not end stops the walk; those before it have already been reported.
        if (!SkipString(text, i)) return;
        each(i - 1 - start);
    }
}

// Only nesting is limited here, not the number of values, so a caller that cares about the count
// has to check it beforehand.
bool ParseValue(std::string_view text, Json::Value& value, std::string* error) {
    if (!Shape(text, kMaxJsonDepth, kNoValueLimit).withinDepth) {
        if (error) *error = "value nested too deeply";
        return false;
    }
    std::string errors;
    if (!ValueReader().parse(text.data(), text.data() + text.size(), &value, &errors)) {
        if (error) *error = errors;
        return false;
    }
    return true;
}

std::optional<std::uint64_t> TopLevelId(const std::string& body) {
    int depth = 0;
    bool inString = false;
    std::size_t keyStart = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
                // A member name at the top level: "id", then a colon and digits.
                if (depth != 1 || body.compare(keyStart, i - keyStart, "id") != 0) continue;
                std::size_t at = body.find_first_not_of(" \t\r\n", i + 1);
                if (at == std::string::npos || body[at] != ':') continue;
                at = body.find_first_not_of(" \t\r\n", at + 1);
                std::uint64_t id = 0;
                std::size_t digits = 0;
                for (; at < body.size() && body[at] >= '0' && body[at] <= '9' && digits < 20; ++at, ++digits)
                    id = id * 10 + static_cast<std::uint64_t>(body[at] - '0');
                // Up to 19 digits fit in 64 bits, as 10^19 - 1 is below 2^64. The twentieth digit
                // may wrap the sum, so reaching it gives no id at all. No digits means a string, a
                // negative number or another kind of value.
                if (digits == 0 || digits == 20) return std::nullopt;
                return id;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
            keyStart = i + 1;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return std::nullopt;
}

bool ParseDocument(const std::string& body, Json::Value& document, std::string* error, std::size_t maxValues) {
    const DocumentShape shape = Shape(body, kMaxJsonDepth, maxValues);
    // Both tests are needed: Shape reports depth through its flag but an excess of values only
    // through the count.
    if (!shape.withinDepth || shape.values > maxValues) {
        if (error) *error = "document nested too deeply or holding too many values";
        return false;
    }
    std::string errors;
    if (!Reader().parse(body.data(), body.data() + body.size(), &document, &errors)) {
        if (error) *error = errors;
        return false;
    }
    // The strict reader accepts an array at the root as well, so objects are checked for
    // separately.
    if (!document.isObject()) {
        if (error) *error = "document is not an object";
        return false;
    }
    return true;
}

ReadStatus ReadFrame(int fd, std::string& body) {
    unsigned char header[4];
    std::size_t got = 0;
    if (!ReadExactly(fd, reinterpret_cast<char*>(header), sizeof header, got))
        return got == 0 ? ReadStatus::kClosed : ReadStatus::kBadFrame;
    // The header bytes are unsigned, so one of 0x80 or more does not sign-extend over the others
    // when they are combined.
    const std::uint32_t size =
        std::uint32_t(header[0]) << 24 | std::uint32_t(header[1]) << 16 | std::uint32_t(header[2]) << 8 | header[3];
    if (size == 0 || size > kMaxFrameSize) return ReadStatus::kBadFrame;
    body.resize(size);
    if (!ReadExactly(fd, body.data(), size, got)) return ReadStatus::kBadFrame;
    return ReadStatus::kFrame;
}

std::size_t FrameReader::Wanted() const {
    if (m_failed) return 0;
    // For a frame of 10 bytes with 1 header byte held this is 3; with the header done and 4 body
    // bytes held it is 6. A length of 0 is refused, so 0 comes back only from a failed reader.
    return m_headerGot < sizeof m_header ? sizeof m_header - m_headerGot : m_size - m_body.size();
}

// One call may finish the header and go on into the body, but it stops at the end of the frame.
// Given 10 bytes that start with a frame of 3, it uses 4 + 3 = 7 and returns kFrame; the caller
// passes the other 3 again. The output body is changed only on kFrame.
FrameReader::Status FrameReader::Take(const char* data, std::size_t size, std::size_t& used, std::string& body) {
    used = 0;
    if (m_failed) return Status::kBadFrame;
    if (m_headerGot < sizeof m_header) {
        used = std::min(size, sizeof m_header - m_headerGot);
        std::memcpy(m_header + m_headerGot, data, used);
        m_headerGot += used;
        if (m_headerGot < sizeof m_header) return Status::kMore;
        m_size = std::uint32_t(m_header[0]) << 24 | std::uint32_t(m_header[1]) << 16 | std::uint32_t(m_header[2]) << 8 |
                 m_header[3];
        if (m_size == 0 || m_size > m_maxBody) {
            m_failed = true;
            return Status::kBadFrame;
        }
        m_body.clear();
        data += used;
        size -= used;
    }
    const std::size_t part = std::min(size, m_size - m_body.size());
    // Grows with what arrived, never to the claimed length ahead of its bytes.
    m_body.append(data, part);
    used += part;
    if (m_body.size() < m_size) return Status::kMore;
    body = std::move(m_body);
    // A moved-from string has no certain content, so it is replaced by an empty one; Held then
    // reports 0, and the zeroed header count makes the next byte start a new length.
    m_body = std::string();
    m_headerGot = 0;
    return Status::kFrame;
}

// After false, part of the data may already be on its way, so the stream can be in the middle of a
// frame and should carry no more. EAGAIN counts as a failure too, so the socket is expected to
// block.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace product_service::codec
