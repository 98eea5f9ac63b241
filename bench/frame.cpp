// The receive path's hot loops against memcpy of the same bytes, measured in the
// same run: complementing a 4096-byte chunk, and parsing a stream of 200-byte
// frames delivered in 4096-byte chunks. The figures and their targets are
// printed after the runs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/FrameBuilder.h"
#include "net/FrameParser.h"
#include "net/SocketLoopStream.h"
#include "net/SocketStream.h"
#include "support/Ratio.h"

namespace {

void Record(benchmark::State& state, size_t bytesPerIter) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytesPerIter));
}

void BM_Memcpy4096(benchmark::State& state) {
    std::vector<uint8_t> src(4096, 0x5A), dst(4096);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        // Makes the compiler treat the written bytes as observed, so the copy cannot be dropped as
        // dead work.
        benchmark::ClobberMemory();
    }
    Record(state, 4096);
}
BENCHMARK(BM_Memcpy4096);

void BM_Complement4096(benchmark::State& state) {
    std::vector<uint8_t> buf(4096, 0x5A);
    for (auto _ : state) {
        // Works in place, so each pass starts from the bytes the last one left. The cost does not
        // depend on their values.
        mv::SocketStream::Complement(buf.data(), buf.size());
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    Record(state, 4096);
}
BENCHMARK(BM_Complement4096);

// 200-byte frames back to back, cut into 4096-byte chunks (complemented wire bytes).
std::vector<std::vector<uint8_t>> MakeChunks(size_t totalBytes) {
    std::vector<uint8_t> wire;
    std::string body(186, 'j');
    int sn = 1;
    // Only whole frames are appended, so the stream always ends on a frame boundary.
    // BM_ParseStream needs this because its parser and ring live across passes: a cut frame at the
    // end would run into the first chunk of the next pass.
    while (wire.size() < totalBytes) {
        auto f = mv::FrameBuilder::Build(4, 0, sn++, 0, 7, 3, body);
        wire.insert(wire.end(), f.srcBuf(), f.srcBuf() + f.position());
    }
    std::vector<std::vector<uint8_t>> chunks;
    // The cuts ignore frame boundaries. With 200-byte frames the first chunk holds 20 whole ones
    // and 96 bytes of the next, so the parser has to carry a remainder from one chunk to the next.
    for (size_t at = 0; at < wire.size(); at += 4096)
        chunks.emplace_back(wire.begin() + static_cast<long>(at), wire.begin() + static_cast<long>(std::min(wire.size(), at + 4096)));
    return chunks;
}

const std::vector<std::vector<uint8_t>>& Chunks() {
    static auto chunks = MakeChunks(200 * 4096);  // 800 KiB per pass, a whole number of frames
    return chunks;
}

size_t StreamBytes() {
    size_t n = 0;
    for (auto& c : Chunks()) n += c.size();
    return n;
}

void BM_MemcpyStream(benchmark::State& state) {
    // Fetched before the loop, so building the chunks on first use is not timed.
    const auto& chunks = Chunks();
    mv::SocketStream recv(4096);
    for (auto _ : state) {
        for (auto& c : chunks) {
            std::memcpy(recv.srcBuf(), c.data(), c.size());
            benchmark::DoNotOptimize(recv.srcBuf());
            benchmark::ClobberMemory();
        }
    }
    Record(state, StreamBytes());
}
BENCHMARK(BM_MemcpyStream);

void BM_ParseStream(benchmark::State& state) {
    const auto& chunks = Chunks();
    mv::SocketLoopStream ring(12289);
    mv::FrameParser parser(ring);
    mv::SocketStream recv(4096);
    std::vector<mv::ReceivedItem> out;
    // A chunk completes about 20 frames, far below this reserve, so the list does not grow while
    // being timed.
    out.reserve(8192);
    size_t frames = 0;
    for (auto _ : state) {
        for (auto& c : chunks) {
            std::memcpy(recv.srcBuf(), c.data(), c.size());  // the receive call's copy
            // The position tells the parser how many bytes of the buffer are valid; it must follow
            // the copy, as a last chunk could be shorter than 4096.
            recv.SetPosition(static_cast<int32_t>(c.size()));
            if (!parser.Feed(recv, out)) state.SkipWithError("parse failed");
            // Counted and cleared after each chunk, so no frame is added twice.
            frames += out.size();
            out.clear();
        }
    }
    benchmark::DoNotOptimize(frames);
    Record(state, StreamBytes());
    // kIsRate divides the total by the measured time, which turns the count over all passes into
    // frames per second.
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseStream);

}  // namespace

int main(int argc, char** argv) {
    using namespace mv::bench;
    return RunWithTargets(argc, argv, {
        {"BM_Complement4096", "BM_Memcpy4096", AtLeast(0.5), "complement of a 4096-byte chunk"},
        Absolute("BM_ParseStream", AtLeast(1000), "MB/s", "parsing 200-byte frames in 4096-byte chunks"),
        {"BM_ParseStream", "BM_MemcpyStream", NoTarget(), "parsing against a memcpy of the same chunks"},
    });
}
