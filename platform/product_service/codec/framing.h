#pragma once

// Frames on the service's stream socket: a 4-byte big-endian length, then one JSON document.
//
//   requests  {"id", "iface", "slot", "args"}     lookups {"id", "lookup"}     control {"id", "ctl": [...]}
//   answers   {"id", "result", "out"}             pushed events {"sub", "event"}
//
// A frame over kMaxFrameSize, a document that does not parse or one nested deeper than
// kMaxJsonDepth is refused; the reader then closes that connection. The service reads its
// requests with FrameReader under a smaller limit of its own.

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace product_service::codec {

constexpr std::size_t kMaxFrameSize = 16u << 20;
constexpr int kMaxJsonDepth = 256;
constexpr std::size_t kNoValueLimit = static_cast<std::size_t>(-1);

// The frame of a document; throws CodecError when it would exceed kMaxFrameSize.
std::string EncodeFrame(const Json::Value& document);
// The frame of a body as it is, length included (for tests that send what they like).
std::string RawFrame(const std::string& body);

// Parses a body. False, with the reason, for malformed JSON, a document that is not an
// object, nesting deeper than kMaxJsonDepth, or more than maxValues values (arrays, objects
// and scalars together; counted before anything is built).
bool ParseDocument(const std::string& body, Json::Value& document, std::string* error = nullptr,
                   std::size_t maxValues = kNoValueLimit);

// What a body would cost to parse, found without parsing it: whether its nesting stays within
// kMaxJsonDepth, and an upper bound of its values.
struct DocumentShape {
    bool withinDepth = true;
    std::size_t values = 0;
};
DocumentShape ShapeOf(std::string_view body);

// Pieces of a body found without parsing it, for a request too costly to parse whole. On a
// well-formed body they are exactly what its parse would find; on any other, what they find
// makes a parse of the pieces fail in turn.
//
// Where a value's text lies in the text it was found in.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};
// An object's members: each name as it is written (escapes left as they are) with its value's
// text. Nothing when the text is no object of members.
std::optional<std::vector<std::pair<std::string_view, Span>>> MembersOf(std::string_view object);
// An array's elements' texts, in order, each handed to each; false when the text is no array of
// values separated by commas.
bool ForEachElement(std::string_view array, const std::function<void(std::string_view element)>& each);
// The length as written (between its quotes, escapes as they are) of each string in a text,
// member names too.
void ForEachString(std::string_view text, const std::function<void(std::size_t length)>& each);
// Parses one value of any kind, such as an element of an array, as ParseDocument parses a body.
bool ParseValue(std::string_view text, Json::Value& value, std::string* error = nullptr);

// The number of a top-level member "id" written plainly (no escapes in its name), found
// without parsing the body; nothing when there is none. For answering a request that is not
// parsed.
std::optional<std::uint64_t> TopLevelId(const std::string& body);

enum class ReadStatus { kFrame, kClosed, kBadFrame };
// Blocks for one whole frame. kClosed: the peer closed (or the socket failed) between frames;
// kBadFrame: a length of 0 or over kMaxFrameSize, or the stream ended inside a frame.
ReadStatus ReadFrame(int fd, std::string& body);

// Frames taken from a stream as its bytes arrive: a frame's claimed length is checked against
// the limit first and its body grows only with the bytes that came, so a peer that claims
// 16 MiB and sends little costs little.
//
//   FrameReader reader(64 * 1024);
//   while ((got = recv(fd, buffer, std::min(sizeof buffer, reader.Wanted()), 0)) > 0)
//       for (const char* p = buffer; got > 0; p += used, got -= used)
//           if (reader.Take(p, got, used, body) == FrameReader::Status::kFrame) Handle(body);
class FrameReader {
public:
    enum class Status { kMore, kFrame, kBadFrame };

    explicit FrameReader(std::size_t maxBody = kMaxFrameSize) : m_maxBody(maxBody) {}

    // Bytes that finish the length or the body under way: reading no more than this never
    // takes bytes of the next frame.
    [[nodiscard]] std::size_t Wanted() const;
    // Takes up to Wanted() of size bytes (used says how many). kFrame: a body is complete and
    // moved to body. kBadFrame: a length of 0 or over the limit; the reader stays failed.
    Status Take(const char* data, std::size_t size, std::size_t& used, std::string& body);
    // Whether no part of a frame is held (a stream may end here).
    [[nodiscard]] bool Between() const { return m_headerGot == 0 && !m_failed; }
    // Bytes of the body under way held so far.
    [[nodiscard]] std::size_t Held() const { return m_body.size(); }

private:
    std::size_t m_maxBody;
    unsigned char m_header[4] = {};
    std::size_t m_headerGot = 0;
    std::uint32_t m_size = 0;
    std::string m_body;
    bool m_failed = false;
};

// Writes all of data; false when the socket failed. Never raises SIGPIPE.
bool WriteAll(int fd, const char* data, std::size_t size);

}  // namespace product_service::codec
