#pragma once
// The audio module: one mixer and the backend the sound goes to. Installed on
// first use with the recording backend (headless: no sound card needed); the
// composition root may pick another with UseOutput. Steps in the Render phase,
// where the recording backend mixes the frame's sound. Main thread only (the
// mixer itself may also be pulled by a device thread).
#include <memory>
#include <string>

namespace mv {

class AudioMixer;
class AudioOutput;
class RecordOutput;

class AudioModule {
public:
    static AudioMixer& Mixer();
    // Replaces the backend (the old one stops first). When the new one cannot
    // start, the recording backend takes over and `error` says why; false then.
    static bool UseOutput(std::unique_ptr<AudioOutput> output, std::string& error);
    static AudioOutput* Output();
    // The recording backend, when it is the one in use.
    static RecordOutput* Recorder();
    // Stops the backend (a WAV file is completed); the next use starts a fresh
    // recording backend.
    static void StopOutput();
};

}  // namespace mv
