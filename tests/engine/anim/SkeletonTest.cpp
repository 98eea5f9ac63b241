// The skeleton runtime: bone transforms against hand-computed values, curves,
// mixing, track queues with delays, events, completion, time scales, bone
// followers, draw items, and corrupt files.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/EngineTypes.h"
#include "engine/anim/skeleton/SkeletonAnimation.h"
#include "engine/core/Transform.h"
#include "engine/scene/Resources.h"
#include "support/TestSupport.h"
#include "../EngineFixture.h"

namespace mv::test {
namespace {

const char* kHero = R"({
  "bones": [
    {"name": "root"},
    {"name": "arm", "parent": "root", "x": 2, "rotation": 90},
    {"name": "hand", "parent": "arm", "x": 1}
  ],
  "slots": [
    {"name": "body", "bone": "root", "attachment": "body"},
    {"name": "fist", "bone": "hand", "attachment": "fist", "color": [1, 0.5, 0.5, 1]}
  ],
  "skins": {
    "default": {"body": {"body": {"sprite": "Hero/body"}},
                "fist": {"fist": {"sprite": "Hero/fist", "width": 2, "height": 1, "x": 0.5},
                         "open": {"sprite": "Hero/open"}}},
    "gold": {"fist": {"fist": {"sprite": "Hero/fist_gold"}}}
  },
  "events": {"hit": {"int": 3}, "step": {}},
  "animations": {
    "idle": {"duration": 1, "bones": {"arm": {"rotate": [{"time": 0, "angle": 0}]}},
             "events": [{"time": 0, "name": "step"}]},
    "swing": {"bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": -90}]},
                        "root": {"translate": [{"time": 0, "x": 0, "y": 0}, {"time": 1, "x": 4, "y": 0}]}},
              "slots": {"fist": {"color": [{"time": 0, "color": [1, 1, 1, 1]}, {"time": 1, "color": [0, 0, 0, 1]}],
                                 "attachment": [{"time": 0.75, "name": "open"}]}},
              "events": [{"time": 0.5, "name": "hit"}]},
    "curves": {"bones": {"root": {
        "rotate": [{"time": 0, "angle": 0, "curve": "stepped"}, {"time": 1, "angle": 10}],
        "scale": [{"time": 0, "x": 1, "y": 1, "curve": [0.5, 0, 0.5, 1]}, {"time": 1, "x": 3, "y": 1}]}}}
  }
})";

constexpr float kEps = 1e-4f;

class SkeletonTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        RegisterEngineTypes();
        Frame();
        data = SkeletonData::FromText(kHero);
    }
    std::unique_ptr<SkeletonData> data;
};

TEST_F(SkeletonTest, SetupAndSampledBoneTransforms) {
    Skeleton sk(data.get());
    Bone* hand = sk.FindBone("hand");
    ASSERT_NE(hand, nullptr);
    EXPECT_NEAR(hand->worldX, 2, kEps);  // arm at (2, 0) turned 90 degrees: hand one unit up
    EXPECT_NEAR(hand->worldY, 1, kEps);
    EXPECT_NEAR(hand->WorldRotation(), 90, kEps);

    SkeletonState st(data.get());
    ASSERT_NE(st.SetAnimation(0, "swing", false), nullptr);
    st.Update(0.5f);
    st.Apply(sk);
    sk.UpdateWorldTransform();
    const float h = std::sqrt(0.5f);
    // Root moved to (2, 0), arm at 45 degrees.
    EXPECT_NEAR(sk.FindBone("arm")->worldX, 4, kEps);
    EXPECT_NEAR(hand->worldX, 4 + h, kEps);
    EXPECT_NEAR(hand->worldY, h, kEps);
    EXPECT_NEAR(hand->WorldRotation(), 45, kEps);
    const SlotPose& fist = sk.slots[static_cast<size_t>(data->FindSlot("fist"))];
    EXPECT_NEAR(fist.color.r, 0.5f, kEps);
    EXPECT_EQ(fist.attachment->name, "fist");
    st.Update(0.3f);
    st.Apply(sk);
    EXPECT_EQ(fist.attachment->name, "open");

    // Stepped rotation holds; the bezier with flat ends is symmetric: half way at t = 0.5.
    SkeletonState cs(data.get());
    cs.SetAnimation(0, "curves", false);
    cs.Update(0.5f);
    cs.Apply(sk);
    EXPECT_NEAR(sk.FindBone("root")->rotation, 0, kEps);
    EXPECT_NEAR(sk.FindBone("root")->scaleX, 2, 1e-3);
    cs.Update(0.25f);
    cs.Apply(sk);
    EXPECT_GT(sk.FindBone("root")->scaleX, 2.5f);  // eased: more than the linear 2.5
    cs.Update(0.25f);
    cs.Apply(sk);
    EXPECT_NEAR(sk.FindBone("root")->rotation, 10, kEps);

    // Skins: an attachment of the same name comes from the chosen skin.
    EXPECT_TRUE(sk.SetSkin("gold"));
    EXPECT_EQ(fist.attachment->sprite, "Hero/fist_gold");
    EXPECT_TRUE(sk.SetAttachment("fist", "open"));  // only in the default skin
    EXPECT_EQ(fist.attachment->sprite, "Hero/open");
    EXPECT_FALSE(sk.SetSkin("silver"));
}

