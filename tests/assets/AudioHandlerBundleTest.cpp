// AudioHandler starts its sound through the asset manager: the template comes
// out of its bundle by the route "Formak/Audio/Sound/" + name, tracked like any
// other load, with its clip from the same bundle.
#include "AssetsFixture.h"
#include "assets/AudioHandler.h"
#include "assets/Sound.h"
#include "core/SavoraManager.h"
#include "engine/media/audio/AudioClip.h"
#include "engine/media/audio/AudioSource.h"
#include "../engine/media/AudioFixture.h"

namespace mv::test {
namespace {

class AudioHandlerBundleTest : public AssetsTest {
protected:
    void SetUp() override {
        AssetsTest::SetUp();
        Sound::_UniqueList.clear();
        WriteBundle(Package() / "audio/sound", "audio/sound",
                    {{"Click", "Formak/Audio/Sound/Click.json", "template",
                      TemplateJson("Click", R"([{"type": "Sound"}, {"type": "AudioSource", "clip": {"asset": "beep"}}])")},
                     {"beep", "Formak/Audio/Sound/beep.wav", "", EncodeSine(0.5, 441, 0.5f)}});
        Manifest({{"audio/sound", {}}});
        Routes("Formak/Audio/Sound/Click|audio/sound|1\n");
        // What the handler names: a template called "Click" (only its name is used).
        clickRef = GameObject::Create("Click");
        button = GameObject::Create("Button");
        button->SetActive(false);
        handler = button->AddComponent<AudioHandler>();
        handler->Audio = clickRef;
    }
    GameObject* clickRef = nullptr;
    GameObject* button = nullptr;
    AudioHandler* handler = nullptr;
};

TEST_F(AudioHandlerBundleTest, TheSoundComesFromItsBundleThroughTheAssetManager) {
    facade->GetPlayerManager()->SetSoundSwitch(false);
    handler->Play();
    EXPECT_TRUE(assets()->RequestCache.empty());  // sound off: nothing is asked for
    Frames(2);
    EXPECT_EQ(handler->_audio_ins, nullptr);

    facade->GetPlayerManager()->SetSoundSwitch(true);
    handler->Play();
    EXPECT_EQ(assets()->PendingRoutes(), std::vector<std::string>{"Formak/Audio/Sound/Click"});
    ASSERT_TRUE(FramesUntil([&] { return handler->_audio_ins != nullptr; }));
    GameObject* ins = handler->_audio_ins;
    EXPECT_EQ(ins->name(), "Click(Clone)");
    ASSERT_NE(ins->GetComponent<Sound>(), nullptr);
    AudioClip* clip = ins->GetComponent<AudioSource>()->clip;
    ASSERT_NE(clip, nullptr);
    EXPECT_NEAR(clip->length(), 0.5, 1e-3);
    // Tracked: the playing copy holds the template (and so its bundle).
    ASSERT_EQ(assets()->AssetCache.count("Formak/Audio/Sound/Click"), 1u);
    EXPECT_EQ(assets()->AssetCache.at("Formak/Audio/Sound/Click")->RefCount(), 1);
}

TEST_F(AudioHandlerBundleTest, AHandlerGoneBeforeItsSoundArrivesClosesItWhenAsked) {
    // Two handlers ask in one frame (one load); both are gone before it arrives.
    GameObject* other = GameObject::Create("Other");
    auto* keeps = other->AddComponent<AudioHandler>();
    keeps->Audio = clickRef;
    handler->CloseWhenDestroy = true;
    handler->Play();
    keeps->Play();
    Object::Destroy(button);
    Object::Destroy(other);
    ASSERT_TRUE(FramesUntil([&] { return assets()->AssetCache.count("Formak/Audio/Sound/Click") == 1; }));
    Frames(2);
    // The closing handler's copy went at once; the other plays on (0.5 s).
    EXPECT_EQ(assets()->AssetCache.at("Formak/Audio/Sound/Click")->RefCount(), 1);
}

}  // namespace
}  // namespace mv::test
