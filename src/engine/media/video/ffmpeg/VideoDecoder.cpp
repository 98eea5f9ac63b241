/*
 * Runs one video through FFmpeg on a worker thread and hands finished pictures to the main thread
 * through a short queue. The constructor starts Run, which opens the file, publishes its facts,
 * sets Ready or Failed, then reads packets until told to stop. Pictures go through emitVideo into
 * queue_, where PopFrame takes them; sound goes through emitAudio into the clip's feed. One mutex
 * guards the queue, the spare buffers and the end and restart flags, and one condition variable
 * wakes both sides. Emptied frames and RGBA buffers travel back through Recycle and Reuse, so
 * steady playback reuses memory.
 */
#include "engine/media/video/ffmpeg/VideoDecoder.h"

#include "engine/media/video/ffmpeg/FfmpegLibrary.h"

#include <cmath>

namespace mv {

namespace {

std::string AvError(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    ffmpeg::av_strerror(code, buf, sizeof buf);
    return buf;
}

constexpr int kAudioRate = 44100;

// A picture as RGBA8 rows of width x height at `dst`, `stride` bytes apart (a
// negative stride with `dst` at the last row writes it bottom row first). The
// context is made once and again only if pictures change size or format.
bool ToRgba(SwsContext*& sws, const AVFrame* f, uint8_t* dst, int stride, int width, int height) {
    if (!f || f->width <= 0 || f->height <= 0 || width <= 0 || height <= 0) return false;
    // The cached call frees the old context when the size or format differs, so its result must
    // replace `sws` even when it is null.
    sws = ffmpeg::sws_getCachedContext(sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), width,
                                       height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) return false;
    // RGBA is packed into a single plane, so only the first pointer and stride are used.
    uint8_t* planes[4] = {dst, nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    // sws_scale returns the number of rows written; fewer than `height` means the picture is
    // incomplete and counts as a failure.
    return ffmpeg::sws_scale(sws, f->data, f->linesize, 0, f->height, planes, strides) == height;
}

}  // namespace

// Everything FFmpeg; lives on the decoder thread only.
struct VideoDecoder::Av {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    // -1 means no such stream. Packets carry indices from 0 up, so a stream left at -1 matches
    // none of them.
    int vstream = -1, astream = -1;
    SwrContext* swr = nullptr;
    SwsContext* sws = nullptr;  // converts queued pictures once they are shown
    AVPacket* pkt = nullptr;
    AVFrame* frame = nullptr;
    // vbase is seconds per timestamp tick of the video stream; start is the stream's first
    // timestamp in seconds, subtracted so that the clip begins near 0.
    double vbase = 0, start = 0;
    int64_t nextIndex = 0;
    std::vector<float> pcm;
    // Runs on every way out of Run, including early failures; these FFmpeg calls accept members
    // that are still null.
    ~Av() {
        ffmpeg::av_frame_free(&frame);
        ffmpeg::av_packet_free(&pkt);
        ffmpeg::swr_free(&swr);
        ffmpeg::sws_freeContext(sws);
        ffmpeg::avcodec_free_context(&video);
        ffmpeg::avcodec_free_context(&audio);
        ffmpeg::avformat_close_input(&fmt);
    }
};

// The thread starts in the body, after the members are initialised, because Run uses them at once.
VideoDecoder::VideoDecoder(std::string url, std::shared_ptr<ClipData> audio)
    : url_(std::move(url)), audio_(std::move(audio)) {
    thread_ = std::thread([this] { Run(); });
}

// The thread is joined before anything is freed. After that nobody else touches the queue or the
// spares, so no lock is taken here.
VideoDecoder::~VideoDecoder() {
    stop_.store(true, std::memory_order_release);
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    // Frames and a context exist only once the libraries were loaded.
    for (Picture& p : queue_) ffmpeg::av_frame_free(&p.frame);
    for (AVFrame*& f : spare_) ffmpeg::av_frame_free(&f);
    if (current_) ffmpeg::av_frame_free(&current_);
    if (sws_) ffmpeg::sws_freeContext(sws_);
}

// Unreferencing gives the picture's memory back to the decoder while the empty AVFrame is kept for
// emitVideo to fill again. The caller must drop or overwrite the Picture afterwards, since its
// frame is now null.
void VideoDecoder::Recycle(Picture& p) {
    ffmpeg::av_frame_unref(p.frame);
    spare_.push_back(p.frame);
    p.frame = nullptr;
    if (!p.rgba.empty()) spareRgba_.push_back(std::move(p.rgba));
}

VideoInfo VideoDecoder::info() const {
    std::lock_guard<std::mutex> lock(mu_);
    return info_;
}

std::string VideoDecoder::error() const {
    std::lock_guard<std::mutex> lock(mu_);
    return error_;
}

bool VideoDecoder::NextPts(double& pts) {
    std::lock_guard<std::mutex> lock(mu_);
    if (queue_.empty()) return false;
    pts = queue_.front().pts;
    return true;
}

bool VideoDecoder::PopFrame(VideoFrame& out) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (queue_.empty()) return false;
        Picture& p = queue_.front();
        // The picture shown until now goes back to the spares. If TakeConverted already took its
        // RGBA buffer, currentRgba_ is empty and only the frame is recycled.
        if (current_) {
            Picture old{current_, std::move(currentRgba_)};
            Recycle(old);
        }
        current_ = p.frame;
        currentRgba_ = std::move(p.rgba);
        out.index = p.index;
        out.pts = p.pts;
        out.width = info_.width;
        out.height = info_.height;
        queue_.pop_front();
    }
    // The decoder thread may be asleep on a full queue; a place is free now.
    cv_.notify_all();
    return true;
}

