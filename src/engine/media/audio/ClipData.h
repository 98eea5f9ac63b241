#pragma once
// The sound of a clip as the mixer reads it, shared between the main thread and
// the mixing thread (read-only once made, except a feed's queue, which locks):
//   - decoded: interleaved float samples in memory;
//   - streamed: the encoded file kept in memory and decoded by each playing
//     voice as it goes (long music);
//   - fed: samples pushed while playing (a video's sound track).
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mv {

struct ClipData {
    enum class Kind { Decoded, Streamed, Fed } kind = Kind::Decoded;
    int channels = 1;
    int rate = 44100;
    int64_t frames = 0;                 // 0 for a feed (it has no end)
    std::vector<float> samples;         // Decoded
    std::shared_ptr<const std::string> encoded;  // Streamed

    // Fed: frames waiting to be played, and whether more will come.
    struct Feed {
        std::mutex mu;
        std::deque<float> queue;
        bool finished = false;
        int64_t consumed = 0;  // frames played so far
    };
    std::shared_ptr<Feed> feed;
};

// Decodes WAV, Ogg Vorbis and the other formats libsndfile reads, from memory.
class SoundDecoder {
public:
    // Opens `bytes` (kept alive by the decoder); null with `error` on failure.
    static std::unique_ptr<SoundDecoder> Open(std::shared_ptr<const std::string> bytes, std::string& error);
    ~SoundDecoder();
    int channels() const { return channels_; }
    int rate() const { return rate_; }
    int64_t frames() const { return frames_; }
    // Reads up to `n` frames of interleaved floats; returns frames read (0 at the end).
    int64_t Read(float* out, int64_t n);
    bool Seek(int64_t frame);

    struct Impl;

private:
    SoundDecoder() = default;
    std::unique_ptr<Impl> impl_;
    int channels_ = 0, rate_ = 0;
    int64_t frames_ = 0;
};

}  // namespace mv
