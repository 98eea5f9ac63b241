// The animation state machine: transitions, triggers, exit times, cross-fades
// and events as a table of steps; the controller read from the game folder;
// legacy clips sampled at a given time.
#include <gtest/gtest.h>

#include <functional>

#include "engine/EngineTypes.h"
#include "engine/anim/Animation.h"
#include "engine/anim/Animator.h"
#include "engine/scene/Resources.h"
#include "support/TestSupport.h"
#include "../EngineFixture.h"

namespace mv::test {
namespace {

// Drives animations with explicit time steps and checks what they leave behind on real objects:
// transforms, a child's active flag, and calls received by two small test components. The fixture
// parses one controller and builds a hero holding everything its clips name. Two tests work on
// that hero; the tests for files and for legacy clips bring their own data and objects. Expected
// numbers follow from the steps before them in the same test, so reordering or retiming a step
// changes the later ones.
class HitReceiver : public Component {
public:
    MV_CLASS(HitReceiver, Component)
    std::vector<int> hits;
    int steps = 0;
};
// The method names must match the "function" strings in the clips' events. OnHitFrame also takes
// the event's "parameter", so the 7 in the Hit clip ends up in hits.
void HitReceiver::Declare(TypeBuilder<HitReceiver>& t) {
    t.Module("Test")
        .Method("OnHitFrame", [](HitReceiver& r, int p) { r.hits.push_back(p); })
        .Method("OnStep", [](HitReceiver& r) { ++r.steps; });
}

// A stand-in for a renderer that declares shader values.
class Shaded : public Component {
public:
    MV_CLASS(Shaded, Component)
    std::map<std::string, float> values;
};
// A curve marked "shader" arrives through this SetFloat, with its property name as the key: Hit's
// "_White" curve ends up in values["_White"].
void Shaded::Declare(TypeBuilder<Shaded>& t) {
    t.Module("Test").Method("SetFloat", [](Shaded& s, std::string n, float v) { s.values[n] = v; });
}

// Idle moves x through 0..1 and Run through 10..20, so x alone tells which clip was sampled, or
// how two were mixed. Hit leaves x alone and drives scale, the child "fx" and Shaded instead; Dead
// has no clip. A transition without "from" applies in any state, and one without "duration"
// switches at once.
const char* kController = R"({
  "parameters": [{"name": "speed", "type": "float"}, {"name": "hit", "type": "trigger"},
                 {"name": "dead", "type": "bool"}],
  "clips": {
    "Idle": {"loop": true, "length": 1,
             "curves": [{"property": "localPosition.x", "interpolation": "linear", "keys": [[0, 0], [1, 1]]}]},
    "Run": {"loop": true, "length": 0.5,
            "curves": [{"property": "localPosition.x", "interpolation": "linear", "keys": [[0, 10], [0.5, 20]]}],
            "events": [{"time": 0, "function": "OnStep"}]},
    "Hit": {"length": 0.5,
            "curves": [{"property": "localScale.y", "interpolation": "linear", "keys": [[0, 1], [0.5, 2]]},
                       {"path": "fx", "component": "GameObject", "property": "active", "keys": [[0, true], [0.4, false]]},
                       {"component": "Shaded", "property": "_White", "shader": true, "keys": [[0, 0], [0.5, 1]],
                        "interpolation": "linear"}],
            "events": [{"time": 0.25, "function": "OnHitFrame", "parameter": 7}]}
  },
  "layers": [{"name": "Base", "defaultState": "Idle",
    "states": [{"name": "Idle", "clip": "Idle"}, {"name": "Run", "clip": "Run"},
               {"name": "Hit", "clip": "Hit"}, {"name": "Dead"}],
    "transitions": [
      {"from": "Idle", "to": "Run", "conditions": [{"parameter": "speed", "mode": "greater", "threshold": 0.5}]},
      {"from": "Run", "to": "Idle", "conditions": [{"parameter": "speed", "mode": "less", "threshold": 0.5}],
       "duration": 0.2},
      {"to": "Hit", "conditions": [{"parameter": "hit"}]},
      {"from": "Hit", "to": "Idle", "exitTime": 1},
      {"to": "Dead", "conditions": [{"parameter": "dead"}]}
    ]}]
})";

class AnimatorTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        RegisterEngineTypes();
        TypeRegistry::Register<HitReceiver>();
        TypeRegistry::Register<Shaded>();
        Frame();
        ctl = AnimatorController::FromText(kController);
        go = GameObject::Create("hero");
        auto* fx = GameObject::Create("fx");
        fx->transform()->SetParent(go->transform(), false);
        // Starts inactive so that the Hit clip's first "active" key makes a visible change.
        fx->SetActive(false);
        receiver = go->AddComponent<HitReceiver>();
        shaded = go->AddComponent<Shaded>();
        animator = go->AddComponent<Animator>();
        // The animator gets a plain pointer; ctl keeps ownership and has to outlive it.
        animator->controller = ctl.get();
        // Comes after the child and both components are in place, since the clips' curves and
        // events refer to them by name.
        animator->Rebind();
    }
    void TearDown() override {
        // The hero goes before ctl, which is freed with the fixture, so no animator is left
        // pointing at a freed controller. go is still null if SetUp threw before creating it.
        if (go) Object::DestroyImmediate(go);
        EngineTest::TearDown();
    }
    std::unique_ptr<AnimatorController> ctl;
    GameObject* go = nullptr;
    HitReceiver* receiver = nullptr;
    Shaded* shaded = nullptr;
    Animator* animator = nullptr;
};

// One row is one frame: act, then Frame(dt), then the checks. The animator is not reset between
// rows, so each row starts where the previous one ended.
struct Step {
    std::function<void(Animator&)> act;  // before the frame
    double dt;
    const char* state;  // current state afterwards
    float normalized;   // its normalized time (< -1: not checked)
    float x;            // localPosition.x afterwards (NAN: not checked)
    bool inTransition;
};

TEST_F(AnimatorTest, TransitionsTriggersExitTimesAndEventsStepByStep) {
    // Below -1, so the check of the normalized time is skipped; used for Dead, which has no clip
    // to measure against.
    const float kAny = -9;
    // A state entered by a transition shows its time 0 on that frame. In the cross-fade, Run goes
    // on to 0.45 s (x = 19) while Idle reaches 0.1 s (x = 0.1); 0.1 s of the 0.2 s fade gives each
    // half the weight, so x = 9.55. One frame later Idle stands alone at 0.2 s, keeping the time
    // it gathered during the fade.
    const Step steps[] = {
        {nullptr, 0.25, "Idle", 0.25f, 0.25f, false},
        {[](Animator& a) { a.SetFloat("speed", 1); }, 0.25, "Run", 0, 10, false},  // condition met: at once
        {nullptr, 0.25, "Run", 0.5f, 15, false},
        {[](Animator& a) { a.SetFloat("speed", 0); }, 0.1, "Run", 0.7f, 17, true},  // a 0.2 s cross-fade begins
        {nullptr, 0.1, "Run", 0.9f, 0.5f * 19 + 0.5f * 0.1f, true},
        {nullptr, 0.1, "Idle", 0.2f, 0.2f, false},
        {[](Animator& a) { a.SetTrigger("hit"); }, 0.1, "Hit", 0, 0.2f, false},  // from any state; x stays
        {nullptr, 0.25, "Hit", 0.5f, NAN, false},
        {nullptr, 0.25, "Idle", 0, NAN, false},  // the exit time took it back
        {[](Animator& a) { a.SetBool("dead", true); }, 0.1, "Dead", kAny, NAN, false},
        {nullptr, 0.5, "Dead", kAny, NAN, false},  // any-state transitions do not re-enter their own state
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(i++));
        // Rows that only let time pass have no action, and calling an empty std::function would
        // throw.
        if (s.act) s.act(*animator);
        Frame(s.dt);
        auto info = animator->GetCurrentAnimatorStateInfo(0);
        EXPECT_TRUE(info->IsName(s.state)) << "in " << info->name;
        // A state answers to its bare name and to the name prefixed with its layer.
        EXPECT_TRUE(info->IsName(std::string("Base.") + s.state));
        if (s.normalized > -1) {
            EXPECT_NEAR(info->normalizedTime, s.normalized, 1e-4);
        }
        if (!std::isnan(s.x)) {
            EXPECT_NEAR(go->transform()->localPosition().x, s.x, 1e-4);
        }
        EXPECT_EQ(animator->IsInTransition(0), s.inTransition);
    }
    // GetBool reads triggers too. A trigger left set would send Idle straight back to Hit.
    EXPECT_FALSE(animator->GetBool("hit"));  // the trigger was used up
    EXPECT_EQ(receiver->hits, std::vector<int>{7});
    // Only a lower bound: Run loops with its event at time 0, and the frame that ends the fade
    // would carry its clock to 0.55 s, past the 0.5 s loop point.
    EXPECT_GE(receiver->steps, 1);
    // The frame that left Hit showed Idle: Hit's members keep their last sampled values.
    EXPECT_NEAR(go->transform()->localScale().y, 1.5f, 1e-4);
    EXPECT_NEAR(shaded->values["_White"], 0.5f, 1e-4);
}

