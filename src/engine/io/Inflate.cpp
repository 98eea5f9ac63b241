/*
 * Wraps zlib for whole buffers in memory. Inflate decompresses in 16 KiB chunks so that it can
 * check the output limit as it goes, while Deflate compresses in a single call. A result starts as
 * Broken and becomes Ok only once zlib reports the end of the stream.
 */
#include "engine/io/Inflate.h"

#include <zlib.h>

#include "engine/core/Log.h"

namespace mv {

InflateResult Inflate(std::span<const uint8_t> input, size_t limit) {
    InflateResult r;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) {
        r.error = "inflateInit failed";
        return r;
    }
    zs.next_in = const_cast<Bytef*>(input.data());
    zs.avail_in = static_cast<uInt>(input.size());
    unsigned char chunk[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = chunk;
        zs.avail_out = sizeof chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        size_t produced = sizeof chunk - zs.avail_out;
        // Checked before appending, so data never grows past the limit. With a limit of 100,
        // exactly 100 bytes pass and 101 give TooLarge.
        if (r.data.size() + produced > limit) {
            inflateEnd(&zs);
            r.status = InflateStatus::TooLarge;
            r.data.clear();
            r.error = "inflated body exceeds " + std::to_string(limit) + " bytes";
            return r;
        }
        r.data.append(reinterpret_cast<char*>(chunk), produced);
        if (rc == Z_OK && zs.avail_in == 0 && produced == 0) {
            rc = Z_BUF_ERROR;  // input ran out before the stream ended
            break;
        }
    }
    if (rc != Z_STREAM_END) {
        r.error = zs.msg ? zs.msg : "truncated compressed stream";
    } else {
        r.status = InflateStatus::Ok;
        r.trailingBytes = zs.avail_in;
        if (r.trailingBytes)
            LogWarning("Decompress: " + std::to_string(r.trailingBytes) + " bytes after the end of the stream ignored");
    }
    inflateEnd(&zs);
    // Drops partial output, so a failed result carries no bytes.
    if (!r.ok()) r.data.clear();
    return r;
}

std::string Deflate(std::span<const uint8_t> input, int level) {
    // Worst-case size for the buffer. compress2 replaces bound with the size actually written, and
    // the string is then cut to it.
    uLongf bound = compressBound(static_cast<uLong>(input.size()));
    std::string out(bound, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &bound, input.data(), static_cast<uLong>(input.size()),
                  level) != Z_OK)
        return {};
    out.resize(bound);
    return out;
}

}  // namespace mv
