/*
 * Turns the component's fields and calls into mixer voices: one main voice, whose id is 0 when
 * there is none, and a list of one-shots, each with its own volume scale. The setters send changes
 * to running voices at once. Direct field writes are caught by Push, which compares the fields
 * with the values last sent. The mixer keeps voices that ran out, so Reap has to stop them and
 * forget their ids. AudioListener passes its volume and pause on to the whole mixer.
 */
#include "engine/media/audio/AudioSource.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/media/audio/AudioClip.h"
#include "engine/media/audio/AudioMixer.h"
#include "engine/media/audio/AudioModule.h"

namespace mv {

namespace {
// A field whose writes from data or scripts go through the component's setter.
template <class T, class V>
void SetThrough(TypeBuilder<AudioSource>& t, void (AudioSource::*setter)(V)) {
    // Changes the field added last, so each call must directly follow its Field call. The pointer
    // is read as an Object first and only then cast down, so callers must pass an Object pointer.
    t.Info().fields.back().set = [setter](void* self, const Variant& v) {
        (static_cast<AudioSource*>(static_cast<Object*>(self))->*setter)(FromVariant<T>(v));
    };
}
}  // namespace

void AudioSource::Declare(TypeBuilder<AudioSource>& t) {
    t.Module("Engine").Field("clip", &AudioSource::clip);
    t.Field("volume", &AudioSource::volume);
    SetThrough<float>(t, &AudioSource::set_volume);
    t.Field("pitch", &AudioSource::pitch);
    SetThrough<float>(t, &AudioSource::set_pitch);
    t.Field("loop", &AudioSource::loop);
    SetThrough<bool>(t, &AudioSource::set_loop);
    t.Field("mute", &AudioSource::mute);
    SetThrough<bool>(t, &AudioSource::set_mute);
    t.Field("playOnAwake", &AudioSource::playOnAwake)
        .Method("Play", &AudioSource::Play)
        .Method("PlayDelayed", &AudioSource::PlayDelayed)
        .Method("Pause", &AudioSource::Pause)
        .Method("UnPause", &AudioSource::UnPause)
        .Method("Stop", &AudioSource::Stop)
        .Method("PlayOneShot", [](AudioSource& s, AudioClip* c) { s.PlayOneShot(c); })
        .Method("PlayOneShot", [](AudioSource& s, AudioClip* c, float v) { s.PlayOneShot(c, v); })
        .Property("isPlaying", &AudioSource::isPlaying)
        .Property("time", &AudioSource::time, &AudioSource::set_time);
}

// Mute overrides the volume but leaves the field alone, so unmuting brings the old level back.
float AudioSource::Gain() const { return mute ? 0.0f : std::max(0.0f, volume); }

void AudioSource::Push() {
    // With nothing changed, this returns before touching the mixer and its lock.
    if (volume == pushedVolume_ && pitch == pushedPitch_ && mute == pushedMute_ && loop == pushedLoop_) return;
    pushedVolume_ = volume;
    pushedPitch_ = pitch;
    pushedMute_ = mute;
    pushedLoop_ = loop;
    AudioMixer& m = AudioModule::Mixer();
    if (voice_) {
        m.SetGain(voice_, Gain());
        m.SetPitch(voice_, pitch);
        m.SetLoop(voice_, loop);
    }
    // One-shots keep their own scale: volume 0.5 with scale 0.4 gives gain 0.2. They are not sent
    // the loop flag, since they must end by themselves.
    for (auto& [id, scale] : oneShots_) {
        m.SetGain(id, Gain() * scale);
        m.SetPitch(id, pitch);
    }
}

void AudioSource::Reap() {
    AudioMixer& m = AudioModule::Mixer();
    if (voice_ && !m.Alive(voice_)) {
        // An ended voice is still in the mixer's map, and without this call it would stay there.
        m.Stop(voice_);
        voice_ = 0;
        paused_ = false;
    }
    std::erase_if(oneShots_, [&](const auto& o) {
        if (m.Alive(o.first)) return false;
        m.Stop(o.first);
        return true;
    });
}

void AudioSource::set_volume(float v) {
    volume = v;
    // With no voice there is nothing to update; Play and PlayOneShot pass the current values
    // themselves.
    if (voice_ || !oneShots_.empty()) Push();
}
void AudioSource::set_pitch(float p) {
    pitch = p;
    if (voice_ || !oneShots_.empty()) Push();
}
void AudioSource::set_loop(bool l) {
    loop = l;
    // Only the main voice loops, so one-shots alone are no reason to push.
    if (voice_) Push();
}
void AudioSource::set_mute(bool m) {
    mute = m;
    if (voice_ || !oneShots_.empty()) Push();
}

void AudioSource::Play() {
    // Cancels a waiting PlayDelayed, which would otherwise start the clip over later.
    delay_.Stop();
    delayed_ = false;
    AudioMixer& m = AudioModule::Mixer();
    // A paused source goes on from where it was.
    if (paused_ && voice_ && m.Alive(voice_)) {
        UnPause();
        return;
    }
    // The old voice goes even if there turns out to be no clip. One-shots play on.
    if (voice_) m.Stop(voice_);
    voice_ = 0;
    paused_ = false;
    if (!clip || !clip->data()) {
        LogWarning("AudioSource on \"" + (gameObject() ? gameObject()->name() : std::string()) + "\": no clip to play");
        return;
    }
    voice_ = m.Play(clip->data(), Gain(), pitch, loop);
    // The new voice already has these values, so recording them spares the next Push from sending
    // them again.
    pushedVolume_ = volume;
    pushedPitch_ = pitch;
    pushedMute_ = mute;
    pushedLoop_ = loop;
}

void AudioSource::PlayDelayed(float seconds) {
    // Silences the main voice and the one-shots at once, and drops an earlier delay.
    Stop();
    if (seconds <= 0) {
        Play();
        return;
    }
    delayed_ = true;
    // The source and the delay are passed as parameters, which the coroutine keeps in its own
    // frame. Captures would live in the temporary lambda, which is gone by the time the wait ends.
    delay_ = StartTask([](AudioSource* self, float s) -> Task {
        co_await WaitForSeconds(s);
        self->delayed_ = false;
        self->Play();
    }(this, seconds));
}

void AudioSource::Pause() {
    AudioMixer& m = AudioModule::Mixer();
    if (voice_) m.SetPaused(voice_, true);
    for (auto& o : oneShots_) m.SetPaused(o.first, true);
    // Pausing a source with no voices leaves it unpaused, so a later one-shot does not start
    // silent.
    paused_ = voice_ != 0 || !oneShots_.empty();
}

void AudioSource::UnPause() {
    AudioMixer& m = AudioModule::Mixer();
    if (voice_) m.SetPaused(voice_, false);
    for (auto& o : oneShots_) m.SetPaused(o.first, false);
    paused_ = false;
}

void AudioSource::Stop() {
    delay_.Stop();
    delayed_ = false;
    AudioMixer& m = AudioModule::Mixer();
    if (voice_) m.Stop(voice_);
    voice_ = 0;
    for (auto& o : oneShots_) m.Stop(o.first);
    oneShots_.clear();
    paused_ = false;
}

void AudioSource::PlayOneShot(AudioClip* c, float volumeScale) {
    if (!c || !c->data()) {
        LogWarning("AudioSource.PlayOneShot: no clip");
        return;
    }
    // Clearing out ended one-shots here keeps the list from growing when isPlaying is not called.
    Reap();
    int id = AudioModule::Mixer().Play(c->data(), Gain() * volumeScale, pitch, false);
    // A one-shot started on a paused source waits for UnPause with the others.
    if (paused_) AudioModule::Mixer().SetPaused(id, true);
    oneShots_.emplace_back(id, volumeScale);
}

bool AudioSource::isPlaying() {
    // This is more than a query: it first sends fields changed without a setter, then drops ended
    // voices so that they do not count.
    Push();
    Reap();
    return !paused_ && (voice_ != 0 || !oneShots_.empty());
}

float AudioSource::time() {
    // Only the main voice has a play position here; one-shots alone give 0.
    if (!voice_) return 0;
    return static_cast<float>(AudioModule::Mixer().Position(voice_));
}

void AudioSource::set_time(float seconds) {
    if (voice_) AudioModule::Mixer().Seek(voice_, seconds);
}

void AudioSource::OnEnable() {
    if (playOnAwake && clip) Play();
}

void AudioSource::OnDisable() { Stop(); }

// A second Stop after OnDisable finds no voice ids left to stop.
void AudioSource::OnDestroy() { Stop(); }

void AudioListener::Declare(TypeBuilder<AudioListener>& t) {
    t.Module("Engine")
        .StaticProperty("volume", &AudioListener::volume, &AudioListener::set_volume)
        .StaticProperty("pause", &AudioListener::pause, &AudioListener::set_pause);
}

float AudioListener::volume() { return AudioModule::Mixer().masterGain(); }
// A negative volume becomes silence; as a gain it would play the sound inverted.
void AudioListener::set_volume(float v) { AudioModule::Mixer().SetMasterGain(std::max(0.0f, v)); }
bool AudioListener::pause() { return AudioModule::Mixer().masterPaused(); }
void AudioListener::set_pause(bool p) { AudioModule::Mixer().SetMasterPaused(p); }

}  // namespace mv
