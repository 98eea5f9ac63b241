// Tweens and easing against hand-computed values at fixed steps.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/EngineTypes.h"
#include "engine/anim/Tween.h"
#include "engine/core/Time.h"
#include "../EngineFixture.h"

namespace mv::test {
namespace {

// Stand-ins for the drawing's classes: what a fade needs is a declared member.
class Tinted : public Component {
public:
    MV_CLASS(Tinted, Component)
    Color color{1, 0.5f, 0.25f, 1};
};
// The colour is reachable only through a getter that returns a copy and a setter, so a fade has to
// read the whole colour, change its alpha and write it back. Group below declares plain fields,
// which covers the other way to reach a member.
void Tinted::Declare(TypeBuilder<Tinted>& t) {
    t.Module("Test").Property("color", [](Tinted& x) { return x.color; }, [](Tinted& x, Color c) { x.color = c; });
}
class Group : public Component {
public:
    MV_CLASS(Group, Component)
    float alpha = 1;
    float glow = 0;
};
void Group::Declare(TypeBuilder<Group>& t) { t.Module("Test").Field("alpha", &Group::alpha).Field("glow", &Group::glow); }

struct EaseCase {
    Ease ease;
    float t;
    float expected;
};

TEST(EasingTest, TableOfHandComputedValues) {
    // The values follow from the formulas. InOutQuad at 0.25 is 2 * 0.25² = 0.125, and at 0.75 it
    // is 1 - 2 * 0.25² = 0.875. InCirc at 0.6 is 1 - sqrt(1 - 0.36) = 0.2. An Out ease mirrors its
    // In ease, 1 - In(1 - t), which is why the InBack and OutBack rows add up to 1. InBack dips
    // below 0, so results are not clamped to 0..1, only the input is.
    const EaseCase cases[] = {
        {Ease::Linear, 0.25f, 0.25f},
        {Ease::InQuad, 0.25f, 0.0625f},
        {Ease::OutQuad, 0.25f, 0.4375f},
        {Ease::InOutQuad, 0.25f, 0.125f},
        {Ease::InOutQuad, 0.75f, 0.875f},
        {Ease::InCubic, 0.5f, 0.125f},
        {Ease::OutCubic, 0.5f, 0.875f},
        {Ease::InQuart, 0.5f, 0.0625f},
        {Ease::OutQuint, 0.5f, 0.96875f},
        {Ease::InSine, 0.5f, 1 - std::cos(Mathf::PI / 4)},
        {Ease::OutSine, 0.5f, std::sin(Mathf::PI / 4)},
        {Ease::InOutSine, 0.5f, 0.5f},
        {Ease::OutExpo, 0.5f, 0.96875f},
        {Ease::InExpo, 0.5f, 0.03125f},
        {Ease::InCirc, 0.6f, 0.2f},
        {Ease::OutBounce, 0.5f, 0.765625f},
        {Ease::InBounce, 0.5f, 0.234375f},
        {Ease::InBack, 0.5f, -0.0876975f},
        {Ease::OutBack, 0.5f, 1.0876975f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Easing::Evaluate(c.ease, c.t), c.expected, 1e-5f) << Easing::Name(c.ease) << " at " << c.t;
    // This walk relies on the Ease values being contiguous from 0 with Count last. A newly added
    // ease is covered here without a table row, and must start at 0, end at 1 and clamp times
    // outside that range.
    for (int i = 0; i < static_cast<int>(Ease::Count); ++i) {
        auto e = static_cast<Ease>(i);
        EXPECT_FLOAT_EQ(Easing::Evaluate(e, 0), 0) << Easing::Name(e);
        EXPECT_FLOAT_EQ(Easing::Evaluate(e, 1), 1) << Easing::Name(e);
        EXPECT_FLOAT_EQ(Easing::Evaluate(e, -3), 0) << Easing::Name(e);
        EXPECT_FLOAT_EQ(Easing::Evaluate(e, 7), 1) << Easing::Name(e);
        Ease back;
        // The assertion stops the test when a name doesn't parse, since back would then be read
        // without a value. The round trip also fails if two eases share a name.
        ASSERT_TRUE(Easing::Parse(Easing::Name(e), back));
        EXPECT_EQ(back, e);
    }
    Ease none;
    EXPECT_FALSE(Easing::Parse("Wobbly", none));
}

TEST(AnimationCurveTest, HermiteStepsAndWraps) {
    // The line rises by 2 per unit of time, so 0.5 gives 1 and 1.5 gives 3. Times outside the keys
    // hold the nearest end value until a wrap mode is set.
    AnimationCurve lin(*AnimationCurve::Linear(0, 0, 2, 4));
    EXPECT_NEAR(lin.Evaluate(0.5f), 1, 1e-5);
    EXPECT_NEAR(lin.Evaluate(1.5f), 3, 1e-5);
    EXPECT_FLOAT_EQ(lin.Evaluate(-1), 0);
    EXPECT_FLOAT_EQ(lin.Evaluate(9), 4);
    // Flat tangents: smoothstep between the keys.
    AnimationCurve ease(*AnimationCurve::EaseInOut(0, 0, 1, 1));
    // Smoothstep is 3t² - 2t³: 0.1875 - 0.03125 = 0.15625.
    EXPECT_NEAR(ease.Evaluate(0.25f), 0.15625f, 1e-5);
    AnimationCurve step;
    // A stepped outgoing tangent holds the key's value, 1, right up to the next key, where it
    // jumps to 5 with nothing in between.
    step.AddKey({0, 1, 0, AnimationCurve::kStepped});
    step.AddKey({1, 5, 0, 0});
    EXPECT_FLOAT_EQ(step.Evaluate(0.99f), 1);
    EXPECT_FLOAT_EQ(step.Evaluate(1), 5);
    // Time 2.5 is 0.5 past the end of a curve 2 long. Loop carries on from the start at 0.5,
    // giving 1; PingPong below turns back to 1.5, giving 3.
    lin.postWrapMode = CurveWrap::Loop;
    EXPECT_NEAR(lin.Evaluate(2.5f), 1, 1e-5);
    lin.postWrapMode = CurveWrap::PingPong;
    EXPECT_NEAR(lin.Evaluate(2.5f), 3, 1e-5);
    // Keys added out of order are sorted; one at the same time replaces.
    AnimationCurve c;
    c.AddKey(1, 10);
    c.AddKey(0, 0);
    c.AddKey(1, 20);
    ASSERT_EQ(c.length(), 2);
    EXPECT_FLOAT_EQ(c.keys()[1].value, 20);
}

class TweenTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        RegisterEngineTypes();
        TypeRegistry::Register<Tinted>();
        TypeRegistry::Register<Group>();
        Frame();  // the first frame has no delta
    }
};

TEST_F(TweenTest, MoveFollowsTheEaseAtFixedSteps) {
    auto* go = GameObject::Create("a");
    go->transform()->set_position({1, 0, 0});
    // The tween covers 4 units in x and 2 in y. InQuad squares the elapsed fraction, so a quarter
    // of the time gives 0.0625 of the way and half of it gives 0.25.
    auto tw = Tween::Move(go, {5, 2, 0}, 1.0f);
    tw->SetEase(Ease::InQuad);
    EXPECT_FLOAT_EQ(go->transform()->position().x, 1);  // nothing moves before the next frame
    Frame(0.25);
    EXPECT_NEAR(go->transform()->position().x, 1 + 4 * 0.0625f, 1e-5);
    EXPECT_NEAR(go->transform()->position().y, 2 * 0.0625f, 1e-5);
    Frame(0.25);
    EXPECT_NEAR(go->transform()->position().x, 1 + 4 * 0.25f, 1e-5);
    Frame(0.5);
    EXPECT_FLOAT_EQ(go->transform()->position().x, 5);
    // The handle kept in tw stays usable after the tween has ended, so its state can still be
    // asked for.
    EXPECT_TRUE(tw->IsComplete());
    EXPECT_FALSE(tw->IsActive());  // completed tweens are killed
    Frame(0.5);
    EXPECT_FLOAT_EQ(go->transform()->position().x, 5);
}

TEST_F(TweenTest, DelayLoopsYoyoRelativeAndFrom) {
    auto* go = GameObject::Create("a");
    int steps = 0, completes = 0;
    auto tw = Tween::LocalMove(go, {2, 0, 0}, 0.5f);
    // The timeline is 0.25 s of delay, 0.5 s out to x = 2 and 0.5 s back to 0, ending at 1.25 s.
    // The delay is spent once, not again before the second loop. OnStepComplete runs at the end of
    // each loop, OnComplete only after the last.
    tw->SetEase(Ease::Linear).SetDelay(0.25f).SetLoops(2, LoopType::Yoyo);
    tw->OnStepComplete([&] { ++steps; }).OnComplete([&] { ++completes; });
    Frame(0.25);
    EXPECT_FLOAT_EQ(go->transform()->localPosition().x, 0);  // still in the delay
    Frame(0.25);
    EXPECT_NEAR(go->transform()->localPosition().x, 1, 1e-5);
    Frame(0.25);
    EXPECT_NEAR(go->transform()->localPosition().x, 2, 1e-5);
    EXPECT_EQ(steps, 1);
    Frame(0.25);
    EXPECT_NEAR(go->transform()->localPosition().x, 1, 1e-5);  // on the way back
    Frame(0.25);
    EXPECT_NEAR(go->transform()->localPosition().x, 0, 1e-5);
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(completes, 1);

    auto* b = GameObject::Create("b");
    b->transform()->set_localScale({1, 1, 1});
    // Relative makes {1, 1, 1} an amount to add, and Incremental starts the second loop where the
    // first ended: 1 to 2, then 2 to 3. At 1.5 s the scale is therefore 2.5.
    Tween::Scale(b, {1, 1, 1}, 1)->SetEase(Ease::Linear).SetRelative().SetLoops(2, LoopType::Incremental);
    Frame(0.5);
    EXPECT_NEAR(b->transform()->localScale().x, 1.5f, 1e-5);
    Frame(1.0);
    EXPECT_NEAR(b->transform()->localScale().x, 2.5f, 1e-5);
    // This step runs to 2.5 s, half a second past the end, and the scale stops at 3 instead of
    // overshooting.
    Frame(1.0);
    EXPECT_NEAR(b->transform()->localScale().x, 3.0f, 1e-5);

    auto* c = GameObject::Create("c");
    c->transform()->set_position({4, 0, 0});
    // From reverses the direction: the given value becomes the start and the object's own
    // position, x = 4, the goal. Halfway is then 2.
    Tween::Move(c, {0, 0, 0}, 1)->SetEase(Ease::Linear).From();
    EXPECT_FLOAT_EQ(c->transform()->position().x, 0);  // shown at the "from" value at once
    Frame(0.5);
    EXPECT_NEAR(c->transform()->position().x, 2, 1e-5);
}

TEST_F(TweenTest, ScaledAndUnscaledTime) {
    auto* a = GameObject::Create("a");
    auto* b = GameObject::Create("b");
    Tween::LocalMove(a, {1, 0, 0}, 1)->SetEase(Ease::Linear);
    Tween::LocalMove(b, {1, 0, 0}, 1)->SetEase(Ease::Linear).SetUnscaled();
    // The scale is set after both tweens exist, so it acts frame by frame and isn't fixed at
    // creation. A real step of 0.5 s counts as 0.25 s for a and as the full 0.5 s for b.
    Time::set_timeScale(0.5f);
    Frame(0.5);
    EXPECT_NEAR(a->transform()->localPosition().x, 0.25f, 1e-5);
    EXPECT_NEAR(b->transform()->localPosition().x, 0.5f, 1e-5);
}

TEST_F(TweenTest, TargetDestroyedMidwayEndsTheTweenWithoutCallbacks) {
    auto* go = GameObject::Create("a");
    bool completed = false, killed = false;
    int updates = 0;
    auto tw = Tween::Move(go, {1, 0, 0}, 1);
    tw->OnComplete([&] { completed = true; }).OnKill([&] { killed = true; }).OnUpdate([&] { ++updates; });
    Frame(0.25);
    EXPECT_EQ(updates, 1);
    Object::Destroy(go);
    Frame(0.25);
    // Together with the steps before it this goes well past the tween's 1 s, so a completion would
    // have shown by now. Losing the target ends the tween silently: OnKill doesn't run either.
    Frame(1.0);
    EXPECT_FALSE(tw->IsActive());
    EXPECT_EQ(updates, 1);
    EXPECT_FALSE(completed);
    EXPECT_FALSE(killed);
    EXPECT_EQ(Tween::PlayingCount(), 0);
}

TEST_F(TweenTest, PausesWithAnInactiveTarget) {
    auto* go = GameObject::Create("a");
    Tween::LocalMove(go, {1, 0, 0}, 1)->SetEase(Ease::Linear);
    Frame(0.25);
    go->SetActive(false);
    // Time spent inactive doesn't count. Only the first and third steps do, so x is 0.5 and not
    // 0.75.
    Frame(0.25);
    go->SetActive(true);
    Frame(0.25);
    EXPECT_NEAR(go->transform()->localPosition().x, 0.5f, 1e-5);
}

TEST_F(TweenTest, FadesAndColoursThroughDeclaredMembers) {
    auto* go = GameObject::Create("ui");
    auto* img = go->AddComponent<Tinted>();
    auto* grp = go->AddComponent<Group>();
    auto fadeImg = Tween::Fade(img, 0, 1);
    fadeImg->SetEase(Ease::Linear);
    auto fadeGrp = Tween::Fade(grp, 0.5f, 1);
    fadeGrp->SetEase(Ease::Linear);
    Frame(0.5);
    EXPECT_NEAR(img->color.a, 0.5f, 1e-5);
    EXPECT_FLOAT_EQ(img->color.r, 1);  // only the alpha moves
    EXPECT_NEAR(grp->alpha, 0.75f, 1e-5);
    // The image's earlier fade still has half a second to run and writes alpha as well, so red is
    // the channel that shows the work of ColorTo alone: from 1 to 0, halfway at 0.5.
    auto col = Tween::ColorTo(img, {0, 0, 0, 0}, 1);
    col->SetEase(Ease::Linear);
    // The goal is given as a double while glow is a float, so the value is converted to fit the
    // member. From 0 to 2, halfway is 1.
    Tween::Member(grp, "glow", Variant(2.0), 1)->SetEase(Ease::Linear);
    Frame(0.5);
    EXPECT_NEAR(img->color.r, 0.5f, 1e-5);
    EXPECT_NEAR(grp->glow, 1, 1e-5);
    // A target without such a member: a warning and no tween.
    auto* bare = GameObject::Create("bare");
    // The result is null, so a call chained onto it, such as SetEase, is only possible when the
    // target is known to have the member.
    EXPECT_EQ(Tween::Fade(bare->transform(), 0, 1), nullptr);
    EXPECT_EQ(Tween::Member(grp, "nothing", Variant(1.0), 1), nullptr);
    EXPECT_TRUE(log->Contains("Tween.Fade"));
}

TEST_F(TweenTest, KillByTargetAndIdAndCustomCurve) {
    auto* a = GameObject::Create("a");
    auto* b = GameObject::Create("b");
    Tween::Move(a, {1, 0, 0}, 1);
    Tween::Scale(a, {2, 2, 2}, 1);
    Tween::Move(b, {1, 0, 0}, 1)->SetId("b-move");
    EXPECT_TRUE(Tween::IsTweening(a));
    // The tweens were started on the GameObject, yet killing by its transform finds both, so
    // either one names the same target.
    EXPECT_EQ(Tween::KillTarget(a->transform()), 2);
    EXPECT_FALSE(Tween::IsTweening(a));
    // With true the tween jumps to its end value before it goes, which moves b without any frame
    // having run.
    EXPECT_EQ(Tween::KillById("b-move", true), 1);
    EXPECT_FLOAT_EQ(b->transform()->position().x, 1);  // completed on the way out

    auto* c = GameObject::Create("c");
    auto curve = std::make_shared<AnimationCurve>();
    curve->AddKey({0, 0, 0, 0});
    curve->AddKey({0.5f, 1, 0, 0});
    curve->AddKey({1, 0, 0, 0});
    // The curve takes the place of the ease, and its value is the fraction of the way. It peaks at
    // 1 halfway and returns to 0, so the finished tween leaves the object at its start, not at x =
    // 10.
    Tween::LocalMove(c, {10, 0, 0}, 1)->SetCurve(curve);
    Frame(0.5);
    EXPECT_NEAR(c->transform()->localPosition().x, 10, 1e-4);
    Frame(0.5);
    EXPECT_NEAR(c->transform()->localPosition().x, 0, 1e-4);
}

TEST_F(TweenTest, ValueAndSequence) {
    std::vector<float> seen;
    Tween::Value(0, 10, 1, [&](float v) { seen.push_back(v); })->SetEase(Ease::Linear);
    Frame(0.5);
    Frame(0.5);
    // One call per frame and none at creation gives two values; the size is asserted before they
    // are indexed.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NEAR(seen[0], 5, 1e-5);
    EXPECT_NEAR(seen[1], 10, 1e-5);

    auto* go = GameObject::Create("s");
    std::vector<std::string> order;
    auto seq = Tween::NewSequence();
    auto m = Tween::LocalMove(go, {1, 0, 0}, 1);
    m->SetEase(Ease::Linear).OnComplete([&] { order.push_back("move"); });
    auto s = Tween::Scale(go, {3, 3, 3}, 1);
    s->SetEase(Ease::Linear);
    // Append places a step after all before it, and Join starts its tween together with the last
    // appended one. The move fills 0 to 1 s, the callback falls at 1 s, the scale fills 1 to 2 s
    // and the rotation 1 to 1.5 s, 2 s in all. SetEase returns a reference, so shared_from_this is
    // needed to get back the shared pointer that Join takes.
    seq->Append(m).AppendCallback([&] { order.push_back("mid"); }).Append(s).Join(
        Tween::LocalRotate(go, {0, 0, 90}, 0.5f)->SetEase(Ease::Linear).shared_from_this());
    seq->OnComplete([&] { order.push_back("done"); });
    EXPECT_FLOAT_EQ(seq->Duration(), 2);
    Frame(0.5);
    EXPECT_NEAR(go->transform()->localPosition().x, 0.5f, 1e-5);
    EXPECT_FLOAT_EQ(go->transform()->localScale().x, 1);
    // This single step runs from 0.5 to 1.5 s, across the end of the move and the callback at 1 s.
    // Both must still run, in that order, while the scale is taken to its halfway value of 2 and
    // the rotation to its end.
    Frame(1.0);
    EXPECT_FLOAT_EQ(go->transform()->localPosition().x, 1);
    EXPECT_NEAR(go->transform()->localScale().x, 2, 1e-5);
    EXPECT_NEAR(go->transform()->localEulerAngles().z, 90, 1e-3);
    Frame(0.5);
    EXPECT_NEAR(go->transform()->localScale().x, 3, 1e-5);
    EXPECT_EQ(order, (std::vector<std::string>{"move", "mid", "done"}));
    EXPECT_EQ(Tween::PlayingCount(), 0);
}

}  // namespace
}  // namespace mv::test
