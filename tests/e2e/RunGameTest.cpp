// Whole runs of the mistvale binary on small games.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>

#include "support/TestSupport.h"
#include "support/ZipBuilder.h"

namespace mv::test {
namespace {

// Every test in the fixture starts from this scene; a test that needs a different or broken one
// overwrites the file. GameEntry on Boot is what gets GameStart.lua running, and a first scene
// without it is reported as an error.
const char* kBootScene = R"({"objects": [
  {"name": "Facade"}, {"name": "EventSystem"}, {"name": "Canvas"},
  {"name": "Boot", "components": [{"type": "GameEntry"}]}
]})";

// Googletest builds a new fixture object for each test, so both folders are new each time and no
// script, lock or log passes from one test to the next. A test writes its script first and then
// starts the binary, which sees only what is on disk by then.
class RunGame : public ::testing::Test {
protected:
    void SetUp() override { WriteFile(game / "Scenes/Boot.json", kBootScene); }
    // Runs the binary to its end and returns its exit code and both output streams. The extra
    // options follow the fixed ones. Tests that must act while the game is still running start a
    // ChildProcess themselves, since this call returns only afterwards.
    ProcessResult Run(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {MistvaleBinary(), "run", game.str(), "--data", data.str(), "--fixed-step"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return RunProcess(argv);
    }
    TempDir game;
    TempDir data;
};

TEST_F(RunGame, ScriptsQuitByThemselvesAndCloseEventsRun) {
    // The stub prints each event name, which makes events sent from the host visible on standard
    // output. The script asks to quit after half a second, far inside the 30 seconds that bound
    // the run.
    WriteFile(game / "scriptroot/lua/GameStart.lua", R"(
      LuaEventManager = {SendEvent = function(name) print("event " .. name) end}
      function GameStart()
        coroutine.start(function() coroutine.wait(0.5); Engine.Application.Quit() end)
      end
    )");
    ProcessResult r = Run({"--seconds", "30"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The two searches are independent: "event GAME_CLOSE_GAME" does not occur inside "event
    // SERVER_GAME_CLOSE_GAME", because the name must follow the space directly.
    EXPECT_NE(r.out.find("event SERVER_GAME_CLOSE_GAME"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("event GAME_CLOSE_GAME"), std::string::npos) << r.out;
}

TEST_F(RunGame, FrameBoundEndsAsAQuit) {
    WriteFile(game / "scriptroot/lua/GameStart.lua", R"(
      LuaEventManager = {SendEvent = function(name) print("event " .. name) end}
      n = 0
      function GameStart() end
      function Update() n = n + 1 end
    )");
    // The script never asks to quit, so the limit of three frames is what ends this run. The exit
    // code of 0 and the close event show that it takes the same way out as a quit.
    ProcessResult r = Run({"--frames", "3"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("event GAME_CLOSE_GAME"), std::string::npos) << r.out;
}

// An unbounded run told to stop by a signal ends as a quit: the close events reach
// the scripts and the log file holds them once the process is gone.
TEST_F(RunGame, StopSignalsEndTheRunAsAQuit) {
    WriteFile(game / "scriptroot/lua/GameStart.lua", R"(
      LuaEventManager = {SendEvent = function(name) print("event " .. name) end}
      function GameStart() print("scripts ready") end
    )");
    // Both passes use the same data folder, so the second run can start only because the first has
    // been waited for and has let go of it. The log folder is new in each pass, which keeps the
    // first run's events from satisfying the second pass.
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        TempDir logs;
        ChildProcess run(
            {MistvaleBinary(), "run", game.str(), "--data", data.str(), "--log", (logs / "run.log").string()});
        bool ready = false;
        // Reads output until the marker shows up. An empty string from ReadLine also stops the
        // loop, with ready still false, so a child that exits early fails the assertion below
        // instead of hanging here.
        for (std::string line; !ready && !(line = run.ReadLine()).empty();)
            ready = line.find("scripts ready") != std::string::npos;
        ASSERT_TRUE(ready) << "the scripts never started";
        // The signal waits for the marker because the close events can be printed only once the
        // scripts have defined LuaEventManager.
        ASSERT_EQ(::kill(run.pid(), sig), 0);
        // An exit code of 0 means the process handled the signal and left by itself. The wait must
        // come before the log is read, or the last lines might not be in the file yet.
        EXPECT_EQ(run.Wait(std::chrono::seconds(10)), 0);
        std::string log = ReadFile(logs / "run.log");
        EXPECT_NE(log.find("event SERVER_GAME_CLOSE_GAME"), std::string::npos) << log;
        EXPECT_NE(log.find("event GAME_CLOSE_GAME"), std::string::npos) << log;
    }
}

// The data folder is locked for the run: a second run on it is refused with one line;
// once the first has ended the folder is free again.
TEST_F(RunGame, ASecondRunOnTheSameDataFolderIsRefused) {
    WriteFile(game / "scriptroot/lua/GameStart.lua", "function GameStart() print('scripts ready') end\n");
    {
        // The inner block sets how long the first run lives: its destructor runs at the closing
        // brace, and the last run of the test counts on the folder being free from then on.
        ChildProcess first({MistvaleBinary(), "run", game.str(), "--data", data.str()});
        bool ready = false;
        for (std::string line; !ready && !(line = first.ReadLine()).empty();)
            ready = line.find("scripts ready") != std::string::npos;
        // By the time its scripts speak, the first run holds the lock. Without this wait the two
        // processes would race for the folder and either could be the one refused.
        ASSERT_TRUE(ready);
        ProcessResult second = Run({"--frames", "1"});
        // Exit code 2 stands for a run that is turned away before its scripts start, as with a bad
        // scene or an absent package; a GameStart that fails gives 1.
        EXPECT_EQ(second.exitCode, 2) << second.out << second.err;
        EXPECT_NE(second.err.find("is in use by another mistvale run"), std::string::npos) << second.err;
        EXPECT_EQ(std::count(second.err.begin(), second.err.end(), '\n'), 1) << second.err;
        EXPECT_EQ(second.out.find("scripts ready"), std::string::npos) << "the second run never started";
    }
    EXPECT_EQ(Run({"--frames", "1"}).exitCode, 0);
}

// What `make demo` runs: the demo shows the host at work and ends by its own quit.
TEST(Demo, RunsItsScriptsAndQuitsByItself) {
    TempDir data;
    ProcessResult r = RunProcess({MistvaleBinary(), "run", (SourceDir() / "examples/demo").string(), "--data",
                                  data.str(), "--fixed-step", "--seconds", "60"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // Each text is searched for separately, so this proves that the lines are present but not
    // their order. The last one, "; quitting", is the demo announcing its own quit, which tells
    // that ending from the 60-second bound.
    for (const char* line : {"[lifecycle] Boot: Awake", "[lifecycle] Boot: Update", "[lifecycle] Boot: OnDestroy",
                             "[demo] GameStart: version 0.1.0", "[demo] NetManager:SocketAlive() = false",
                             "[demo] SERVER_GAME_PAUSE_GAME (1)", "[demo] GAME_FOCUS_GAME (1)",
                             "[demo] GAME_CLOSE_GAME (1)", "; quitting"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

// A relative --data is taken from the working folder, as the game folder is: on a
// phone platform the scripts are read from under it, and Lua wants that path whole.
TEST_F(RunGame, RelativeDataFolderWorksOnAPhonePlatform) {
    // The script exists only under the data folder, so its output proves that the android platform
    // reads scripts from there and not from the game folder.
    WriteFile(data / "scriptroot/lua64/GameStart.lua", "function GameStart() print('phone scripts ran') end\n");
    // With a data folder of /tmp/abc, the process works in /tmp and gets `--data abc`. The
    // InitLuaPath line must still show /tmp/abc/scriptroot/lua, the full path; the searched text
    // is a prefix, so it matches lua64 as well.
    ProcessResult r = RunProcess({MistvaleBinary(), "run", game.str(), "--data", data.path().filename().string(),
                                  "--platform", "android", "--fixed-step", "--frames", "3"},
                                 std::chrono::seconds(60), data.path().parent_path());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("phone scripts ran"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("InitLuaPath: " + data.str() + "/scriptroot/lua"), std::string::npos) << r.out;
}

TEST_F(RunGame, FpsOptionWinsOverTheGamesDefault) {
    WriteFile(game / "scriptroot/lua/GameStart.lua",
              "function GameStart() print('fps ' .. Engine.Application.targetFrameRate) end\n");
    ProcessResult withOption = Run({"--frames", "2", "--fps", "50"});
    EXPECT_EQ(withOption.exitCode, 0) << withOption.err;
    EXPECT_NE(withOption.out.find("fps 50"), std::string::npos) << withOption.out;
    // The same script without the option: the 30 it prints is the default that the 50 above
    // replaced.
    ProcessResult without = Run({"--frames", "2"});
    EXPECT_NE(without.out.find("fps 30"), std::string::npos) << without.out;
}

TEST_F(RunGame, ABrokenGameStartExitsNonZeroWithTheErrorOnOneLine) {
    WriteFile(game / "scriptroot/lua/GameStart.lua", "function GameStart() error('no start today') end\n");
    ProcessResult r = Run({"--frames", "5"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    // The streams are joined because the test cares about the message and not about which stream
    // carries it.
    std::string all = r.out + r.err;
    auto pos = all.find("InitStart failed:");
    ASSERT_NE(pos, std::string::npos) << all;
    // Cuts out the text from the marker up to the next newline, so the script's own message must
    // stand on the same line. If no newline follows, the length is huge and substr stops at the
    // end of the string.
    std::string line = all.substr(pos, all.find('\n', pos) - pos);
    EXPECT_NE(line.find("no start today"), std::string::npos) << line;
}

TEST_F(RunGame, AFirstSceneWithoutTheBootComponentSaysSo) {
    WriteFile(game / "Scenes/Boot.json", R"({"objects": [{"name": "Facade"}]})");
    ProcessResult r = Run({"--frames", "2"});
    EXPECT_NE(r.err.find("[error] the first scene \"Boot\" has no GameEntry component"), std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// A script error in Update every frame: on standard error once, then counted (the
// log file keeps every line, with its time stamp); colour tags are dropped on a pipe.
TEST_F(RunGame, ARepeatedScriptErrorDoesNotFloodTheConsole) {
    WriteFile(game / "scriptroot/lua/GameStart.lua", R"(
      function GameStart() print("<color=green>started</color>") end
      function Update() error("broken every frame") end
    )");
    TempDir logs;
    ProcessResult r = Run({"--frames", "120", "--log", (logs / "run.log").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Counts how often the text occurs, moving one character past each hit. With 120 frames and an
    // error in each Update, an unfiltered console would show well over a hundred.
    size_t full = 0;
    for (size_t at = r.err.find("broken every frame"); at != std::string::npos;
         at = r.err.find("broken every frame", at + 1))
        ++full;
    EXPECT_LE(full, 6u) << r.err;  // the first, then a count line per second of game time
    EXPECT_NE(r.err.find("more times)"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("broken every frame"), std::string::npos) << r.out;
    // The newlines on both sides make this an exact line: any tag left over on the pipe would
    // break the match. The log is checked below for the same text with its tags intact.
    EXPECT_NE(r.out.find("\nstarted\n"), std::string::npos) << r.out;
    std::string log = ReadFile(logs / "run.log");
    EXPECT_NE(log.find("<color=green>started</color>"), std::string::npos);
    size_t logged = 0;
    for (size_t at = log.find("broken every frame"); at != std::string::npos; at = log.find("broken every frame", at + 1))
        ++logged;
    // The log is not thinned out, so it holds about one error per frame; the bound leaves room for
    // one of the 120 frames to pass without one.
    EXPECT_GE(logged, 119u);
}

TEST_F(RunGame, SceneErrorsAreOneLine) {
    struct Case {
        const char* scene;
        const char* expected;
    } cases[] = {
        {"{\"objects\": [ {\"name\": \"A\",, } ]}", "Boot.json:1:"},
        {R"({"objects": [{"name": "A", "components": [{"type": "NoSuchThing"}]}]})", "unknown component type \"NoSuchThing\""},
        {R"({"objects": [{"name": "A", "components": [{"type": "GameEntry", "Verzion": "1"}]}]})", "unknown field \"Verzion\""},
    };
    for (const auto& c : cases) {
        WriteFile(game / "Scenes/Boot.json", c.scene);
        ProcessResult r = Run({"--frames", "1"});
        EXPECT_EQ(r.exitCode, 2) << c.scene;
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// An Android run's data path is its install package (GAME/build/android.apk or
// --package): the streaming folder and the built-in scripts are read inside it.
TEST_F(RunGame, AnAndroidRunReadsItsInstallPackage) {
    const char* script = R"(
      LuaEventManager = {SendEvent = function() end}
      function GameStart()
        print("streaming " .. Engine.Application.streamingAssetsPath)
        print("content " .. Mistvale.Util.AppContentPath())
        Engine.Application.Quit()
      end
    )";
    // The script goes into both folders, so the test does not depend on which of them the run
    // loads from.
    WriteFile(data / "scriptroot/lua64/GameStart.lua", script);
    WriteFile(data / "scriptroot/lua/GameStart.lua", script);
    std::filesystem::create_directories(game / "build");
    ASSERT_TRUE(ZipBuilder().File("assets/version.txt", "1.0.0").Write((game / "build/android.apk").string()));
    ProcessResult r = Run({"--platform", "android", "--seconds", "5"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::string apk = std::filesystem::weakly_canonical(game / "build/android.apk").string();
    EXPECT_NE(r.out.find("streaming jar:file://" + apk + "!/assets"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("content jar:file://" + apk + "!/assets/lua"), std::string::npos) << r.out;

    // The default package still exists at this point, so the refusal shows that a path given by
    // --package is not quietly replaced by build/android.apk.
    ProcessResult missing = Run({"--platform", "android", "--package", (game / "nope.apk").string()});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("install package not found"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace mv::test
