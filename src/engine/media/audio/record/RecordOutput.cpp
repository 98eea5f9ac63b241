/*
 * Converts each step's seconds into whole mixer frames, then mixes, measures and optionally writes
 * them on the calling thread. Start must come first, as mixing does nothing without a mixer. Stop
 * closes the file but keeps the totals, so the level can still be read afterwards.
 */
#include "engine/media/audio/record/RecordOutput.h"

#include <sndfile.h>

#include <cmath>

#include "engine/media/audio/AudioMixer.h"

namespace mv {

bool RecordOutput::Start(AudioMixer& mixer, std::string& error) {
    mixer_ = &mixer;
    if (!path_.empty() && !file_) {
        SF_INFO info{};
        info.samplerate = mixer.rate();
        info.channels = AudioMixer::kChannels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        file_ = sf_open(path_.c_str(), SFM_WRITE, &info);
        if (!file_) {
            error = "cannot write " + path_ + ": " + sf_strerror(nullptr);
            return false;
        }
    }
    return true;
}

void RecordOutput::MixFrames(int64_t frames) {
    if (!mixer_ || frames <= 0) return;
    last_.resize(static_cast<size_t>(frames) * AudioMixer::kChannels);
    mixer_->Mix(last_.data(), static_cast<int>(frames));
    for (float s : last_) sumSquares_ += static_cast<double>(s) * s;
    total_ += frames;
    if (file_) sf_writef_float(file_, last_.data(), frames);
}

void RecordOutput::EndFrame(double seconds) {
    if (!mixer_ || !(seconds > 0)) {
        // Cleared so that lastFrame does not return an earlier step's samples.
        last_.clear();
        return;
    }
    owed_ += seconds * mixer_->rate();
    // At 44100 Hz, 0.0333 s owes 1468.53 frames: 1468 are mixed and 0.53 is carried, so the next
    // equal step mixes 1469. The small term stops rounding error from losing a frame when the sum
    // falls just under a whole number.
    auto frames = static_cast<int64_t>(std::floor(owed_ + 1e-6));
    owed_ -= static_cast<double>(frames);
    if (frames > 0) MixFrames(frames);
    else last_.clear();
}

void RecordOutput::Stop() {
    if (file_) {
        sf_close(file_);
        file_ = nullptr;
    }
    mixer_ = nullptr;
}

double RecordOutput::rms() const {
    return total_ > 0 ? std::sqrt(sumSquares_ / (static_cast<double>(total_) * AudioMixer::kChannels)) : 0;
}

}  // namespace mv