// A second call for the same picture returns false, because the first one emptied currentRgba_. No
// lock is needed: the decoder thread doesn't touch the current picture.
bool VideoDecoder::TakeConverted(std::vector<uint8_t>& rgba) {
    if (currentRgba_.empty()) return false;
    rgba = std::move(currentRgba_);
    currentRgba_.clear();
    return true;
}

void VideoDecoder::Reuse(std::vector<uint8_t> rgba) {
    if (rgba.empty()) return;
    std::lock_guard<std::mutex> lock(mu_);
    spareRgba_.push_back(std::move(rgba));
}

// Uses sws_, not the worker's own context, so both threads can convert at the same time. With no
// current picture ToRgba sees null and returns false.
bool VideoDecoder::ConvertCurrent(uint8_t* dst, int stride, int width, int height) {
    return ToRgba(sws_, current_, dst, stride, width, height);
}

bool VideoDecoder::Finished() {
    std::lock_guard<std::mutex> lock(mu_);
    // After Restart eof_ may still be set from the last pass; restart_ masks it until the thread
    // clears both together.
    return eof_ && queue_.empty() && !restart_;
}

// True means that waiting is over, not that a picture is there: the end of the clip and a failure
// also satisfy it. On a timeout the result is false.
bool VideoDecoder::WaitForFrame(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, timeout, [&] {
        return !queue_.empty() || (eof_ && !restart_) || status_.load() == Status::Failed;
    });
}

// Only drops the queue and raises the flag; the seek happens on the decoder thread. The notify
// reaches it both when it waits for queue space and when it idles at the end. The current picture
// stays until the next PopFrame.
void VideoDecoder::Restart() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        for (Picture& p : queue_) Recycle(p);
        queue_.clear();
        restart_ = true;
    }
    cv_.notify_all();
}

