// The motion and media asset kinds load from bundle entries through the asset
// kind registry, and what they name (a skeleton's sprites, a frame list's
// frames, a controller's clips) comes from the same bundle; a template of the
// bundle plays and draws with them.
#include <gtest/gtest.h>

#include "engine/anim/AnimationClip.h"
#include "engine/anim/Animator.h"
#include "engine/anim/AnimatorController.h"
#include "engine/anim/SpriteFrameAnimator.h"
#include "engine/anim/skeleton/SkeletonAnimation.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/media/audio/AudioClip.h"
#include "engine/media/audio/AudioSource.h"
#include "engine/nav/NavMeshData.h"
#include "engine/render/RenderFixture.h"
#include "support/BundleFiles.h"
#include "support/TestSupport.h"
#include "../media/AudioFixture.h"

namespace mv::test {
namespace {

// The picture is 16 by 8 so that two 8 by 8 cells fit side by side; the rects in the bundle's
// Hero.png.meta entry cut them into sprites, body from x 0 and fist from x 8.
std::string SheetPng() {
    Texture t(16, 8);
    t.Fill(Color::White());
    return t.EncodeToPNG();
}

// Sprites are named as sheet asset, slash, sprite, so "Hero/body" is the sprite body of the bundle
// entry Hero. The slot order matters: body stands before fist, and the draw items are expected in
// that order.
const char* kSkeleton = R"({
  "bones": [{"name": "root"}],
  "slots": [{"name": "body", "bone": "root", "attachment": "body"}, {"name": "fist", "bone": "root", "attachment": "fist"}],
  "skins": {"default": {"body": {"body": {"sprite": "Hero/body"}}, "fist": {"fist": {"sprite": "Hero/fist"}}}},
  "animations": {"wave": {"duration": 0.5}}
})";

// x rises linearly from 0 at 0 s to 1 at 0.5 s, so x is twice the clip time; 0.2 s gives 0.4, the
// value the template test looks for.
const char* kClip = R"({"length": 0.5, "curves": [
  {"component": "Transform", "property": "localPosition.x", "interpolation": "linear", "keys": [[0, 0], [0.5, 1]]}]})";

// The state's clip is given by asset name and must match the bundle entry Wave, which holds kClip.
const char* kController = R"({"layers": [{"name": "Base", "defaultState": "Wave",
  "states": [{"name": "Wave", "clip": "Wave"}]}]})";

const char* kNavPoly = R"({"cellSize": 0.1, "agentRadius": 0.2, "walkable": [[[0, 0], [6, 0], [6, 4], [0, 4]]]})";

class MediaBundleTest : public RenderTest {
protected:
    // The ASSERT checks here are fatal, and gtest skips the test body after a fatal failure in
    // SetUp, so the tests use bundle and sheet without checking them for null.
    void SetUp() override {
        RenderTest::SetUp();
        // The template refers to its assets by entry name, so each name here must match an entry
        // written below. The sorting order 3 is read back from the recorded draw.
        const std::string avatar = TemplateJson("Avatar", R"([
            {"type": "AudioSource", "clip": {"asset": "Beep"}},
            {"type": "Animator", "controller": {"asset": "Avatar"}},
            {"type": "SkeletonAnimation", "skeletonData": {"asset": "HeroSkel"}, "AnimationName": "wave", "sortingOrder": 3},
            {"type": "SpriteFrameAnimator", "Clips": [{"asset": "Walk"}]}])");
        // Walk lists fist before body, the reverse of the sheet, so a loader that took frames in
        // sheet order would fail the frame checks.
        WriteBundle(dir / "avatars", "avatars",
                    {{"Beep", "Avatar/Beep.wav", "", EncodeSine(0.25, 441, 0.5f)},
                     {"Hero", "Avatar/Hero.png", "", SheetPng()},
                     {"HeroSkel", "Avatar/Hero.skel", "", kSkeleton},
                     {"Walk", "Avatar/Walk.frames", "", R"({"frameRate": 8, "frames": ["Hero/fist", "Hero/body"]})"},
                     {"Wave", "Avatar/Wave.anim", "", kClip},
                     {"Avatar", "Avatar/Avatar.controller", "", kController},
                     {"Map", "Maps/Map.navpoly", "", kNavPoly},
                     {"AvatarTemplate", "Avatar/Avatar.json", "template", avatar}},
                    {},
                    {{"Avatar/Hero.png.meta", R"({"kind": "spritesheet", "sprites": [
                        {"name": "body", "rect": [0, 0, 8, 8]}, {"name": "fist", "rect": [8, 0, 8, 8]}]})"}});
        bundle = AssetBundle::LoadFromFile((dir / "avatars").string());
        ASSERT_NE(bundle, nullptr);
        // The dynamic_cast also gives null for an object of another type, so the next check covers
        // both a failed load and a wrong kind.
        sheet = dynamic_cast<SpriteSheet*>(bundle->LoadAsset("Hero"));
        ASSERT_NE(sheet, nullptr);
    }
    // A member rather than a local of SetUp, so the directory object outlives the test body and
    // TearDown.
    TempDir dir;
    AssetBundle* bundle = nullptr;
    SpriteSheet* sheet = nullptr;
};

