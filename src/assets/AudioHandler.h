#pragma once
// Starts a sound effect from a UI element, sprite or effect: loads the sound's
// object template by the route "Formak/Audio/Sound/" + the name of `Audio` and
// keeps the instantiated object. Plays once whenever the object is shown when
// `PlayOnAwake` is set, on a UI press otherwise, and on a click on its sprite or
// collider when `SpriteReact` is set.
//
// The template is loaded through `Loader` (default: the engine's Resources,
// asynchronously, then instantiated); the asset manager takes that role once it
// exists. Main thread only.
#include <functional>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Delegate.h"

namespace mv {

class GameObject;

class AudioHandler : public Component {
public:
    MV_CLASS(AudioHandler, Component)

    bool PlayOnAwake = false;
    bool SpriteReact = false;
    GameObject* Audio = nullptr;  // the sound's template; only its name is used
    bool CloseWhenDestroy = false;
    bool MarkedAsInPool = false;  // set by effect pooling; kept for the scripts
    GameObject* _audio_ins = nullptr;
    bool _NotPlayed = true;

    static constexpr const char* kSoundRoute = "Formak/Audio/Sound/";

    // Loads `route` and hands the instantiated object (null when missing) to
    // `done`; `owner` is the handler asking (its tasks end with it).
    using LoadFn = std::function<void(Component& owner, const std::string& route, std::function<void(GameObject*)> done)>;
    static void SetLoader(LoadFn loader);

    void Play();
    void OnEnable() override;
    void Update() override;
    void OnDestroy() override;
    // A UI press on the object (the event system calls it).
    void OnPress();
    // A click on the object's sprite or collider.
    void OnSpriteClick();
};

}  // namespace mv
