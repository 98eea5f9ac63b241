/*
 * Drives the extraction of the packed scripts from the built-in game folder into the persistent
 * script folder, and checks the files left behind as well as the state, error and progress the
 * manager reports. The fixture points both folders at temporary directories, and a test fills the
 * built-in one before it starts a task. Tasks advance only while the application is stepped, so
 * the helpers step it until the task has ended. The last two tests boot the script shell and use
 * the same manager and folder helpers from Lua.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/io/Files.h"
#include "launcher/FileUtility.h"
#include "launcher/GameLogicManager.h"
#include "core/Util.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"
#include "support/ZipBuilder.h"

namespace mv {
namespace {

namespace fs = std::filesystem;
using State = GameLogicManager::ExtractState;
using test::ZipBuilder;

// Copied files.txt lists are compared with this text byte for byte.
const char* kFiles = "/lua/main.lua|a1|10\n/lua/ui/win.lua|b2|20\n";

// Every file under `root` with its content, by relative path.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    // Iterating a folder that does not exist would throw, so a missing root counts as empty.
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        // Folders are recorded too, so an empty folder left behind makes a comparison fail.
        out[rel] = e.is_regular_file() ? Files::ReadAll(e.path().string()).value_or("<unreadable>") : "<dir>";
    }
    return out;
}

// Holds the two temporary trees: `game` stands for the installed game and `data` for the
// persistent storage. Tests that need another platform or data path change it after SetUp, before
// they run a task.
class GameLogicManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes first, as the frame step, paths and platform set below would not be sure
        // to outlast it.
        Application::ResetForTests();
        Time::SetFixedFrameStep(1.0 / 30);
        Log::AddSink(log);
        Application::SetPersistentDataPath(data.str());
        Application::SetDataPath(game.str());
        Application::SetPlatform(RuntimePlatform::IPhone);  // plain source folder, persistent script root
        manager = GameObject::Create("GameLogicManager")->AddComponent<GameLogicManager>();
    }
    void TearDown() override {
        Log::RemoveSink(log);
        Application::ResetForTests();
    }

    // Equal arguments must give equal bytes, because tests call this again to compare with the
    // copied lua_pack.zip.
    std::string Pack(const std::string& mainLua = "print('main')") const {
        return ZipBuilder().File("main.lua", mainLua).Dir("ui/").File("ui/win.lua", "return {}").ToBuffer();
    }
    // The built-in folder of a plain-folder platform.
    void BuiltIn(const std::string& lua, const std::string& pack) {
        test::WriteFile(game.path() / "Raw" / lua / "lua_pack.zip", pack);
        test::WriteFile(game.path() / "Raw" / lua / "files.txt", kFiles);
    }
    // Runs the task on the manager until it ends (or a frame budget runs out).
    void RunToEnd(Task (GameLogicManager::*op)()) {
        // Belongs to this call while the task writes to it through a pointer, so it has to outlive
        // the task.
        bool ended = false;
        // The lambda is a coroutine and its closure is a temporary that is gone after this
        // statement. Everything it needs is passed as parameters, which are kept in the coroutine
        // frame; captures would dangle at the first resume after a suspension.
        manager->StartTask([](GameLogicManager* m, Task (GameLogicManager::*f)(), bool* e) -> Task {
            co_await (m->*f)();
            *e = true;
        }(manager, op, &ended));
        StepUntil([&] { return ended; });
        ASSERT_TRUE(ended);
    }
    // Reads of the install package finish on the web-request thread: give them real time.
    template <class F>
    static void StepUntil(F done) {
        // The limit is real time, not frames. Running into it only ends the loop, so the caller
        // has to check its condition again, as RunToEnd does.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < end) {
            Application::Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Where extracted scripts end up; `lua` is the folder name, "lua64" or "lua" depending on the
    // process.
    fs::path Scripts(const char* lua) const { return data.path() / "scriptroot" / lua; }

    std::shared_ptr<MemorySink> log = std::make_shared<MemorySink>();
    test::TempDir game, data;
    GameLogicManager* manager = nullptr;
};

TEST_F(GameLogicManagerTest, RecoverReplacesTheScriptFolderAndASecondRunLeavesTheSameContent) {
    BuiltIn("lua64", Pack());
    // Not part of the archive, so the run has to remove it: the folder is replaced, not merged
    // into.
    test::WriteFile(Scripts("lua64") / "hotfix.lua", "downloaded earlier");
    test::WriteFile(Scripts("lua") / "keep.lua", "the 32-bit folder");

    RunToEnd(&GameLogicManager::OnRecoverLuaFile);
    EXPECT_EQ(manager->LastExtractResult, State::Done);
    const auto first = Snapshot(Scripts("lua64"));
    // The archive and the list stay in the folder next to the unpacked files, so a full comparison
    // has to name them too.
    const std::map<std::string, std::string> expected = {
        {"lua_pack.zip", Pack()},  {"files.txt", kFiles}, {"main.lua", "print('main')"},
        {"ui", "<dir>"},           {"ui/win.lua", "return {}"},
    };
    EXPECT_EQ(first, expected);
    EXPECT_EQ(Snapshot(Scripts("lua")), (std::map<std::string, std::string>{{"keep.lua", "the 32-bit folder"}}));

    // Placed inside a folder that the archive also contains, to show that clearing reaches below
    // the top level.
    test::WriteFile(Scripts("lua64") / "ui" / "stale.lua", "from a hot update");
    RunToEnd(&GameLogicManager::OnRecoverLuaFile);
    EXPECT_EQ(Snapshot(Scripts("lua64")), first);
    EXPECT_TRUE(log->Contains("OnRecoverLuaFile: done"));
}

TEST_F(GameLogicManagerTest, AThirtyTwoBitProcessFillsLuaFromItsOwnBuiltInFolder) {
    Application::SetForce32Bit(true);
    // Both folders are filled with different scripts, so reading the wrong one shows up in the
    // content and not just as a missing file.
    BuiltIn("lua", Pack("print('32')"));
    BuiltIn("lua64", Pack("print('64')"));
    RunToEnd(&GameLogicManager::OnRecoverLuaFile);
    EXPECT_EQ(manager->LastExtractResult, State::Done);
    EXPECT_EQ(Files::ReadAll((Scripts("lua") / "main.lua").string()).value_or(""), "print('32')");
    EXPECT_FALSE(fs::exists(Scripts("lua64")));
}

TEST_F(GameLogicManagerTest, AndroidReadsTheArchiveAndListOutOfTheInstallPackage) {
    Application::SetPlatform(RuntimePlatform::Android);
    const fs::path apk = game.path() / "base.apk";
    ASSERT_TRUE(ZipBuilder()
                    .File("assets/lua64/lua_pack.zip", Pack(), true)
                    .File("assets/lua64/files.txt", kFiles)
                    .Write(apk.string()));
    // On Android the data path is the package file itself, and the built-in files are entries
    // below assets/ inside it.
    Application::SetDataPath(apk.string());
    RunToEnd(&GameLogicManager::OnRecoverLuaFile);
    EXPECT_EQ(manager->LastExtractResult, State::Done) << manager->LastExtractError;
    EXPECT_EQ(Files::ReadAll((Scripts("lua64") / "main.lua").string()).value_or(""), "print('main')");
    EXPECT_EQ(Files::ReadAll((Scripts("lua64") / "files.txt").string()).value_or(""), kFiles);
    EXPECT_EQ(Files::ReadAll((Scripts("lua64") / "lua_pack.zip").string()).value_or(""), Pack());
}

TEST_F(GameLogicManagerTest, AnExtractionThatEndsEarlyReportsWhyAndKeepsWhatWasWritten) {
    struct Case {
        const char* name;
        bool pack, list;
        const char* why;
    };
    const Case cases[] = {
        {"no archive", false, true, "lua_pack.zip"},
        {"no list", true, false, "files.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case put there; otherwise the "no list" case would still find a
        // files.txt.
        fs::remove_all(game.path() / "Raw");
        if (c.pack) test::WriteFile(game.path() / "Raw/lua64/lua_pack.zip", Pack());
        if (c.list) test::WriteFile(game.path() / "Raw/lua64/files.txt", kFiles);
        RunToEnd(&GameLogicManager::OnRecoverLuaFile);
        EXPECT_EQ(manager->LastExtractResult, State::Failed);
        EXPECT_NE(manager->LastExtractError.find(c.why), std::string::npos) << manager->LastExtractError;
        EXPECT_TRUE(log->Contains("OnRecoverLuaFile: "));
        // The archive is unpacked before the list is needed. A missing list therefore leaves
        // main.lua in place, while a missing archive means no script was ever written.
        EXPECT_EQ(fs::exists(Scripts("lua64") / "main.lua"), c.pack);
    }

    // A damaged archive fails too.
    BuiltIn("lua64", "not a zip");
    RunToEnd(&GameLogicManager::OnRecoverLuaFile);
    EXPECT_EQ(manager->LastExtractResult, State::Failed);
    // The archive was found this time, so the error has to name the unpacking and not a missing
    // file.
    EXPECT_NE(manager->LastExtractError.find("cannot unpack"), std::string::npos);
}

TEST_F(GameLogicManagerTest, TheDesktopNeverExtractsOverTheGamesOwnScripts) {
    Application::SetPlatform(RuntimePlatform::Desktop);  // no facade: LoadFromBundle reads as off
    test::WriteFile(game.path() / "scriptroot/lua64/GameStart.lua", "-- the game's source");
    // Archive and list are both present, so the failure below cannot come from a missing source
    // file.
    test::WriteFile(game.path() / "StreamingAssets/lua64/lua_pack.zip", Pack());
    test::WriteFile(game.path() / "StreamingAssets/lua64/files.txt", kFiles);
    RunToEnd(&GameLogicManager::OnRecoverLuaFile);
    EXPECT_EQ(manager->LastExtractResult, State::Failed);
    // The whole tree is compared, which shows that nothing was deleted and nothing was added.
    EXPECT_EQ(Snapshot(game.path() / "scriptroot"),
              (std::map<std::string, std::string>{{"lua64", "<dir>"}, {"lua64/GameStart.lua", "-- the game's source"}}));
}

TEST_F(GameLogicManagerTest, InitialExtractRunsOnlyWhenTheListIsMissing) {
    BuiltIn("lua64", Pack());
    // Only the presence of the list counts: this text is not a valid list and still prevents the
    // extraction.
    test::WriteFile(Scripts("lua64") / "files.txt", "already here");
    RunToEnd(&GameLogicManager::OnInitialExtractLuaFile);
    EXPECT_EQ(manager->InitialExtractProgress(), 0.0f);
    // None, and not Done, tells a skipped extraction from one that ran.
    EXPECT_EQ(manager->LastExtractResult, State::None);

    fs::remove(Scripts("lua64") / "files.txt");
    bool sawHalf = false;
    // Started directly instead of through RunToEnd, because the progress has to be looked at
    // between steps.
    manager->StartTask(manager->OnInitialExtractLuaFile());
    for (int i = 0; i < 200 && manager->InitialExtractProgress() < 1.0f; ++i) {
        // Progress moves from 0 to 0.5 to 1. These values are exact in a float, so comparing with
        // == works.
        sawHalf |= manager->InitialExtractProgress() == 0.5f;
        Application::Step();
    }
    EXPECT_TRUE(sawHalf);
    EXPECT_EQ(manager->InitialExtractProgress(), 1.0f);
    EXPECT_EQ(manager->LastExtractResult, State::Done);
    EXPECT_EQ(Files::ReadAll((Scripts("lua64") / "files.txt").string()).value_or(""), kFiles);
}

TEST_F(GameLogicManagerTest, AnExtractionStoppedWithItsOwnerIsRecordedAsFailed) {
    BuiltIn("lua64", Pack());
    auto* other = GameObject::Create("Other")->AddComponent<GameLogicManager>();
    (void)other;
    manager->StartTask(manager->OnRecoverLuaFile());
    // One step is enough to start the run but not to finish it; the checks below depend on it
    // being caught midway.
    Application::Step();
    EXPECT_EQ(manager->LastExtractResult, State::Running);
    // A second run while one is under way does nothing.
    RunToEnd(&GameLogicManager::OnRecoverLuaFile);
    // The second run ends at once and leaves the first one unfinished, so there is still something
    // to stop.
    EXPECT_TRUE(log->Contains("already running"));
    manager->StopAllTasks();
    // Stopping drops the task without resuming it, yet the result must not stay at Running, which
    // would look like an extraction still under way.
    EXPECT_EQ(manager->LastExtractResult, State::Failed);
    EXPECT_EQ(manager->LastExtractError, "stopped before the end");
}

TEST_F(GameLogicManagerTest, CheckExtractResourceDoesNothingWithoutTheExtractedScripts) {
    // The requirements are met one at a time: first nothing exists, then a script, then the list
    // as well.
    EXPECT_FALSE(manager->CheckExtractResource());
    test::WriteFile(data.path() / "scriptroot/lua/x.lua", "");
    EXPECT_FALSE(manager->CheckExtractResource());  // no files.txt at the script data root
    test::WriteFile(data.path() / "scriptroot/files.txt", kFiles);
    // Everything is there, but no host is registered to start.
    EXPECT_FALSE(manager->CheckExtractResource());
    // All three calls return false, so only this line shows that the last one got past the file
    // checks.
    EXPECT_TRUE(log->Contains("no LuaManager registered"));
}

}  // namespace
}  // namespace mv

namespace mv::test {
namespace {

class GameLogicManagerScriptTest : public ShellFixture {};

TEST_F(GameLogicManagerScriptTest, ScriptsStartTheExtractionAndReadHowItWent) {
    Boot();
    // `progress` is a global so that the test can read it afterwards; `g` is local to this chunk
    // and has to be fetched again in the next one.
    Run(R"(
        local g = Mistvale.GameFacade.Instance.GameLogicManager
        progress = g.InitialExtractProgress
        g:OnRecoverLuaFile()
    )");
    // The extraction runs as a task, so its result can be read only after some frames.
    Frames(3);
    Run(R"(
        local g = Mistvale.GameFacade.Instance.GameLogicManager
        failed = g.LastExtractResult == Mistvale.GameLogicManager.ExtractState.Failed
        why = g.LastExtractError
    )");
    EXPECT_EQ(Global("progress").AsFloat(), 0.0);
    EXPECT_TRUE(Global("failed").AsBool());
    // The run is turned down because of this setting, and the script can read the reason as plain
    // text.
    EXPECT_NE(Global("why").AsString().find("LoadFromBundle is off"), std::string::npos);
}

TEST_F(GameLogicManagerScriptTest, ScriptsSeeTheFoldersTheExtractionUses) {
    Boot();
    Run(R"(
        data = Mistvale.Util.DataPath
        content = Mistvale.Util.AppContentPath()
        streaming = Mistvale.FileUtility.StreamingPath()
    )");
    EXPECT_EQ(Global("data").AsString(), Util::DataPath());
    EXPECT_EQ(Global("content").AsString(), Util::AppContentPath());
    EXPECT_EQ(Global("streaming").AsString(), FileUtility::StreamingPath());
    // Two empty strings would also compare equal above, so the path must be shown to hold
    // something.
    EXPECT_FALSE(Util::DataPath().empty());
}

}  // namespace
}  // namespace mv::test
