#include "assets/Sound.h"

#include "assets/AudioSettings.h"
#include "engine/core/GameObject.h"
#include "engine/media/audio/AudioSource.h"

namespace mv {

namespace {

// The two classes differ only in the switch and value they read and their lists.
template <class T>
void Create(T& s) {
    GameObject* go = s.gameObject();
    if (s.Unique) {
        if (T::_UniqueList.count(go->name())) {
            if (auto* a = s.template GetComponent<AudioSource>()) a->playOnAwake = false;  // not even one frame of it
            Object::Destroy(go);
            return;
        }
        T::_UniqueList.insert(go->name());
    }
    s._clip = s.template GetComponent<AudioSource>();
    // Only a root object can be kept across scene loads.
    if (!go->transform()->parent()) GameObject::DontDestroyOnLoad(go);
    if (s._clip) {
        s._origin_value = s._clip->volume;
        s.SetVolume();
    }
}

template <class T>
void Step(T& s) {
    if (!s._clip) return;  // a template without a source just stays
    s.SetVolume();
    if (!s._clip->isPlaying()) {
        if (s.Unique) T::_UniqueList.erase(s.gameObject()->name());
        Object::Destroy(s.gameObject());
    }
}

template <class T>
void Declare(TypeBuilder<T>& t) {
    t.Module("Mistvale").Internal().Field("Unique", &T::Unique);
}

}  // namespace

void Sound::Declare(TypeBuilder<Sound>& t) { mv::Declare(t); }
void Sound::Awake() { Create(*this); }
void Sound::Update() { Step(*this); }
void Sound::SetVolume() {
    if (!_clip) return;
    AudioSettings a = AudioSettings::Current();
    _clip->set_volume((a.soundOn ? 1.0f : 0.0f) * a.soundValue * 2 * _origin_value);
}

void Voice::Declare(TypeBuilder<Voice>& t) { mv::Declare(t); }
void Voice::Awake() { Create(*this); }
void Voice::Update() { Step(*this); }
void Voice::SetVolume() {
    if (!_clip) return;
    AudioSettings a = AudioSettings::Current();
    _clip->set_volume((a.voiceOn ? 1.0f : 0.0f) * a.voiceValue * 2 * _origin_value);
}

}  // namespace mv
