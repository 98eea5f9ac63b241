#pragma once
// The device audio backend (OpenAL Soft): a thread of its own keeps a few
// buffers of the mix queued on one streaming source of the default device.
// The thread shares only the mixer (which locks) and an atomic stop flag.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "engine/media/audio/AudioOutput.h"

namespace mv {

class OpenAlOutput : public AudioOutput {
public:
    OpenAlOutput();
    ~OpenAlOutput() override;
    const char* name() const override { return "openal"; }
    bool Start(AudioMixer& mixer, std::string& error) override;
    void Stop() override;

private:
    void Run();
    struct Al;
    std::unique_ptr<Al> al_;
    AudioMixer* mixer_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace mv
