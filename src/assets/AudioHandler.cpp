/*
 * Loads a sound object by the name of Audio and instantiates it, on enable, press or sprite click.
 * Play passes the route to one loader shared by all handlers, and the finished copy comes back
 * through a callback.
 */
#include "assets/AudioHandler.h"

#include "assets/AudioSettings.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/scene/ResourceRequest.h"
#include "engine/scene/Resources.h"

namespace mv {

namespace {

// Calls done with null when the loaded asset is not an object template.
Task LoadAndInstantiate(std::shared_ptr<ResourceRequest> req, std::function<void(GameObject*)> done) {
    co_await req;
    auto* tmpl = dynamic_cast<GameObject*>(req->asset());
    done(tmpl ? static_cast<GameObject*>(Object::Instantiate(tmpl)) : nullptr);
}

AudioHandler::LoadFn& Loader() {
    static AudioHandler::LoadFn fn = [](Component& owner, const std::string& route,
                                        std::function<void(GameObject*)> done) {
        owner.StartTask(LoadAndInstantiate(Resources::LoadAsync(route), std::move(done)));
    };
    return fn;
}

}  // namespace

void AudioHandler::Declare(TypeBuilder<AudioHandler>& t) {
    t.Module("Mistvale")
        .Internal()
        .Field("PlayOnAwake", &AudioHandler::PlayOnAwake)
        .Field("SpriteReact", &AudioHandler::SpriteReact)
        .Field("Audio", &AudioHandler::Audio)
        .Field("CloseWhenDestroy", &AudioHandler::CloseWhenDestroy)
        .Field("MarkedAsInPool", &AudioHandler::MarkedAsInPool);
}

// An empty function brings back the default loader, so Play always has one to call.
void AudioHandler::SetLoader(LoadFn loader) {
    Loader() = loader ? std::move(loader) : LoadFn();
    if (!Loader())
        Loader() = [](Component& owner, const std::string& route, std::function<void(GameObject*)> done) {
            owner.StartTask(LoadAndInstantiate(Resources::LoadAsync(route), std::move(done)));
        };
}

void AudioHandler::Play() {
    // Cleared before the sound check, so a muted handler does not try again every frame.
    _NotPlayed = false;
    if (!AudioSettings::Current().soundOn || !Audio) return;
    // The load may finish after this handler is destroyed; the handle then gives null, where a raw
    // pointer would dangle.
    Handle<AudioHandler> self(this);
    Loader()(*this, kSoundRoute + Audio->name(), [self](GameObject* ins) {
        if (AudioHandler* h = self.Get()) h->_audio_ins = ins;
    });
}

// Enabling again rearms the handler, so PlayOnAwake plays once per enable.
void AudioHandler::OnEnable() { _NotPlayed = true; }

void AudioHandler::Update() {
    if (PlayOnAwake && _NotPlayed) Play();
}

void AudioHandler::OnDestroy() {
    if (CloseWhenDestroy && _audio_ins) Object::Destroy(_audio_ins);
}

// A handler that plays on enable ignores presses; clicks depend on SpriteReact alone.
void AudioHandler::OnPress() {
    if (!PlayOnAwake) Play();
}

void AudioHandler::OnSpriteClick() {
    if (SpriteReact) Play();
}

}  // namespace mv
