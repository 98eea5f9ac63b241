// The posed skeleton reaches the drawing: one item per visible slot in the
// skeleton's draw order, sorted among other renderers by the skeleton's sorting
// layer and order, with the attachment's texture, the slot colour as vertex
// colour and the renderer's property block; a slot that switches attachment
// switches texture.
#include <gtest/gtest.h>

#include <map>

#include "engine/anim/skeleton/SkeletonAnimation.h"
#include "engine/core/Time.h"
#include "engine/render/FrameRecord.h"
#include "engine/render/SortingLayer.h"
#include "engine/render/RenderFixture.h"
#include "engine/render/gl/GlDevice.h"
#include "support/Snapshot.h"
#include "support/TestSupport.h"

namespace mv::test {
namespace {

// Two slots on an atlas ("body", "fist"), a third attachment on a texture of its
// own ("open", shown from 0.75 s of "swing", hidden from 0.95 s); the fist is
// tinted orange.
const char* kHero = R"({
  "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 1}],
  "slots": [
    {"name": "body", "bone": "root", "attachment": "body"},
    {"name": "fist", "bone": "arm", "attachment": "fist", "color": [1, 0.5, 0.25, 1]}
  ],
  "skins": {"default": {"body": {"body": {"sprite": "Hero/body", "width": 2, "height": 2}},
                        "fist": {"fist": {"sprite": "Hero/fist"}, "open": {"sprite": "Open"}}}},
  "animations": {"swing": {"duration": 1, "slots": {"fist": {"attachment": [{"time": 0.75, "name": "open"}, {"time": 0.95, "name": null}]}}}}
})";

class SkeletonDrawTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        SortingLayer::SetLayers({"Default", "Card"});
        MakeCamera("Cam");
        atlas = MakeTexture("HeroAtlas", Color::White(), 16, 8);
        sprites["Hero/body"] = Sprite::Create(atlas, {0, 0, 8, 8});
        sprites["Hero/fist"] = Sprite::Create(atlas, {8, 0, 8, 8});
        sprites["Open"] = Sprite::Create(MakeTexture("OpenTex", Color::White()), {0, 0, 8, 8});
        data = SkeletonData::FromText(kHero);
        data->SetSpriteSource([this](std::string_view path) -> Object* {
            auto it = sprites.find(std::string(path));
            return it == sprites.end() ? nullptr : it->second;
        });
        GameObject* go = GameObject::Create("Hero");
        go->SetActive(false);
        sa = go->AddComponent<SkeletonAnimation>();
        sa->skeletonData = data.get();
        sa->AnimationName = "swing";
        sa->set_sortingLayerName("Card");
        sa->set_sortingOrder(5);
        go->SetActive(true);
    }
    void TearDown() override {
        if (sa) Object::DestroyImmediate(sa->gameObject());
        RenderTest::TearDown();
    }
    // The world-space vertices of the draws of the next frame.
    std::vector<GeometryBuffer> NextFrameGeometry() {
        std::vector<GeometryBuffer> out;
        Graphics::OnFrame(Time::frameCount() + 1, [&](const mv::Frame& f) {
            for (const DrawItem& it : f.items)
                if (it.owner == sa) AppendGeometry(f, it, out.emplace_back());
        });
        Frame();
        return out;
    }

    Texture* atlas = nullptr;
    std::map<std::string, Sprite*> sprites;
    std::unique_ptr<SkeletonData> data;
    SkeletonAnimation* sa = nullptr;
};

TEST_F(SkeletonDrawTest, SlotsDrawInOrderAmongRenderersWithTheirTexturesAndColours) {
    Texture* tex = MakeTexture("Tex", Color::White());
    MakeSprite("Below", tex, {}, 4)->set_sortingLayerName("Card");
    MakeSprite("Above", tex, {}, 6)->set_sortingLayerName("Card");
    MakeSprite("DefaultLayer", tex, {}, 100);
    MaterialPropertyBlock block;
    block.SetFloat("_White", 0.5f);
    sa->SetPropertyBlock(&block);
    sa->transform()->set_position({3, 0, 0});
    std::vector<GeometryBuffer> quads = NextFrameGeometry();

    const FrameRecord& rec = device->Last();
    EXPECT_EQ(Paths(), (std::vector<std::string>{"DefaultLayer", "Below", "Hero", "Hero", "Above"}));
    auto hero = rec.DrawsOf("Hero");
    ASSERT_EQ(hero.size(), 2u);
    EXPECT_EQ(hero[0]->slot, data->FindSlot("body"));
    EXPECT_EQ(hero[1]->slot, data->FindSlot("fist"));
    for (const RecordedDraw* d : hero) {
        EXPECT_EQ(d->mainTexture(), "HeroAtlas");
        EXPECT_EQ(d->material(), "Sprites-Default");
        EXPECT_EQ(d->sortingLayer, "Card");
        EXPECT_EQ(d->sortingOrder, 5);
        EXPECT_FLOAT_EQ(d->Float("_White"), 0.5f);
    }
    EXPECT_EQ(hero[0]->batch, hero[1]->batch);  // one atlas: one draw call
    EXPECT_TRUE(sa->isVisible());

    // The geometry: the body's 2x2 quad around the object, the fist's unit quad
    // one unit along the arm, in the fist slot's colour (its sprite's half of the atlas).
    ASSERT_EQ(quads.size(), 2u);
    ASSERT_EQ(quads[0].vertices.size(), 4u);
    ASSERT_EQ(quads[1].vertices.size(), 4u);
    EXPECT_NEAR(quads[0].vertices[0].position.x, 2, 1e-4);
    EXPECT_NEAR(quads[0].vertices[2].position.x, 4, 1e-4);
    EXPECT_NEAR(quads[0].vertices[2].position.y, 1, 1e-4);
    EXPECT_EQ(quads[0].vertices[0].color, 0xffffffffu);
    EXPECT_NEAR(quads[1].vertices[0].position.x, 3.5f, 1e-4);
    EXPECT_NEAR(quads[1].vertices[2].position.x, 4.5f, 1e-4);
    EXPECT_EQ(quads[1].vertices[0].color, (Color{1, 0.5f, 0.25f, 1}.ToRGBA8()));
    EXPECT_NEAR(quads[1].vertices[0].uv.x, 0.5f, 1e-4);
    EXPECT_NEAR(quads[1].vertices[2].uv.x, 1, 1e-4);
    // Bounds cover both quads.
    Bounds b = sa->bounds();
    EXPECT_NEAR(b.min().x, 2, 1e-4);
    EXPECT_NEAR(b.max().x, 4.5f, 1e-4);
}

