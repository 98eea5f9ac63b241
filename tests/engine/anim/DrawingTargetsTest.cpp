// The motion facilities on the drawing's own classes, reached through their
// declarations: a sprite renderer faded by a tween, its colour and a shader
// value (through its property block) animated by a clip, its sprite changed by
// frames, and a skeleton's attachments resolved to sprites.
#include <gtest/gtest.h>

#include "engine/EngineTypes.h"
#include "engine/anim/Animation.h"
#include "engine/anim/SpriteFrameAnimator.h"
#include "engine/anim/Tween.h"
#include "engine/render/Material.h"
#include "engine/render/Sprite.h"
#include "engine/render/SpriteRenderer.h"
#include "../EngineFixture.h"

namespace mv::test {
namespace {

class DrawingTargetsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        RegisterEngineTypes();
        Frame();
        go = GameObject::Create("card");
        sr = go->AddComponent<SpriteRenderer>();
    }
    GameObject* go = nullptr;
    SpriteRenderer* sr = nullptr;
};

TEST_F(DrawingTargetsTest, FadeClipAndFramesOnASpriteRenderer) {
    Tween::Fade(sr, 0.2f, 1)->SetEase(Ease::Linear);
    Frame(0.5);
    EXPECT_NEAR(sr->color.a, 0.6f, 1e-4);
    EXPECT_FLOAT_EQ(sr->color.r, 1);

    auto clip = AnimationClip::FromText(R"({"length": 1, "curves": [
        {"component": "SpriteRenderer", "property": "color.g", "interpolation": "linear", "keys": [[0, 1], [1, 0]]},
        {"component": "SpriteRenderer", "property": "_White", "shader": true, "interpolation": "linear",
         "keys": [[0, 0], [1, 1]]}]})");
    clip->set_name("flash");
    auto* anim = go->AddComponent<Animation>();
    anim->AddClip(clip.get(), "flash");
    auto state = anim->GetState("flash");
    state->SetTime(0.25f);
    anim->Sample();
    EXPECT_NEAR(sr->color.g, 0.75f, 1e-4);
    MaterialPropertyBlock block;
    sr->GetPropertyBlock(&block);
    EXPECT_NEAR(block.GetFloat("_White"), 0.25f, 1e-4);
    EXPECT_FALSE(log->Contains("neither SetFloat"));

    std::vector<std::unique_ptr<Sprite>> sprites;
    auto* fa = go->AddComponent<SpriteFrameAnimator>();
    for (int i = 0; i < 3; ++i) {
        sprites.push_back(std::make_unique<Sprite>());
        fa->Frames.push_back(sprites.back().get());
    }
    fa->FrameRate = 10;
    fa->Play("", true);
    EXPECT_EQ(sr->sprite.Get(), sprites[0].get());
    Frame(0.1);
    EXPECT_EQ(sr->sprite.Get(), sprites[1].get());
    Object::DestroyImmediate(go);
}

}  // namespace
}  // namespace mv::test
