// BGM, AudioHandler, Sound and Voice follow the player's audio settings; what
// they play is measured in the WAV file the recording backend writes.
#include <gtest/gtest.h>

#include "assets/AudioHandler.h"
#include "assets/BGM.h"
#include "assets/Sound.h"
#include "core/GameFacade.h"
#include "core/SavoraManager.h"
#include "engine/core/Application.h"
#include "engine/core/Clock.h"
#include "engine/core/GameObject.h"
#include "engine/media/audio/AudioClip.h"
#include "engine/media/audio/AudioModule.h"
#include "engine/media/audio/AudioSource.h"
#include "engine/media/audio/record/RecordOutput.h"
#include "engine/scene/Resources.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneManager.h"
#include "support/ShellFixture.h"
#include "../engine/media/AudioFixture.h"

namespace mv::test {
namespace {

// Boots the shell on a manual clock, plays generated sine clips through the audio components, and
// checks both the volume given to each source and the loudness in the recorded WAV. Time passes
// only through Frame and Run, so the order of those calls fixes where each stretch of sound lies
// in the file. Finish stops the output before reading it, so it comes after the last stretch to be
// measured. A sine with peak 0.5 has an RMS of 0.5 / 1.414, about 0.354, which expected volumes
// then scale.
constexpr double kSineRms = 0.5 / 1.41421356;

class AudioComponentsTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        clock = std::make_shared<ManualClock>();
        Clock::Set(clock);
        // The lists are static and outlive a test; a name left over from an earlier one would make
        // a new unique sound go at once.
        Sound::_UniqueList.clear();
        Voice::_UniqueList.clear();
        WriteFile(game / "Resources/Audio/music.wav", EncodeSine(2, 441, 0.5f));
        WriteFile(game / "Resources/Audio/beep.wav", EncodeSine(0.3, 441, 0.5f));
        // A sound effect's template: the route AudioHandler asks for.
        WriteFile(game / "Resources/Formak/Audio/Sound/Click.json", R"({"name": "Click", "components": [
            {"type": "Sound", "Unique": true},
            {"type": "AudioSource", "clip": {"resource": "Audio/beep"}, "volume": 0.6}]})");
        Resources::SetRoot(game / "Resources");
        Script("GameStart.lua", "LuaEventManager = {SendEvent = function() end}\nfunction GameStart() end");
        wav = (data / "out.wav").string();
        std::string err;
        // The output is in place before the first frame, so the file covers all the time a test
        // steps through.
        ASSERT_TRUE(AudioModule::UseOutput(std::make_unique<RecordOutput>(wav), err)) << err;
        Boot();
        // A frame of zero length lets the boot proceed without adding time, so second 0 of the
        // recording is the start of the test body.
        Frame(0);
        ASSERT_FALSE(Application::quitRequested());
        player = Facade()->GetPlayerManager();
        ASSERT_NE(player, nullptr);
    }
    void Frame(double s) {
        clock->AdvanceSeconds(s);
        Application::Step();
    }
    // Steps whole frames of 0.1 s. Adding 0.5 before the cast rounds to the nearest count: 0.3
    // gives 3.5, cut to 3, even if the product falls just below 3.
    void Run(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 10 + 0.5); ++i) Frame(0.1);
    }
    Wav Finish() {
        AudioModule::StopOutput();
        return ReadWav(wav);
    }
    AudioClip* Clip(const char* path) { return Resources::Load<AudioClip>(path); }
    GameObject* Music(float authored) {
        auto* go = GameObject::Create("BGM");
        // Inactive until the source, clip and volume are set, so that BGM starts with all of them
        // and can keep the authored volume as its base.
        go->SetActive(false);
        auto* src = go->AddComponent<AudioSource>();
        src->clip = Clip("Audio/music");
        src->loop = true;
        src->set_volume(authored);
        bgm = go->AddComponent<BGM>();
        bgm->Audio = src;
        go->SetActive(true);
        return go;
    }

    std::shared_ptr<ManualClock> clock;
    std::string wav;
    SavoraManager* player = nullptr;
    BGM* bgm = nullptr;
};

