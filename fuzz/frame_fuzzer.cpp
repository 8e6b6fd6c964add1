// The service's request reader: a byte stream read in chunks whose size the first byte sets,
// each complete frame then parsed as the service parses it. Reading in chunks must give the
// frames reading at once gives, and every frame that parses must round-trip: parse, encode,
// read and parse again, encode again, and the two encodings are the same bytes.

#include <json/value.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec.h"
#include "framing.h"

namespace {

namespace codec = product_service::codec;

constexpr std::size_t kMaxBody = 64 * 1024;
constexpr std::size_t kMaxValues = 16384;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// The frames of a stream read chunk bytes at a time; stops at a bad length.
std::vector<std::string> ReadFrames(const std::uint8_t* data, std::size_t size, std::size_t chunk, bool& failed) {
    codec::FrameReader reader(kMaxBody);
    std::vector<std::string> frames;
    failed = false;
    for (std::size_t offset = 0; offset < size;) {
        const std::size_t wanted = reader.Wanted();
        Check(wanted > 0 && wanted <= std::max<std::size_t>(4, kMaxBody));
        const std::size_t part = std::min({chunk, wanted, size - offset});
        std::size_t used = 0;
        std::string body;
        const auto status = reader.Take(reinterpret_cast<const char*>(data + offset), part, used, body);
        if (status == codec::FrameReader::Status::kBadFrame) {
            Check(!reader.Between() && reader.Wanted() == 0);
            failed = true;
            break;
        }
        Check(used == part);
        if (status == codec::FrameReader::Status::kFrame) {
            Check(reader.Between() && !body.empty() && body.size() <= kMaxBody);
            frames.push_back(std::move(body));
        }
        offset += used;
    }
    return frames;
}

// Parses a frame's body as the service does; on success, the frame its document encodes to.
bool Encoded(const std::string& body, std::string& frame) {
    Json::Value document;
    if (!codec::ParseDocument(body, document, nullptr, kMaxValues)) return false;
    frame = codec::EncodeFrame(document);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = std::size_t{1} << (data[0] % 17);
    bool failedInChunks = false, failedAtOnce = false;
    const std::vector<std::string> frames = ReadFrames(data + 1, size - 1, chunk, failedInChunks);
    Check(frames == ReadFrames(data + 1, size - 1, size, failedAtOnce) && failedInChunks == failedAtOnce);

    for (const std::string& body : frames) {
        std::string first;
        if (!Encoded(body, first)) continue;
        bool failed = false;
        const std::vector<std::string> again =
            ReadFrames(reinterpret_cast<const std::uint8_t*>(first.data()), first.size(), first.size(), failed);
        Check(!failed && again.size() == 1);
        std::string second;
        Check(Encoded(again[0], second));
        Check(first == second);
    }
    return 0;
}