TEST_F(SkeletonDrawTest, AttachmentsAndTheSkeletonColourFollowThePose) {
    Frame();
    // Past 0.75 s the fist shows "open", a texture of its own: two batches.
    Frame(0.8);
    auto hero = device->Last().DrawsOf("Hero");
    ASSERT_EQ(hero.size(), 2u);
    EXPECT_EQ(hero[1]->mainTexture(), "OpenTex");
    EXPECT_NE(hero[0]->batch, hero[1]->batch);

    // The skeleton's colour tints every slot.
    sa->skeleton()->color = {0.5f, 1, 1, 1};
    std::vector<GeometryBuffer> quads = NextFrameGeometry();
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[0].vertices[0].color, (Color{0.5f, 1, 1, 1}.ToRGBA8()));
    EXPECT_EQ(quads[1].vertices[0].color, (Color{0.5f, 0.5f, 0.25f, 1}.ToRGBA8()));

    // A hidden slot draws nothing; a disabled skeleton leaves the list.
    Frame(0.5);
    hero = device->Last().DrawsOf("Hero");
    ASSERT_EQ(hero.size(), 1u);
    EXPECT_EQ(hero[0]->slot, data->FindSlot("body"));
    sa->set_enabled(false);
    Frame();
    EXPECT_TRUE(device->Last().DrawsOf("Hero").empty());
}

TEST_F(SkeletonDrawTest, AMissingSpriteIsOneWarningAndDrawsNothing) {
    sprites.erase("Hero/body");
    Frame();
    Frame();
    auto hero = device->Last().DrawsOf("Hero");
    ASSERT_EQ(hero.size(), 1u);
    EXPECT_EQ(hero[0]->slot, data->FindSlot("fist"));
    EXPECT_EQ(log->Count("the attachment \"body\" has no sprite \"Hero/body\""), 1u);
}

// Drawn with the GL backend: a red body and a green fist on one atlas, the fist
// tinted by its slot colour and swung by the arm, between two sprites.
class SkeletonSnapshotTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        std::string error;
        gl = HeadlessGl(128, 96, error);
        ASSERT_TRUE(gl) << error;
        Screen::width = 128;
        Screen::height = 96;
        Graphics::Install(gl);
    }
    std::shared_ptr<GlDevice> gl;
};

TEST_F(SkeletonSnapshotTest, APosedSkeletonMatchesTheReference) {
    Camera* cam = MakeCamera("Cam");
    cam->orthographicSize = 1.5f;
    cam->clearFlags = CameraClearFlags::SolidColor;
    cam->backgroundColor = {0.1f, 0.1f, 0.2f, 1};
    auto* atlas = new Texture(16, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) atlas->SetPixel(x, y, x < 8 ? Color{0.9f, 0.2f, 0.2f, 1} : Color{0.2f, 0.9f, 0.2f, 1});
    atlas->filterMode = FilterMode::Point;
    atlas->Apply();
    std::map<std::string, Sprite*> sprites{{"Hero/body", Sprite::Create(atlas, {0, 0, 8, 8})},
                                           {"Hero/fist", Sprite::Create(atlas, {8, 0, 8, 8})}};
    auto data = SkeletonData::FromText(R"({
      "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 0.6, "rotation": 45}],
      "slots": [{"name": "body", "bone": "root", "attachment": "body"},
                {"name": "fist", "bone": "arm", "attachment": "fist", "color": [1, 1, 0.5, 1]}],
      "skins": {"default": {"body": {"body": {"sprite": "Hero/body", "width": 1.2, "height": 1.6}},
                            "fist": {"fist": {"sprite": "Hero/fist", "x": 0.5, "width": 1, "height": 0.4}}}}})");
    data->SetSpriteSource([&](std::string_view p) -> Object* { return sprites[std::string(p)]; });
    MakeSprite("Back", MakeTexture("Grey", {0.5f, 0.5f, 0.5f, 1}, 8, 8), {-0.6f, -0.4f, 0}, 0);
    GameObject* go = GameObject::Create("Hero");
    auto* sa = go->AddComponent<SkeletonAnimation>();
    sa->skeletonData = data.get();
    sa->set_sortingOrder(1);
    MakeSprite("Front", MakeTexture("Blue", {0.2f, 0.3f, 0.9f, 1}, 8, 8), {0.9f, -0.9f, 0}, 2);
    Frame();
    Texture shot;
    Screenshot(shot);
    EXPECT_GT(shot.GetPixel(64, 48).r, 0.8f);  // the body over the grey sprite
    ExpectMatchesReference(shot, SourceDir() / "tests/engine/anim/reference", "skeleton");
}

}  // namespace
}  // namespace mv::test
