// A hot update killed at random points converges: every relaunch ends with the
// server's version and every file right, and a run never mixes old and new
// scripts under the new version number.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <random>

#include "LaunchGame.h"
#include "engine/io/Md5.h"
#include "support/HttpFaultServer.h"
#include "support/TestSupport.h"

namespace mv::test {
namespace {

namespace fs = std::filesystem;

constexpr int kModules = 40;
constexpr int kBundles = 6;

// Every module carries the version it was published with; the game refuses to
// start quietly when they differ.
void WriteGame(const fs::path& game, const std::string& tag) {
    std::string start = "LuaEventManager = {SendEvent = function() end}\nfunction GameStart()\n  local tags = {}\n";
    for (int i = 0; i < kModules; ++i) {
        WriteFile(game / "scriptroot/lua" / ("m" + std::to_string(i) + ".lua"),
                  "return \"" + tag + "\" -- " + std::string(400 + i, 'x') + "\n");
        start += "  tags[require(\"m" + std::to_string(i) + "\")] = true\n";
    }
    start += "  local n, tag = 0, nil\n  for t in pairs(tags) do n, tag = n + 1, t end\n"
             "  print((n == 1 and \"GAME STARTED \" or \"MIXED SCRIPTS \") .. Mistvale.AppUtility.GetVersion() .. \" \" .. "
             "tostring(tag))\n"
             "  Engine.Application.Quit()\nend\n";
    WriteFile(game / "scriptroot/lua/GameStart.lua", start);
}

std::string BundleSet(const fs::path& dir, const std::string& tag) {
    std::string list;
    for (int i = 0; i < kBundles; ++i) {
        std::string name = "b" + std::to_string(i) + ".bundle";
        std::string bytes = tag + std::string(64 * 1024, static_cast<char>('a' + i));
        WriteFile(dir / "AssetBundles" / name, bytes);
        list += name + "|" + Md5::OfString(bytes).substr(0, 8) + "|" + std::to_string(bytes.size() / 1024) + "|" +
                Md5::OfString(bytes) + "\n";
    }
    WriteFile(dir / "AssetBundles/AssetBundles", "manifest " + tag);
    WriteFile(dir / "AssetBundles/AssetBundles.manifest", "manifest " + tag);
    WriteFile(dir / "BundleCRC.txt", list);
    WriteFile(dir / "PathMatcher.txt", "");
    return dir.string();
}

TEST(LaunchConvergence, KilledUpdatesConvergeAndNeverRunAMix) {
    TempDir game, out, data;
    CopyLaunchGame(game.path());
    auto publish = [&](const std::string& version, const std::string& tag) {
        WriteGame(game.path(), tag);
        std::string bundles = BundleSet(out / ("packed-" + tag), tag);
        ProcessResult r = RunProcess({ToolBinary("mv-publish"), game.str(), version, out.str(), "--bundles", bundles});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    };
    publish("1.0.0", "old");
    CopyTree(out / "package/StreamingAssets", game / "StreamingAssets");
    HttpFaultServer server(out.str());
    ASSERT_TRUE(server.ok());
    // Every file of the update server comes 15 ms late, as over a real network, so an
    // update takes a good part of a second however fast the shell is, and the kills
    // below land inside it.
    std::vector<std::string> argv = {MistvaleBinary(), "run", game.str(), "--data", data.str(), "--seconds", "60",
                                     "--set", "UpdateURL=" + server.Url("/slow/15/server/")};
    ProcessResult first = RunProcess(argv, std::chrono::seconds(60));
    ASSERT_NE(first.out.find("GAME STARTED 1.0.0"), std::string::npos) << first.out << first.err;
    // Each round publishes a newer version and kills the launch that updates to it
    // somewhere along the way: during downloads, between the list writes, at the
    // version write. Whatever a run gets to start, it starts whole.
    std::mt19937 random(20261224);
    std::uniform_int_distribution<int> delayMs(20, 450);
    int kills = 0, started = 0;
    std::string version;
    for (int round = 1; round <= 14; ++round) {
        version = "1." + std::to_string(round) + ".0";
        publish(version, "v" + std::to_string(round));
        ChildProcess run(argv);
        if (run.Wait(std::chrono::milliseconds(delayMs(random))) < 0) {
            run.Kill();
            ++kills;
        }
        const std::string& o = run.Output();
        EXPECT_EQ(o.find("MIXED SCRIPTS"), std::string::npos) << "round " << round << ":\n" << o;
        for (size_t at = o.find("GAME STARTED "); at != std::string::npos; at = o.find("GAME STARTED ", at + 1)) {
            ++started;
            // The tag of the version it started under: "1.R.0 vR".
            std::string line = o.substr(at + 13, o.find('\n', at) - at - 13);
            std::string v = line.substr(0, line.find(' ')), tag = line.substr(line.find(' ') + 1);
            EXPECT_EQ("v" + v.substr(2, v.size() - 4), tag) << line;
        }
    }
    // One whole run at the end.
    auto t0 = std::chrono::steady_clock::now();
    ProcessResult last = RunProcess(argv, std::chrono::seconds(60));
    long long lastMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_NE(last.out.find("GAME STARTED " + version), std::string::npos) << last.out << last.err;
    EXPECT_EQ(last.out.find("MIXED SCRIPTS"), std::string::npos);
    EXPECT_EQ(ReadFile(data / "version.txt"), version);
    const std::string folder = "server/" + version.substr(0, 1) + "_" + version.substr(2, version.size() - 4) + "_0/";
    for (int i = 0; i < kModules; ++i) {
        std::string rel = "scriptroot/lua64/m" + std::to_string(i) + ".lua";
        EXPECT_EQ(ReadFile(data / rel), ReadFile(out / (folder + "lua64/lua/m" + std::to_string(i) + ".lua")))
            << rel;
    }
    for (int i = 0; i < kBundles; ++i) {
        std::string name = "AssetBundles/b" + std::to_string(i) + ".bundle";
        EXPECT_EQ(Md5::OfString(ReadFile(data / name)), Md5::OfString(ReadFile(out / (folder + name))))
            << name;
    }
    std::printf("convergence: %d of 14 updates killed part-way, %d runs reached the game, then a whole run (%lld ms)\n",
                kills, started, lastMs);
    EXPECT_GE(kills, 5) << "too few kills landed inside an update to show anything";
}

}  // namespace
}  // namespace mv::test
