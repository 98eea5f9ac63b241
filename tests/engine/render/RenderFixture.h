/*
 * Prepares an engine for render tests and gives them short ways to fill a scene. SetUp() sets the
 * screen size and installs a new recording device, the Make helpers then add objects, and once the
 * test has run a frame, Paths() reads the draw order back from that same device.
 */
#pragma once
// A clean engine with the drawing types, the recording backend and a 1280x720
// screen; helpers to make scene objects that draw.
#include "engine/EngineTypes.h"
#include "engine/core/Screen.h"
#include "engine/core/Transform.h"
#include "engine/render/Camera.h"
#include "engine/render/Graphics.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/render/record/RecordingDevice.h"
#include "engine/EngineFixture.h"

namespace mv::test {

class RenderTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        RegisterEngineTypes();
        Screen::width = 1280;
        Screen::height = 720;
        device = std::make_shared<RecordingDevice>();
        Graphics::Install(device);
    }

    Camera* MakeCamera(const char* name, float depth = 0, Vector3 pos = {0, 0, -10}) {
        GameObject* go = GameObject::Create(name);
        go->transform()->set_position(pos);
        auto* c = go->AddComponent<Camera>();
        c->orthographic = true;
        c->depth = depth;
        return c;
    }
    Texture* MakeTexture(const char* name, Color c, int w = 8, int h = 8) {
        auto* t = new Texture(w, h);
        t->Fill(c);
        t->set_name(name);
        return t;
    }
    SpriteRenderer* MakeSprite(const char* name, Texture* tex, Vector3 pos = {}, int order = 0) {
        GameObject* go = GameObject::Create(name);
        go->transform()->set_position(pos);
        auto* r = go->AddComponent<SpriteRenderer>();
        // Eight pixels make one unit, so the default 8x8 texture gives a 1x1 sprite centred on its
        // object, and a 16 pixel wide one would be 2 units wide.
        r->sprite = Sprite::Create(tex, {0, 0, static_cast<float>(tex->width()), static_cast<float>(tex->height())}, {0.5f, 0.5f}, 8);
        r->set_sortingOrder(order);
        return r;
    }
    // Keeps the recorded order, which the sorting tests compare directly. A pass without draws
    // gives an empty list.
    std::vector<std::string> Paths(int pass = 0) const {
        std::vector<std::string> out;
        for (const auto& d : device->Last().draws)
            if (d.pass == pass) out.push_back(d.path);
        return out;
    }

    std::shared_ptr<RecordingDevice> device;
};

}  // namespace mv::test
