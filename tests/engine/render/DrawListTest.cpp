// What the render phase hands to the backend: materials and property blocks per
// draw, sorting, stencil, canvases, cameras, and the recorded dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "engine/render/FrameRecord.h"
#include "engine/render/LineRenderer.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/RenderSources.h"
#include "engine/render/SortingLayer.h"
#include "engine/render/RenderFixture.h"
#include "support/TestSupport.h"

namespace mv::test {
namespace {

// Adds nothing to RenderTest but a suite name. Tests that draw build a scene with the fixture's
// helpers, run Frame(), then read what the recording backend took down through device->Last().
class DrawListTest : public RenderTest {};

Material* Tinted(const char* name, Color c) {
    auto* m = new Material(Shader::Find("Sprites/Default"));
    m->set_name(name);
    m->SetColor("_Color", c);
    return m;
}

// Each case sets up two renderers sharing one material, then checks what each
// draw carries.
TEST_F(DrawListTest, SharedMaterialsInstancesAndPropertyBlocks) {
    struct Case {
        const char* what;
        // A plain function pointer takes only lambdas without captures, so the lambdas below spell
        // out their colours instead of using red, green and blue.
        void (*act)(SpriteRenderer& a, SpriteRenderer& b);
        const char* materialA;
        Color colorA;
        const char* materialB;
        Color colorB;
    };
    const Color red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
    const Case cases[] = {
        {"shared", [](SpriteRenderer& a, SpriteRenderer&) { a.sharedMaterial()->SetColor("_Color", Color{0, 1, 0, 1}); },
         "Shared", green, "Shared", green},
        {"instance", [](SpriteRenderer& a, SpriteRenderer&) { a.material()->SetColor("_Color", Color{0, 1, 0, 1}); },
         "Shared (Instance)", green, "Shared", red},
        {"block", [](SpriteRenderer& a, SpriteRenderer&) {
             // The block is a local and is gone before Frame() draws, so blue can only turn up if
             // the renderer keeps the values rather than the pointer.
             MaterialPropertyBlock b;
             b.SetColor("_Color", Color{0, 0, 1, 1});
             a.SetPropertyBlock(&b);
         }, "Shared", blue, "Shared", red},
        {"block over instance", [](SpriteRenderer& a, SpriteRenderer&) {
             // The first call to material() gives A its own copy. The block then wins over the
             // copy's green, while the draw still reports the copy's name.
             a.material()->SetColor("_Color", Color{0, 1, 0, 1});
             MaterialPropertyBlock b;
             b.SetColor("_Color", Color{0, 0, 1, 1});
             a.SetPropertyBlock(&b);
         }, "Shared (Instance)", blue, "Shared", red},
        {"block cleared", [](SpriteRenderer& a, SpriteRenderer&) {
             MaterialPropertyBlock b;
             b.SetColor("_Color", Color{0, 0, 1, 1});
             a.SetPropertyBlock(&b);
             a.SetPropertyBlock(nullptr);
         }, "Shared", red, "Shared", red},
    };
    for (const Case& c : cases) {
        // GoogleTest calls SetUp() once per test, not once per case, so the loop resets the engine
        // and installs a new device itself. Sprites left from an earlier case would otherwise
        // break the counts of one draw for A and one for B.
        Application::ResetForTests();
        SetUp();
        MakeCamera("Cam");
        Texture* tex = MakeTexture("Tex", Color::White());
        Material* shared = Tinted("Shared", red);
        SpriteRenderer* a = MakeSprite("A", tex);
        SpriteRenderer* b = MakeSprite("B", tex, {1, 0, 0});
        a->set_sharedMaterial(shared);
        b->set_sharedMaterial(shared);
        c.act(*a, *b);
        Frame();
        auto da = device->Last().DrawsOf("A"), db = device->Last().DrawsOf("B");
        ASSERT_EQ(da.size(), 1u) << c.what;
        ASSERT_EQ(db.size(), 1u) << c.what;
        const RecordedProperty* ca = da[0]->Find("_Color");
        const RecordedProperty* cb = db[0]->Find("_Color");
        ASSERT_TRUE(ca && cb) << c.what;
        EXPECT_EQ(da[0]->material(), c.materialA) << c.what;
        EXPECT_EQ(db[0]->material(), c.materialB) << c.what;
        EXPECT_EQ(ca->value, c.colorA.ToVector4()) << c.what;
        EXPECT_EQ(cb->value, c.colorB.ToVector4()) << c.what;
        EXPECT_EQ(da[0]->mainTexture(), "Tex") << c.what;
    }
}

// The first material() call makes the copy and later calls return it. From then on
// sharedMaterial() returns the copy too, not the material it was made from.
TEST_F(DrawListTest, InstanceIsMadeOnceAndGoesWithTheRenderer) {
    MakeCamera("Cam");
    SpriteRenderer* a = MakeSprite("A", MakeTexture("Tex", Color::White()));
    Material* first = a->material();
    EXPECT_EQ(a->material(), first);
    EXPECT_EQ(a->sharedMaterial(), first);
    EXPECT_EQ(first->name(), "Sprites-Default (Instance)");
    // The handle is taken while the material still exists, because the raw pointer can't tell
    // afterwards whether its object is gone. The built-in material behind the copy has to outlive
    // it.
    Handle<Material> h(first);
    Object::Destroy(a->gameObject());
    Frame();
    EXPECT_TRUE(h.IsNull());
    EXPECT_FALSE(Material::Builtin("Sprites-Default") == nullptr);
}

// The sprites are created in a scrambled order so that collection order can't pass for sorting.
// Back has order 50 and still comes first, since the layer is compared before the order.
TEST_F(DrawListTest, SortsByLayerOrderQueueAndDepth) {
    SortingLayer::SetLayers({"Background", "Default", "Card"});
    MakeCamera("Cam");
    Texture* tex = MakeTexture("Tex", Color::White());
    MakeSprite("CardLow", tex, {}, 1)->set_sortingLayerName("Card");
    MakeSprite("Back", tex, {}, 50)->set_sortingLayerName("Background");
    MakeSprite("Default9", tex, {}, 9);
    MakeSprite("Default2", tex, {}, 2);
    SpriteRenderer* opaque = MakeSprite("Default2Opaque", tex, {}, 2);
    // Three sprites tie at order 2. material() copies first, so only this one moves to the
    // Geometry queue, which draws ahead of the other two. Of those, FarDefault2 is 15 units from
    // the camera at z -10 and goes before Default2, which is 10 away.
    opaque->material()->set_renderQueue(RenderQueue::Geometry);
    MakeSprite("FarDefault2", tex, {0, 0, 5}, 2);
    MakeSprite("CardHigh", tex, {}, 12)->set_sortingLayerName("Card");
    Frame();
    EXPECT_EQ(Paths(), (std::vector<std::string>{"Back", "Default2Opaque", "FarDefault2", "Default2", "Default9",
                                                 "CardLow", "CardHigh"}));
}

// A canvas that hands a fixed list of quads.
class TestCanvas : public CanvasDrawSource {
public:
    CanvasPlacement placement;
    std::vector<std::string> names;
    std::vector<std::unique_ptr<GameObject*>> keep;
    // One quad is emitted per owner, and the draw's recorded path comes from the owner, so these
    // objects' names are what Paths() and DrawsOf() find.
    std::vector<GameObject*> owners;
    StencilState stencil;
    bool useStencil = false;
    CanvasPlacement Placement() const override { return placement; }
    void EmitDraws(CanvasEmitter& out) override {
        for (GameObject* o : owners) {
            Vertex v[4];
            v[1].position = {0, 10, 0};
            v[2].position = {10, 10, 0};
            v[3].position = {10, 0, 0};
            // With neither material nor texture given, the draw ends up on the UI/Default shader,
            // as the canvas test checks. The returned reference is used at once, before the next
            // Add.
            DrawItem& it = out.Add(nullptr, nullptr, v, {}, o);
            if (useStencil) out.SetStencil(it, stencil);
            out.SetClip(it, {1, 2, 3, 4});
        }
    }
};

TEST_F(DrawListTest, CanvasesStayWholeAmongRenderersAndOverlaysComeLast) {
    Camera* cam = MakeCamera("Cam");
    Texture* tex = MakeTexture("Tex", Color::White());
    MakeSprite("S0", tex, {}, 0);
    MakeSprite("S10", tex, {}, 10);
    TestCanvas world, overlay;
    // The fourth value, 5, puts this canvas between the sprites of order 0 and 10, and its two
    // quads must stay together there. The overlay has -100 in the same place and still comes last,
    // in a pass of its own.
    world.placement = {CanvasRenderMode::ScreenSpaceCamera, cam, 0, 5, 5, nullptr};
    world.owners = {GameObject::Create("W1"), GameObject::Create("W2")};
    overlay.placement = {CanvasRenderMode::ScreenSpaceOverlay, nullptr, 0, -100, 5, nullptr};
    overlay.owners = {GameObject::Create("O1")};
    RenderSources::AddCanvas(&overlay);
    RenderSources::AddCanvas(&world);
    Frame();
    // RenderSources was given pointers to two stack objects. They are taken out straight after the
    // frame, ahead of the ASSERT lines, because a failed ASSERT returns from the test and would
    // leave the pointers dangling.
    RenderSources::RemoveCanvas(&overlay);
    RenderSources::RemoveCanvas(&world);
    EXPECT_EQ(Paths(0), (std::vector<std::string>{"S0", "W1", "W2", "S10"}));
    ASSERT_EQ(device->Last().passes.size(), 2u);
    EXPECT_EQ(device->Last().passes[1].name, "Overlay");
    EXPECT_EQ(Paths(1), (std::vector<std::string>{"O1"}));
    auto w1 = device->Last().DrawsOf("W1");
    ASSERT_EQ(w1.size(), 1u);
    EXPECT_EQ(w1[0]->shader(), "UI/Default");
    EXPECT_TRUE(w1[0]->clipped);
    EXPECT_EQ(w1[0]->clip, (Rect{1, 2, 3, 4}));
}

TEST_F(DrawListTest, CamerasByDepthAndCullingMask) {
    Camera* front = MakeCamera("Front", 5);
    Camera* back = MakeCamera("Back", -1);
    // Only bit 8 is set, so this camera takes just the objects on layer 8. Back keeps its default
    // mask and draws both sprites, and its depth of -1 makes it pass 0 although it was created
    // second.
    front->cullingMask = 1 << 8;
    Texture* tex = MakeTexture("Tex", Color::White());
    MakeSprite("Everywhere", tex);
    MakeSprite("Layer8", tex)->gameObject()->set_layer(8);
    Frame();
    const auto& rec = device->Last();
    ASSERT_EQ(rec.passes.size(), 2u);
    EXPECT_EQ(rec.passes[0].name, "Back");
    EXPECT_EQ(rec.passes[1].name, "Front");
    EXPECT_EQ(Paths(0), (std::vector<std::string>{"Everywhere", "Layer8"}));
    EXPECT_EQ(Paths(1), (std::vector<std::string>{"Layer8"}));
    (void)back;
}

// Stencil state reaches a draw by two routes: integers on a sprite's material, and a StencilState
// passed by a canvas. Both must end in the same stencil field of the recorded draw.
TEST_F(DrawListTest, StencilReachesDrawItems) {
    MakeCamera("Cam");
    Texture* tex = MakeTexture("Tex", Color::White());
    SpriteRenderer* face = MakeSprite("CardFace", tex, {}, 12);
    face->material()->SetInt("_Stencil", 3);
    face->material()->SetInt("_StencilComp", static_cast<int>(CompareFunction::Always));
    face->material()->SetInt("_StencilOp", static_cast<int>(StencilOp::Replace));
    SpriteRenderer* name = MakeSprite("CardName", tex, {}, 13);
    name->material()->SetInt("_Stencil", 3);
    // This bare 3 is CompareFunction::Equal, as the check on n below confirms. The 3 in the line
    // above is a different thing, the reference value.
    name->material()->SetInt("_StencilComp", 3);
    MakeSprite("Plain", tex);
    TestCanvas mask;
    mask.placement = {CanvasRenderMode::ScreenSpaceOverlay, nullptr, 0, 0, 5, nullptr};
    mask.owners = {GameObject::Create("Masked")};
    mask.useStencil = true;
    mask.stencil.enabled = true;
    mask.stencil.ref = 1;
    mask.stencil.writeMask = 0;
    mask.stencil.comp = CompareFunction::Equal;
    RenderSources::AddCanvas(&mask);
    Frame();
    RenderSources::RemoveCanvas(&mask);
    const auto& rec = device->Last();
    auto f = rec.DrawsOf("CardFace")[0];
    EXPECT_TRUE(f->stencil.enabled);
    EXPECT_EQ(f->stencil.ref, 3);
    EXPECT_EQ(f->stencil.pass, StencilOp::Replace);
    EXPECT_EQ(f->sortingOrder, 12);
    EXPECT_EQ(f->Float("_Stencil"), 3);
    auto n = rec.DrawsOf("CardName")[0];
    EXPECT_EQ(n->stencil.comp, CompareFunction::Equal);
    EXPECT_EQ(n->stencil.ref, 3);
    EXPECT_FALSE(rec.DrawsOf("Plain")[0]->stencil.enabled);
    auto m = rec.DrawsOf("Masked")[0];
    EXPECT_EQ(m->stencil.comp, CompareFunction::Equal);
    EXPECT_EQ(m->stencil.writeMask, 0);
}

TEST_F(DrawListTest, ConsecutiveSpritesOfOneTextureBatch) {
    MakeCamera("Cam");
    Texture* a = MakeTexture("A", Color::White());
    Texture* b = MakeTexture("B", Color::White());
    for (int i = 0; i < 10; ++i) MakeSprite("a", a, {}, 0);
    for (int i = 0; i < 10; ++i) MakeSprite("b", b, {}, 1);
    // Shares its texture with the first ten sprites, but order 2 places it after the B sprites, so
    // it can't join their run. That gives 10 + 10 + 1 = 21 draws in three batches.
    MakeSprite("a2", a, {}, 2);
    Frame();
    EXPECT_EQ(device->Last().draws.size(), 21u);
    EXPECT_EQ(device->Last().batches, 3);
    EXPECT_EQ(Graphics::lastBatches(), 3);
}

// Many renderers take the phase's radix sort; the order must be the one a
// stable sort by layer, order, queue and depth gives, ties as collected.
TEST_F(DrawListTest, ManyRenderersSortAsAStableSortByTheirKeys) {
    MakeCamera("Cam");
    Texture* tex = MakeTexture("Tex", Color::White());
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> order(-40, 40), pick(0, 9);
    std::uniform_real_distribution<float> z(-5, 5);
    struct Made {
        std::string name;
        int layer, order, queue;
        float depth;
    };
    std::vector<Made> made;
    for (int i = 0; i < 700; ++i) {
        // Few depths, so that equal keys are common.
        Vector3 pos{0, 0, std::round(z(rng))};
        SpriteRenderer* r = MakeSprite(("S" + std::to_string(i)).c_str(), tex, pos, order(rng));
        if (pick(rng) == 0) r->set_sortingLayerName("Card");
        if (pick(rng) == 0) r->material()->set_renderQueue(RenderQueue::Geometry);
        // Layer, order and queue are read back from the renderer, so the expectation rests on what
        // it really holds. Adding 10 turns z into the distance from the camera at z -10: -5
        // becomes 5, and 5 becomes 15.
        made.push_back({r->gameObject()->name(), SortingLayer::GetLayerValueFromID(r->sortingLayerID()), r->sortingOrder(),
                        r->SlotMaterial(0)->renderQueue(), pos.z + 10});
    }
    // std::stable_sort keeps equal elements in their creation order, which is the tie rule the
    // phase must match; std::sort would not promise that.
    std::stable_sort(made.begin(), made.end(), [](const Made& a, const Made& b) {
        if (a.layer != b.layer) return a.layer < b.layer;
        if (a.order != b.order) return a.order < b.order;
        if (a.queue != b.queue) return a.queue < b.queue;
        // Transparent queues draw far first, opaque ones near first.
        return a.queue > RenderQueue::AlphaTest ? a.depth > b.depth : a.depth < b.depth;
    });
    std::vector<std::string> want;
    for (const Made& m : made) want.push_back(m.name);
    Frame();
    EXPECT_EQ(Paths(), want);
}

// Renderers whose bounds miss a camera's view are not drawn by it and are not
// visible; a box reaching into the view by a little is.
TEST_F(DrawListTest, RenderersOutsideTheViewAreCulled) {
    struct Case {
        const char* what;
        bool orthographic;
        Vector3 position;  // of a 1x1 sprite; the camera is at (0, 0, -10), 16:9
        bool seen;
    };
    // In the orthographic cases the view reaches 5 up and 5 * 16 / 9 = 8.89 sideways. The sprite
    // extends 0.5 from its centre, so at x 9.3 its edge is at 8.8 and it is seen, while at y 5.6
    // its edge is at 5.1 and it is not. In perspective at z 0, 10 units ahead, the view reaches 10
    // * tan 30 = 5.77 up and 10.26 sideways: a centre at 10.5 reaches in to 10, one at 15 only to
    // 14.5.
    const Case cases[] = {
        {"ortho centre", true, {0, 0, 0}, true},
        {"ortho far right", true, {20, 0, 0}, false},
        {"ortho reaching in from the right", true, {9.3f, 0, 0}, true},
        {"ortho just above the top", true, {0, 5.6f, 0}, false},
        {"ortho reaching in from below", true, {0, -5.4f, 0}, true},
        {"ortho behind the camera", true, {0, 0, -11}, false},
        {"ortho beyond the far plane", true, {0, 0, 995}, false},
        {"perspective ahead", false, {0, 0, 10}, true},
        {"perspective wide of the view", false, {15, 0, 0}, false},
        {"perspective reaching in from the side", false, {10.5f, 0, 0}, true},
        {"perspective in front of the near plane", false, {0, 0, -9.9f}, false},
        {"perspective behind", false, {0, 0, -20}, false},
    };
    for (const Case& c : cases) {
        Application::ResetForTests();
        SetUp();
        Camera* cam = MakeCamera("Cam");
        cam->orthographic = c.orthographic;  // size 5 (half-height), or 60 degrees high
        SpriteRenderer* s = MakeSprite("S", MakeTexture("Tex", Color::White()), c.position);
        Frame();
        EXPECT_EQ(device->Last().DrawsOf("S").size(), c.seen ? 1u : 0u) << c.what;
        EXPECT_EQ(s->isVisible(), c.seen) << c.what;
    }
}

TEST_F(DrawListTest, VisibilityFollowsTheLastFrame) {
    MakeCamera("Cam");
    SpriteRenderer* s = MakeSprite("S", MakeTexture("Tex", Color::White()));
    // No frame has run yet, so even a sprite in plain view reports false. The moves below are
    // likewise followed by a Frame() before the answer is checked.
    EXPECT_FALSE(s->isVisible());
    Frame();
    EXPECT_TRUE(s->isVisible());
    s->transform()->set_position({100, 0, 0});
    Frame();
    EXPECT_FALSE(s->isVisible());
    s->transform()->set_position({0, 0, 0});
    Frame();
    EXPECT_TRUE(s->isVisible());
    // A line's bounds are its points, widened by its width.
    GameObject* go = GameObject::Create("Line");
    auto* line = go->AddComponent<LineRenderer>();
    line->positions = {{30, 0, 0}, {40, 0, 0}};
    Frame();
    EXPECT_FALSE(line->isVisible());
    // Both end points lie outside the view, but the span between them crosses it. Testing the
    // points alone would wrongly cull this line.
    line->positions = {{30, 0, 0}, {-30, 0, 0}};
    Frame();
    EXPECT_TRUE(line->isVisible());
}

// A few hundred sprites sorted into order groups of one texture each are as
// many draw calls as groups, whether they share a material or each has its own
// copy with the same values; a copy with other values breaks the run.
TEST_F(DrawListTest, RunsOfTheSameMaterialStateBatch) {
    MakeCamera("Cam");
    Texture* tex[3] = {MakeTexture("A", Color::White()), MakeTexture("B", Color::White()), MakeTexture("C", Color::White())};
    std::vector<SpriteRenderer*> sprites;
    for (int i = 0; i < 300; ++i) {
        // Groups 0 and 3 share texture A, 1 and 4 share B, 2 and 5 share C. Sorting by order keeps
        // such pairs apart, so the 300 sprites make six runs of 50 rather than three of 100.
        int group = i % 6;
        SpriteRenderer* r = MakeSprite("s", tex[group % 3], {static_cast<float>(i % 7) - 3, 0, 0}, group);
        // Since 6 is even, odd values of i fall exactly in groups 1, 3 and 5. Those groups consist
        // wholly of copies, and the even groups use the shared material throughout.
        if (i % 2) r->material();  // its own copy, drawing as the shared one
        sprites.push_back(r);
    }
    Frame();
    EXPECT_EQ(device->Last().draws.size(), 300u);
    EXPECT_EQ(device->Last().batches, 6);
    EXPECT_EQ(Graphics::lastBatches(), 6);
    // Sprite 7 is the second member of group 1, after sprite 1, as equal keys keep the order of
    // collection. Its run of 50 becomes 1, 1 and 48, so the count rises from 6 to 8. A change to
    // the group's first sprite would split the run only in two.
    sprites[7]->material()->SetColor("_Color", Color{1, 0, 0, 1});
    Frame();
    EXPECT_EQ(Graphics::lastBatches(), 8) << "one red sprite splits its group's run in three";
}

// The recording backend records a look (material, shader, values) once and
// shares it across draws and frames until something it shows changes.
TEST_F(DrawListTest, RecordedLooksAreKeptUntilTheirStateChanges) {
    MakeCamera("Cam");
    Texture* tex = MakeTexture("Tex", Color::White());
    SpriteRenderer* a = MakeSprite("A", tex);
    MakeSprite("B", tex, {1, 0, 0});
    GameObject* card = GameObject::Create("Card");
    card->AddComponent<MeshFilter>()->mesh = Mesh::Quad(1, 1);
    auto* mr = card->AddComponent<MeshRenderer>();
    Texture* face = MakeTexture("Face", Color::White());
    mr->material()->SetTexture("_MainTex", face);
    // Reads from the latest frame, so a look meant for comparison must be fetched before the next
    // Frame(). at(0) throws if the path has no draw.
    auto lookOf = [&](const char* path) { return device->Last().DrawsOf(path).at(0)->look; };
    Frame();
    EXPECT_EQ(lookOf("A"), lookOf("B")) << "two draws of one state share a look";
    struct Step {
        const char* what;
        const char* path;
        std::function<void()> change;
        bool same;
        std::function<void(const RecordedDraw&)> check;
    };
    MaterialPropertyBlock red;
    red.SetColor("_Color", Color{1, 0, 0, 1});
    // The steps build on one another and can't be reordered freely: repeating the block shows
    // nothing unless it was already set, and the texture has to be renamed before it is destroyed.
    const Step steps[] = {
        {"nothing changed", "A", [] {}, true, nullptr},
        {"a block", "A", [&] { a->SetPropertyBlock(&red); }, false,
         [](const RecordedDraw& d) { EXPECT_EQ(d.Find("_Color")->value, (Vector4{1, 0, 0, 1})); }},
        {"the same block again", "A", [&] { a->SetPropertyBlock(&red); }, true, nullptr},
        {"the material's value", "Card", [&] { mr->material()->SetFloat("_Grey", 1); }, false,
         [](const RecordedDraw& d) { EXPECT_EQ(d.Float("_Grey"), 1); }},
        {"its texture renamed", "Card", [&] { face->set_name("Face2"); }, false,
         [](const RecordedDraw& d) { EXPECT_EQ(d.mainTexture(), "Face2"); }},
        {"its texture gone", "Card", [&] { Object::DestroyImmediate(face); }, false,
         [](const RecordedDraw& d) { EXPECT_EQ(d.mainTexture(), ""); }},
        {"the material renamed", "Card", [&] { mr->material()->set_name("Renamed"); }, false,
         [](const RecordedDraw& d) { EXPECT_EQ(d.material(), "Renamed"); }},
        {"the sprite's texture renamed", "B", [&] { tex->set_name("Tex2"); }, false,
         [](const RecordedDraw& d) { EXPECT_EQ(d.mainTexture(), "Tex2"); }},
    };
    for (const Step& st : steps) {
        auto before = lookOf(st.path);
        st.change();
        Frame();
        auto after = lookOf(st.path);
        EXPECT_EQ(before == after, st.same) << st.what;
        if (st.check) st.check(*device->Last().DrawsOf(st.path).at(0));
    }
    // Looks no frame uses any more are dropped.
    LookCache cache;
    for (int i = 0; i < 20; ++i) {
        mr->material()->SetFloat("_Grey", static_cast<float>(i));
        Frame();
        FrameRecord::From(Graphics::LastFrame(), &cache);
    }
    // Twenty _Grey values give Card twenty looks in turn, and A and B add one each, since A still
    // has the red block. Keeping them all would make 22; the three left are the ones still in use.
    EXPECT_EQ(cache.size(), 3u);
}

TEST_F(DrawListTest, DisabledRenderersLeaveTheList) {
    MakeCamera("Cam");
    SpriteRenderer* r = MakeSprite("S", MakeTexture("Tex", Color::White()));
    r->set_enabled(false);
    Frame();
    EXPECT_TRUE(device->Last().draws.empty());
    r->set_enabled(true);
    Frame();
    EXPECT_EQ(device->Last().draws.size(), 1u);
    r->gameObject()->SetActive(false);
    Frame();
    EXPECT_TRUE(device->Last().draws.empty());
}

TEST_F(DrawListTest, MeshSlotsDrawSubMeshes) {
    MakeCamera("Cam");
    GameObject* go = GameObject::Create("Card");
    Mesh* mesh = Mesh::Quad(1, 1.5f);
    go->AddComponent<MeshFilter>()->mesh = mesh;
    auto* mr = go->AddComponent<MeshRenderer>();
    // Materials pair with slots by position, so the two entries yield two draws of one object, and
    // the recorded slot tells them apart.
    mr->set_sharedMaterials({Tinted("Face", Color::White()), Tinted("Back", Color::Black())});
    Frame();
    auto draws = device->Last().DrawsOf("Card");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0]->material(), "Face");
    EXPECT_EQ(draws[1]->material(), "Back");
    EXPECT_EQ(draws[1]->slot, 1);
}