// A script's attachment choice holds while animations play: on every frame for
// slots no entry keys, and again once an entry keying the slot is done with it.
TEST_F(SkeletonTest, ScriptAttachmentChoicesOutlivePosedFrames) {
    Skeleton sk(data.get());
    SkeletonState st(data.get());
    const SlotPose& fist = sk.slots[static_cast<size_t>(data->FindSlot("fist"))];
    auto shown = [&] { return fist.attachment ? fist.attachment->sprite : std::string("hidden"); };
    auto frame = [&](float dt) {
        st.Update(dt);
        st.Apply(sk);
    };
    st.SetAnimation(0, "idle", true);  // keys no slot
    ASSERT_TRUE(sk.SetAttachment("fist", "open"));
    frame(0.1f);
    frame(0.1f);
    EXPECT_EQ(shown(), "Hero/open");
    ASSERT_TRUE(sk.SetAttachment("fist", ""));
    frame(0.1f);
    EXPECT_EQ(shown(), "hidden");
    EXPECT_FALSE(sk.SetAttachment("fist", "nothing"));  // refused: the choice stands
    frame(0.1f);
    EXPECT_EQ(shown(), "hidden");

    st.SetAnimation(0, "swing", false);  // keys "open" from 0.75 on
    frame(0.5f);
    EXPECT_EQ(shown(), "hidden");
    frame(0.3f);
    EXPECT_EQ(shown(), "Hero/open");
    st.SetAnimation(0, "idle", true);
    frame(0.1f);
    EXPECT_EQ(shown(), "hidden");

    // The choice follows a skin change; the setup pose forgets it.
    ASSERT_TRUE(sk.SetAttachment("fist", "fist"));
    ASSERT_TRUE(sk.SetSkin("gold"));
    frame(0.1f);
    EXPECT_EQ(shown(), "Hero/fist_gold");
    ASSERT_TRUE(sk.SetAttachment("fist", ""));
    sk.SetSlotsToSetupPose();
    frame(0.1f);
    EXPECT_EQ(shown(), "Hero/fist_gold");
}

// Sampling remembers the key it found last; times that jump back (a loop
// beginning again, a script setting trackTime) or far ahead still find theirs.
TEST_F(SkeletonTest, SamplingInAnyTimeOrderFindsTheRightKeys) {
    auto many = SkeletonData::FromText(R"({"bones": [{"name": "root"}], "animations": {"turn": {"bones": {"root": {
        "rotate": [{"time": 0, "angle": 0}, {"time": 0.25, "angle": 10}, {"time": 0.5, "angle": 30},
                   {"time": 0.75, "angle": 60}, {"time": 1, "angle": 100}]}}}}})");
    Skeleton sk(many.get());
    SkeletonState st(many.get());
    auto e = st.SetAnimation(0, "turn", true);
    struct Case {
        float trackTime, angle;
    };
    const Case cases[] = {{0.1f, 4},  {0.6f, 42},     {0.9f, 84}, {0.3f, 14}, {0.05f, 2},
                          {0.5f, 30}, {0.74f, 58.8f}, {0.76f, 61.6f}, {1.1f, 4}, {2.95f, 92}};
    for (const Case& c : cases) {
        e->trackTime = c.trackTime;
        st.Apply(sk);
        EXPECT_NEAR(sk.bones[0].rotation, c.angle, 1e-3) << "at " << c.trackTime;
    }
}

