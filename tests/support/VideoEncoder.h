/*
 * Encodes generated grey frames, and sound if asked for, straight into a file. The order is fixed
 * by FFmpeg: the encoders are opened and their parameters copied to the streams, then come the
 * header, the packets, a flush of each encoder and the trailer. Sound is produced in step with the
 * pictures, so the two streams interleave.
 */
#pragma once
// Makes small test videos with FFmpeg's libraries: MPEG-4 pictures whose
// brightness steps with the frame index (so a test can tell frames apart), and
// optionally a 16-bit PCM sine sound track, in any container FFmpeg writes by
// the file's extension (".mkv"). Header-only so benchmarks can use it too.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <string>

namespace mv::test {

// Runs from 40 to 216: frame 0 gives 40, frame 11 gives 216 and frame 12 wraps to 52. The values
// repeat after 45 frames, so only frames within such a span have distinct levels.
inline uint8_t FrameLuma(int index) { return static_cast<uint8_t>(40 + (index * 16) % 180); }

inline bool EncodeTestVideo(const std::string& path, int w, int h, int fps, int frames, bool sound, std::string& err) {
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, nullptr, path.c_str()) < 0 || !oc) {
        err = "no muxer for " + path;
        return false;
    }
    auto fail = [&](const char* why) {
        err = why;
        // Formats with AVFMT_NOFILE do their own output and have no pb to close; for the others pb
        // is still null until avio_open succeeds.
        if (!(oc->oformat->flags & AVFMT_NOFILE) && oc->pb) avio_closep(&oc->pb);
        avformat_free_context(oc);
        return false;
    };
    const AVCodec* vc = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!vc) return fail("no MPEG-4 encoder");
    AVStream* vs = avformat_new_stream(oc, nullptr);
    AVCodecContext* v = avcodec_alloc_context3(vc);
    v->width = w;
    v->height = h;
    // One tick per frame, so a frame's pts is simply its index.
    v->time_base = {1, fps};
    v->framerate = {fps, 1};
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    v->gop_size = 12;
    // Without B-frames the packets leave the encoder in display order.
    v->max_b_frames = 0;
    // A quarter of a bit per pixel: 64 x 48 at 10 fps gives 7680 bits per second.
    v->bit_rate = static_cast<int64_t>(w) * h * fps / 4;
    // Such containers keep the codec headers in the file header rather than in the packets; the
    // encoder must know before it is opened.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(v, vc, nullptr) < 0) return fail("cannot open the MPEG-4 encoder");
    avcodec_parameters_from_context(vs->codecpar, v);
    vs->time_base = v->time_base;

    AVCodecContext* a = nullptr;
    AVStream* as = nullptr;
    if (sound) {
        const AVCodec* ac = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        as = avformat_new_stream(oc, nullptr);
        a = avcodec_alloc_context3(ac);
        a->sample_rate = 44100;
        a->sample_fmt = AV_SAMPLE_FMT_S16;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        av_channel_layout_copy(&a->ch_layout, &mono);
        a->time_base = {1, 44100};
        if (avcodec_open2(a, ac, nullptr) < 0) return fail("cannot open the PCM encoder");
        avcodec_parameters_from_context(as->codecpar, a);
        as->time_base = a->time_base;
    }
    if (!(oc->oformat->flags & AVFMT_NOFILE) && avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return fail("cannot write the file");
    if (avformat_write_header(oc, nullptr) < 0) return fail("cannot write the header");

    AVPacket* pkt = av_packet_alloc();
    auto drain = [&](AVCodecContext* c, AVStream* st) {
        while (avcodec_receive_packet(c, pkt) >= 0) {
            // avformat_write_header may replace the stream's time base. Matroska counts
            // milliseconds, so at 25 fps frame 1 becomes pts 40.
            av_packet_rescale_ts(pkt, c->time_base, st->time_base);
            pkt->stream_index = st->index;
            // Takes over the packet's data and leaves pkt blank, ready for the next receive.
            av_interleaved_write_frame(oc, pkt);
        }
    };
    AVFrame* f = av_frame_alloc();
    f->format = v->pix_fmt;
    f->width = w;
    f->height = h;
    av_frame_get_buffer(f, 0);
    AVFrame* af = nullptr;
    const int chunk = 1024;
    int64_t samples = 0;
    // Matches the picture length: 30 frames at 25 fps give 52920 samples.
    const int64_t totalSamples = static_cast<int64_t>(frames) * 44100 / fps;
    if (a) {
        af = av_frame_alloc();
        af->format = a->sample_fmt;
        af->sample_rate = 44100;
        av_channel_layout_copy(&af->ch_layout, &a->ch_layout);
        af->nb_samples = chunk;
        av_frame_get_buffer(af, 0);
    }
    for (int i = 0; i < frames; ++i) {
        // The encoder may still hold the previous frame's buffer; this gives f its own copy in
        // that case.
        av_frame_make_writable(f);
        // Rows are linesize bytes apart, which may be more than the width because of alignment.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) f->data[0][y * f->linesize[0] + x] = FrameLuma(i);
        // The colour planes have half the size each way in YUV420P, and 128 is neutral, so the
        // picture is pure grey.
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x) {
                f->data[1][y * f->linesize[1] + x] = 128;
                f->data[2][y * f->linesize[2] + x] = 128;
            }
        f->pts = i;
        avcodec_send_frame(v, f);
        drain(v, vs);
        // Sound catches up with the end of picture i. At 25 fps the first picture needs 1764
        // samples, so two chunks (2048) are written and the surplus counts towards the next.
        while (a && samples < std::min(totalSamples, static_cast<int64_t>(i + 1) * 44100 / fps)) {
            av_frame_make_writable(af);
            // The last chunk is cut to fit: of 52920 samples, 51 full chunks leave 696.
            int n = static_cast<int>(std::min<int64_t>(chunk, totalSamples - samples));
            af->nb_samples = n;
            auto* s = reinterpret_cast<int16_t*>(af->data[0]);
            // The phase follows the overall sample position, so the sine runs on smoothly across
            // chunks; at 441 Hz one period is exactly 100 samples.
            for (int k = 0; k < n; ++k)
                s[k] = static_cast<int16_t>(16000 * std::sin(2 * M_PI * 441 * static_cast<double>(samples + k) / 44100));
            af->pts = samples;
            samples += n;
            avcodec_send_frame(a, af);
            drain(a, as);
        }
    }
    // A null frame tells the encoder that no more input comes, so the drain also gets the packets
    // it held back.
    avcodec_send_frame(v, nullptr);
    drain(v, vs);
    if (a) {
        avcodec_send_frame(a, nullptr);
        drain(a, as);
    }
    av_write_trailer(oc);
    av_frame_free(&f);
    av_frame_free(&af);
    av_packet_free(&pkt);
    avcodec_free_context(&v);
    avcodec_free_context(&a);
    if (!(oc->oformat->flags & AVFMT_NOFILE)) avio_closep(&oc->pb);
    avformat_free_context(oc);
    return true;
}

}  // namespace mv::test
