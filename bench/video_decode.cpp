// Decoding a 720p clip through the video player (its decoder thread, the frame
// queue, the main thread taking every frame at its time) against a plain
// FFmpeg-library loop over the same file doing the same work: demux and decode
// every picture when nothing shows the picture, and the same plus each picture
// converted to RGBA when the player's texture shows it. The clip is made here
// with FFmpeg's encoder.
#include <benchmark/benchmark.h>

#include "support/Ratio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../tests/support/VideoEncoder.h"
#include "engine/EngineTypes.h"
#include "engine/core/Application.h"
#include "engine/core/Clock.h"
#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/media/video/VideoPlayer.h"
#include "engine/render/Texture.h"

namespace {

constexpr int kFrames = 60;

const std::string& Clip() {
    static std::string path = [] {
        std::string p = (std::filesystem::temp_directory_path() / "mv-bench-720p.mkv").string();
        std::string err;
        if (!mv::test::EncodeTestVideo(p, 1280, 720, 30, kFrames, false, err)) std::fprintf(stderr, "encode: %s\n", err.c_str());
        return p;
    }();
    return path;
}

// The plain loop: open, decode every picture (into RGBA when `convert`), close.
void PlainLoop(benchmark::State& state, bool convert) {
    const std::string& path = Clip();
    std::vector<uint8_t> rgba(1280 * 720 * 4);
    int64_t frames = 0;
    for (auto _ : state) {
        AVFormatContext* fmt = nullptr;
        avformat_open_input(&fmt, path.c_str(), nullptr, nullptr);
        avformat_find_stream_info(fmt, nullptr);
        const AVCodec* codec = nullptr;
        int vs = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(ctx, fmt->streams[vs]->codecpar);
        ctx->thread_count = 0;
        avcodec_open2(ctx, codec, nullptr);
        SwsContext* sws = convert ? sws_getContext(ctx->width, ctx->height, ctx->pix_fmt, ctx->width, ctx->height,
                                                   AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr)
                                  : nullptr;
        AVPacket* pkt = av_packet_alloc();
        AVFrame* f = av_frame_alloc();
        auto drain = [&] {
            while (avcodec_receive_frame(ctx, f) >= 0) {
                if (sws) {
                    uint8_t* dst[4] = {rgba.data(), nullptr, nullptr, nullptr};
                    int stride[4] = {ctx->width * 4, 0, 0, 0};
                    sws_scale(sws, f->data, f->linesize, 0, ctx->height, dst, stride);
                }
                ++frames;
                av_frame_unref(f);
            }
        };
        while (av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == vs && avcodec_send_packet(ctx, pkt) >= 0) drain();
            av_packet_unref(pkt);
        }
        avcodec_send_packet(ctx, nullptr);
        drain();
        av_frame_free(&f);
        av_packet_free(&pkt);
        sws_freeContext(sws);
        avcodec_free_context(&ctx);
        avformat_close_input(&fmt);
        benchmark::DoNotOptimize(rgba.data());
    }
    state.SetItemsProcessed(frames);
}

void BM_PlainFfmpegDecodeLoop(benchmark::State& state) { PlainLoop(state, false); }
BENCHMARK(BM_PlainFfmpegDecodeLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainFfmpegDecodeConvertLoop(benchmark::State& state) { PlainLoop(state, true); }
BENCHMARK(BM_PlainFfmpegDecodeConvertLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// The player from Play to its loop point; with `shown`, its texture shows the
// picture (every frame goes into it, as for a raw image on screen).
void PlayerLoop(benchmark::State& state, bool shown) {
    const std::string& path = Clip();
    mv::Application::ResetForTests();
    mv::RegisterEngineTypes();
    mv::Clock::Set(std::make_shared<mv::ManualClock>());
    mv::Time::SetFixedFrameStep(1.0 / 30);  // one picture per frame
    int64_t frames = 0;
    for (auto _ : state) {
        auto* p = mv::GameObject::Create("movie")->AddComponent<mv::VideoPlayer>();
        p->url = path;
        int64_t last = -1;
        p->frameReady = [&](mv::VideoPlayer* v) {
            if (v->frame() != last) ++frames;
            last = v->frame();
            if (shown) benchmark::DoNotOptimize(v->texture()->pixels().data());
        };
        p->Play();
        bool ended = false;
        p->loopPointReached = [&](mv::VideoPlayer*) { ended = true; };
        for (int guard = 0; !ended && guard < 100000; ++guard) mv::Application::Step();
        mv::Object::DestroyImmediate(p->gameObject());
    }
    state.SetItemsProcessed(frames);
    mv::Time::SetFixedFrameStep(0);
    mv::Application::ResetForTests();
}

void BM_VideoPlayerDecode(benchmark::State& state) { PlayerLoop(state, false); }
BENCHMARK(BM_VideoPlayerDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VideoPlayerDecodeShown(benchmark::State& state) { PlayerLoop(state, true); }
BENCHMARK(BM_VideoPlayerDecodeShown)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    using mv::bench::AtMost;
    return mv::bench::RunWithTargets(
        argc, argv,
        {{"BM_VideoPlayerDecode", "BM_PlainFfmpegDecodeLoop", AtMost(1.2), "a 720p frame decoded through the player"},
         {"BM_VideoPlayerDecodeShown", "BM_PlainFfmpegDecodeConvertLoop", AtMost(1.2),
          "a 720p frame decoded and shown in the player's texture (RGBA)"}});
}