TEST_F(SkeletonTest, MixingQueuesEventsCompletionAndTimeScales) {
    Skeleton sk(data.get());
    SkeletonState st(data.get(), "hero");
    std::vector<std::string> seen;
    st.onStart = [&](TrackEntry::Ptr e) { seen.push_back("start " + e->animationName); };
    st.onComplete = [&](TrackEntry::Ptr e) { seen.push_back("complete " + e->animationName); };
    st.onEnd = [&](TrackEntry::Ptr e) { seen.push_back("end " + e->animationName); };
    st.onEvent = [&](TrackEntry::Ptr, std::shared_ptr<SkeletonEvent> ev) {
        seen.push_back("event " + ev->name + " " + std::to_string(ev->intValue));
    };

    st.SetAnimation(0, "idle", true);
    st.SetMix("idle", "swing", 0.5f);
    st.Update(0.25f);
    auto swing = st.SetAnimation(0, "swing", false);
    EXPECT_FLOAT_EQ(swing->mixDuration, 0.5f);
    st.Update(0.25f);
    st.Apply(sk);
    // Half way through the mix: idle's 90 and swing's 67.5 (a quarter in) blend to 78.75.
    EXPECT_NEAR(sk.bones[1].rotation, 78.75f, kEps);
    // The next entry waits for swing's end (1 s, no mix to idle).
    auto idle = st.AddAnimation(0, "idle", true, 0);
    EXPECT_FLOAT_EQ(idle->delay, 1);
    st.Update(0.25f);  // mix over: idle ends
    st.Update(0.5f);   // swing at 1.0: hit at 0.5 passed, complete, idle starts
    EXPECT_EQ(st.GetCurrent(0), idle);
    EXPECT_EQ(seen, (std::vector<std::string>{"start idle", "event step 0", "start swing", "event hit 3", "end idle",
                                              "complete swing", "end swing", "start idle", "event step 0"}));
    seen.clear();
    st.Update(1.0f);  // a looping entry completes every loop
    EXPECT_EQ(seen, (std::vector<std::string>{"complete idle", "event step 0"}));

    // Time scales: the entry's and the whole state's multiply.
    auto e = st.SetAnimation(0, "swing", false);
    e->timeScale = 2;
    st.timeScale = 0.5f;
    st.Update(0.4f);
    EXPECT_NEAR(e->trackTime, 0.4f, kEps);
    e->timeScale = 0;  // paused, as Pause does it
    st.Update(1);
    EXPECT_NEAR(e->trackTime, 0.4f, kEps);

    // Delayed start on an empty track.
    auto late = st.AddAnimation(1, "curves", false, 0.5f);
    EXPECT_EQ(st.GetCurrent(1), nullptr);
    st.Update(1.2f);  // 0.6 s of state time
    EXPECT_EQ(st.GetCurrent(1), late);
    EXPECT_NEAR(late->trackTime, 0.1f, kEps);

    // A missing name: one warning, no entry, the current one goes on.
    EXPECT_EQ(st.SetAnimation(0, "fly", true), nullptr);
    EXPECT_EQ(st.SetAnimation(0, "fly", true), nullptr);
    EXPECT_EQ(st.GetCurrent(0), e);
    EXPECT_EQ(log->Count("no animation \"fly\""), 1u);
}