// Each asset goes through the same three checks: the kind the bundle reports, a load that asks for
// that kind, and the runtime type of the result. Contents are looked at afterwards, since a loader
// could return the right type with nothing in it.
TEST_F(MediaBundleTest, EveryMediaKindLoadsFromItsEntry) {
    struct Case {
        const char* asset;
        const char* kind;
        const char* type;
    };
    for (const Case& c : {Case{"Beep", "audioclip", "AudioClip"}, Case{"HeroSkel", "skeleton", "SkeletonData"},
                          Case{"Walk", "spriteframes", "SpriteFrameClip"}, Case{"Wave", "animclip", "AnimationClip"},
                          Case{"Avatar", "controller", "AnimatorController"}, Case{"Map", "navmesh", "NavMeshData"}}) {
        SCOPED_TRACE(c.asset);
        EXPECT_EQ(bundle->KindOf(c.asset), c.kind);
        Object* o = bundle->LoadAsset(c.asset, c.kind);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->Type(), TypeRegistry::Find(c.type));
    }
    // The static_casts from here on name the same classes that the table above pairs with these
    // assets.
    EXPECT_NEAR(static_cast<AudioClip*>(bundle->LoadAsset("Beep"))->length(), 0.25, 1e-3);
    auto* walk = static_cast<SpriteFrameClip*>(bundle->LoadAsset("Walk"));
    ASSERT_EQ(walk->frames.size(), 2u);
    EXPECT_EQ(walk->frames[0].Get(), sheet->GetSprite("fist"));  // frames from the bundle's sheet
    EXPECT_EQ(walk->frames[1].Get(), sheet->GetSprite("body"));
    auto* ctl = static_cast<AnimatorController*>(bundle->LoadAsset("Avatar"));
    ASSERT_EQ(ctl->layers.size(), 1u);
    EXPECT_GT(static_cast<NavMeshData*>(bundle->LoadAsset("Map"))->polygonCount(), 0);
    // The skeleton's attachments are the bundle's sheet sprites.
    Skeleton sk(static_cast<SkeletonData*>(bundle->LoadAsset("HeroSkel")));
    // Two slots with one attachment each give two items. Comparing sprite pointers shows that the
    // skeleton uses the sheet's own sprites, not copies of them.
    std::vector<SkeletonDrawItem> items;
    sk.CollectDrawItems(Matrix4x4::Identity(), items);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].sprite, sheet->GetSprite("body"));
    EXPECT_EQ(items[1].sprite, sheet->GetSprite("fist"));
    EXPECT_FALSE(log->Contains("has no sprite"));
}

TEST_F(MediaBundleTest, ATemplateOfTheBundlePlaysAndDrawsWithItsAssets) {
    MakeCamera("Cam");
    auto* tmpl = dynamic_cast<GameObject*>(bundle->LoadAsset("AvatarTemplate"));
    ASSERT_NE(tmpl, nullptr);
    // The test works on an instance and later destroys only that, so the template held by the
    // bundle stays as loaded.
    auto* avatar = static_cast<GameObject*>(Object::Instantiate(tmpl));
    // Pointer equality is meant here: loading a name again returns the same object, and the
    // instance shares that object with the bundle.
    EXPECT_EQ(avatar->GetComponent<AudioSource>()->clip, bundle->LoadAsset("Beep"));
    EXPECT_EQ(avatar->GetComponent<Animator>()->controller, bundle->LoadAsset("Avatar"));
    auto* sa = avatar->GetComponent<SkeletonAnimation>();
    EXPECT_EQ(sa->skeletonData, bundle->LoadAsset("HeroSkel"));
    // The first frame passes no time; the second moves the clip to 0.2 s of its 0.5 s, so x is 0.2
    // / 0.5 = 0.4. The tolerance of 0.05 allows for 0.025 s of clip time.
    Frame();
    Frame(0.2);
    EXPECT_NEAR(avatar->transform()->localPosition().x, 0.4f, 0.05f);  // the controller's clip runs
    auto draws = device->Last().DrawsOf(avatar->name());
    // One draw for each skeleton slot, both cut from the one sheet texture.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0]->mainTexture(), sheet->texture()->name());
    EXPECT_EQ(draws[0]->sortingOrder, 3);
    Object::DestroyImmediate(avatar);
}

}  // namespace
}  // namespace mv::test
