/*
 * Keeps the playing voices in a map by id and, on each Mix, adds every voice that is neither
 * paused nor ended into a cleared buffer. A voice has its own position, decoder and window, so
 * several can play one clip independently. MixVoice chooses the path: fed clips drain a queue,
 * decoded clips go to MixDecoded, and streamed clips fetch frames through Voice::Frame. A voice
 * that runs out is only marked ended and stays in the map until Stop or StopAll removes it.
 * MixVoice and MixDecoded take no voice lock themselves: they rely on Mix holding mu_.
 */
#include "engine/media/audio/AudioMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mv {

namespace {
constexpr int64_t kStreamBlock = 4096;
}

struct AudioMixer::Voice {
    std::shared_ptr<const ClipData> clip;
    float gain = 1, pitch = 1;
    bool loop = false, paused = false, ended = false;
    // Stays fractional when the clip is resampled. Fed voices do not advance it; they use fedFrac
    // and the feed's consumed count.
    double pos = 0;  // frames into the clip
    // Streamed clips: a window of decoded frames [bufStart, bufStart + bufFrames).
    std::unique_ptr<SoundDecoder> dec;
    std::vector<float> buf;
    int64_t bufStart = 0, bufFrames = 0;
    int64_t fileCursor = 0;  // the decoder's next frame
    // Fed clips: the last two frames taken, for interpolation.
    std::vector<float> fedPrev, fedCur;
    // Starting at 1 makes the first output frame fetch input. At step 1 it rises to 2, two frames
    // are taken and 0 is left, so the first pushed frame is heard first.
    double fedFrac = 1;

    // The frame at `i` of a decoded or streamed clip (null past the end).
    const float* Frame(int64_t i) {
        const int ch = clip->channels;
        if (i < 0 || i >= clip->frames) return nullptr;
        if (clip->kind == ClipData::Kind::Decoded) return &clip->samples[static_cast<size_t>(i * ch)];
        if (i >= bufStart && i < bufStart + bufFrames) return &buf[static_cast<size_t>((i - bufStart) * ch)];
        // The decoder is opened on the first frame needed, so starting a streamed voice costs no
        // decoding in Play.
        if (!dec) {
            std::string err;
            dec = SoundDecoder::Open(clip->encoded, err);
            if (!dec) return nullptr;
            buf.resize(static_cast<size_t>(kStreamBlock * ch));
        }
        // Forward playback needs no seek: after a window of frames 0 to 4095 the decoder already
        // stands at 4096. A jump or a loop back to 0 does.
        if (i != fileCursor && !dec->Seek(i)) return nullptr;
        // The new window starts exactly at i, so the wanted frame is at the front of buf. Pointers
        // returned earlier now see other samples.
        bufStart = i;
        bufFrames = dec->Read(buf.data(), kStreamBlock);
        fileCursor = i + bufFrames;
        if (bufFrames <= 0) return nullptr;
        return buf.data();
    }
};

AudioMixer::AudioMixer(int rate) : rate_(rate) {}
AudioMixer::~AudioMixer() = default;

int AudioMixer::Play(std::shared_ptr<const ClipData> clip, float gain, float pitch, bool loop, double startSeconds) {
    if (!clip) return 0;
    auto v = std::make_unique<Voice>();
    v->clip = std::move(clip);
    v->gain = gain;
    v->pitch = pitch;
    v->loop = loop;
    // Seconds become clip frames: 1.5 s at 48000 Hz is frame 72000. A negative start counts as 0.
    v->pos = std::max(0.0, startSeconds) * v->clip->rate;
    std::lock_guard<std::mutex> lock(mu_);
    int id = nextId_++;
    if (nextId_ <= 0) nextId_ = 1;
    voices_[id] = std::move(v);
    return id;
}

void AudioMixer::Stop(int id) {
    std::unique_ptr<Voice> dead;  // released outside the lock
    // Locals are destroyed in reverse order, so the lock must be declared after dead to be
    // released first.
    std::lock_guard<std::mutex> lock(mu_);
    auto it = voices_.find(id);
    if (it == voices_.end()) return;
    dead = std::move(it->second);
    voices_.erase(it);
}