TEST_F(SkeletonTest, ComponentFollowersAndDrawItems) {
    auto* go = GameObject::Create("avatar");
    go->SetActive(false);
    auto* sa = go->AddComponent<SkeletonAnimation>();
    sa->skeletonData = data.get();
    sa->AnimationName = "swing";
    sa->timeScale = 0.5f;
    auto* fx = GameObject::Create("hand_fx");
    fx->transform()->SetParent(go->transform(), false);
    auto* follower = fx->AddComponent<BoneFollower>();
    follower->boneName = "hand";
    go->transform()->set_position({10, 0, 0});
    go->SetActive(true);
    Frame(0);    // starts
    Frame(1.0);  // half a second of animation at time scale 0.5
    auto e = sa->state()->GetCurrent(0);
    ASSERT_NE(e, nullptr);
    EXPECT_NEAR(e->trackTime, 0.5f, kEps);
    const float h = std::sqrt(0.5f);
    EXPECT_NEAR(fx->transform()->localPosition().x, 4 + h, kEps);
    EXPECT_NEAR(fx->transform()->localPosition().y, h, kEps);
    EXPECT_NEAR(fx->transform()->localEulerAngles().z, 45, 1e-2);

    const auto& items = sa->drawItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].slot, data->FindSlot("fist"));
    // The fist quad: 2 wide, 0.5 along the hand bone, at 45 degrees; the object at x 10.
    Vector3 centre = items[1].world.MultiplyPoint3x4({0, 0, 0});
    EXPECT_NEAR(centre.x, 10 + 4 + h + 0.5f * h, kEps);
    EXPECT_NEAR(centre.y, h + 0.5f * h, kEps);
    Vector3 edge = items[1].local.MultiplyVector({0.5f, 0, 0});
    EXPECT_NEAR(std::sqrt(edge.x * edge.x + edge.y * edge.y), 1, kEps);  // half the width
    EXPECT_NEAR(items[1].color.r, 0.5f, kEps);
    Object::DestroyImmediate(go);
}

TEST_F(SkeletonTest, CorruptFilesGiveOneClearError) {
    struct Bad {
        const char* text;
        const char* says;
    };
    const Bad bad[] = {
        {"{\"bones\": [", "not valid JSON"},
        {R"({"slots": []})", "needs \"bones\""},
        {R"({"bones": [{"name": "a"}, {"name": "b", "parent": "c"}]})", "parent \"c\""},
        {R"({"bones": [{"name": "a"}, {"name": "b"}]})", "only the first bone"},
        {R"({"bones": [{"name": "a", "x": "far"}]})", "expected a number for \"x\""},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "z"}]})", "no bone \"z\""},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a", "attachment": "x"}]})", "no skin has"},
        {R"({"bones": [{"name": "a"}], "animations": {"m": {"bones": {"a": {"rotate": [{"time": 1}, {"time": 0}]}}}}})",
         "time order"},
        {R"({"bones": [{"name": "a"}], "animations": {"m": {"bones": {"a": {"spin": []}}}}})", "unknown timeline"},
        {R"({"bones": [{"name": "a"}], "animations": {"m": {"events": [{"name": "boom"}]}}})", "no event \"boom\""},
        {R"({"bones": [{"name": "a"}], "animations": {"m": {"bones": {"a": {"rotate": [{"time": 0, "curve": [1]}]}}}}})",
         "\"curve\""},
    };
    for (const Bad& b : bad) {
        try {
            SkeletonData::FromText(b.text);
            ADD_FAILURE() << "accepted " << b.text;
        } catch (const json::FormatError& e) {
            EXPECT_NE(std::string(e.what()).find(b.says), std::string::npos) << e.what();
        }
    }
    TempDir dir;
    WriteFile(dir / "Spine/Bad.skel", R"({"bones": 3})");
    WriteFile(dir / "Spine/Hero.skel", kHero);
    Resources::SetRoot(dir.path());
    EXPECT_EQ(Resources::Load("Spine/Bad"), nullptr);
    EXPECT_EQ(log->Count("skeleton: bones: expected an array"), 1u);
    auto* hero = Resources::Load<SkeletonData>("Spine/Hero");
    ASSERT_NE(hero, nullptr);
    EXPECT_FLOAT_EQ(hero->Duration("swing"), 1);
    EXPECT_FLOAT_EQ(hero->Duration("none"), 0);
}

}  // namespace
}  // namespace mv::test
