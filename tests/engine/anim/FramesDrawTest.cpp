// Sprite frames reach the drawing: each frame's texture and rect are what a
// sprite renderer draws in that frame; on a UI image the canvas draws them.
#include <gtest/gtest.h>

#include "engine/anim/SpriteFrameAnimator.h"
#include "engine/core/Time.h"
#include "engine/render/RenderFixture.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"

namespace mv::test {
namespace {

// Checks that the sprite chosen by a SpriteFrameAnimator is the one that gets drawn, once through
// a sprite renderer and once through a UI image on a canvas. Both tests run at 10 frames a second
// and take a first step of 0.01 s, so later steps of 0.1 s land inside a frame and not on its
// edge. The renderer test also reads texture coordinates, since two of its frames share a texture.
class FramesDrawTest : public RenderTest {};

TEST_F(FramesDrawTest, EachFrameDrawsItsSpriteThroughTheRenderer) {
    MakeCamera("Cam");
    // Frames 0 and 1 are the halves of one sheet; frame 2 a texture of its own.
    Texture* sheet = MakeTexture("Sheet", Color::White(), 16, 8);
    Texture* other = MakeTexture("Other", Color::White());
    SpriteRenderer* sr = MakeSprite("Walker", sheet);
    auto* fa = sr->gameObject()->AddComponent<SpriteFrameAnimator>();
    // Rects are in pixels: on the 16 pixel wide sheet the first two frames span u 0 to 0.5 and 0.5
    // to 1.
    fa->Frames = {Sprite::Create(sheet, {0, 0, 8, 8}), Sprite::Create(sheet, {8, 0, 8, 8}), Sprite::Create(other, {0, 0, 8, 8})};
    fa->FrameRate = 10;
    fa->Play("", true);
    struct Shown {
        std::string texture;
        float u0 = 0, u1 = 0;
    };
    // Registers a callback for the coming frame's number, then runs that frame. The callback
    // writes to the local s by reference, so the frame has to run before this returns.
    auto next = [&](double seconds) {
        Shown s;
        Graphics::OnFrame(Time::frameCount() + 1, [&](const mv::Frame& f) {
            for (const DrawItem& it : f.items) {
                if (it.owner != sr) continue;
                GeometryBuffer g;
                AppendGeometry(f, it, g);
                s.texture = it.mainTexture ? it.mainTexture->name() : "";
                // Vertices 0 and 2 are opposite corners of the quad, so their u values are the
                // left and right edges of the sprite's rect.
                s.u0 = g.vertices.at(0).uv.x;
                s.u1 = g.vertices.at(2).uv.x;
            }
        });
        Frame(seconds);
        EXPECT_EQ(device->Last().DrawsOf("Walker").size(), 1u);
        return s;
    };
    // Declarators are initialised from left to right, so the four frames run in order. The totals
    // 0.01, 0.11, 0.21 and 0.31 s fall in frames 0, 1, 2 and, looping, 0.
    Shown a = next(0.01), b = next(0.1), c = next(0.1), d = next(0.1);
    EXPECT_EQ(a.texture, "Sheet");
    EXPECT_FLOAT_EQ(a.u0, 0);
    EXPECT_FLOAT_EQ(a.u1, 0.5f);
    EXPECT_EQ(b.texture, "Sheet");
    EXPECT_FLOAT_EQ(b.u0, 0.5f);
    EXPECT_FLOAT_EQ(b.u1, 1);
    EXPECT_EQ(c.texture, "Other");
    EXPECT_EQ(d.texture, "Sheet");  // looped back to the first frame
    EXPECT_FLOAT_EQ(d.u0, 0);
}

TEST_F(FramesDrawTest, OnAnImageTheCanvasDrawsEachFrame) {
    GameObject* canvas = GameObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    GameObject* icon = GameObject::Create("Icon");
    icon->transform()->SetParent(canvas->transform(), false);
    icon->AddComponent<RectTransform>()->sizeDelta = {64, 64};
    icon->AddComponent<Image>();
    auto* fa = icon->AddComponent<SpriteFrameAnimator>();
    fa->Frames = {Sprite::Create(MakeTexture("First", Color::White()), {0, 0, 8, 8}),
                  Sprite::Create(MakeTexture("Second", Color::White()), {0, 0, 8, 8})};
    fa->FrameRate = 10;
    fa->Play("", true);
    std::vector<std::string> shown;
    for (int i = 0; i < 3; ++i) {
        Frame(i == 0 ? 0.01 : 0.1);
        auto draws = device->Last().DrawsOf("Icon");
        // Fatal, because the next line reads draws[0].
        ASSERT_EQ(draws.size(), 1u);
        shown.push_back(draws[0]->mainTexture());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"First", "Second", "First"}));
}

}  // namespace
}  // namespace mv::test
