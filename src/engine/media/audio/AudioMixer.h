#pragma once
// Mixes the playing voices into interleaved stereo float frames at one output
// rate: each voice resampled (linearly, its pitch included) and scaled by its
// gain and the master gain. Shared by the main thread, which starts, changes
// and stops voices, and the thread that pulls the mix (the main thread for the
// recording backend, the device thread for OpenAL): every call takes the
// mixer's one lock, held only for the call.
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "engine/media/audio/ClipData.h"

namespace mv {

class AudioMixer {
public:
    static constexpr int kChannels = 2;
    explicit AudioMixer(int rate = 44100);
    ~AudioMixer();
    int rate() const { return rate_; }

    // A new voice playing `clip` from `startSeconds`; returns its id (never 0).
    int Play(std::shared_ptr<const ClipData> clip, float gain, float pitch, bool loop, double startSeconds = 0);
    void Stop(int voice);
    void SetPaused(int voice, bool paused);
    void SetGain(int voice, float gain);
    void SetPitch(int voice, float pitch);
    void SetLoop(int voice, bool loop);
    void Seek(int voice, double seconds);
    // True until the voice ends or is stopped (paused voices count as alive).
    bool Alive(int voice) const;
    bool Paused(int voice) const;
    double Position(int voice) const;  // seconds into its clip
    size_t VoiceCount() const;
    void StopAll();

    void SetMasterGain(float g);
    void SetMasterPaused(bool p);
    float masterGain() const;
    bool masterPaused() const;

    // Writes `frames` stereo frames into `out` (overwriting it).
    void Mix(float* out, int frames);

private:
    struct Voice;
    void MixVoice(Voice& v, float* out, int frames);
    void MixDecoded(Voice& v, float* out, int frames, double step, float gain);
    int rate_;
    mutable std::mutex mu_;
    std::unordered_map<int, std::unique_ptr<Voice>> voices_;
    int nextId_ = 1;
    float master_ = 1;
    bool masterPaused_ = false;
};

}  // namespace mv
