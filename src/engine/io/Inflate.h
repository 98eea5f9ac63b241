#pragma once
// zlib (RFC 1950) inflation into memory, with a ceiling on the output size so a
// small hostile body cannot exhaust memory.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace mv {

enum class InflateStatus { Ok, Broken, TooLarge };

struct InflateResult {
    InflateStatus status = InflateStatus::Broken;
    std::string data;   // the inflated bytes (valid when Ok)
    std::string error;  // why it failed
    size_t trailingBytes = 0;  // input after the end of the stream, ignored (with a warning)
    bool ok() const { return status == InflateStatus::Ok; }
};

constexpr size_t kDefaultInflateLimit = 16u * 1024u * 1024u;

// Inflates a whole zlib stream. Bytes after the stream's end are ignored, as an
// ordinary inflate does (counted in trailingBytes, logged as a warning); a truncated stream or a bad
// checksum is Broken; more than `limit` output bytes is TooLarge.
InflateResult Inflate(std::span<const uint8_t> input, size_t limit = kDefaultInflateLimit);

// zlib-compresses `input` (tests and tools build compressed bodies with it).
std::string Deflate(std::span<const uint8_t> input, int level = 6);
inline std::string Deflate(const std::string& s, int level = 6) {
    return Deflate(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()), level);
}

}  // namespace mv