TEST_F(DrawListTest, CameraPointConversions) {
    Camera* c = MakeCamera("Cam");
    c->orthographicSize = 5;
    Vector3 s = c->WorldToScreenPoint({0, 0, 0});
    EXPECT_NEAR(s.x, 640, 1e-3);
    EXPECT_NEAR(s.y, 360, 1e-3);
    EXPECT_NEAR(s.z, 10, 1e-4);
    Vector3 top = c->WorldToScreenPoint({0, 5, 0});
    EXPECT_NEAR(top.y, 720, 1e-3);
    Vector3 right = c->WorldToViewportPoint({5 * 1280.0f / 720.0f, 0, 0});
    EXPECT_NEAR(right.x, 1, 1e-5);
    // The bottom right corner at distance 10: x is 5 * 1280 / 720 = 8.89, y is -5 because screen y
    // grows upwards, and z is -10 + 10 = 0.
    Vector3 w = c->ScreenToWorldPoint({1280, 0, 10});
    EXPECT_NEAR(w.x, 5 * 1280.0f / 720.0f, 1e-4);
    EXPECT_NEAR(w.y, -5, 1e-4);
    EXPECT_NEAR(w.z, 0, 1e-4);
    // The camera now fills the right half of the screen, from 640 to 1280, whose middle is 960.
    c->rect = {0.5f, 0, 0.5f, 1};
    EXPECT_NEAR(c->WorldToScreenPoint({0, 0, 0}).x, 960, 1e-3);
    c->orthographic = false;
    c->rect = {0, 0, 1, 1};
    // The z that WorldToScreenPoint returns is the depth ScreenToWorldPoint needs to undo the
    // perspective divide. The two points lie 13 and 30 units ahead of the camera.
    for (Vector3 p : {Vector3{1, 2, 3}, Vector3{-4, 0.5f, 20}}) {
        Vector3 back = c->ScreenToWorldPoint(c->WorldToScreenPoint(p));
        EXPECT_NEAR(back.x, p.x, 1e-3);
        EXPECT_NEAR(back.y, p.y, 1e-3);
        EXPECT_NEAR(back.z, p.z, 1e-3);
    }
}

