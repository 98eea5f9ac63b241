/*
 * Drives the Lua host through whole frames and checks what scripts and C++ see of each other. A
 * test writes GameStart.lua, boots the shell and steps frames; the first frame runs the script and
 * its GameStart, and Update then runs per frame. Events sent on the EventManager reach
 * LuaEventManager.SendEvent, which the recorder script replaces with a log that Got reads back.
 * The second half runs the same boot over several platforms to check which script folder is put on
 * the search path.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/ConstManager.h"
#include "core/EventManager.h"
#include "core/GameEntry.h"
#include "core/GameFacade.h"
#include "engine/core/Application.h"
#include "luabridge/LuaManager.h"
#include "support/ShellFixture.h"

namespace mv::test {
namespace {

// A dispatcher that records every event as "NAME(arg,arg,...)" in `got`, with the
// argument count first.
const char* kRecorder = R"(
got = {}
LuaEventManager = {}
function LuaEventManager.SendEvent(...)
  local n = select('#', ...)
  local parts = {}
  for i = 1, n do parts[#parts + 1] = tostring((select(i, ...))) end
  got[#got + 1] = n .. ":" .. table.concat(parts, ",")
end
)";

// Shared by the host tests: StartGame brings up a running game with the recorder installed, and
// Got reads what it recorded.
class LuaHost : public ShellFixture {
protected:
    // The extra script text comes after the recorder, so it can use or override the recorder's
    // globals. The script has to be written before Boot, and one frame must pass before started is
    // set. A failed ASSERT here leaves only this helper; the calling test goes on.
    void StartGame(const std::string& extra = "") {
        Script("GameStart.lua", std::string(kRecorder) + "function GameStart() started = true end\n" + extra);
        Boot();
        Frames(1);
        ASSERT_EQ(Global("started"), Variant(true)) << "GameStart did not run";
    }
    // Joins the log into one string in Lua and splits it again here. An argument containing a bar
    // would therefore be split into two entries.
    std::vector<std::string> Got() {
        Run("gotText = table.concat(got, '|')");
        std::vector<std::string> out;
        std::string text = Global("gotText").AsString();
        size_t start = 0;
        // With nothing recorded the text is empty and the loop is skipped, giving an empty vector
        // instead of one empty entry.
        while (!text.empty() && start <= text.size()) {
            size_t bar = text.find('|', start);
            out.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
        return out;
    }
};

// Five updates in five frames mean that the frame which runs GameStart already gets its Update as
// well.
TEST_F(LuaHost, GameStartRunsOnceAndUpdateEveryFrame) {
    Script("GameStart.lua", "calls = 0; updates = 0\nfunction GameStart() calls = calls + 1 end\n"
                            "function Update() updates = updates + 1 end\n");
    Boot();
    Frames(5);
    EXPECT_EQ(Global("calls").AsInt(), 1);
    EXPECT_EQ(Global("updates").AsInt(), 5);
}

// Sets up the objects by hand instead of through StartGame, because the early event has to go out
// before the first frame. It is lost, not queued: only LATE is recorded, with a count of 3 for the
// name, the nil sender argument and 2.
TEST_F(LuaHost, EventsBeforeTheHostStartsAreDroppedThenDelivered) {
    Script("GameStart.lua", std::string(kRecorder) + "function GameStart() end\n");
    // The facade and the Lua machine exist, but the scripts have not run yet.
    GameObject::Create("Facade");
    GameObject::Create("EventSystem");
    GameObject::Create("Canvas");
    GameEntry::SetBootFields({{"LoadFromBundle", false}});
    GameObject::Create("Boot")->AddComponent<GameEntry>();
    EventManager::instance()->SendEvent("EARLY", Variant(), {1});
    Frames(1);  // GameEntry starts: the host runs GameStart.lua
    EventManager::instance()->SendEvent("LATE", Variant(), {2});
    EXPECT_EQ(Got(), (std::vector<std::string>{"3:LATE,nil,2"}));
}

// The name and the second parameter always take two places, so NONE counts 2 and FIVE counts 7. An
// event with six arguments is dropped whole, not cut to five, and logged once.
TEST_F(LuaHost, ArgumentsAreSpreadAndMoreThanFiveAreDropped) {
    StartGame();
    auto* bus = EventManager::instance();
    bus->SendEvent("NONE", Variant(), std::span<const Variant>());
    bus->SendEvent("FIVE", Variant(), {1, 2.5, "s", true, 5});
    bus->SendEvent("SIX", Variant(), {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(Got(), (std::vector<std::string>{"2:NONE,nil", "7:FIVE,nil,1,2.5,s,true,5"}));
    EXPECT_TRUE(log->Contains("SendEvent: \"SIX\" dropped: 6 arguments, at most 5"));
    EXPECT_EQ(log->Count("dropped"), 1u);
}

// Assigning lua_event_bridge takes over delivery entirely: AFTER reaches the new function and no
// longer shows up in the recorder's log.
TEST_F(LuaHost, ScriptsCanSendEventsAndReplaceTheBridge) {
    StartGame();
    Run(R"(
      Mistvale.EventManager.instance:SendEvent("FROM_LUA", nil, {7, "x"})
      Mistvale.EventManager.instance.lua_event_bridge = function(name) replaced = name end
    )");
    EventManager::instance()->SendEvent("AFTER");
    EXPECT_EQ(Got(), (std::vector<std::string>{"4:FROM_LUA,nil,7,x"}));
    EXPECT_EQ(Global("replaced"), Variant("AFTER"));

    // A bridge that replaces itself while it runs: the old one is released mid-call.
    Run(R"(
      local bus = Mistvale.EventManager.instance
      bus.lua_event_bridge = function(name)
        first = name
        bus.lua_event_bridge = function(n) second = n end
        collectgarbage()
      end
    )");
    // ONE still runs in the old bridge, which installs its successor and forces a collection
    // before returning; whatever the call needs to finish must outlive that assignment. TWO then
    // goes to the new bridge alone.
    EventManager::instance()->SendEvent("ONE");
    EventManager::instance()->SendEvent("TWO");
    EXPECT_EQ(Global("first"), Variant("ONE"));
    EXPECT_EQ(Global("second"), Variant("TWO"));
}

// Losing focus raises the PAUSE pair, regaining it the FOCUS pair and quitting the CLOSE pair. The
// Lua machine must still be alive after Quit, both to receive the last pair and because Got runs a
// script.
TEST_F(LuaHost, FocusAndQuitRaiseTwoEventsEachServerFirst) {
    StartGame();
    Application::SetFocus(false);
    Application::SetFocus(true);
    Application::Quit();
    Frames(1);
    EXPECT_EQ(Got(), (std::vector<std::string>{"3:SERVER_GAME_PAUSE_GAME,nil,1", "3:GAME_PAUSE_GAME,nil,1",
                                               "3:SERVER_GAME_FOCUS_GAME,nil,1", "3:GAME_FOCUS_GAME,nil,1",
                                               "3:SERVER_GAME_CLOSE_GAME,nil,1", "3:GAME_CLOSE_GAME,nil,1"}));
}

// The counter is raised before the error, so the failing second frame counts too and four frames
// give 4.
TEST_F(LuaHost, ErrorInUpdateIsLoggedAndTheNextFrameRuns) {
    Script("GameStart.lua", "n = 0\nfunction GameStart() end\n"
                            "function Update() n = n + 1; if n == 2 then error('boom in update') end end\n");
    Boot();
    Frames(4);
    EXPECT_EQ(Global("n").AsInt(), 4);
    EXPECT_TRUE(log->Contains("boom in update"));
}

// One way for the launch to fail, with the text the log must then contain.
struct StartFailure {
    const char* name;
    const char* gameStart;  // null: no GameStart.lua at all
    const char* expected;
};

// LuaHost is not a parameterized fixture, so the parameter interface is mixed in here and the
// helpers stay shared with the plain tests.
class LuaHostStartFailure : public LuaHost, public ::testing::WithParamInterface<StartFailure> {};

// The null check leaves the file unwritten for the missing-script case. Whatever the cause, the
// result is the same: a quit with exit code 1, a log entry and no frame loop.
TEST_P(LuaHostStartFailure, StopsInitStartAndQuitsWithCodeOne) {
    const StartFailure& c = GetParam();
    if (c.gameStart) Script("GameStart.lua", c.gameStart);
    Boot();
    Frames(2);
    EXPECT_TRUE(Application::hasQuit());
    EXPECT_EQ(Application::exitCode(), 1);
    EXPECT_TRUE(log->Contains(c.expected)) << c.expected;
    EXPECT_FALSE(Lua()->loop) << "the per-frame driver must not start";
}

// The cases fail at successive stages: finding the file, parsing it, finding GameStart after a
// clean run, and running it. The last argument turns the case name into the test suffix, which
// gtest allows to hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LuaHostStartFailure,
    ::testing::Values(StartFailure{"NoFile", nullptr, "GameStart.lua"},
                      StartFailure{"NoFunction", "x = 1\n", "no global function \"GameStart\""},
                      StartFailure{"SyntaxError", "function GameStart(\n", "InitStart failed"},
                      StartFailure{"ErrorInGameStart", "function GameStart() error('bad start') end\n",
                                   "bad start"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LuaHost, RequireFileDropsTheEnding) {
    StartGame();
    Script("util/Helper.lua", "helper_loaded = (helper_loaded or 0) + 1\nreturn {}\n");
    EXPECT_TRUE(Lua()->RequireFile("util/Helper.lua"));
    EXPECT_TRUE(Lua()->RequireFile("util/Helper.lua"));
    EXPECT_EQ(Global("helper_loaded").AsInt(), 1);
    EXPECT_FALSE(Lua()->RequireFile("a.l"));
}

// A dotted name is followed table by table. A missing function gives an empty optional, which
// differs from a call that returns no values, and a missing table on the way gives a null function
// instead of an error.
TEST_F(LuaHost, GetFunctionAndCallFunctionWithDottedNames) {
    StartGame("UI = {Manager = {GetWindow = function(n) return 'win:' .. n end}}\n");
    auto r = Lua()->CallFunction("UI.Manager.GetWindow", std::vector<Variant>{Variant("Bag")});
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0], Variant("win:Bag"));
    EXPECT_FALSE(Lua()->CallFunction("UI.Manager.Missing", {}).has_value());
    EXPECT_EQ(Lua()->GetFunction("Nope.Deeper"), nullptr);
}

// Checks the writes from both sides: the C++ members must hold the new values, and Lua must read
// them back, with the list returned as something whose length is 2.
TEST_F(LuaHost, ConstManagerFieldsReadAndWriteFromLua) {
    StartGame();
    Run(R"(
      local c = Mistvale.GameFacade.Instance.ConstManager
      c.PTR = true
      c.Version = "2.0"
      c.CrashlogUploadVersion = "crash-1"
      c.FocusLinks = {4, 5}
      readback = tostring(c.LoadFromBundle) .. "|" .. c.Version .. "|" .. #c.FocusLinks
    )");
    auto* c = Facade()->GetConstManager();
    EXPECT_TRUE(c->PTR);
    EXPECT_EQ(c->Version, "2.0");
    EXPECT_EQ(c->CrashlogUploadVersion, "crash-1");
    EXPECT_EQ(c->FocusLinks, (std::vector<int>{4, 5}));
    EXPECT_EQ(Global("readback"), Variant("false|2.0|2"));
}

// The type has no entry in the Mistvale table, so scripts cannot name it, yet the facade's
// property still hands out an object.
TEST_F(LuaHost, LuaManagerIsNotBoundButReachableThroughTheFacade) {
    StartGame();
    Run("bound = Mistvale.LuaManager == nil\nhas = Mistvale.GameFacade.Instance.LuaManager ~= nil");
    EXPECT_EQ(Global("bound"), Variant(true));
    EXPECT_EQ(Global("has"), Variant(true));
}

// The frame and the event after Close have no expectation of their own; the test passes if neither
// reaches into the closed machine.
TEST_F(LuaHost, CloseReleasesTheMachine) {
    StartGame();
    Lua()->Close();
    EXPECT_FALSE(Lua()->lua);
    EXPECT_FALSE(Lua()->loop);
    Frames(1);  // no per-frame call into a closed machine
    EventManager::instance()->SendEvent("AFTER_CLOSE");
}

}  // namespace
}  // namespace mv::test

namespace mv::test {
namespace {

// One platform setup and the script folder that boot must add for it.
struct PathCase {
    const char* name;
    RuntimePlatform platform;
    bool loadFromBundle;
    // Selects the "lua" folder where the 64-bit default would be "lua64", as the two phone cases
    // show.
    bool force32;
    const char* root;    // "data" (persistent) or "game"
    const char* folder;  // the one folder added
    // True if the folder has to be the first search path, false if it has to be the last.
    bool atFront;
};

class LuaSearchPaths : public ShellFixture, public ::testing::WithParamInterface<PathCase> {};

TEST_P(LuaSearchPaths, InitLuaPathAddsOneFolder) {
    const PathCase& c = GetParam();
    Application::SetPlatform(c.platform);
    Application::SetForce32Bit(c.force32);
    std::string root = (std::string(c.root) == "data" ? data.str() : game.str()) + "/scriptroot/";
    WriteFile(std::filesystem::path(root) / c.folder / "GameStart.lua", "function GameStart() end\n");
    Boot({{"LoadFromBundle", c.loadFromBundle}});
    if (c.loadFromBundle) Lua()->InitStart();  // the launch pipeline would call it at its end
    Frames(1);
    const auto& paths = Lua()->lua->SearchPaths();
    std::string expected = root + c.folder;
    auto it = std::find(paths.begin(), paths.end(), expected);
    ASSERT_NE(it, paths.end()) << expected;
    if (c.atFront)
        EXPECT_EQ(paths.front(), expected);
    else
        EXPECT_EQ(paths.back(), expected);
    // The folder of the other width must be absent. Comparing whole entries matters here, since
    // the path ending in "lua" is also the beginning of the one ending in "lua64".
    std::string other = root + (std::string(c.folder) == "lua" ? "lua64" : "lua");
    EXPECT_EQ(std::find(paths.begin(), paths.end(), other), paths.end());
    // The log names the "lua" folder whatever the width.
    EXPECT_TRUE(log->Contains("InitLuaPath: " + root + "lua"));
}

// Phones use the data root even without bundles. The desktop run in place uses "lua" under the
// game folder although force32 is off, and puts it last; with bundles the desktop behaves like a
// 64-bit phone.
INSTANTIATE_TEST_SUITE_P(
    Cases, LuaSearchPaths,
    ::testing::Values(PathCase{"Phone64", RuntimePlatform::Android, false, false, "data", "lua64", true},
                      PathCase{"Phone32", RuntimePlatform::IPhone, false, true, "data", "lua", true},
                      PathCase{"DesktopInPlace", RuntimePlatform::Desktop, false, false, "game", "lua", false},
                      PathCase{"DesktopFromBundle", RuntimePlatform::Desktop, true, false, "data", "lua64", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mv::test
