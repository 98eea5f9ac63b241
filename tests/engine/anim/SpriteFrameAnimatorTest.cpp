// Sprite frame timing: once, loop and ping-pong at a frame rate, completion
// callbacks, named animations from a .frames file.
#include <gtest/gtest.h>

#include "engine/EngineTypes.h"
#include "engine/anim/SpriteFrameAnimator.h"
#include "engine/scene/Resources.h"
#include "engine/scene/TextAsset.h"
#include "support/TestSupport.h"
#include "../EngineFixture.h"

namespace mv::test {
namespace {

// What a sprite renderer offers the animator: a declared "sprite".
class SpriteHolder : public Component {
public:
    MV_CLASS(SpriteHolder, Component)
    Object* sprite = nullptr;
};
// The field is declared under the name "sprite" while its static type stays Object*, so TextAssets
// can stand in for drawn sprites here.
void SpriteHolder::Declare(TypeBuilder<SpriteHolder>& t) { t.Module("Test").Field("sprite", &SpriteHolder::sprite); }

class SpriteFrameTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        RegisterEngineTypes();
        TypeRegistry::Register<SpriteHolder>();
        Frame();
        // The fixture owns the four sprites f0 to f3. Frames holds raw pointers to them, so they
        // must outlive the animator.
        for (int i = 0; i < 4; ++i) sprites.push_back(std::make_unique<TextAsset>("f" + std::to_string(i), ""));
        go = GameObject::Create("avatar");
        holder = go->AddComponent<SpriteHolder>();
        anim = go->AddComponent<SpriteFrameAnimator>();
        for (auto& s : sprites) anim->Frames.push_back(s.get());
        // Ten frames a second makes each sprite last 0.1 s, the unit behind the timings in the
        // first test.
        anim->FrameRate = 10;
    }
    void TearDown() override {
        // The object goes first, while the sprites its animator and holder point at still exist;
        // clearing the vector first would leave both with dangling pointers.
        Object::DestroyImmediate(go);
        sprites.clear();
        EngineTest::TearDown();
    }
    std::string Shown() const { return holder->sprite ? holder->sprite->name() : "-"; }

    std::vector<std::unique_ptr<TextAsset>> sprites;
    GameObject* go = nullptr;
    SpriteHolder* holder = nullptr;
    SpriteFrameAnimator* anim = nullptr;
};

TEST_F(SpriteFrameTest, OnceLoopAndPingPongTiming) {
    int completes = 0;
    anim->onComplete = [&] { ++completes; };
    // The returned length is the frame count over the rate: 4 / 10 = 0.4 s.
    EXPECT_FLOAT_EQ(anim->Play("", false), 0.4f);
    EXPECT_EQ(Shown(), "f0");  // the first frame shows at once
    // Stopping at 0.0999 s and then adding the missing 0.0001 s probes both sides of the first
    // frame boundary.
    Frame(0.1 - 1e-4);
    EXPECT_EQ(Shown(), "f0");  // not yet a whole frame
    Frame(1e-4);
    EXPECT_EQ(Shown(), "f1");
    Frame(0.1);  // 0.2
    EXPECT_EQ(Shown(), "f2");
    Frame(0.15);  // 0.35
    EXPECT_EQ(Shown(), "f3");
    EXPECT_EQ(completes, 0);
    Frame(0.05);  // 0.4: the end
    EXPECT_EQ(completes, 1);
    EXPECT_FALSE(anim->isPlaying());
    // A finished run keeps its last sprite rather than clearing it or starting over.
    Frame(0.3);
    EXPECT_EQ(Shown(), "f3");

    // Ping-pong: 0 1 2 3 2 1 | 0 ...; a cycle is 6 frames.
    EXPECT_FLOAT_EQ(anim->PlayMode("", FramePlayMode::PingPong), 0.6f);
    std::string seen;
    // Each pass reads before it steps, so the samples fall at 0, 0.1 ... 0.6 s. The last one comes
    // after the 0.6 s cycle has ended and shows frame 0, where the run stops; that raises
    // completes from 1 to 2.
    for (int i = 0; i < 7; ++i) {
        seen += Shown().substr(1);
        Frame(0.1);
    }
    EXPECT_EQ(seen, "0123210");
    EXPECT_EQ(completes, 2);

    // Looping backwards.
    anim->Play("", true, false);
    seen.clear();
    for (int i = 0; i < 5; ++i) {
        seen += Shown().substr(1);
        Frame(0.1);
    }
    EXPECT_EQ(seen, "32103");
    EXPECT_TRUE(anim->isPlaying());
}

TEST_F(SpriteFrameTest, NamedAnimationsFromFramesFiles) {
    TempDir dir;
    WriteFile(dir / "Sprites/a.txt", "a");
    WriteFile(dir / "Sprites/b.txt", "b");
    WriteFile(dir / "Anim/Walk.frames", R"({"frameRate": 4, "mode": "loop", "frames": ["Sprites/a", "Sprites/b"]})");
    WriteFile(dir / "Anim/Bad.frames", R"({"frames": ["Sprites/none"]})");
    Resources::SetRoot(dir.path());
    auto* walk = Resources::Load<SpriteFrameClip>("Anim/Walk");
    ASSERT_NE(walk, nullptr);
    EXPECT_FLOAT_EQ(walk->Duration(), 0.5f);
    anim->Clips = {walk};
    // The clip brings its own rate: 2 frames at 4 a second give 0.5 s, where the animator's
    // FrameRate of 10 would give 0.2 s.
    EXPECT_FLOAT_EQ(anim->Play("Walk", true), 0.5f);
    EXPECT_EQ(Shown(), "a");
    Frame(0.25);
    EXPECT_EQ(Shown(), "b");
    // An unknown name is no exception: Play returns a length of 0 and logs the name.
    EXPECT_FLOAT_EQ(anim->Play("Run", true), 0);
    EXPECT_TRUE(log->Contains("no animation \"Run\""));
    // One sprite that can't be found fails the whole clip, and the log names the sprite rather
    // than only the clip.
    EXPECT_EQ(Resources::Load("Anim/Bad"), nullptr);
    EXPECT_TRUE(log->Contains("no resource \"Sprites/none\""));
}

}  // namespace
}  // namespace mv::test
