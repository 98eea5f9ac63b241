#pragma once
// A sound asset: WAV or Ogg Vorbis (through libsndfile), decoded into memory,
// or, when long (over kStreamSeconds, or "stream": true in its .meta sidecar),
// kept encoded and decoded while it plays. Main thread only; the sound data it
// shares with the mixer is read-only.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/TypeRegistry.h"
#include "engine/media/audio/ClipData.h"

namespace mv {

class AudioClip : public Object {
public:
    MV_CLASS(AudioClip, Object)
    static constexpr double kStreamSeconds = 10.0;

    AudioClip() = default;
    // From encoded bytes; null (error set) when they are not a sound libsndfile reads.
    // stream: 1 streamed, 0 decoded, -1 by length.
    static std::unique_ptr<AudioClip> FromBytes(std::string bytes, int stream, std::string& error);
    // From interleaved samples.
    static std::unique_ptr<AudioClip> FromSamples(std::string name, std::vector<float> samples, int channels, int rate);
    // A clip whose samples are pushed while it plays (PushSamples, then Finish).
    static std::unique_ptr<AudioClip> Fed(std::string name, int channels, int rate);
    void PushSamples(const float* interleaved, size_t frames);
    void FinishFeed();

    float length() const;
    int channels() const { return data_ ? data_->channels : 0; }
    int frequency() const { return data_ ? data_->rate : 0; }
    int64_t samples() const { return data_ ? data_->frames : 0; }
    bool streamed() const { return data_ && data_->kind == ClipData::Kind::Streamed; }
    const std::shared_ptr<const ClipData>& data() const { return data_; }

    // Registers the "audioclip" asset kind (.wav, .ogg).
    static void RegisterImporter();

private:
    std::shared_ptr<const ClipData> data_;
};

}  // namespace mv
