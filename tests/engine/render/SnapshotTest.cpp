// The OpenGL ES backend on EGL (Mesa's software rasteriser, no display): a small
// scene drawn to pixels and compared with a committed reference image. A failure
// saves the actual image and a difference image beside the reference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "engine/render/LineRenderer.h"
#include "engine/render/RenderSources.h"
#include "engine/render/gl/GlDevice.h"
#include "engine/render/RenderFixture.h"
#include "support/TestSupport.h"

namespace mv::test {
namespace {

std::shared_ptr<GlDevice>& Gl() {
    static std::shared_ptr<GlDevice> d;
    return d;
}

class SnapshotTest : public RenderTest {
protected:
    static void SetUpTestSuite() {
        // No display and no GPU here or in CI: Mesa's surfaceless EGL and llvmpipe.
        setenv("EGL_PLATFORM", "surfaceless", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
        std::string error;
        if (!Gl()) Gl() = GlDevice::CreateHeadless(256, 160, error);
        ASSERT_TRUE(Gl()) << error;
    }
    static void TearDownTestSuite() { Gl().reset(); }
    void SetUp() override {
        RenderTest::SetUp();
        Screen::width = 256;
        Screen::height = 160;
        Graphics::Install(Gl());
    }

    void Screenshot(Texture& t) {
        std::vector<uint8_t> px;
        int w = 0, h = 0;
        EXPECT_TRUE(Graphics::ReadScreen(px, w, h));
        t.SetPixels(w, h, std::move(px));
    }

    // Compares with tests/engine/render/reference/<name>.png: every channel
    // within `tolerance`, at most 0.5% of the pixels beyond it.
    void ExpectMatches(const Texture& actual, const std::string& name, int tolerance = 10) {
        auto dir = SourceDir() / "tests/engine/render/reference";
        auto refPath = dir / (name + ".png");
        auto actualPath = dir / (name + ".actual.png");
        auto diffPath = dir / (name + ".diff.png");
        auto save = [&](const std::filesystem::path& p, const Texture& t) {
            std::ofstream out(p, std::ios::binary);
            std::string png = t.EncodeToPNG();
            out.write(png.data(), static_cast<std::streamsize>(png.size()));
        };
        std::ifstream in(refPath, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        Texture ref;
        if (bytes.empty() || !ref.LoadImage(bytes)) {
            save(actualPath, actual);
            FAIL() << "no reference image " << refPath << "; the actual image is " << actualPath;
        }
        ASSERT_EQ(ref.width(), actual.width());
        ASSERT_EQ(ref.height(), actual.height());
        Texture diff(actual.width(), actual.height());
        int bad = 0;
        for (int y = 0; y < actual.height(); ++y)
            for (int x = 0; x < actual.width(); ++x) {
                uint32_t a = actual.GetPixel32(x, y), b = ref.GetPixel32(x, y);
                int worst = 0;
                for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int((a >> (8 * c)) & 255) - int((b >> (8 * c)) & 255)));
                if (worst > tolerance) ++bad;
                diff.SetPixel(x, y, worst > tolerance ? Color{1, 0, 0, 1} : Color{worst / 255.0f, worst / 255.0f, worst / 255.0f, 1});
            }
        if (bad > actual.width() * actual.height() / 200) {
            save(actualPath, actual);
            save(diffPath, diff);
            ADD_FAILURE() << bad << " pixels differ from " << refPath << "; actual: " << actualPath << ", difference: " << diffPath;
        } else {
            std::filesystem::remove(actualPath);
            std::filesystem::remove(diffPath);
        }
    }
};

// UI-style quads handed by a canvas: a filled image, a hidden mask and what it
// clips, and text from a glyph atlas.
class SceneCanvas : public CanvasDrawSource {
public:
    Material* ui = nullptr;
    Texture* atlas = nullptr;
    CanvasPlacement Placement() const override { return {}; }
    static void Quad(Vertex* v, float x, float y, float w, float h, Color c, Rect uv = {0, 0, 1, 1}) {
        uint32_t col = c.ToRGBA8();
        v[0] = {{x, y, 0}, {uv.x, uv.y}, {0, 0}, col};
        v[1] = {{x, y + h, 0}, {uv.x, uv.yMax()}, {0, 1}, col};
        v[2] = {{x + w, y + h, 0}, {uv.xMax(), uv.yMax()}, {1, 1}, col};
        v[3] = {{x + w, y, 0}, {uv.xMax(), uv.y}, {1, 0}, col};
    }
    void EmitDraws(CanvasEmitter& out) override {
        Vertex v[4];
        Quad(v, 10, 100, 50, 50, {1, 0.8f, 0.1f, 1});
        DrawItem& fill = out.Add(nullptr, nullptr, v, {}, nullptr);
        PropertySet& own = out.OwnValues(fill);
        own.Put(PropertyToID("_FillMethod"), PropertyKind::Int).v.x = 3;
        own.Put(PropertyToID("_FillAmount"), PropertyKind::Float).v.x = 0.6f;
        // The mask writes 1 into the stencil and no colour; the child tests it.
        Quad(v, 180, 100, 30, 30, Color::White());
        DrawItem& mask = out.Add(nullptr, nullptr, v, {}, nullptr);
        StencilState write;
        write.enabled = true;
        write.ref = 1;
        write.pass = StencilOp::Replace;
        out.SetStencil(mask, write);
        out.OwnValues(mask).Put(PropertyToID("_ColorMask"), PropertyKind::Int).v.x = 0;
        Quad(v, 170, 90, 60, 60, {0.2f, 0.9f, 0.3f, 1});
        DrawItem& child = out.Add(nullptr, nullptr, v, {}, nullptr);
        StencilState test;
        test.enabled = true;
        test.ref = 1;
        test.comp = CompareFunction::Equal;
        test.writeMask = 0;
        out.SetStencil(child, test);
        // Two "glyphs" of the atlas, in white text.
        Vertex g[8];
        Quad(g, 80, 120, 16, 16, Color::White(), {0, 0, 0.5f, 1});
        Quad(g + 4, 98, 120, 16, 16, Color::White(), {0.5f, 0, 0.5f, 1});
        out.Add(Material::Builtin("Text-Default"), atlas, g, {}, nullptr);
        // A clipped quad: only its left half shows.
        Quad(v, 130, 130, 30, 20, {0.9f, 0.2f, 0.9f, 1});
        DrawItem& clipped = out.Add(nullptr, nullptr, v, {}, nullptr);
        out.SetClip(clipped, {130, 130, 15, 20});
    }
};

TEST_F(SnapshotTest, SmallSceneMatchesTheReference) {
    Camera* cam = MakeCamera("Cam");
    cam->orthographicSize = 2;
    cam->clearFlags = CameraClearFlags::SolidColor;
    cam->backgroundColor = {0.1f, 0.1f, 0.2f, 1};
    MakeSprite("Red", MakeTexture("Red", {0.9f, 0.1f, 0.1f, 1}), {-2, -0.5f, 0}, 0);
    SpriteRenderer* blue = MakeSprite("Blue", MakeTexture("Blue", {0.1f, 0.3f, 0.9f, 0.8f}), {-1.5f, -0.2f, 0}, 1);
    blue->gameObject()->transform()->set_localEulerAngles({0, 0, 30});
    // A sliced panel: a 12x12 texture with a 4-pixel dark frame.
    auto* panelTex = new Texture(12, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            bool edge = std::min({x, y, 11 - x, 11 - y}) < 4;
            panelTex->SetPixel(x, y, edge ? Color{0.3f, 0.2f, 0.1f, 1} : Color{0.9f, 0.85f, 0.7f, 1});
        }
    panelTex->filterMode = FilterMode::Point;
    SpriteRenderer* panel = MakeSprite("Panel", panelTex, {1.2f, -1, 0}, -1);
    panel->sprite = Sprite::Create(panelTex, {0, 0, 12, 12}, {0.5f, 0.5f}, 24, {4, 4, 4, 4});
    panel->drawMode = SpriteDrawMode::Sliced;
    panel->size = {2.4f, 1.2f};
    GameObject* lineGo = GameObject::Create("Line");
    auto* line = lineGo->AddComponent<LineRenderer>();
    line->positions = {{-3, -1.8f, 0}, {0, -1.2f, 0}, {3, -1.8f, 0}};
    line->startWidth = line->endWidth = 0.15f;
    line->startColor = {1, 1, 0, 1};
    line->endColor = {1, 0.2f, 0, 1};
    SceneCanvas canvas;
    auto* atlas = new Texture(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Left glyph: a bar; right glyph: a ring-ish box.
            bool on = x < 4 ? (x == 1 || x == 2) : (x == 4 || x == 7 || y == 0 || y == 7);
            atlas->SetPixel(x, y, {1, 1, 1, on ? 1.0f : 0.0f});
        }
    atlas->filterMode = FilterMode::Point;
    atlas->Apply();
    canvas.atlas = atlas;
    RenderSources::AddCanvas(&canvas);
    Frame();
    RenderSources::RemoveCanvas(&canvas);
    Texture shot;
    Screenshot(shot);
    // Spot checks a person would make, then the whole picture.
    Color bg = shot.GetPixel(250, 5);
    EXPECT_NEAR(bg.b, 0.2f, 0.02f);
    EXPECT_GT(shot.GetPixel(195, 115).g, 0.8f);   // inside the mask: the child shows
    EXPECT_NEAR(shot.GetPixel(175, 95).g, 0.1f, 0.02f);  // outside the mask: background
    EXPECT_GT(shot.GetPixel(135, 140).r, 0.8f);   // clipped quad, left half
    EXPECT_NEAR(shot.GetPixel(155, 140).r, 0.1f, 0.02f);  // right half cut away
    ExpectMatches(shot, "scene");
    EXPECT_LE(Gl()->LastDrawCalls(), 12);
}

// A few hundred sprites in order groups of one texture each: one draw call a
// group, the calls the draw list counts.
TEST_F(SnapshotTest, RunsOfOneTextureAreOneDrawCallEach) {
    MakeCamera("Cam");
    Texture* tex[3] = {MakeTexture("A", Color::White()), MakeTexture("B", Color::Black()), MakeTexture("C", Color::White())};
    for (int i = 0; i < 300; ++i) MakeSprite("s", tex[(i % 6) % 3], {static_cast<float>(i % 9) - 4, 0, 0}, i % 6);
    Frame();
    EXPECT_EQ(Graphics::lastBatches(), 6);
    EXPECT_EQ(Gl()->LastDrawCalls(), 6);
}

TEST_F(SnapshotTest, RenderTextureDrawsAsATexture) {
    // A camera renders a green sprite into a texture; the main camera shows
    // that texture on a sprite.
    auto* rt = new RenderTexture(64, 64);
    rt->set_name("MapRT");
    Camera* map = MakeCamera("MapCamera", -1, {100, 0, -10});
    map->orthographicSize = 1;
    map->targetTexture = rt;
    map->clearFlags = CameraClearFlags::SolidColor;
    map->backgroundColor = {0, 0, 1, 1};
    MakeSprite("Green", MakeTexture("G", {0, 1, 0, 1}, 8, 8), {100, 0, 0});  // 1x1 unit at 8 ppu
    Camera* cam = MakeCamera("Cam", 0);
    cam->orthographicSize = 2;
    cam->cullingMask = ~(1 << 9);
    map->cullingMask = 1;
    cam->clearFlags = CameraClearFlags::SolidColor;
    cam->backgroundColor = Color::Black();
    SpriteRenderer* shown = MakeSprite("Shown", MakeTexture("Dummy", Color::White()), {0, 0, 0});
    shown->sprite = Sprite::Create(rt, {0, 0, 64, 64}, {0.5f, 0.5f}, 32);  // 2x2 units
    Frame();
    Texture shot;
    Screenshot(shot);
    // Centre: the green sprite as the map camera saw it; the corners of the 2x2
    // quad: the map camera's blue background.
    Color centre = shot.GetPixel(128, 80);
    EXPECT_GT(centre.g, 0.9f);
    EXPECT_LT(centre.b, 0.1f);
    Color edge = shot.GetPixel(128 - 35, 80 + 35);
    EXPECT_GT(edge.b, 0.9f);
    Texture copy;
    ASSERT_TRUE(copy.ReadPixels(rt, {0, 0, 64, 64}));
    EXPECT_GT(copy.GetPixel(32, 32).g, 0.9f);
    EXPECT_GT(copy.GetPixel(2, 2).b, 0.9f);
}

TEST_F(SnapshotTest, BrokenShaderIsLoggedWithItsLineAndFallsBack) {
    std::string error;
    Shader* bad = Shader::FromJson(nlohmann::json::parse(R"J({
      "name": "Custom/Broken",
      "properties": [{"name": "_MainTex", "kind": "texture"}, {"name": "_Color", "kind": "color"}],
      "glsl": {"vertex": ["void main() {", "  gl_Position = mv_MatrixVP * vec4(mv_Position, 1.0);", "}"],
               "fragment": ["void main() {", "  mv_FragColor = vec4(1.0)", "}"]}})J"), "Custom/Broken", error);
    ASSERT_TRUE(bad) << error;
    Camera* cam = MakeCamera("Cam");
    cam->orthographicSize = 2;
    cam->clearFlags = CameraClearFlags::SolidColor;
    cam->backgroundColor = Color::Black();
    SpriteRenderer* s = MakeSprite("S", MakeTexture("W", Color::White()));
    s->set_sharedMaterial(new Material(bad));
    Frame();
    Frame();
    EXPECT_EQ(log->Count("Shader Custom/Broken: fragment line"), 1u) << ::testing::PrintToString(log->Texts());
    // Drawn with the default shader instead: white.
    Texture shot;
    Screenshot(shot);
    EXPECT_GT(shot.GetPixel(128, 80).r, 0.9f);
}

}  // namespace
}  // namespace mv::test
