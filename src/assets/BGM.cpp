/*
 * Drives one audio source as scene music, rescaling its volume from the player's settings each
 * frame while scripts pause or resume it. Volume and playback are separate: the music switch sets
 * the volume to 0 and does not pause the source.
 */
#include "assets/BGM.h"

#include "assets/AudioSettings.h"
#include "engine/core/GameObject.h"
#include "engine/media/audio/AudioSource.h"

namespace mv {

void BGM::Declare(TypeBuilder<BGM>& t) {
    t.Module("Mistvale")
        .Field("Audio", &BGM::Audio)
        .Field("Switch", &BGM::Switch)
        .Method("Pause", &BGM::Pause)
        .Method("Resume", &BGM::Resume)
        .Method("Play", &BGM::Play)
        .Method("SetVolumn", &BGM::SetVolumn)
        .Method("SetSwitch", &BGM::SetSwitch);
}

void BGM::Awake() {
    if (!Audio) Audio = GetComponent<AudioSource>();
    // Kept apart because set_volume overwrites the source's own value: 0.8 with MusicValue 0.5
    // gives 0.4 every frame instead of shrinking further.
    _origin_value = Audio ? Audio->volume : 0;
    SetVolumn();
}

void BGM::Update() { SetVolumn(); }

void BGM::SetVolumn() {
    if (!Audio) return;
    AudioSettings s = AudioSettings::Current();
    Audio->set_volume((s.musicOn ? 1.0f : 0.0f) * _origin_value * s.musicValue);
}

void BGM::Pause() {
    if (Audio) Audio->Pause();
}

void BGM::Resume() {
    if (Audio && Switch) Audio->Play();
}

void BGM::Play() {
    Pause();
    Resume();
}

void BGM::SetSwitch(bool flag) {
    // Set before the branch, since Resume does nothing while Switch is off.
    Switch = flag;
    if (flag) Resume();
    else Pause();
}

}  // namespace mv
