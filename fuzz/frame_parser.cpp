// Arbitrary bytes, cut into arbitrary chunks, through the receive parser. The first
// bytes of the input choose the chunk sizes and the inflate limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "net/FrameParser.h"
#include "net/SocketLoopStream.h"
#include "net/SocketStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    uint8_t seed = data[0];
    size_t limit = size_t{1} << (data[1] % 25);
    data += 2;
    size -= 2;

    mv::SocketLoopStream ring(12289);
    mv::FrameParser parser(ring);
    parser.SetInflateLimit(limit);
    std::vector<mv::ReceivedItem> out;
    size_t at = 0;
    uint32_t state = seed * 2654435761u + 1;
    while (at < size) {
        state = state * 1103515245u + 12345u;
        size_t n = 1 + (state >> 8) % 4096;
        if (n > size - at) n = size - at;
        mv::SocketStream chunk(4096);
        chunk.WriteBytes(data + at, n);
        at += n;
        size_t before = out.size();
        bool ok = parser.Feed(chunk, out);
        for (size_t i = before; i < out.size(); ++i) {
            if (auto* r = std::get_if<mv::Response>(&out[i]); r && r->Datas.size() > limit + 12289 * 3) std::abort();
        }
        if (ring.Length() >= ring.Capacity()) std::abort();
        if (!ok) break;
    }
    return 0;
}