// An id that is no longer in the map is ignored, so callers may still hold the id of a stopped
// voice.
#define MV_WITH_VOICE(id, body)                  \
    std::lock_guard<std::mutex> lock(mu_);       \
    auto it = voices_.find(id);                  \
    if (it == voices_.end()) return;             \
    Voice& v = *it->second;                      \
    body

void AudioMixer::SetPaused(int id, bool p) { MV_WITH_VOICE(id, v.paused = p;) }
void AudioMixer::SetGain(int id, float g) { MV_WITH_VOICE(id, v.gain = g;) }
void AudioMixer::SetPitch(int id, float p) { MV_WITH_VOICE(id, v.pitch = p;) }
void AudioMixer::SetLoop(int id, bool l) { MV_WITH_VOICE(id, v.loop = l;) }
void AudioMixer::Seek(int id, double s) {
    // Clearing ended lets a voice that ran out play again, provided Stop has not removed it yet.
    MV_WITH_VOICE(id, {
        v.pos = std::max(0.0, s) * v.clip->rate;
        v.ended = false;
    })
}
#undef MV_WITH_VOICE

bool AudioMixer::Alive(int id) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = voices_.find(id);
    return it != voices_.end() && !it->second->ended;
}

bool AudioMixer::Paused(int id) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = voices_.find(id);
    return it != voices_.end() && it->second->paused;
}

double AudioMixer::Position(int id) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = voices_.find(id);
    if (it == voices_.end()) return 0;
    const Voice& v = *it->second;
    if (v.clip->kind == ClipData::Kind::Fed) {
        // The order is mu_ first, then the feed's mutex, as in Mix; taking them the other way
        // round could deadlock. The count belongs to the feed, so voices sharing a fed clip report
        // the same position.
        std::lock_guard<std::mutex> fl(v.clip->feed->mu);
        return static_cast<double>(v.clip->feed->consumed) / v.clip->rate;
    }
    return v.pos / v.clip->rate;
}

size_t AudioMixer::VoiceCount() const {
    std::lock_guard<std::mutex> lock(mu_);
    return voices_.size();
}

void AudioMixer::StopAll() {
    // Declared before the lock, as in Stop, so the voices are freed after mu_ is released.
    std::unordered_map<int, std::unique_ptr<Voice>> dead;
    std::lock_guard<std::mutex> lock(mu_);
    dead.swap(voices_);
}

void AudioMixer::SetMasterGain(float g) {
    std::lock_guard<std::mutex> lock(mu_);
    master_ = g;
}

void AudioMixer::SetMasterPaused(bool p) {
    std::lock_guard<std::mutex> lock(mu_);
    masterPaused_ = p;
}

float AudioMixer::masterGain() const {
    std::lock_guard<std::mutex> lock(mu_);
    return master_;
}

bool AudioMixer::masterPaused() const {
    std::lock_guard<std::mutex> lock(mu_);
    return masterPaused_;
}

