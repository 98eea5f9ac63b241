#pragma once
// Sit on sound-effect and voice templates: each frame they set their source's
// volume from the player's sound (or voice) switch and volume, twice the stored
// value, and destroy their object once the source has stopped. A `Unique` one
// plays alone: a second object of the same name is destroyed at once. They
// survive scene changes while they play. Main thread only.
#include <set>
#include <string>

#include "engine/core/Component.h"

namespace mv {

class AudioSource;

// What both keep (each class has its own list of names playing).
struct PlayedSound {
    AudioSource* _clip = nullptr;
    bool Unique = false;
    float _origin_value = 0;  // the source's authored volume
};

class Sound : public Component, public PlayedSound {
public:
    MV_CLASS(Sound, Component)
    static inline std::set<std::string> _UniqueList;
    void Awake() override;
    void Update() override;
    void SetVolume();
};

class Voice : public Component, public PlayedSound {
public:
    MV_CLASS(Voice, Component)
    static inline std::set<std::string> _UniqueList;
    void Awake() override;
    void Update() override;
    void SetVolume();
};

}  // namespace mv
