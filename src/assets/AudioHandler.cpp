#include "assets/AudioHandler.h"

#include "assets/AssetManager.h"
#include "assets/AudioSettings.h"
#include "core/GameFacade.h"
#include "core/ManagerName.h"
#include "engine/core/GameObject.h"
#include "engine/scene/ResourceRequest.h"
#include "engine/scene/Resources.h"

namespace mv {

namespace {

Task LoadAndInstantiate(std::shared_ptr<ResourceRequest> req, Delegate<GameObject*> done) {
    co_await req;
    auto* tmpl = dynamic_cast<GameObject*>(req->asset());
    done(tmpl ? static_cast<GameObject*>(Object::Instantiate(tmpl)) : nullptr);
}

AssetManager* Assets() {
    GameFacade* f = GameFacade::Instance();
    return f ? f->GetManager<AssetManager>(ManagerName::Asset) : nullptr;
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

void AudioHandler::Play() {
    _NotPlayed = false;
    if (!AudioSettings::Current().soundOn || !Audio) return;
    const std::string route = kSoundRoute + Audio->name();
    Delegate<GameObject*> keep = [self = Handle<AudioHandler>(this), close = CloseWhenDestroy](GameObject* ins) {
        if (AudioHandler* h = self.Get(); h && !h->IsDestroying()) h->_audio_ins = ins;
        else if (close && ins) Object::Destroy(ins);
    };
    if (AssetManager* assets = Assets(); assets && assets->BundlesOn()) {
        assets->LoadAsync(route, std::move(keep));
        return;
    }
    StartTask(LoadAndInstantiate(Resources::LoadAsync(route), std::move(keep)));
}

void AudioHandler::OnEnable() { _NotPlayed = true; }

void AudioHandler::Update() {
    if (PlayOnAwake && _NotPlayed) Play();
}

void AudioHandler::OnDestroy() {
    if (CloseWhenDestroy && _audio_ins) Object::Destroy(_audio_ins);
}

void AudioHandler::OnPress() {
    if (!PlayOnAwake) Play();
}

void AudioHandler::OnSpriteClick() {
    if (SpriteReact) Play();
}

}  // namespace mv
