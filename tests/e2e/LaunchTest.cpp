// The device-like launch (LoadFromBundle) of the mistvale binary against a real
// update server on 127.0.0.1 serving what mv-publish wrote.
#include <gtest/gtest.h>

#include <filesystem>

#include <map>

#include "LaunchGame.h"
#include "engine/io/Md5.h"
#include "engine/io/SettingsStore.h"
#include "support/HttpFaultServer.h"
#include "support/TestSupport.h"

namespace mv::test {
namespace {

namespace fs = std::filesystem;

// Holds one game, one publish folder and one player's data folder for a test. The usual order is
// Publish, Install, a change through SetScript or Bundles, Publish again and then Run: the
// installed package stays at the first version while the server moves on, and the run has to close
// the gap. Persistent then shows what the run left in the data folder.
class Launch : public ::testing::Test {
protected:
    // The server serves the publish folder itself, so a later Publish, or a file removed there, is
    // seen by the next request without a restart. If the server does not start, the test body is
    // skipped.
    void SetUp() override {
        CopyLaunchGame(game.path());
        server = std::make_unique<HttpFaultServer>(out.str());
        ASSERT_TRUE(server->ok());
    }
    // Publishes the game as it is now; the first one is also what gets installed.
    void Publish(const std::string& version, std::vector<std::string> extra = {}) {
        // Extra options such as --bundles or --min-version are passed on as they are. The function
        // returns void because the ASSERT macros need that.
        std::vector<std::string> argv = {ToolBinary("mv-publish"), game.str(), version, out.str()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        ProcessResult r = RunProcess(argv);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    // Copies the package that the publish folder holds at this moment, so the tests call it right
    // after the first Publish, before the server gets a newer version.
    void Install() { CopyTree(out / "package/StreamingAssets", game / "StreamingAssets"); }
    // A bundle set as mv-pack leaves it: bundles, manifest, the two lists.
    std::string Bundles(const std::map<std::string, std::string>& bundles) {
        // Each call gets a new folder, packed1, packed2 and so on, so a bundle left out of a later
        // set is really absent and not a leftover.
        fs::path dir = out / ("packed" + std::to_string(++packs));
        std::string list;
        for (const auto& [name, bytes] : bundles) {
            WriteFile(dir / "AssetBundles" / name, bytes);
            // One line per bundle: name, first eight characters of the MD5, size in KiB, full MD5.
            // A one-byte bundle gets 1 / 1024.0, written as 0.000977. The map sorts by name, so
            // equal sets give equal lists.
            list += name + "|" + Md5::OfString(bytes).substr(0, 8) + "|" + std::to_string(bytes.size() / 1024.0) + "|" +
                    Md5::OfString(bytes) + "\n";
        }
        // The number makes the manifest differ between two calls even when the bundles are the
        // same. A test that needs an unchanged set must therefore reuse the returned folder and
        // not call this again.
        WriteFile(dir / "AssetBundles/AssetBundles", "manifest " + std::to_string(packs));
        WriteFile(dir / "AssetBundles/AssetBundles.manifest", "manifest text");
        WriteFile(dir / "BundleCRC.txt", list);
        WriteFile(dir / "PathMatcher.txt", "");
        return dir.string();
    }
    // Changes the game's source folder. The installed copy and the server are untouched until the
    // next Install or Publish.
    void SetScript(const std::string& name, const std::string& text) {
        WriteFile(game / "scriptroot/lua" / name, text);
    }
    // Until the game quits, or `seconds` of game time.
    ProcessResult Run(std::vector<std::string> extra = {}, const char* seconds = "30") {
        // There are two limits: --seconds ends the game by its own clock, and the 60 s below stops
        // a process that hangs. Tests that expect the launch to stop at a panel pass a few
        // seconds, as nobody is there to press a button.
        std::vector<std::string> argv = {MistvaleBinary(), "run", game.str(), "--data", data.str(), "--seconds", seconds,
                                         "--set", "UpdateURL=" + server->Url("/f/server/")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return RunProcess(argv, std::chrono::seconds(60));
    }
    std::string Persistent(const std::string& rel) {
        // The marker keeps an absent file apart from an empty one and makes a failed comparison
        // readable.
        return fs::exists(data / rel) ? ReadFile(data / rel) : std::string("(missing)");
    }

    // The data folder lives as long as the test, so a second Run is the same player starting
    // again. Members are destroyed in reverse order, so the server goes before the folder it
    // serves.
    TempDir game, out, data;
    int packs = 0;
    std::unique_ptr<HttpFaultServer> server;
};

// The package holds 1.0.0 and the server 1.1.0, with both a script and a bundle changed. One run
// must end with the new script running, the new bundle on disk and the new version stored.
TEST_F(Launch, AFreshInstallExtractsThenUpdatesToTheServersVersion) {
    Publish("1.0.0", {"--bundles", Bundles({{"base.bundle", "base v1"}})});
    Install();
    // Set between the two publishes, so "two" can have come just from the server.
    SetScript("Content.lua", "return {text = \"two\"}\n");
    Publish("1.1.0", {"--bundles", Bundles({{"base.bundle", "base v2"}})});
    ProcessResult r = Run();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("删除低版本的文件"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("GAME STARTED 1.1.0 content two"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(Persistent("version.txt"), "1.1.0");
    EXPECT_EQ(Persistent("AssetBundles/base.bundle"), "base v2");
}

// With the same version on both sides the launch must stop comparing after the version number.
TEST_F(Launch, EqualVersionsReadNoListAndDownloadNothing) {
    Publish("1.0.0", {"--bundles", Bundles({{"base.bundle", "base v1"}})});
    Install();
    // The checks on the log are made on the second run, when nothing is left to extract.
    ASSERT_EQ(Run().exitCode, 0);  // the first start extracts the scripts
    ProcessResult r = Run();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("当前已经是最高版本!"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("删除低版本的文件"), std::string::npos);
    EXPECT_EQ(r.out.find("BundleCompare"), std::string::npos);
    EXPECT_EQ(r.out.find("ReadDataCallback"), std::string::npos);
    // The hits are counted from the server's start, so this covers the first run as well as the
    // second.
    EXPECT_EQ(server->Hits("server/1_0_0/BundleCRC.txt"), 0);
    EXPECT_EQ(Persistent("version.txt"), "1.0.0");
    EXPECT_NE(r.out.find("GAME STARTED 1.0.0 content one"), std::string::npos) << r.out;
}

// The launch runs its own steps fast; the game gets the frame rate it had when the
// launch began: its own default, or the one --fps set.
TEST_F(Launch, TheGameStartsAtItsOwnFrameRate) {
    // This script replaces the fixture's own: it prints the rate that the game sees and quits at
    // once.
    SetScript("GameStart.lua",
              "LuaEventManager = {SendEvent = function() end}\n"
              "function GameStart()\n"
              "    print('GAME STARTED AT ' .. Engine.Application.targetFrameRate)\n"
              "    Engine.Application.Quit()\n"
              "end\n");
    Publish("1.0.0", {"--bundles", Bundles({{"base.bundle", "base v1"}})});
    Install();
    // Both rounds use the same data folder, so the first is a fresh install and the second a later
    // start; the rate must be right in both.
    for (auto [extra, rate] : {std::pair<std::vector<std::string>, const char*>{{}, "30"}, {{"--fps", "24"}, "24"}}) {
        ProcessResult r = Run(extra);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        // The newline after the number keeps 30 from matching a longer number such as 300.
        EXPECT_NE(r.out.find(std::string("GAME STARTED AT ") + rate + "\n"), std::string::npos) << r.out;
    }
}

TEST_F(Launch, OnlyLuaChangedDownloadsNoBundleButRewritesTheBundleList) {
    // One set is published twice, so bundles, manifest and digests are identical in both versions.
    std::string bundles = Bundles({{"base.bundle", "base v1"}});
    Publish("1.0.0", {"--bundles", bundles});
    Install();
    ASSERT_EQ(Run().exitCode, 0);
    SetScript("Content.lua", "return {text = \"lua only\"}\n");
    Publish("1.0.1", {"--bundles", bundles});
    ProcessResult r = Run();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("GAME STARTED 1.0.1 content lua only"), std::string::npos) << r.out;
    // A download would show its address in the log, and the address of a bundle or manifest
    // contains this folder.
    EXPECT_EQ(r.out.find("/AssetBundles/"), std::string::npos) << "no bundle or manifest downloaded";
    // The list is replaced although no bundle in it changed, so the stored list belongs to the
    // stored version.
    EXPECT_EQ(Persistent("BundleCRC.txt"), ReadFile(out / "server/1_0_1/BundleCRC.txt"));
}

// Goes through three versions: b.bundle is installed, then changed, then dropped, while Old.lua is
// dropped in the last one.
TEST_F(Launch, ARemovedBundleIsDeletedAndARemovedScriptKept) {
    SetScript("Old.lua", "return 1\n");
    Publish("1.0.0", {"--bundles", Bundles({{"a.bundle", "a"}, {"b.bundle", "b"}})});
    Install();
    SetScript("Content.lua", "return {text = \"v2\"}\n");
    Publish("1.1.0", {"--bundles", Bundles({{"a.bundle", "a"}, {"b.bundle", "b2"}})});
    ASSERT_EQ(Run().exitCode, 0);
    // This step puts a copy of b.bundle in the data folder. Without it, finding the file missing
    // at the end would prove nothing about deletion.
    ASSERT_EQ(Persistent("AssetBundles/b.bundle"), "b2");  // downloaded: it changed
    fs::remove(game / "scriptroot/lua/Old.lua");
    Publish("1.2.0", {"--bundles", Bundles({{"a.bundle", "a"}, {"c.bundle", "c"}})});
    ProcessResult r = Run();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Persistent("AssetBundles/b.bundle"), "(missing)");
    EXPECT_EQ(Persistent("AssetBundles/c.bundle"), "c");
    // Bundles no longer listed are deleted, but a script that the new version lacks stays with its
    // old text.
    EXPECT_EQ(Persistent("scriptroot/lua64/Old.lua"), "return 1\n");
    EXPECT_EQ(Persistent("version.txt"), "1.2.0");
}

// The server offers the scripts once per word size. Each run must fetch from its own folder and
// write to the folder of the same name, leaving the other one absent.
TEST_F(Launch, ThirtyTwoBitRunsUseTheLuaFolderAndSixtyFourBitOnesLua64) {
    Publish("1.0.0", {"--bundles", Bundles({{"a.bundle", "a"}})});
    Install();
    SetScript("Content.lua", "return {text = \"wide\"}\n");
    Publish("1.1.0", {"--bundles", Bundles({{"a.bundle", "a"}})});
    ProcessResult narrow = Run({"--set", "Force32Bit=true"});
    EXPECT_EQ(narrow.exitCode, 0) << narrow.out << narrow.err;
    // In this address the first lua is the word-size folder, where the other run has lua64; the
    // second is part of the path in both.
    EXPECT_NE(narrow.out.find("/1_1_0/lua/lua/Content.lua"), std::string::npos) << narrow.out;
    EXPECT_EQ(Persistent("scriptroot/lua/Content.lua"), "return {text = \"wide\"}\n");
    EXPECT_EQ(Persistent("scriptroot/lua64/Content.lua"), "(missing)");
    // A separate data folder makes the second run a fresh install, so the files of the first can
    // neither help nor confuse it. Run uses the shared folder, hence the command written out here.
    TempDir other;
    ProcessResult wide = RunProcess({MistvaleBinary(), "run", game.str(), "--data", other.str(), "--seconds", "30",
                                     "--set", "UpdateURL=" + server->Url("/f/server/")},
                                    std::chrono::seconds(60));
    EXPECT_EQ(wide.exitCode, 0) << wide.out << wide.err;
    EXPECT_NE(wide.out.find("/1_1_0/lua64/lua/Content.lua"), std::string::npos) << wide.out;
    EXPECT_TRUE(fs::exists(other / "scriptroot/lua64/Content.lua"));
    EXPECT_FALSE(fs::exists(other / "scriptroot/lua/Content.lua"));
}

// The installed 1.0.0 is below the minimum of 2.0.0, so the launch must stop at a panel and not
// update.
TEST_F(Launch, AnInstallBelowTheMinimumShowsTheHardUpdatePanel) {
    Publish("1.0.0", {"--bundles", Bundles({{"a.bundle", "a"}})});
    Install();
    Publish("2.0.0", {"--bundles", Bundles({{"a.bundle", "a"}}), "--min-version", "2.0.0"});
    struct Case { const char* sdk; const char* text; };
    // The channel type picks the panel's text and button: type 994 gets the store button and type
    // 9 the acknowledge button.
    for (const Case& c : {Case{R"({"channel": {"type": 994}, "on": {"start": [{"message": "onInitSuccess"}]}})",
                               "需要去TapTap更新版本才能进入游戏 (the store button)"},
                          Case{R"({"channel": {"type": 9}, "on": {"start": [{"message": "onInitSuccess"}]}})",
                               "需要去更新版本才能进入游戏 (the acknowledge button)"}}) {
        WriteFile(game / "sdk.json", c.sdk);
        // The panel waits for the player, so the run ends by its 2 s limit and the exit code is
        // not checked.
        ProcessResult r = Run({"--sdk", (game / "sdk.json").string()}, "2");
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("GAME STARTED"), std::string::npos);
        // The launch has to stop before it compares any bundle list.
        EXPECT_EQ(r.out.find("BundleCompare"), std::string::npos);
    }
}

// Each failure shows its panel and ends the launch; nothing later runs.
struct Failure {
    const char* remove;  // "game:" + a path of the game folder, else one of the published folder
    const char* panel;
};

// Launch is already a test fixture, so the parameter comes from WithParamInterface; TestWithParam
// would bring in a second test base.
class LaunchFailure : public Launch, public ::testing::WithParamInterface<Failure> {};

// Prepares a good update from 1.0.0 to 1.1.0 and then takes away the one file that the row names.
TEST_P(LaunchFailure, ShowsItsErrorPanelAndEndsTheLaunch) {
    const Failure& c = GetParam();
    Publish("1.0.0", {"--bundles", Bundles({{"a.bundle", "a"}})});
    Install();
    SetScript("Content.lua", "return {text = \"new\"}\n");
    Publish("1.1.0", {"--bundles", Bundles({{"a.bundle", "a"}})});
    std::string target = c.remove;
    // The prefix is five characters long: "game:StreamingAssets/BundleCRC.txt" is removed from the
    // game folder, "server/version.txt" from the publish folder. This has to follow Install and
    // both publishes, which write these files.
    fs::remove(target.rfind("game:", 0) == 0 ? game / target.substr(5) : out / target);
    ProcessResult r = Run({}, "2");
    EXPECT_NE(r.err.find(std::string("[launcher] ") + c.panel), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("GAME STARTED"), std::string::npos);
    // The new version must not be stored after a failure, or the next start would take the update
    // as done.
    EXPECT_NE(Persistent("version.txt"), "1.1.0");
}

INSTANTIATE_TEST_SUITE_P(
    Panels, LaunchFailure,
    ::testing::Values(Failure{"server/hard_version.txt", "获取最低版本号错误 "},
                      Failure{"server/version.txt", "获取版本号错误 "},
                      Failure{"game:StreamingAssets/BundleCRC.txt", "远程文件拉取失败: file://"},
                      Failure{"server/1_1_0/BundleCRC.txt", "获取文件http://"},
                      Failure{"server/1_1_0/PathMatcher.txt", "获取文件http://"}));

// A download whose digest is wrong is fetched again and again and never lands.
TEST_F(Launch, ADownloadWithAWrongDigestNeverLands) {
    Publish("1.0.0", {"--bundles", Bundles({{"a.bundle", "a"}})});
    Install();
    // The list is written with the digest of "a changed", and the file is replaced afterwards, so
    // the two disagree.
    Publish("1.1.0", {"--bundles", Bundles({{"a.bundle", "a changed"}})});
    // The server's bytes no longer match the list.
    WriteFile(out / "server/1_1_0/AssetBundles/a.bundle", "tampered");
    // The download is retried without end, so the 3 s limit ends the run.
    ProcessResult r = Run({}, "3");
    EXPECT_EQ(r.out.find("GAME STARTED"), std::string::npos) << r.out;
    size_t errors = 0;
    for (size_t at = r.out.find("ReadDataCallback ERROR 4"); at != std::string::npos;
         at = r.out.find("ReadDataCallback ERROR 4", at + 1))
        ++errors;
    // One error could be a single failed try; two show that the file was fetched again.
    EXPECT_GE(errors, 2u) << r.out;
    // The wrong bytes must not be left under the bundle's name, where a later start could load
    // them.
    EXPECT_EQ(Persistent("AssetBundles/a.bundle"), "(missing)");
    EXPECT_NE(Persistent("version.txt"), "1.1.0");
}

// An Android run reads the installed scripts and versions inside its package.
TEST_F(Launch, AnAndroidRunReadsItsPackage) {
    // Install is not called here: the scripts of 1.0.0 are found inside the package file alone.
    Publish("1.0.0", {"--bundles", Bundles({{"a.bundle", "a"}})});
    fs::create_directories(game / "build");
    // Copied before the second Publish, so the package stays at 1.0.0 while the server offers
    // 1.1.0.
    fs::copy_file(out / "package/android.apk", game / "build/android.apk");
    SetScript("Content.lua", "return {text = \"android\"}\n");
    Publish("1.1.0", {"--bundles", Bundles({{"a.bundle", "a"}})});
    // The consents were given in an earlier run.
    {
        ProcessResult agree = RunProcess({MistvaleBinary(), "run", game.str(), "--data", data.str(), "--frames", "1",
                                          "--set", "LoadFromBundle=false"});
        (void)agree;
    }
    // Each store is a temporary that is closed at the end of its statement, so the file is free
    // again when the game opens it. Without both values an Android launch would wait at the
    // consent windows.
    SettingsStore(( data / "settings.db").string()).SetInt("USER_AGREED", 1);
    SettingsStore((data / "settings.db").string()).SetInt("PRIVACY_AGREED", 1);
    ProcessResult r = Run({"--platform", "android"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // An address of this form points at an entry inside an archive, which shows that the package
    // was read.
    EXPECT_NE(r.out.find("jar:file://"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("GAME STARTED 1.1.0 content android"), std::string::npos) << r.out << r.err;
}

// The launcher's windows driven as a player would, through an input script
// (screen pixels from the bottom left; the windows are laid out for 1280x720).
class LaunchWindows : public Launch {
protected:
    // Writes one fixed file and returns its path for --input, so a second call in a test replaces
    // the first script.
    std::string Input(const std::string& lines) {
        fs::path file = game / "input.jsonl";
        WriteFile(file, lines);
        return file.string();
    }
    // A click is a press and, one frame later, a release at the same point: Click(20, 570, 370)
    // gives events on frames 20 and 21.
    static std::string Click(int frame, int x, int y) {
        auto at = [&](int f, const char* e) {
            return "{\"frame\": " + std::to_string(f) + ", \"event\": \"" + e + "\", \"x\": " + std::to_string(x) +
                   ", \"y\": " + std::to_string(y) + "}\n";
        };
        return at(frame, "down") + at(frame + 1, "up");
    }
    // The same click placed by game time, with the release 0.1 s after the press. It suits a wait
    // whose length in frames is not known beforehand.
    static std::string ClickAt(double seconds, int x, int y) {
        auto at = [&](double t, const char* e) {
            return "{\"time\": " + std::to_string(t) + ", \"event\": \"" + e + "\", \"x\": " + std::to_string(x) +
                   ", \"y\": " + std::to_string(y) + "}\n";
        };
        return at(seconds, "down") + at(seconds + 0.1, "up");
    }
};

// The server's newest version is 1.2.0 but 1.1.0 is typed, so reaching "typed" and not "latest"
// proves that the typed number was used.
TEST_F(LaunchWindows, ConsoleModeTakesTheTypedVersion) {
    Publish("1.0.0", {"--bundles", Bundles({{"a.bundle", "a"}})});
    Install();
    SetScript("Content.lua", "return {text = \"typed\"}\n");
    Publish("1.1.0", {"--bundles", Bundles({{"a.bundle", "a"}})});
    SetScript("Content.lua", "return {text = \"latest\"}\n");
    Publish("1.2.0", {"--bundles", Bundles({{"a.bundle", "a"}})});
    // The version field, then its OK button.
    std::string script = Click(20, 570, 370) + "{\"frame\": 24, \"event\": \"text\", \"text\": \"1.1.0\"}\n" +
                         Click(26, 830, 370);
    // The field is clicked on frames 20 and 21 to get the focus, the text arrives on frame 24, and
    // OK is clicked on frames 26 and 27. Text sent before the click would have no field to go to.
    ProcessResult r = Run({"--set", "Console=true", "--input", Input(script)});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("输出 tmp_version：1.1.0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("GAME STARTED 1.1.0 content typed"), std::string::npos) << r.out << r.err;
}

// Three starts of one player: without an answer, with both agreements, and once more without
// input.
TEST_F(LaunchWindows, AndroidAsksForBothConsentsOnceAndStoresThem) {
    Publish("1.0.0", {"--bundles", Bundles({{"a.bundle", "a"}})});
    fs::create_directories(game / "build");
    fs::copy_file(out / "package/android.apk", game / "build/android.apk");
    // Opens the store anew for each question, so it reads what the finished run wrote. A key that
    // was never stored counts as 0, not agreed.
    auto stored = [&](const char* key) { return SettingsStore((data / "settings.db").string()).GetInt(key, 0); };

    ProcessResult waiting = Run({"--platform", "android"}, "3");
    EXPECT_EQ(waiting.out.find("GAME STARTED"), std::string::npos) << "no launch before the agreement";
    EXPECT_EQ(stored("USER_AGREED"), 0);

    // The user agreement's agree button, then the privacy window's, on the same spot.
    ProcessResult agreed = Run({"--platform", "android", "--input", Input(Click(20, 780, 160) + Click(40, 780, 160))});
    EXPECT_EQ(agreed.exitCode, 0) << agreed.out << agreed.err;
    EXPECT_NE(agreed.out.find("GAME STARTED 1.0.0"), std::string::npos) << agreed.out << agreed.err;
    EXPECT_EQ(stored("USER_AGREED"), 1);
    EXPECT_EQ(stored("PRIVACY_AGREED"), 1);

    // No input script is given, so the game can start only if the stored consents are honoured.
    ProcessResult again = Run({"--platform", "android"});
    EXPECT_NE(again.out.find("GAME STARTED 1.0.0"), std::string::npos) << again.out << again.err;
}

// A failed launch is run again, scene included, by the error panel's retry button.
TEST_F(LaunchWindows, RetryAfterTheServerIsMendedLaunches) {
    Publish("1.0.0", {"--bundles", Bundles({{"a.bundle", "a"}})});
    Install();
    SetScript("Content.lua", "return {text = \"mended\"}\n");
    Publish("1.1.0", {"--bundles", Bundles({{"a.bundle", "a"}})});
    // The version file is kept and removed after both publishes, so mending the server later means
    // just writing the same text back.
    fs::path version = out / "server/version.txt";
    std::string kept = ReadFile(version);
    fs::remove(version);
    // Retry now and then: a press before the mend fails again and shows the panel again.
    std::string script;
    // Presses at 2, 4 and so on up to 20 s, because the moment of the mend in game time is not
    // known.
    for (int s = 2; s <= 20; s += 2) script += ClickAt(s, 640, 260);
    // The server has to be mended while the game runs, so the process is started here and not
    // through Run, which waits for its end.
    ChildProcess child({MistvaleBinary(), "run", game.str(), "--data", data.str(), "--seconds", "40", "--set",
                        "UpdateURL=" + server->Url("/f/server/"), "--input", Input(script)});
    std::string log;
    bool failed = false;
    // Reads until the error has been seen. An empty answer also ends the loop and leaves failed
    // false, so the check below stops the test and shows the log so far.
    for (std::string line; !failed && !(line = child.ReadLine(std::chrono::seconds(20))).empty();) {
        log += line + "\n";
        failed = line.find("获取版本号错误") != std::string::npos;
    }
    ASSERT_TRUE(failed) << log;
    // Written only after the failure was seen, so the first launch cannot have succeeded by luck.
    WriteFile(version, kept);
    int status = child.Wait(std::chrono::seconds(60));
    log += child.Output();
    EXPECT_EQ(status, 0) << log;
    EXPECT_NE(log.find("GAME STARTED 1.1.0 content mended"), std::string::npos) << log;
    // The marker is printed when a launch begins; two of them show that the retry ran the launch
    // from its start.
    size_t launches = 0;
    for (size_t at = log.find("INTO CHECK USER BEGINs"); at != std::string::npos; at = log.find("INTO CHECK USER BEGINs", at + 1))
        ++launches;
    EXPECT_GE(launches, 2u) << log;
}

// At a window the player reads the launcher's window, not the console.
TEST_F(LaunchWindows, AtAWindowTheStatusStaysOffTheConsole) {
    Publish("1.0.0", {"--bundles", Bundles({{"a.bundle", "a"}})});
    Install();
    // The missing version file gives a status text that is easy to find, the same one for both
    // runs.
    fs::remove(out / "server/version.txt");
    ProcessResult headless = Run({}, "2");
    EXPECT_NE(headless.err.find("[launcher] 获取版本号错误"), std::string::npos) << headless.err;
    // The tests' SDL video driver is the offscreen one.
    ProcessResult windowed = Run({"--window"}, "2");
    // The text still goes to the log on standard output, without the [launcher] mark; the checks
    // below make sure that the marked line is on neither stream.
    EXPECT_NE(windowed.out.find(" 获取版本号错误"), std::string::npos) << windowed.out << windowed.err;
    EXPECT_EQ(windowed.err.find("[launcher]"), std::string::npos) << windowed.err;
    EXPECT_EQ(windowed.out.find("[launcher]"), std::string::npos) << windowed.out;
}

}  // namespace
}  // namespace mv::test
