/*
 * Plays the mixer's output through an OpenAL source fed by a thread of its own. Start opens the
 * device, context, source and buffers, then launches Run, which queues every buffer once and keeps
 * refilling those the device has finished. Stop raises the flag, joins the thread and then frees
 * the OpenAL objects, so the source is not deleted while Run still uses it.
 */
#include "engine/media/audio/openal/OpenAlOutput.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "engine/media/audio/AudioMixer.h"
#include "engine/media/audio/openal/OpenAlLibrary.h"

namespace mv {

namespace {
// Four buffers of 1024 frames hold 4096, about 93 ms at 44.1 kHz: that is how long the thread may
// stall before the sound breaks, and roughly how late a new sound is heard.
constexpr int kBuffers = 4;
constexpr int kFrames = 1024;  // about 23 ms per buffer at 44.1 kHz
}  // namespace

struct OpenAlOutput::Al {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    ALuint source = 0;
    ALuint buffers[kBuffers] = {};
};

OpenAlOutput::OpenAlOutput() = default;
OpenAlOutput::~OpenAlOutput() { Stop(); }

bool OpenAlOutput::Start(AudioMixer& mixer, std::string& error) {
    if (std::string why; !openal::Load(&why)) {
        error = "no sound device could be opened (" + why + ")";
        return false;
    }
    auto al = std::make_unique<Al>();
    al->device = openal::alcOpenDevice(nullptr);
    if (!al->device) {
        error = "no sound device could be opened";
        return false;
    }
    al->context = openal::alcCreateContext(al->device, nullptr);
    if (!al->context || !openal::alcMakeContextCurrent(al->context)) {
        error = "the sound device refused a context";
        if (al->context) openal::alcDestroyContext(al->context);
        openal::alcCloseDevice(al->device);
        return false;
    }
    openal::alGenSources(1, &al->source);
    openal::alGenBuffers(kBuffers, al->buffers);
    // OpenAL keeps the first error until it is asked for, so one check covers both calls above.
    if (openal::alGetError() != AL_NO_ERROR) {
        error = "the sound device refused a source";
        // A context must not be current when it is destroyed, so it is released first; Stop
        // follows the same order.
        openal::alcMakeContextCurrent(nullptr);
        openal::alcDestroyContext(al->context);
        openal::alcCloseDevice(al->device);
        return false;
    }
    // Run reads these members without a lock, so they are set before the thread exists.
    mixer_ = &mixer;
    al_ = std::move(al);
    stop_.store(false);
    thread_ = std::thread([this] { Run(); });
    return true;
}

void OpenAlOutput::Run() {
    std::vector<float> mix(static_cast<size_t>(kFrames) * AudioMixer::kChannels);
    std::vector<int16_t> pcm(mix.size());
    auto fill = [&](ALuint buffer) {
        mixer_->Mix(mix.data(), kFrames);
        // The sum of several sounds can pass 1, and clamping keeps it from wrapping: 1.5 becomes
        // 32767, and -1 becomes -32767.
        for (size_t i = 0; i < mix.size(); ++i)
            pcm[i] = static_cast<int16_t>(std::lround(std::clamp(mix[i], -1.0f, 1.0f) * 32767.0f));
        // OpenAL copies the samples here, so the one `pcm` vector can serve every buffer.
        openal::alBufferData(buffer, AL_FORMAT_STEREO16, pcm.data(), static_cast<ALsizei>(pcm.size() * sizeof(int16_t)),
                     mixer_->rate());
        openal::alSourceQueueBuffers(al_->source, 1, &buffer);
    };
    openal::alcMakeContextCurrent(al_->context);
    for (ALuint b : al_->buffers) fill(b);
    openal::alSourcePlay(al_->source);
    while (!stop_.load(std::memory_order_acquire)) {
        ALint processed = 0;
        openal::alGetSourcei(al_->source, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0) {
            ALuint b = 0;
            openal::alSourceUnqueueBuffers(al_->source, 1, &b);
            fill(b);
        }
        ALint state = 0;
        openal::alGetSourcei(al_->source, AL_SOURCE_STATE, &state);
        // A source that has played its whole queue stops, and queuing more buffers does not start
        // it again.
        if (state != AL_PLAYING) openal::alSourcePlay(al_->source);  // recovered from an underrun
        // The device plays in real time, so this thread paces itself on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    openal::alSourceStop(al_->source);
}

// Works after a failed Start or a second time, since the thread and the device objects are each
// tested first.
void OpenAlOutput::Stop() {
    if (thread_.joinable()) {
        stop_.store(true, std::memory_order_release);
        thread_.join();
    }
    if (al_) {
        openal::alcMakeContextCurrent(al_->context);
        // The source goes before its buffers, because a buffer still queued on a source cannot be
        // deleted.
        openal::alDeleteSources(1, &al_->source);
        openal::alDeleteBuffers(kBuffers, al_->buffers);
        openal::alcMakeContextCurrent(nullptr);
        openal::alcDestroyContext(al_->context);
        openal::alcCloseDevice(al_->device);
        al_.reset();
    }
    mixer_ = nullptr;
}

}  // namespace mv
