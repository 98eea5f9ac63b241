/*
 * Steps the engine one frame at a time and checks when Lua listeners and coroutines run. The
 * fixture puts a FrameDriver and a fixed-step counter on one host object and links the driver and
 * the Lua machine in both directions. A test then runs a Lua chunk, advances with Frame(), and
 * reads globals back with Eval or Journal. Scripts append words to a global journal table, so the
 * order of the words is the order in which the callbacks ran.
 */
#include <gtest/gtest.h>

#include "engine/core/Time.h"
#include "lua/FrameDriver.h"
#include "lua/LuaFixture.h"

namespace mv::test {
namespace {

// Counts fixed steps on the C++ side, so Lua's count can be compared with it instead of with a
// number that depends on frame timing. It also serves below as a task runner that is not a
// FrameDriver.
class CountFixed : public Component {
public:
    int fixed = 0;
    void FixedUpdate() override { ++fixed; }
};

class FrameDriverTest : public LuaTest {
protected:
    // The base SetUp must come first because it creates the machine. The driver then gets the
    // machine to call into, and the machine gets the driver as the component its coroutines run
    // on; without a runner coroutine.start raises an error.
    void SetUp() override {
        LuaTest::SetUp();
        host = GameObject::Create("LuaHost");
        driver = host->AddComponent<FrameDriver>();
        driver->SetVm(vm.get());
        vm->SetTaskRunner(driver);
        counter = host->AddComponent<CountFixed>();
    }
    // Lua's record of what happened, joined by spaces.
    std::string Journal() { return Eval("table.concat(journal, ' ')").AsString(); }

