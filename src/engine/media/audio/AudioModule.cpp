/*
 * Holds one mixer and one output in a static State that Ready fills in on first use. Mixer,
 * UseOutput, Output and Recorder go through Ready, so each of them may install the module and
 * start recording. Once per frame, Module passes the unscaled frame time to the current output.
 */
#include "engine/media/audio/AudioModule.h"

#include "engine/core/EngineModule.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/media/audio/AudioMixer.h"
#include "engine/media/audio/record/RecordOutput.h"

namespace mv {

namespace {

struct State {
    std::unique_ptr<AudioMixer> mixer;
    std::unique_ptr<AudioOutput> output;
    bool installed = false;
};
State& S() {
    static State s;
    return s;
}

void StartRecord(State& s) {
    s.output = std::make_unique<RecordOutput>();
    std::string err;
    s.output->Start(*s.mixer, err);
}

class Module final : public EngineModule {
public:
    Module() : EngineModule("Audio", {FramePhase::Render}) {}
    void Step(FramePhase) override {
        State& s = S();
        if (s.output) s.output->EndFrame(Time::unscaledDeltaTime());
    }
    void Reset() override {
        State& s = S();
        if (s.output) s.output->Stop();
        s.output.reset();
        // The mixer is emptied but not destroyed, so references handed out by Mixer stay valid.
        if (s.mixer) {
            s.mixer->StopAll();
            s.mixer->SetMasterGain(1);
            s.mixer->SetMasterPaused(false);
        }
    }
};

State& Ready() {
    State& s = S();
    // Installs the module again if the registry no longer knows it, even though the flag is set.
    if (!s.installed || !EngineModules::Find("Audio")) {
        s.installed = true;
        EngineModules::Install(std::make_unique<Module>());
    }
    if (!s.mixer) s.mixer = std::make_unique<AudioMixer>();
    if (!s.output) StartRecord(s);
    return s;
}

}  // namespace

AudioMixer& AudioModule::Mixer() { return *Ready().mixer; }

bool AudioModule::UseOutput(std::unique_ptr<AudioOutput> output, std::string& error) {
    State& s = Ready();
    // The old output stops first, so two never pull from the mixer at once.
    if (s.output) s.output->Stop();
    s.output.reset();
    if (output && output->Start(*s.mixer, error)) {
        s.output = std::move(output);
        return true;
    }
    // A null output also ends up here, with error left as it was.
    StartRecord(s);
    return false;
}

AudioOutput* AudioModule::Output() { return Ready().output.get(); }

RecordOutput* AudioModule::Recorder() { return dynamic_cast<RecordOutput*>(Ready().output.get()); }

void AudioModule::StopOutput() {
    // Uses S rather than Ready, since Ready would start a recording just to stop it.
    State& s = S();
    if (s.output) s.output->Stop();
    s.output.reset();
}

}  // namespace mv