TEST_F(DrawListTest, ShadersFallBackAndUndeclaredPropertiesAreKept) {
    Shader* s = Shader::Find("Custom/Nope");
    EXPECT_EQ(s->name(), "Sprites/Default");
    // The second lookup is there for the count below: a missing shader is logged once, not on
    // every Find.
    Shader::Find("Custom/Nope");
    EXPECT_EQ(log->Count("no shader \"Custom/Nope\""), 1u);
    Material m(Shader::Find("Sprites/Default"));
    m.SetFloat("_CardOpacity", 0.5f);
    // A second write to an undeclared property must replace the value without logging again.
    // HasProperty stays false even though GetFloat returns the 0.25.
    m.SetFloat("_CardOpacity", 0.25f);
    EXPECT_EQ(log->Count("has no property _CardOpacity"), 1u);
    EXPECT_FALSE(m.HasProperty("_CardOpacity"));
    EXPECT_TRUE(m.HasProperty("_Color"));
    EXPECT_FLOAT_EQ(m.GetFloat("_CardOpacity"), 0.25f);
    std::string error;
    EXPECT_EQ(Shader::FromJson(nlohmann::json::parse(R"({"properties": [{"name": "_X", "kind": "matrix"}]})"), "Bad", error), nullptr);
    EXPECT_NE(error.find("_X"), std::string::npos);
}

