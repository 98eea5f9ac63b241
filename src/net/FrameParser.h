#pragma once
// Turns received chunks into records: complements each chunk, appends it to the
// ring and takes every whole frame out of it. Heartbeats (module 0, message 10)
// become HEARTBEAT events; compressed bodies (compression byte 1) are inflated.
//
// A broken stream (length field below 14 or beyond what the ring can hold, a body
// that does not inflate or inflates past the limit; bytes after the end of a
// compressed body are ignored with a warning) ends the parse: Feed returns
// false, records made before the fault stay in `out`, and the ring's contents are
// no longer meaningful until it is reset.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/ReceivedItem.h"
#include "net/SocketLoopStream.h"
#include "net/SocketStream.h"

namespace mv {

class FrameParser {
public:
    explicit FrameParser(SocketLoopStream& ring) : _ring(ring) {}

    // The most bytes one compressed body may inflate to (`InflateLimitBytes`).
    void SetInflateLimit(size_t bytes) { _inflateLimit = bytes; }
    size_t InflateLimit() const { return _inflateLimit.load(); }

    // Complements chunk bytes [0, position) in place, then parses them.
    bool Feed(SocketStream& chunk, std::vector<ReceivedItem>& out, std::string* error = nullptr);
    // Parses bytes that are already complemented back.
    bool FeedDecoded(const uint8_t* bytes, size_t n, std::vector<ReceivedItem>& out, std::string* error = nullptr);

    SocketLoopStream& Ring() { return _ring; }

    // One whole frame, already complemented back: `head` its bytes 4 to 13 (flag,
    // compression, number, error code, module, message), `body` the rest. Appends its
    // record; false (with `error`) when a compressed body does not inflate.
    static bool TakeRecord(const uint8_t* head, std::string body, size_t inflateLimit, std::vector<ReceivedItem>& out,
                           std::string* error = nullptr);

private:
    bool TakeFrames(std::vector<ReceivedItem>& out, std::string* error);
    static bool Fail(std::string* error, std::string why);

    SocketLoopStream& _ring;
    std::atomic<size_t> _inflateLimit{16777216};  // set by the boot wiring, read by the receive thread
};

}  // namespace mv
