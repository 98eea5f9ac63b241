#pragma once
// The archive helpers the launcher and the net layer need: unpacking a ZIP archive
// into a folder tree and inflating a zlib-compressed message body.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/core/TypeRegistry.h"
#include "engine/io/Inflate.h"

namespace mv {

class ZipUtility {
public:
    MV_CLASS(ZipUtility, void)

    // Unpacks `zipPath` under `outPath`, which ends with a folder separator (entry
    // paths are appended to it as they are, "\" read as "/"). `directoryName` is not
    // used. Entries that are symbolic links, absolute, or climb out of `outPath` are
    // logged as errors and skipped; the rest still unpacks. Returns false (cause in
    // `error`) when the archive is missing or unreadable or a file cannot be written;
    // files written before that stay.
    static bool UnZipFile(const std::string& zipPath, const std::string& outPath,
                          const std::string& directoryName, std::string* error = nullptr);

    // Inflates a zlib stream. A broken stream, or one inflating past InflateLimit(),
    // is not ok() and carries the cause; nothing is thrown. Safe on any thread.
    static InflateResult DecompressBytes(std::span<const uint8_t> inputBytes);
    static InflateResult DecompressBytes(const std::string& inputBytes);

    // The most bytes one body may inflate to (the deployment setting
    // "InflateLimitBytes"; the boot wiring sets it).
    static void SetInflateLimit(size_t bytes) { limit_.store(bytes, std::memory_order_relaxed); }
    static size_t InflateLimit() { return limit_.load(std::memory_order_relaxed); }

private:
    static inline std::atomic<size_t> limit_{kDefaultInflateLimit};
};

}  // namespace mv
