#pragma once
// Where the mix goes: a backend of the audio module. The recording backend
// (record/) mixes on the main thread, once per frame, as much sound as the
// frame's unscaled time covers (so a headless run mixes faster than real time)
// and keeps it as data and optionally in a WAV file; the device backend
// (openal/) pulls the mix on its own thread for a sound card.
#include <string>

namespace mv {

class AudioMixer;

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual const char* name() const = 0;
    // Starts taking sound from `mixer`; false (with `error`) when it cannot.
    virtual bool Start(AudioMixer& mixer, std::string& error) = 0;
    // Once per frame on the main thread, after the frame's work.
    virtual void EndFrame(double unscaledSeconds) {}
    // Stops taking sound (files are completed, threads joined).
    virtual void Stop() = 0;
};

}  // namespace mv
