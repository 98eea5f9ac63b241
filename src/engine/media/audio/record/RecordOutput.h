#pragma once
// The headless audio backend: mixes on the main thread at the end of each
// frame, exactly as many frames as the frame's unscaled time covers at the
// mixer's rate, keeps the last frame's samples and running totals, and writes
// everything mixed to a 16-bit stereo WAV file when given a path.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/media/audio/AudioOutput.h"

struct sf_private_tag;

namespace mv {

class RecordOutput : public AudioOutput {
public:
    explicit RecordOutput(std::string wavPath = {}) : path_(std::move(wavPath)) {}
    ~RecordOutput() override { Stop(); }
    const char* name() const override { return "record"; }
    bool Start(AudioMixer& mixer, std::string& error) override;
    void EndFrame(double unscaledSeconds) override;
    void Stop() override;

    // Mixes `frames` more at once (tests, tools).
    void MixFrames(int64_t frames);
    const std::vector<float>& lastFrame() const { return last_; }  // interleaved stereo
    int64_t totalFrames() const { return total_; }
    // Root mean square of every sample mixed so far (both channels).
    double rms() const;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    AudioMixer* mixer_ = nullptr;
    sf_private_tag* file_ = nullptr;
    std::vector<float> last_;
    double owed_ = 0;  // fractional frames carried to the next frame
    int64_t total_ = 0;
    double sumSquares_ = 0;
};

}  // namespace mv