// A description's GLSL files are read from beside it, never from elsewhere.
TEST_F(DrawListTest, ShaderSourceFilesAreReadOnlyBesideTheirDescription) {
    TempDir game, outside;
    // This file and the one above the Shaders folder both exist and have text in them, so an empty
    // source below means the path was refused, not that the file was missing.
    WriteFile(outside / "secret.glsl", "void main() { /* outside */ }");
    WriteFile(game / "secret.glsl", "void main() { /* above */ }");
    WriteFile(game / "Shaders/beside.glsl", "void main() { /* beside */ }");
    auto describe = [&](const char* name, const std::string& file) {
        WriteFile(game / ("Shaders/" + std::string(name) + ".json"),
                  nlohmann::json{{"vertexFile", file}, {"fragmentFile", file}}.dump());
    };
    describe("Beside", "beside.glsl");
    describe("Absolute", (outside / "secret.glsl").string());
    describe("Above", "../secret.glsl");
    Shader::SetSearchFolder((game / "Shaders").string());
    EXPECT_NE(Shader::Find("Beside")->vertexSource().find("beside"), std::string::npos);
    EXPECT_EQ(Shader::Find("Absolute")->vertexSource(), "");
    EXPECT_EQ(Shader::Find("Above")->fragmentSource(), "");
}

// A small scene's recorded frame against the committed expectation.
TEST_F(DrawListTest, DumpOfASmallSceneMatchesTheExpectedJson) {
    Camera* c = MakeCamera("Main Camera");
    c->clearFlags = CameraClearFlags::SolidColor;
    c->backgroundColor = Color::Black();
    SpriteRenderer* s = MakeSprite("Card", MakeTexture("CardTex", Color::White()), {1, 0, 0}, 12);
    s->material()->SetInt("_Stencil", 3);
    s->material()->SetInt("_StencilComp", 3);
    GameObject* line = GameObject::Create("Line");
    auto* lr = line->AddComponent<LineRenderer>();
    lr->positions = {{0, 0, 0}, {1, 1, 0}};
    Frame();
    nlohmann::json got = device->Last().ToJson();
    // The frame number is overwritten with 0, so the comparison with the committed file doesn't
    // depend on how many frames were counted before this one.
    got["frame"] = 0;
    std::ifstream in(SourceDir() / "tests/engine/render/expected_dump.json");
    ASSERT_TRUE(in);
    nlohmann::json want = nlohmann::json::parse(in);
    EXPECT_EQ(got, want) << got.dump(2);
}

}  // namespace
}  // namespace mv::test