    GameObject* host = nullptr;
    FrameDriver* driver = nullptr;
    CountFixed* counter = nullptr;
};

TEST_F(FrameDriverTest, BeatEventsFollowTheFrames) {
    // Tick is added together with obj, which arrives as self, so the count lands in obj.n.
    // fixedObj is a global because the local obj is out of reach once this chunk ends.
    Run(R"(
        updates, lates, fixeds, last = 0, 0, 0, nil
        UpdateBeat:Add(function(dt, unscaled) updates = updates + 1; last = {dt, unscaled} end)
        LateUpdateBeat:Add(function() lates = lates + 1 end)
        local obj = {n = 0}
        function obj:Tick(dt) self.n = self.n + 1 end
        FixedUpdateBeat:Add(obj.Tick, obj)
        fixedObj = obj
    )");
    // Half speed makes the two delta arguments differ: a frame of 0.025 moves game time by 0.0125.
    // At normal speed a swapped pair would go unnoticed.
    Time::set_timeScale(0.5f);
    for (int i = 0; i < 5; ++i) Frame(0.025);
    EXPECT_EQ(Eval("updates"), Variant(5));
    EXPECT_EQ(Eval("lates"), Variant(5));
    EXPECT_GT(counter->fixed, 0);
    EXPECT_EQ(Eval("fixedObj.n"), Variant(counter->fixed));
    EXPECT_NEAR(Eval("last[1]").AsFloat(), Time::deltaTime(), 1e-6);
    EXPECT_NEAR(Eval("last[2]").AsFloat(), Time::unscaledDeltaTime(), 1e-6);
    EXPECT_NEAR(Eval("last[1]").AsFloat() * 2, Eval("last[2]").AsFloat(), 1e-6);
}

TEST_F(FrameDriverTest, ListenersAreIsolatedAndRemovable) {
    // h and victim are declared before they are assigned so that the closures capture the locals.
    // With "local h = UpdateBeat:Add(...)" the h inside the function would be a global, and nil.
    Run(R"(
        journal = {}
        UpdateBeat:Add(function() error('listener broke') end)
        local h
        h = UpdateBeat:Add(function() journal[#journal + 1] = 'once'; UpdateBeat:Remove(h) end)
        UpdateBeat:Add(function() journal[#journal + 1] = 'always' end)
        local victim
        UpdateBeat:Add(function() UpdateBeat:Remove(victim); UpdateBeat:Add(function() journal[#journal + 1] = 'late' end) end)
        victim = UpdateBeat:Add(function() journal[#journal + 1] = 'removed before its turn' end)
    )");
    // Round one logs the error, writes 'once' and 'always', then drops victim before its turn and
    // adds a 'late' listener. Round two logs the error again, writes 'always', adds a second
    // 'late' listener and runs the first.
    Frame();
    Frame();
    // Added listeners join from the next round; removed ones stop at once.
    EXPECT_EQ(Journal(), "once always always late");
    EXPECT_EQ(log->Count("listener broke"), 2u);
    // Five were added at first; 'once' and victim left, and two 'late' listeners joined: 5 - 2 + 2
    // = 5. The listener that raises keeps its place.
    EXPECT_EQ(Eval("UpdateBeat:Count()"), Variant(5));
}

TEST_F(FrameDriverTest, StartRunsAtOnceThenStepsByFrames) {
    Run(R"(
        journal = {}
        co = coroutine.start(function(a, b)
            journal[#journal + 1] = 'start:' .. a .. b
            coroutine.step()
            journal[#journal + 1] = 'one'
            coroutine.step(2)
            journal[#journal + 1] = 'three'
            coroutine.yield()     -- a plain yield waits one frame
            journal[#journal + 1] = 'four'
        end, 'x', 'y')
    )");
    // No frame has passed yet: the body runs inside coroutine.start up to its first wait, and 'x'
    // and 'y' arrive as its arguments.
    EXPECT_EQ(Journal(), "start:xy");
    EXPECT_EQ(vm->RunningCoroutines(), 1u);
    Frame();
    EXPECT_EQ(Journal(), "start:xy one");
    Frame();
    // step(2) was called in the first frame, so the second frame must change nothing and the third
    // resumes it.
    EXPECT_EQ(Journal(), "start:xy one");
    Frame();
    EXPECT_EQ(Journal(), "start:xy one three");
    Frame();
    EXPECT_EQ(Journal(), "start:xy one three four");
    EXPECT_EQ(vm->RunningCoroutines(), 0u);
    // The handle can still be queried after the coroutine has ended.
    EXPECT_EQ(Eval("coroutine.isrunning(co)"), Variant(false));
}

TEST_F(FrameDriverTest, WaitSecondsUsesScaledGameTime) {
    Run(R"(
        journal = {}
        coroutine.start(function()
            coroutine.wait(0.5)
            journal[#journal + 1] = 'waited'
        end)
    )");
    // At half speed a frame of 0.1 adds 0.05 game seconds, so wait(0.5) takes about one real
    // second. A wait on unscaled time would end after about five frames and break the
    // empty-journal check.
    Time::set_timeScale(0.5f);
    double start = Time::time();
    while (Time::time() - start < 0.45) {
        Frame(0.1);
        // Ends the test if game time stops advancing, which would otherwise loop forever.
        ASSERT_LT(Time::frameCount(), 100);
    }
    EXPECT_EQ(Journal(), "");
    EXPECT_GE(Time::unscaledTime(), 0.9 - 1e-9);  // twice the game time has passed in real time
    while (Time::time() - start < 0.55) Frame(0.1);
    EXPECT_EQ(Journal(), "waited");
}

TEST_F(FrameDriverTest, WaitForFixedUpdateAndEndOfFrame) {
    Run(R"(
        journal = {}
        LateUpdateBeat:Add(function() journal[#journal + 1] = 'late' end)
        coroutine.start(function()
            coroutine.waitforendofframe()
            journal[#journal + 1] = 'eof'
        end)
    )");
    // The coroutine is already waiting when the frame begins, so one frame shows both words, with
    // the end-of-frame wait resumed after the late listeners.
    Frame();
    EXPECT_EQ(Journal(), "late eof");

    // The late listener looks journal up by its global name, so it would write into this new table
    // too; Clear keeps 'late' out of the second half.
    Run(R"(
        journal = {}
        LateUpdateBeat:Clear()
        coroutine.start(function()
            coroutine.waitforfixedupdate()
            journal[#journal + 1] = 'fixed'
        end)
    )");
    int before = counter->fixed;
    // Time left over from the earlier frame may complete a fixed step even here, so the empty
    // journal is checked only if the counter stood still.
    Frame(Time::fixedDeltaTime() * 0.25);  // no fixed step in this frame
    if (counter->fixed == before) {
        EXPECT_EQ(Journal(), "");
    }
    // One and a half steps contain at least one whole fixed step, whatever was left over. The
    // coroutine writes once, so the result is the same if it already resumed in the shorter frame.
    Frame(Time::fixedDeltaTime() * 1.5);
    ASSERT_GT(counter->fixed, before);
    EXPECT_EQ(Journal(), "fixed");
}

TEST_F(FrameDriverTest, StopEndsACoroutineAlsoFromInside) {
    Run(R"(
        journal = {}
        co = coroutine.start(function()
            while true do journal[#journal + 1] = 'tick'; coroutine.step() end
        end)
        self_stop = coroutine.start(function()
            coroutine.step()
            coroutine.stop(coroutine.running())
            coroutine.step()
            journal[#journal + 1] = 'never'
        end)
        coroutine.start(function()       -- stopped during its first run
            coroutine.stop(coroutine.running())
            coroutine.step()
            journal[#journal + 1] = 'never either'
        end)
    )");
    // The first 'tick' came from the start itself and this frame adds the second. self_stop also
    // resumes here, stops itself and ends at its next step.
    Frame();
    EXPECT_EQ(Eval("coroutine.stop(co)"), Variant(true));
    // Stopping a coroutine that has already ended reports false and raises no error.
    EXPECT_EQ(Eval("coroutine.stop(co)"), Variant(false));
    Frame();
    Frame();
    EXPECT_EQ(Journal(), "tick tick");
    EXPECT_EQ(vm->RunningCoroutines(), 0u);
}

TEST_F(FrameDriverTest, CoroutinesNestAndCallBackIntoTheShell) {
    Run(R"(
        journal = {}
        local c = Mistvale.Counter(2)
        c.onChanged = function(v) journal[#journal + 1] = 'changed ' .. v end
        coroutine.start(function()
            coroutine.start(function()
                journal[#journal + 1] = 'inner'
                coroutine.step()
                c:Fire()
            end)
            journal[#journal + 1] = 'outer'
            coroutine.step()
            c:Add(1)
            c:Fire()
        end)
    )");
    // The inner start runs up to its own step before it returns, so 'inner' comes before 'outer'.
    EXPECT_EQ(Journal(), "inner outer");
    Frame();
    // The inner coroutine began waiting first and resumes first, firing with count 2; the outer
    // one then adds 1 and fires with 3. Both calls go from Lua into C++ and back into Lua through
    // onChanged.
    EXPECT_EQ(Journal(), "inner outer changed 2 changed 3");
    EXPECT_EQ(vm->RunningCoroutines(), 0u);
}

TEST_F(FrameDriverTest, StoppingTheCoroutineThatStartedYouIsSafe) {
    Run(R"(
        journal = {}
        coroutine.start(function()
            local outer = coroutine.running()
            coroutine.start(function()
                coroutine.stop(outer)    -- outer is still running: it ends at its next wait
                journal[#journal + 1] = 'inner'
            end)
            journal[#journal + 1] = 'outer'
            coroutine.step()
            journal[#journal + 1] = 'never'
        end)
    )");
    // Two frames give the stopped outer coroutine time to write 'never' if it were still
    // scheduled.
    Frame();
    Frame();
    EXPECT_EQ(Journal(), "inner outer");
    EXPECT_EQ(vm->RunningCoroutines(), 0u);
}

TEST_F(FrameDriverTest, ErrorsAndMisuse) {
    // Taken before the coroutine starts, so the comparison below shows that one ending in an error
    // gives back its references too.
    size_t refs = vm->LiveRefs();
    Run(R"(
        coroutine.start(function()
            coroutine.step()
            local t = nil
            return t.field
        end)
    )");
    // The error is raised during the frame, after Run has returned, so it has to be looked for in
    // the log.
    Frame();
    EXPECT_TRUE(log->Contains("attempt to index"));
    EXPECT_TRUE(log->Contains("stack traceback"));
    EXPECT_EQ(vm->RunningCoroutines(), 0u);
    EXPECT_EQ(vm->LiveRefs(), refs);

    EXPECT_NE(Fails("coroutine.wait(1)").find("coroutine.wait: call it inside a coroutine started with coroutine.start"),
              std::string::npos);
    // A coroutine made with plain coroutine.create is refused as well. resume returns the failure
    // as values, and assert turns it back into an error that Fails can see.
    EXPECT_NE(Fails("local co = coroutine.create(function() coroutine.step() end); assert(coroutine.resume(co))")
                  .find("coroutine.step: call it inside"),
              std::string::npos);
    EXPECT_NE(Fails("coroutine.start(5)").find("coroutine.start expects a function"), std::string::npos);
}

TEST_F(FrameDriverTest, CoroutinesEndWithTheRunnerAndTheMachine) {
    Run("coroutine.start(function() while true do coroutine.step() end end)");
    EXPECT_EQ(vm->RunningCoroutines(), 1u);
    Object::Destroy(host);
    Frame();
    EXPECT_EQ(vm->RunningCoroutines(), 0u);
    EXPECT_NE(Fails("coroutine.start(function() end)").find("no task runner is registered"), std::string::npos);

    // Closing the machine with coroutines waiting leaves nothing behind.
    auto* other = GameObject::Create("Other");
    // The runner can be another kind of component; the previous one went with its host.
    vm->SetTaskRunner(other->AddComponent<CountFixed>());
    Run("coroutine.start(function() while true do coroutine.wait(0.01) end end)");
    // The coroutine is still waiting when the machine closes. The two frames after it give a
    // leftover task the chance to reach the closed machine; getting through them is the check.
    vm->Close();
    Frame();
    Frame();
}

TEST_F(FrameDriverTest, DriverWithoutStartedScriptsOrMachineIsHarmless) {
    // Takes away the global table that the driver's update event lives in; the frame must still
    // complete.
    Run("UpdateBeat = nil");
    Frame();
    driver->SetVm(nullptr);
    Frame();
    driver->SetVm(vm.get());
    // The LuaVm object stays alive in the fixture, yet closing it is enough for the driver to
    // report no machine.
    vm->Close();
    Frame();
    EXPECT_EQ(driver->Vm(), nullptr);
}

}  // namespace
}  // namespace mv::test

namespace mv::test {
namespace {

// A coroutine's registry slot is released once, when it ends: a reference taken
// while it ran keeps its value after that.
TEST_F(FrameDriverTest, ACoroutineReleasesItsSlotOnlyOnce) {
    Run("coroutine.start(function() coroutine.step(1) end)\nfunction first() return 'first' end\n"
        "function second() return 'second' end");
    auto first = vm->GetFunction("first");  // may take the slot a double release would free
    Frame();
    Frame();  // the coroutine has ended
    // Taken after the coroutine's end, so it can reuse a freed slot. If that slot were also the
    // one held by first, calling first would return 'second'.
    auto second = vm->GetFunction("second");
    std::vector<Variant> out;
    ASSERT_TRUE(first->TryCall({}, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], Variant("first"));
}

}  // namespace
}  // namespace mv::test