TEST_F(AudioComponentsTest, MusicPlaysAtItsVolumeTimesTheMusicValue) {
    player->SetMusicValue(0.5f);
    Music(0.8f);
    EXPECT_FLOAT_EQ(bgm->_origin_value, 0.8f);
    EXPECT_FLOAT_EQ(bgm->Audio->volume, 0.4f);
    Run(0.5);
    player->SetMusicSwitch(false);
    Run(0.5);
    EXPECT_FLOAT_EQ(bgm->Audio->volume, 0);
    player->SetMusicSwitch(true);
    player->SetMusicValue(1.0f);
    Run(0.5);
    // 0.8 x 1.0: the volume is worked out from the kept authored value, not from the 0 or 0.4 the
    // source had before.
    EXPECT_FLOAT_EQ(bgm->Audio->volume, 0.8f);
    Wav w = Finish();
    // The three settings last 0.5 s each. Each window starts 0.15 s after a change and ends 0.05 s
    // before the next, so no window mixes two volumes.
    double at04 = w.Rms(0.15, 0.45), off = w.Rms(0.65, 0.95), at08 = w.Rms(1.15, 1.45);
    EXPECT_NEAR(at04, 0.4 * kSineRms, 0.01);
    EXPECT_LT(off, 1e-4);
    EXPECT_NEAR(at08 / at04, 2.0, 0.05);  // 0.8 against 0.4 shows in the file
}

TEST_F(AudioComponentsTest, SwitchPausesAndResumeWaitsForTheSwitch) {
    Music(1.0f);
    Run(0.3);
    EXPECT_TRUE(bgm->Audio->isPlaying());
    bgm->SetSwitch(false);
    EXPECT_FALSE(bgm->Audio->isPlaying());
    bgm->Resume();
    EXPECT_FALSE(bgm->Audio->isPlaying());
    // Read while paused, about 0.3 s into the clip. After the next 0.3 s a restarted source would
    // be at 0, and one that had run on at about 0.6.
    float at = bgm->Audio->time();
    Run(0.3);
    bgm->SetSwitch(true);
    EXPECT_TRUE(bgm->Audio->isPlaying());
    EXPECT_NEAR(bgm->Audio->time(), at, 1e-3);  // paused, not restarted
    bgm->Play();  // pause then resume: it goes on
    EXPECT_TRUE(bgm->Audio->isPlaying());
    Run(0.3);
    Wav w = Finish();
    // Playing, paused and playing again take 0.3 s each, so the pause fills 0.3 to 0.6 s of the
    // file; both windows keep 0.05 s away from the changes.
    EXPECT_LT(w.Rms(0.35, 0.55), 1e-4);  // a paused source writes silence
    // The authored volume is 1.0 and this test sets no music value, so the factor 0.5 is the value
    // the player starts with.
    EXPECT_NEAR(w.Rms(0.65, 0.85), 0.5 * kSineRms, 0.01);
}

