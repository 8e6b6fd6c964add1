#pragma once

// Frames on the service's stream socket: a 4-byte big-endian length, then one JSON document.
//
//   requests  {"id", "iface", "slot", "args"}     lookups {"id", "lookup"}     control {"id", "ctl": [...]}
//   answers   {"id", "result", "out"}             pushed events {"sub", "event"}
//
// A frame over kMaxFrameSize, a document that does not parse or one nested deeper than
// kMaxJsonDepth is refused; the reader then closes that connection.

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace product_service::codec {

constexpr std::size_t kMaxFrameSize = 16u << 20;
constexpr int kMaxJsonDepth = 256;

// The frame of a document; throws CodecError when it would exceed kMaxFrameSize.
std::string EncodeFrame(const Json::Value& document);
// The frame of a body as it is, length included (for tests that send what they like).
std::string RawFrame(const std::string& body);

// Parses a body. False, with the reason, for malformed JSON, a document that is not an
// object, or nesting deeper than kMaxJsonDepth.
bool ParseDocument(const std::string& body, Json::Value& document, std::string* error = nullptr);

enum class ReadStatus { kFrame, kClosed, kBadFrame };
// Blocks for one whole frame. kClosed: the peer closed (or the socket failed) between frames;
// kBadFrame: a length of 0 or over kMaxFrameSize, or the stream ended inside a frame.
ReadStatus ReadFrame(int fd, std::string& body);

// Writes all of data; false when the socket failed. Never raises SIGPIPE.
bool WriteAll(int fd, const char* data, std::size_t size);

}  // namespace product_service::codec