void VideoDecoder::Run() {
    // The text is stored before the status, so whoever sees Failed finds the reason in error().
    auto fail = [&](const std::string& why) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            error_ = why;
        }
        status_.store(Status::Failed, std::memory_order_release);
        cv_.notify_all();
    };
    if (std::string why; !ffmpeg::Load(&why)) return fail("cannot decode " + url_ + ": " + why);
    // Must come after a successful Load, since the destructor of Av calls through the loaded
    // pointers.
    Av av;
    int rc = ffmpeg::avformat_open_input(&av.fmt, url_.c_str(), nullptr, nullptr);
    if (rc < 0) return fail("cannot open " + url_ + ": " + AvError(rc));
    if ((rc = ffmpeg::avformat_find_stream_info(av.fmt, nullptr)) < 0) return fail("cannot read " + url_ + ": " + AvError(rc));
    const AVCodec* vcodec = nullptr;
    av.vstream = ffmpeg::av_find_best_stream(av.fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &vcodec, 0);
    if (av.vstream < 0 || !vcodec) return fail(url_ + " has no video stream this build can decode");
    AVStream* vs = av.fmt->streams[av.vstream];
    av.video = ffmpeg::avcodec_alloc_context3(vcodec);
    ffmpeg::avcodec_parameters_to_context(av.video, vs->codecpar);
    av.video->thread_count = 0;  // FFmpeg picks
    if ((rc = ffmpeg::avcodec_open2(av.video, vcodec, nullptr)) < 0) return fail("cannot decode " + url_ + ": " + AvError(rc));
    // The limit also keeps later sizes in range: 8192 x 8192 x 4 is 268,435,456 bytes, and a row
    // of 32,768 bytes fits an int.
    if (av.video->width <= 0 || av.video->height <= 0 || av.video->width > 8192 || av.video->height > 8192)
        return fail(url_ + ": unusable picture size");
    av.vbase = av_q2d(vs->time_base);
    // With a time base of 1/90000 and a start time of 9000 ticks, start is 0.1 s.
    av.start = vs->start_time != AV_NOPTS_VALUE ? static_cast<double>(vs->start_time) * av.vbase : 0;

    if (audio_) {
        const AVCodec* acodec = nullptr;
        av.astream = ffmpeg::av_find_best_stream(av.fmt, AVMEDIA_TYPE_AUDIO, -1, av.vstream, &acodec, 0);
        if (av.astream >= 0 && acodec) {
            av.audio = ffmpeg::avcodec_alloc_context3(acodec);
            ffmpeg::avcodec_parameters_to_context(av.audio, av.fmt->streams[av.astream]->codecpar);
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            if (ffmpeg::avcodec_open2(av.audio, acodec, nullptr) < 0 ||
                ffmpeg::swr_alloc_set_opts2(&av.swr, &stereo, AV_SAMPLE_FMT_FLT, kAudioRate, &av.audio->ch_layout,
                                    av.audio->sample_fmt, av.audio->sample_rate, 0, nullptr) < 0 ||
                ffmpeg::swr_init(av.swr) < 0) {
                // Half-built sound is taken down completely, because av.audio and astream decide
                // below whether packets are decoded and whether hasAudio is reported.
                ffmpeg::avcodec_free_context(&av.audio);
                ffmpeg::swr_free(&av.swr);
                av.astream = -1;  // the picture plays without sound
            }
        } else {
            av.astream = -1;
        }
    }

    VideoInfo info;
    info.width = av.video->width;
    info.height = av.video->height;
    AVRational fr = ffmpeg::av_guess_frame_rate(av.fmt, vs, nullptr);
    // 0 stands for an unknown rate; the picture times and the frame count below allow for it.
    info.frameRate = fr.num > 0 && fr.den > 0 ? av_q2d(fr) : 0;
    if (vs->duration != AV_NOPTS_VALUE && vs->duration > 0) info.length = static_cast<double>(vs->duration) * av.vbase;
    else if (av.fmt->duration > 0) info.length = static_cast<double>(av.fmt->duration) / AV_TIME_BASE;
    // Without a count in the file it is estimated: 10 s at 30000/1001 pictures a second gives
    // 299.7, rounded to 300.
    info.frameCount = vs->nb_frames > 0 ? vs->nb_frames : static_cast<int64_t>(std::llround(info.length * info.frameRate));
    info.hasAudio = av.astream >= 0;
    if (!ffmpeg::sws_isSupportedInput(av.video->pix_fmt)) return fail(url_ + ": cannot convert its pictures");
    av.pkt = ffmpeg::av_packet_alloc();
    av.frame = ffmpeg::av_frame_alloc();
    {
        // Stored before Ready is set, so a caller that sees Ready can read the size and length.
        std::lock_guard<std::mutex> lock(mu_);
        info_ = info;
    }
    status_.store(Status::Ready, std::memory_order_release);
    cv_.notify_all();

    const size_t bytes = static_cast<size_t>(info.width) * static_cast<size_t>(info.height) * 4;
    // Takes out whatever pictures the decoder has ready and queues them, sleeping while the queue
    // is full. False means it gave up for a stop or restart; the main loop checks those flags
    // itself.
    auto emitVideo = [&]() -> bool {
        while (true) {
            int r = ffmpeg::avcodec_receive_frame(av.video, av.frame);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return true;  // a broken frame is skipped
            Picture p;
            bool convert = false;
            int64_t ts = av.frame->best_effort_timestamp;
            p.index = av.nextIndex++;
            // With 1/90000 ticks and start 0.1, timestamp 12600 becomes 0.14 - 0.1 = 0.04 s.
            // Without a timestamp the index gives the time: picture 50 at 25 a second is at 2 s.
            p.pts = ts != AV_NOPTS_VALUE ? static_cast<double>(ts) * av.vbase - av.start
                                         : (info.frameRate > 0 ? static_cast<double>(p.index) / info.frameRate : 0);
            {
                std::unique_lock<std::mutex> lock(mu_);
                // Three waiting pictures stop the thread here, which bounds memory and keeps it
                // from reading far ahead.
                cv_.wait(lock, [&] { return queue_.size() < kQueueFrames || stop_.load() || restart_; });
                if (stop_.load() || restart_) {
                    ffmpeg::av_frame_unref(av.frame);
                    return false;
                }
                if (!spare_.empty()) {
                    p.frame = spare_.back();
                    spare_.pop_back();
                }
                convert = convert_.load(std::memory_order_relaxed);  // after the wait: shown by now?
                if (convert && !spareRgba_.empty()) {
                    p.rgba = std::move(spareRgba_.back());
                    spareRgba_.pop_back();
                }
            }
            // Reached without a spare frame. If allocation fails the picture is skipped, though
            // its index stays used.
            if (!p.frame && !(p.frame = ffmpeg::av_frame_alloc())) {
                ffmpeg::av_frame_unref(av.frame);
                continue;
            }
            // Leaves av.frame blank for the next receive. The target must hold no picture, which
            // is so for a new frame and for one that went through Recycle.
            ffmpeg::av_frame_move_ref(p.frame, av.frame);  // the decoder's picture itself, no copy
            if (convert) {
                // Bottom row first, as a texture keeps it: the main thread only trades buffers.
                const int row = info.width * 4;
                // For a 4 x 2 picture, row is 16 and bytes 32: writing starts at offset 16 and
                // steps back to 0. If converting fails the buffer is cleared, and an empty buffer
                // tells TakeConverted that there is none.
                p.rgba.resize(bytes);
                if (!ToRgba(av.sws, p.frame, p.rgba.data() + bytes - static_cast<size_t>(row), -row, info.width,
                            info.height))
                    p.rgba.clear();
            }
            {
                std::lock_guard<std::mutex> lock(mu_);
                queue_.push_back(std::move(p));
            }
            cv_.notify_all();
        }
    };
    auto emitAudio = [&] {
        while (ffmpeg::avcodec_receive_frame(av.audio, av.frame) >= 0) {
            // An upper bound per channel, including samples the resampler still holds; times 2 for
            // interleaved stereo. A 1024-sample frame at 48000 Hz comes out as about 941 samples.
            int out = ffmpeg::swr_get_out_samples(av.swr, av.frame->nb_samples);
            av.pcm.resize(static_cast<size_t>(std::max(out, 0)) * 2);
            uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(av.pcm.data())};
            int got = ffmpeg::swr_convert(av.swr, dst, out, const_cast<const uint8_t**>(av.frame->extended_data),
                                  av.frame->nb_samples);
            ffmpeg::av_frame_unref(av.frame);
            if (got <= 0) continue;
            std::lock_guard<std::mutex> lock(audio_->feed->mu);
            audio_->feed->queue.insert(audio_->feed->queue.end(), av.pcm.begin(), av.pcm.begin() + got * 2);
        }
    };

    while (!stop_.load(std::memory_order_acquire)) {
        bool restart;
        {
            std::lock_guard<std::mutex> lock(mu_);
            restart = restart_;
        }
        if (restart) {
            // Seeks to the key frame at or before the start, as decoding can't begin in between.
            ffmpeg::av_seek_frame(av.fmt, av.vstream, vs->start_time != AV_NOPTS_VALUE ? vs->start_time : 0, AVSEEK_FLAG_BACKWARD);
            // Flushing drops pictures from before the seek and lets a decoder that was drained at
            // the end accept packets again.
            ffmpeg::avcodec_flush_buffers(av.video);
            if (av.audio) ffmpeg::avcodec_flush_buffers(av.audio);
            av.nextIndex = 0;
            std::lock_guard<std::mutex> lock(mu_);
            // Restart already emptied the queue, but a picture being converted at that moment may
            // have been pushed since.
            for (Picture& p : queue_) Recycle(p);
            queue_.clear();
            eof_ = false;
            restart_ = false;
        }
        int r = ffmpeg::av_read_frame(av.fmt, av.pkt);
        // A null packet tells the decoder to give up the pictures it held back for reordering.
        if (r < 0) {
            // The end (or an unreadable tail): drain what the decoders hold.
            ffmpeg::avcodec_send_packet(av.video, nullptr);
            emitVideo();
            if (av.audio) {
                ffmpeg::avcodec_send_packet(av.audio, nullptr);
                emitAudio();
            }
            std::unique_lock<std::mutex> lock(mu_);
            // If Restart came during the drain, this pass doesn't count as ended. Otherwise the
            // thread sleeps below until Restart or the destructor wakes it.
            if (!restart_) eof_ = true;
            cv_.notify_all();
            cv_.wait(lock, [&] { return stop_.load() || restart_; });
            continue;
        }
        if (av.pkt->stream_index == av.vstream) {
            if (ffmpeg::avcodec_send_packet(av.video, av.pkt) >= 0) emitVideo();
        } else if (av.pkt->stream_index == av.astream && av.audio) {
            if (ffmpeg::avcodec_send_packet(av.audio, av.pkt) >= 0) emitAudio();
        }
        ffmpeg::av_packet_unref(av.pkt);
    }
}

}  // namespace mv