TEST_F(AnimatorTest, PlayCrossFadeMissingStatesAndSamplingInPlace) {
    // fx is still inactive here, so Find has to return inactive children as well.
    auto* fx = go->transform()->Find("fx")->gameObject();
    animator->Play("Hit");
    // Unlike a state entered by a transition, one started by Play advances in the next frame: 0.1
    // s of the 0.5 s clip takes the scale from 1 to 1.2.
    Frame(0.1);
    EXPECT_TRUE(fx->activeSelf());  // the clip switched it on
    EXPECT_NEAR(go->transform()->localScale().y, 1.2f, 1e-4);
    // Now at 0.4 s, the time of the "active" curve's second key.
    Frame(0.3);
    EXPECT_FALSE(fx->activeSelf());
    // Reaches 0.5 s, the whole clip, so the exit time of 1 is met and Idle takes over.
    Frame(0.1);

    animator->Play("Nope");
    EXPECT_TRUE(log->Contains("no state \"Nope\""));
    EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0)->IsName("Idle"));  // Hit ended into Idle

    // The duration is in seconds: after 0.25 s the fade is half done and Run is still the next
    // state, after 0.5 s it is the current one.
    animator->CrossFadeInFixedTime("Run", 0.5f);
    Frame(0.25);
    EXPECT_TRUE(animator->IsInTransition(0));
    EXPECT_TRUE(animator->GetNextAnimatorStateInfo(0)->IsName("Run"));
    Frame(0.25);
    EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0)->IsName("Run"));

    // Switched off, it only moves when asked, by the given time.
    animator->set_enabled(false);
    float before = go->transform()->localPosition().x;
    Frame(0.1);
    EXPECT_FLOAT_EQ(go->transform()->localPosition().x, before);
    // Restarts Idle from time 0, so the numbers below don't depend on where the cross-fade left
    // off.
    animator->Play("Idle", 0, 0.0f);
    animator->Advance(0.5f);
    EXPECT_NEAR(go->transform()->localPosition().x, 0.5f, 1e-4);
    EXPECT_NEAR(animator->GetCurrentAnimatorStateInfo(0)->normalizedTime, 0.5f, 1e-4);
    // This is the animator's playback rate, not the controller parameter named "speed".
    // Advance(0.2) now covers 0.4 s, taking Idle from 0.5 to 0.9.
    animator->speed = 2;
    animator->Advance(0.2f);
    EXPECT_NEAR(go->transform()->localPosition().x, 0.9f, 1e-3);
}

