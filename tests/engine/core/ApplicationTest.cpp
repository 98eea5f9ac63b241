/*
 * Tests the application loop: game time, fixed steps, frame pacing, quitting, GUI labels, platform
 * settings and work posted to the main thread. Tests either step single frames with Frame, whose
 * argument is the time that passes before the frame, or hand control to Application::Run with a
 * frame bound, a time bound and a fixed-step flag. Small components count the callbacks they get,
 * and the checks compare those counts with the time that passed. Time comes from a manual clock,
 * so elapsed values are exact and sleeping costs no real time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../EngineFixture.h"
#include "engine/core/Gui.h"
#include "engine/core/Time.h"
#include "engine/core/MainThreadQueue.h"

namespace mv::test {
namespace {

// FixedUpdate records Time::deltaTime as seen inside the callback, where it must read as the fixed
// step and not as the length of the frame.
class Counter : public Component {
public:
    int fixed = 0, updates = 0;
    double lastFixedDelta = 0;
    void FixedUpdate() override {
        ++fixed;
        lastFixedDelta = Time::deltaTime();
    }
    void Update() override { ++updates; }
};

class Labeler : public Component {
public:
    void OnGUI() override { Gui::Label({1, 2, 3, 4}, "frame " + std::to_string(Time::frameCount()), {1, 0, 0, 1}); }
};

using ApplicationTest = EngineTest;

// With scale 2 a frame of 0.25 s counts as 0.5 s of game time, while the unscaled values stay at
// 0.25.
TEST_F(ApplicationTest, TimeFollowsClockAndScale) {
    Frame();
    EXPECT_EQ(Time::frameCount(), 1);
    EXPECT_DOUBLE_EQ(Time::time(), 0.0);  // nothing elapsed before the first frame
    Time::set_timeScale(2.0f);
    Frame(0.25);
    EXPECT_FLOAT_EQ(Time::unscaledDeltaTime(), 0.25f);
    EXPECT_FLOAT_EQ(Time::deltaTime(), 0.5f);
    EXPECT_DOUBLE_EQ(Time::time(), 0.5);
    EXPECT_DOUBLE_EQ(Time::unscaledTime(), 0.25);
    clock->AdvanceSeconds(1);
    EXPECT_NEAR(Time::realtimeSinceStartup(), 1.25, 1e-9);  // read live, not per frame
    // A negative scale is clamped to zero, so game time can stop but not run backwards.
    Time::set_timeScale(-3);
    EXPECT_EQ(Time::timeScale(), 0.0f);
}

struct FixedCase {
    double frameSeconds;
    int frames;
    float timeScale;
    int expectedSteps;
};

class FixedStepTest : public EngineTest, public ::testing::WithParamInterface<FixedCase> {};

TEST_P(FixedStepTest, StepCountMatchesElapsedGameTime) {
    auto p = GetParam();
    auto* c = GameObject::Create("c")->AddComponent<Counter>();
    Time::set_timeScale(p.timeScale);
    Frame();  // first frame: no time has passed
    for (int i = 0; i < p.frames; ++i) Frame(p.frameSeconds);
    EXPECT_EQ(c->fixed, p.expectedSteps);
    // The paused case takes no step, so lastFixedDelta still holds its initial 0 and there is
    // nothing to compare.
    if (p.expectedSteps) {
        EXPECT_FLOAT_EQ(static_cast<float>(c->lastFixedDelta), Time::fixedDeltaTime());
    }
}

// In the last case 5 s would be 250 steps without the cap on a frame's delta.
INSTANTIATE_TEST_SUITE_P(Steps, FixedStepTest,
                         ::testing::Values(FixedCase{0.1, 1, 1, 5},       // one slow frame catches up
                                           FixedCase{0.01, 10, 1, 5},     // two frames per step
                                           FixedCase{1.0 / 60, 60, 1, 50},
                                           FixedCase{0.1, 10, 0.5f, 25},  // scaled time
                                           FixedCase{0.1, 10, 0, 0},      // paused time
                                           FixedCase{5.0, 1, 1, 17}));    // capped by maximumDeltaTime

// A frame bound of 0 means no bound, so the 2 s of game time end the run: at 50 frames a second
// each frame advances 0.02 s, which makes 100 frames. Time moves by that step and not by the
// clock, which is why the clock stands still.
TEST_F(ApplicationTest, FixedStepRunAdvancesOneFramePerStepWithoutSleeping) {
    Application::set_targetFrameRate(50);
    auto* c = GameObject::Create("c")->AddComponent<Counter>();
    int64_t before = clock->NowNanos();
    int64_t frames = Application::Run(0, 2.0, true);
    EXPECT_EQ(frames, 100);
    EXPECT_EQ(c->updates, 100);
    EXPECT_EQ(c->fixed, 99);  // 0.02 s frames and fixed step; none before its Start in frame 1
    EXPECT_EQ(clock->NowNanos(), before);  // never slept
    EXPECT_NEAR(Time::time(), 2.0, 1e-9);
    EXPECT_TRUE(Application::hasQuit());  // a bound ends as a quit
}

TEST_F(ApplicationTest, RunSleepsToTargetFrameRateThroughClock) {
    Application::set_targetFrameRate(20);
    int64_t before = clock->NowNanos();
    EXPECT_EQ(Application::Run(5, 0, false), 5);
    // Four sleeps of 50 ms between five frames; the manual clock advances as it sleeps.
    EXPECT_EQ(clock->NowNanos() - before, 4 * 50'000'000LL);
    // The first frame has no elapsed time, so five frames cover only the four sleeps of 0.05 s.
    EXPECT_NEAR(Time::unscaledTime(), 0.2, 1e-9);
}

// With no target frame rate set a run still sleeps between frames (at the default
// pace), so a headless run never spins a core.
TEST_F(ApplicationTest, RunWithoutATargetFrameRatePacesItselfAtTheDefault) {
    // -1 stands for no target; a rate left set would make the pacing below prove nothing.
    ASSERT_EQ(Application::targetFrameRate(), -1);
    int64_t before = clock->NowNanos();
    EXPECT_EQ(Application::Run(4, 0, false), 4);
    EXPECT_EQ(clock->NowNanos() - before, 3 * (1'000'000'000LL / Application::kDefaultFrameRate));
}

// Counts the quit callbacks, so a notice sent twice would show.
class Quitter : public Component {
public:
    int quits = 0;
    void Update() override { Application::Quit(3); }
    void OnApplicationQuit() override { ++quits; }
};

// The frame that asks to quit is finished and counted, so Run returns 1 out of 100. Once the
// application has quit, RunFrames runs nothing and returns 0.
TEST_F(ApplicationTest, QuitFromScriptsEndsRunAfterFrame) {
    auto* q = GameObject::Create("q")->AddComponent<Quitter>();
    EXPECT_EQ(Application::Run(100, 0, true), 1);
    EXPECT_EQ(q->quits, 1);
    EXPECT_EQ(Application::exitCode(), 3);
    EXPECT_EQ(Application::RunFrames(5), 0);
}

TEST_F(ApplicationTest, QuitFromAnotherThreadIsHonouredAtFrameEnd) {
    auto* q = GameObject::Create("q")->AddComponent<Counter>();
    // Joining first makes sure the request has been made, so the false just below shows that it
    // only waits for the end of a frame.
    std::thread([] { Application::QuitFromSignal(); }).join();
    EXPECT_FALSE(Application::hasQuit());
    Frame();
    EXPECT_EQ(q->updates, 1);
    EXPECT_TRUE(Application::hasQuit());
}

TEST_F(ApplicationTest, GuiKeepsLabelsOfLastFrame) {
    GameObject::Create("g")->AddComponent<Labeler>();
    Frame();
    Frame();
    const auto& labels = Gui::LastFrameLabels();
    // Two frames drew one label each; a single entry shows that a frame's labels replace the
    // earlier ones and do not pile up.
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].text, "frame 2");
    EXPECT_EQ(labels[0].rect, (Rect{1, 2, 3, 4}));
    EXPECT_EQ(labels[0].color, (Color{1, 0, 0, 1}));
}

TEST_F(ApplicationTest, PlatformSettingsAndFolders) {
    EXPECT_EQ(Application::platform(), RuntimePlatform::Desktop);
    EXPECT_EQ(Application::Is64Bit(), sizeof(void*) == 8);
    // The override wins over the real pointer size until ResetForTests clears it.
    Application::SetForce32Bit(true);
    EXPECT_FALSE(Application::Is64Bit());
    // The trailing slash is dropped, otherwise the joined paths below would hold a double one.
    Application::SetDataPath("/games/demo/");
    EXPECT_EQ(Application::streamingAssetsPath(), "/games/demo/StreamingAssets");
    RuntimePlatform p{};
    ASSERT_TRUE(ParseRuntimePlatform("ios", p));
    Application::SetPlatform(p);
    EXPECT_EQ(Application::platformName(), "IPhone");
    EXPECT_EQ(Application::streamingAssetsPath(), "/games/demo/Raw");
    Application::SetPlatform(RuntimePlatform::Android);
    EXPECT_EQ(Application::streamingAssetsPath(), "jar:file:///games/demo!/assets");
    EXPECT_FALSE(ParseRuntimePlatform("windows", p));
    Application::ResetForTests();
    EXPECT_EQ(Application::platform(), RuntimePlatform::Desktop);
    EXPECT_FALSE(Application::force32Bit());
}

TEST_F(ApplicationTest, MainThreadQueueRunsPostsFromThreadsInFrame) {
    constexpr int kThreads = 4, kEach = 250;
    std::atomic<int> ready{0};
    int ran = 0;  // touched only on the main thread
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            ready.fetch_add(1);
            for (int i = 0; i < kEach; ++i) MainThreadQueue::Post([&ran] { ++ran; });
        });
    // With every producer joined, all 1000 items are queued before the frame; the 0 that follows
    // shows that Post never runs an item on the calling thread.
    for (auto& th : threads) th.join();
    EXPECT_EQ(ran, 0);
    Frame();
    EXPECT_EQ(ran, kThreads * kEach);
    // Work posted while draining runs in the next frame, and a throwing item is logged.
    MainThreadQueue::Post([&] {
        // Posted before the throw, so the inner item is already queued when the outer one fails.
        // It sets ran to -1 only in the second frame from here.
        MainThreadQueue::Post([&] { ran = -1; });
        throw std::runtime_error("bad item");
    });
    Frame();
    EXPECT_EQ(ran, kThreads * kEach);
    EXPECT_TRUE(log->Contains("bad item"));
    Frame();
    EXPECT_EQ(ran, -1);
}

// Here posts arrive while frames drain the queue, so an item lost or run twice in that overlap
// would change the total.
TEST_F(ApplicationTest, MainThreadQueueWhileFramesRun) {
    constexpr int kItems = 2000;
    int ran = 0;
    std::thread producer([&] {
        for (int i = 0; i < kItems; ++i) MainThreadQueue::Post([&ran] { ++ran; });
    });
    // The frame limit turns a lost item into a failed check instead of an endless loop.
    for (int i = 0; i < 100000 && ran < kItems; ++i) Frame();
    producer.join();
    // Picks up items posted after the loop's last drain, in case it stopped at its limit.
    Frame();
    EXPECT_EQ(ran, kItems);
    EXPECT_EQ(MainThreadQueue::Pending(), 0u);
}

}  // namespace
}  // namespace mv::test
