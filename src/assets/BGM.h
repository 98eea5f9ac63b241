#pragma once
// The background music of a scene: its audio source follows the player's music
// switch and volume every frame, and the scripts pause, resume and switch it.
#include "engine/core/Component.h"

namespace mv {

class AudioSource;

class BGM : public Component {
public:
    MV_CLASS(BGM, Component)

    AudioSource* Audio = nullptr;
    bool Switch = true;
    float _origin_value = 0;  // the source's authored volume

    void Awake() override;
    void Update() override;

    // volume = (MusicSwitch ? 1 : 0) x _origin_value x MusicValue
    void SetVolumn();
    void Pause();
    void Resume();  // plays if Switch is set
    void Play();    // Pause, then Resume
    void SetSwitch(bool flag);
};

}  // namespace mv
