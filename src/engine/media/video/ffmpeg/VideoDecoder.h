#pragma once
// Decodes a video file with FFmpeg's libraries on a thread of its own: opens it
// (so a slow or broken file never holds up the frame), decodes pictures into a
// short queue the main thread takes in order, and the first audio track,
// resampled to 44100 Hz stereo, into a feed an audio source plays. The queue
// holds the decoder's own pictures (references, no copies), so a player nobody
// shows converts nothing; once the picture is shown (SetConvert), the thread
// also converts each picture it queues into an RGBA buffer laid out as a
// texture keeps it, and the main thread only trades buffers with the texture.
// The thread shares only the frame queue (one lock and a condition), the feed
// (which locks) and atomic flags.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/audio/ClipData.h"
#include "engine/media/video/VideoFrame.h"

struct AVFrame;
struct SwsContext;

namespace mv {

class VideoDecoder {
public:
    enum class Status { Opening, Ready, Failed };
    static constexpr size_t kQueueFrames = 3;

    // `audio` (may be null) receives the sound track.
    VideoDecoder(std::string url, std::shared_ptr<ClipData> audio);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    Status status() const { return status_.load(std::memory_order_acquire); }
    VideoInfo info() const;
    std::string error() const;

    // The next queued frame's time; false when none is queued.
    bool NextPts(double& pts);
    // Takes the next frame as the current picture (releasing the one before) and
    // puts its index, time and size into `out`; false when none is queued.
    bool PopFrame(VideoFrame& out);
    // From now on the thread converts each picture it queues (see
    // TakeConverted); pictures queued before are converted when taken.
    void SetConvert() { convert_.store(true, std::memory_order_relaxed); }
    // Moves the current picture as converted by the thread into `rgba`: RGBA8
    // rows of the clip's size, bottom row first. False (`rgba` untouched) when
    // the thread did not convert this picture. Main thread.
    bool TakeConverted(std::vector<uint8_t>& rgba);
    // Hands a buffer back for the thread to convert into (no allocation).
    void Reuse(std::vector<uint8_t> rgba);
    // The current picture as RGBA8 rows of width x height (scaled when the
    // picture's own size differs) at `dst`, `stride` bytes apart: a negative
    // stride with `dst` at the last row writes the picture bottom row first.
    // False when there is no current picture. Main thread.
    bool ConvertCurrent(uint8_t* dst, int stride, int width, int height);
    // True once the end was reached and every frame taken.
    bool Finished();
    // Waits up to `timeout` until a frame is queued, the end is reached or it failed.
    bool WaitForFrame(std::chrono::milliseconds timeout);
    // Starts again from the beginning (a loop); queued frames are dropped.
    void Restart();

private:
    void Run();
    struct Av;
    struct Picture {
        AVFrame* frame = nullptr;
        std::vector<uint8_t> rgba;  // converted by the thread, bottom row first
        int64_t index = 0;
        double pts = 0;
    };
    void Recycle(Picture& p);  // under mu_
    std::string url_;
    std::shared_ptr<ClipData> audio_;
    std::atomic<Status> status_{Status::Opening};
    std::atomic<bool> stop_{false};
    std::atomic<bool> convert_{false};
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Picture> queue_;
    std::vector<AVFrame*> spare_;                   // emptied frames for reuse
    std::vector<std::vector<uint8_t>> spareRgba_;   // RGBA buffers for reuse
    AVFrame* current_ = nullptr;                    // main thread: the picture taken last
    std::vector<uint8_t> currentRgba_;              // main thread: its conversion, if made
    SwsContext* sws_ = nullptr;                     // main thread: converts current_
    bool eof_ = false;
    bool restart_ = false;
    VideoInfo info_;
    std::string error_;
    std::thread thread_;
};

}  // namespace mv
