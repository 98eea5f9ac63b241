/*
 * Prepares game versions for download benchmarks and runs the real tools on them. Scripts are
 * written into a copy of the launch game and bundles into a packed folder; Publish passes both to
 * mv-publish, whose output folder the file server offers to the game started by Run. Install
 * copies the published package back into the game, so it needs an earlier Publish.
 */
#include "support/PublishedGame.h"

#include <cstdint>

#include "e2e/LaunchGame.h"
#include "engine/io/Md5.h"

namespace mv::bench {

namespace fs = std::filesystem;

namespace {

// Bytes that differ by tag and index, so every bundle has its own digest.
std::string Filler(const std::string& tag, int index, size_t n) {
    uint32_t x = 2166136261u ^ static_cast<uint32_t>(index);
    for (char c : tag) x = (x ^ static_cast<unsigned char>(c)) * 16777619u;
    std::string s(n, '\0');
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        // The top byte is used because the low bits of such a generator repeat after short cycles;
        // the lowest byte has a period of at most 256.
        c = static_cast<char>(x >> 24);
    }
    return s;
}

}  // namespace

int RunTakingTurns(int argc, char** argv, int repetitions, const std::vector<Target>& targets) {
    // The argument list points into these two strings, so they must live until RunWithTargets
    // returns.
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string times = "--benchmark_repetitions=" + std::to_string(repetitions);
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + (argc > 0 ? 1 : 0), {interleave.data(), times.data()});
    // Counted before the closing null is added, as argc does not include it.
    int n = static_cast<int>(args.size());
    args.push_back(nullptr);
    return RunWithTargets(n, args.data(), targets);
}

PublishedGame::PublishedGame() : game_(root_ / "game"), out_(root_ / "out") {
    test::CopyLaunchGame(game_);
    fs::create_directories(out_);
    server_ = std::make_unique<FileServer>(out_.string());
}

void PublishedGame::WriteScripts(const std::string& tag, int count, size_t bytes) {
    for (int i = 0; i < count; ++i) {
        std::string head = "return \"" + tag + "\" -- ";
        // The padding sits in a Lua comment and brings the file to exactly the size asked for:
        // with tag "v1" the head is 15 characters, so 100 bytes take 84 x's and a newline. A size
        // too small for the head gives just the head and the newline.
        test::WriteFile(game_ / "scriptroot/lua/mods" / ("m" + std::to_string(i) + ".lua"),
                        head + std::string(bytes > head.size() + 1 ? bytes - head.size() - 1 : 0, 'x') + "\n");
    }
}

std::string PublishedGame::PackBundles(const std::string& tag, int count, size_t bytes) {
    fs::path dir = root_ / ("packed-" + tag);
    std::string list;
    for (int i = 0; i < count; ++i) {
        std::string name = "b" + std::to_string(i) + ".bundle";
        std::string data = Filler(tag, i, bytes);
        std::string md5 = Md5::OfString(data);
        test::WriteFile(dir / "AssetBundles" / name, data);
        // One line per bundle: name, first 8 digits of the MD5, size in KiB, full MD5. For 2048
        // bytes the size reads 2.000000.
        list += name + "|" + md5.substr(0, 8) + "|" + std::to_string(bytes / 1024.0) + "|" + md5 + "\n";
    }
    test::WriteFile(dir / "AssetBundles/AssetBundles", "manifest " + tag);
    test::WriteFile(dir / "AssetBundles/AssetBundles.manifest", "manifest text " + tag);
    test::WriteFile(dir / "BundleCRC.txt", list);
    test::WriteFile(dir / "PathMatcher.txt", "");
    return dir.string();
}

bool PublishedGame::Publish(const std::string& version, const std::string& bundles, std::string& error) {
    test::ProcessResult r = test::RunProcess(
        {test::ToolBinary("mv-publish"), game_.string(), version, out_.string(), "--bundles", bundles},
        std::chrono::minutes(5));
    // Filled on success as well, so the return value alone tells whether publishing worked.
    error = r.out + r.err;
    return r.exitCode == 0;
}

void PublishedGame::Install() { test::CopyTree(out_ / "package/StreamingAssets", game_ / "StreamingAssets"); }

test::ProcessResult PublishedGame::Run(const fs::path& data, const std::vector<std::string>& extra) const {
    // The game is given 120 seconds and the process call 3 minutes, so the game's own limit comes
    // first.
    std::vector<std::string> argv = {test::MistvaleBinary(), "run",     game_.string(), "--data", data.string(),
                                     "--seconds",           "120",     "--set",        "UpdateURL=" + UpdateURL()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return test::RunProcess(argv, std::chrono::minutes(3));
}

}  // namespace mv::bench