TEST_F(AnimatorTest, ControllerFromTheGameFolderAndCorruptFiles) {
    TempDir dir;
    // The controller defines no clip "Swing", so it has to come from the .anim file beside it.
    WriteFile(dir / "Anim/Door.controller", R"({"layers": [{"states": [{"name": "Open", "clip": "Swing"}]}]})");
    WriteFile(dir / "Anim/Swing.anim",
              R"({"length": 2, "curves": [{"property": "localEulerAngles.y", "interpolation": "linear",
                  "keys": [[0, 0], [2, 90]]}]})");
    WriteFile(dir / "Anim/Broken.controller", R"({"layers": [{"states": [{"name": "A", "clip": "Missing"}]}]})");
    WriteFile(dir / "Anim/Garbage.controller", "{\"layers\": [");
    Resources::SetRoot(dir.path());
    auto* door = Resources::Load<AnimatorController>("Anim/Door");
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->layers[0].states[0].Length(), 2);

    auto* d = GameObject::Create("door");
    auto* an = d->AddComponent<Animator>();
    an->controller = door;
    // One second of the two-second clip is half of the 90 degrees. The layer names no default
    // state and plays its only one.
    Frame(1);
    EXPECT_NEAR(d->transform()->localEulerAngles().y, 45, 1e-3);

    // Cleared so that the line count below covers just the two broken files.
    log->Clear();
    EXPECT_EQ(Resources::Load("Anim/Broken"), nullptr);
    EXPECT_TRUE(log->Contains("no clip \"Missing\"")) << testing::PrintToString(log->Texts());
    EXPECT_EQ(Resources::Load("Anim/Garbage"), nullptr);
    EXPECT_TRUE(log->Contains("not valid JSON"));
    EXPECT_EQ(log->Lines().size(), 2u);  // one line each

    struct Bad {
        const char* text;
        const char* says;
    };
    // Each text is paired with a fragment its error message must contain, so a file refused for
    // another reason fails too.
    const Bad bad[] = {
        {R"({"layers": []})", "at least one layer"},
        {R"({"layers": [{"states": [{"name": "A"}], "transitions": [{"to": "B"}]}]})", "no state \"B\""},
        {R"({"layers": [{"states": [{"name": "A"}], "transitions": [{"to": "A"}]}]})", "needs conditions"},
        {R"({"parameters": [{"name": "p", "type": "vector"}], "layers": [{"states": [{"name": "A"}]}]})", "\"type\""},
        {R"({"layers": [{"states": [{"name": "A"}, {"name": "A"}]}]})", "a second state"},
        {R"({"clips": {"c": {"curves": [{"property": "x", "keys": [[-1, 0]]}]}}, "layers": [{"states": [{"name": "A"}]}]})",
         "never negative"},
        {R"([1, 2])", "expected an object"},
    };
    for (const Bad& b : bad) {
        try {
            AnimatorController::FromText(b.text);
            // Reached only if FromText did not throw. The failure is not fatal, so the remaining
            // rows still run.
            ADD_FAILURE() << "accepted " << b.text;
        } catch (const json::FormatError& e) {
            EXPECT_NE(std::string(e.what()).find(b.says), std::string::npos) << e.what();
        }
    }
}

TEST_F(AnimatorTest, LegacyClipsPlaySampleAtATimeAndStop) {
    auto clip = AnimationClip::FromText(
        R"({"length": 1, "curves": [{"property": "localScale.x", "interpolation": "linear", "keys": [[0, 1], [1, 2]]}]})");
    clip->set_name("energyCountScale");
    auto* obj = GameObject::Create("count");
    // Kept inactive until the clips and playAutomatically are set, so the component becomes active
    // with its final settings.
    obj->SetActive(false);
    auto* anim = obj->AddComponent<Animation>();
    anim->playAutomatically = false;
    // Plain pointers again: clip must outlive obj, which is destroyed at the end of the test.
    anim->clips = {clip.get()};
    obj->SetActive(true);
    EXPECT_FALSE(anim->isPlaying());

    // Set the time, sample once, disable the state, then play: it plays on from there.
    auto state = anim->GetState("energyCountScale");
    ASSERT_NE(state, nullptr);
    state->SetTime(0.5f);
    anim->Sample();
    EXPECT_NEAR(obj->transform()->localScale().x, 1.5f, 1e-4);
    state->enabled = false;
    // Play keeps the time set above: 0.5 s plus the next frame's 0.25 s gives a scale of 1.75.
    EXPECT_TRUE(anim->Play("energyCountScale"));
    EXPECT_TRUE(anim->IsPlaying("energyCountScale"));
    Frame(0.25);
    EXPECT_NEAR(obj->transform()->localScale().x, 1.75f, 1e-4);
    // Would reach 1.25 s, past the clip's end at 1 s. The last value stays on the object while the
    // state's own time returns to 0.
    Frame(0.5);
    EXPECT_NEAR(obj->transform()->localScale().x, 2.0f, 1e-4);  // a one-shot ends on its last frame
    EXPECT_FALSE(anim->isPlaying());
    EXPECT_FLOAT_EQ(state->time, 0);

    EXPECT_FALSE(anim->Play("nothing"));
    EXPECT_TRUE(log->Contains("no clip \"nothing\""));
    Object::DestroyImmediate(obj);
}

}  // namespace
}  // namespace mv::test