void AudioMixer::MixVoice(Voice& v, float* out, int frames) {
    const ClipData& c = *v.clip;
    const int ch = c.channels;
    // Clip frames per output frame: a 22050 Hz clip on a 44100 Hz output at pitch 1 steps by 0.5.
    // A negative pitch counts as 0, which holds the voice in place.
    const double step = static_cast<double>(c.rate) / rate_ * std::max(0.0f, v.pitch);
    const float g = v.gain * master_;
    auto add = [&](int i, const float* a, const float* b, float f) {
        float l, r;
        // Mono goes to both sides. With more than two channels, only the first two are heard.
        if (ch == 1) {
            l = r = a[0] + (b[0] - a[0]) * f;
        } else {
            l = a[0] + (b[0] - a[0]) * f;
            r = a[1] + (b[1] - a[1]) * f;
        }
        out[2 * i] += l * g;
        out[2 * i + 1] += r * g;
    };
    if (c.kind == ClipData::Kind::Fed) {
        ClipData::Feed& feed = *c.feed;
        std::lock_guard<std::mutex> fl(feed.mu);
        if (v.fedCur.empty()) {
            v.fedPrev.assign(static_cast<size_t>(ch), 0.f);
            v.fedCur.assign(static_cast<size_t>(ch), 0.f);
        }
        for (int i = 0; i < frames; ++i) {
            v.fedFrac += step;
            // A step above 1 may take several frames for one output frame, and a step below 1 may
            // take none.
            while (v.fedFrac >= 1) {
                if (feed.queue.size() < static_cast<size_t>(ch)) {
                    // An empty queue alone does not end the voice; the feed must also be finished.
                    if (feed.finished) v.ended = true;
                    return;  // underrun: silence until more arrives
                }
                v.fedPrev = v.fedCur;
                for (int k = 0; k < ch; ++k) {
                    v.fedCur[static_cast<size_t>(k)] = feed.queue.front();
                    feed.queue.pop_front();
                }
                ++feed.consumed;
                v.fedFrac -= 1;
            }
            add(i, v.fedPrev.data(), v.fedCur.data(), static_cast<float>(v.fedFrac));
        }
        return;
    }
    // An empty clip has to end here, because the wrap below would take a remainder by zero.
    if (c.frames <= 0) {
        v.ended = true;
        return;
    }
    if (c.kind == ClipData::Kind::Decoded) {
        MixDecoded(v, out, frames, step, g);
        return;
    }
    for (int i = 0; i < frames; ++i) {
        if (v.pos >= static_cast<double>(c.frames)) {
            if (!v.loop) {
                v.ended = true;
                return;
            }
            // The remainder keeps the overshoot, so a loop stays in time: position 1000.5 in a
            // 1000-frame clip becomes 0.5.
            v.pos = std::fmod(v.pos, static_cast<double>(c.frames));
        }
        const int64_t i0 = static_cast<int64_t>(v.pos);
        const float f = static_cast<float>(v.pos - static_cast<double>(i0));
        const float* a = v.Frame(i0);
        if (!a) {
            v.ended = true;
            return;
        }
        // Copy: fetching the next frame may move a stream's window.
        float fa[8];
        std::memcpy(fa, a, sizeof(float) * static_cast<size_t>(ch));
        // The last frame blends into frame 0 when looping and into itself otherwise.
        int64_t i1 = i0 + 1 < c.frames ? i0 + 1 : (v.loop ? 0 : i0);
        const float* b = v.Frame(i1);
        // If the next frame cannot be read, the current one is held for this step.
        if (!b) b = fa;
        add(i, fa, b, f);
        v.pos += step;
    }
}

// Samples in memory: the hot case, without per-sample calls or branches on the kind.
void AudioMixer::MixDecoded(Voice& v, float* out, int frames, double step, float g) {
    const ClipData& c = *v.clip;
    const int ch = c.channels;
    const float* s = c.samples.data();
    const int64_t n = c.frames;
    const double end = static_cast<double>(n);
    double pos = v.pos;
    for (int i = 0; i < frames; ++i) {
        if (pos >= end) {
            if (!v.loop) {
                v.ended = true;
                // Leaves by break rather than return so that the position is still written back
                // after the loop.
                break;
            }
            pos = std::fmod(pos, end);
        }
        const int64_t i0 = static_cast<int64_t>(pos);
        // Position 10.25 reads frames 10 and 11 with f = 0.25, so samples 0.2 and 0.6 give 0.3.
        const float f = static_cast<float>(pos - static_cast<double>(i0));
        const int64_t i1 = i0 + 1 < n ? i0 + 1 : (v.loop ? 0 : i0);
        const float* a = s + i0 * ch;
        const float* b = s + i1 * ch;
        float l = a[0] + (b[0] - a[0]) * f;
        float r = ch == 1 ? l : a[1] + (b[1] - a[1]) * f;
        out[2 * i] += l * g;
        out[2 * i + 1] += r * g;
        pos += step;
    }
    v.pos = pos;
}

void AudioMixer::Mix(float* out, int frames) {
    // Voices add to the buffer, so it must start at zero. Clearing it before the pause check makes
    // a paused mixer deliver silence instead of old data.
    std::memset(out, 0, sizeof(float) * static_cast<size_t>(frames) * kChannels);
    std::lock_guard<std::mutex> lock(mu_);
    if (masterPaused_) return;
    for (auto& [id, v] : voices_)
        if (!v->paused && !v->ended) MixVoice(*v, out, frames);
}

}  // namespace mv