TEST_F(AudioComponentsTest, SoundsPlayAtTwiceTheValueAndUniqueOnesPlayAlone) {
    player->SetSoundValue(0.5f);
    auto* tmpl = Resources::Load<GameObject>("Formak/Audio/Sound/Click");
    ASSERT_NE(tmpl, nullptr);
    auto* first = static_cast<GameObject*>(Object::Instantiate(tmpl));
    auto* src = first->GetComponent<AudioSource>();
    ASSERT_NE(src, nullptr);
    EXPECT_FLOAT_EQ(src->volume, 0.6f);  // 0.5 x 2 x 0.6
    EXPECT_EQ(Sound::_UniqueList.count(first->name()), 1u);
    // A second of the same name, started while the first plays, goes at once.
    Handle<GameObject> second(static_cast<GameObject*>(Object::Instantiate(tmpl)));
    // Destruction is only marked at this point; the handle turns empty once the next frame has
    // carried it out.
    EXPECT_TRUE(second->IsDestroying());
    // From here on the copy is followed through the handle, which can still be tested after the
    // object is gone, unlike the raw pointer.
    Handle<GameObject> h1(first);
    Frame(0.1);
    EXPECT_FALSE(second);
    EXPECT_TRUE(h1);
    SceneManager::SetSceneFolder(game / "Scenes");
    WriteFile(game / "Scenes/Other.json", R"({"objects": []})");
    SceneManager::LoadScene("Other");
    // This makes 0.2 s of a 0.3 s beep, so the sound is still playing when the old scene goes.
    Frame(0.1);
    EXPECT_TRUE(h1);  // survives the scene change while it plays
    Run(0.3);         // the 0.3 s beep has ended: the object and its name go
    EXPECT_FALSE(h1);
    EXPECT_EQ(Sound::_UniqueList.size(), 0u);
    auto* again = static_cast<GameObject*>(Object::Instantiate(tmpl));
    // The name left the list with the first copy, so a new copy with that name may play.
    EXPECT_FALSE(again->IsDestroying());
    player->SetSoundSwitch(false);
    Frame(0.1);
    EXPECT_FLOAT_EQ(again->GetComponent<AudioSource>()->volume, 0);
    Wav w = Finish();
    // The window lies inside the first 0.2 s. One beep measures about 0.21; a second one in step
    // with it would bring that to about 0.42.
    EXPECT_NEAR(w.Rms(0.02, 0.18), 0.6 * kSineRms, 0.02);  // one beep, not two

    // A voice reads the voice settings.
    auto* v = GameObject::Create("Line");
    // The recording has ended, so only the volume is checked. Clip, volume and voice value are all
    // set before the object is shown, which gives Voice 0.5 as its base.
    v->SetActive(false);
    auto* vs = v->AddComponent<AudioSource>();
    vs->clip = Clip("Audio/beep");
    vs->set_volume(0.5f);
    v->AddComponent<Voice>();
    player->SetVoiceValue(0.25f);
    v->SetActive(true);
    EXPECT_FLOAT_EQ(vs->volume, 0.25f);  // 0.25 x 2 x 0.5
}

TEST_F(AudioComponentsTest, HandlerLoadsTheSoundTemplateUnlessSoundIsOff) {
    auto* tmpl = Resources::Load<GameObject>("Formak/Audio/Sound/Click");
    auto* button = GameObject::Create("Button");
    button->SetActive(false);
    auto* h = button->AddComponent<AudioHandler>();
    h->Audio = tmpl;
    h->CloseWhenDestroy = true;
    player->SetSoundSwitch(false);
    h->Play();
    // Frames pass so that a load, had one been asked for, could arrive; checked right after Play,
    // a null _audio_ins would prove nothing.
    Run(0.2);
    EXPECT_EQ(h->_audio_ins, nullptr);  // nothing loaded
    EXPECT_FALSE(h->_NotPlayed);

    player->SetSoundSwitch(true);
    // Set before the button is shown, since showing it is what triggers the play.
    h->PlayOnAwake = true;
    button->SetActive(true);  // shown: plays once
    Run(0.2);
    ASSERT_NE(h->_audio_ins, nullptr);
    EXPECT_NE(h->_audio_ins->GetComponent<Sound>(), nullptr);
    // The handler is destroyed with the button, so the copy needs a handle that doesn't go through
    // h.
    Handle<GameObject> ins(h->_audio_ins);
    h->OnPress();  // PlayOnAwake: a press plays nothing more
    Object::Destroy(button);
    // Destroy takes effect at the end of a frame. The second frame leaves room for the copy's own
    // destruction, which follows from the handler's.
    Frame(0.1);
    Frame(0.1);
    EXPECT_FALSE(ins);  // closed with its handler
}

}  // namespace
}  // namespace mv::test
