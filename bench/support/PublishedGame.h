#pragma once
// The game of the launch tests (tests/e2e/LaunchGame.h: its scripts, the demo's launcher
// scene and windows) in a temporary folder, published with mv-publish, installed from
// its package and served from 127.0.0.1 by a FileServer, for the benchmarks that run
// the mistvale binary through the device launch.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/FileServer.h"
#include "support/Ratio.h"
#include "support/TestSupport.h"

namespace mv::bench {

// RunWithTargets with `repetitions` repetitions in random interleaving (flags given on
// the command line still win): a benchmark and its baseline take turns, so a machine
// busy with other work weighs on both alike. The median stands for each.
int RunTakingTurns(int argc, char** argv, int repetitions, const std::vector<Target>& targets);

class PublishedGame {
public:
    PublishedGame();

    // `count` scripts of about `bytes` bytes each under scriptroot/lua/mods/, all
    // carrying `tag` (so another tag changes every one of them).
    void WriteScripts(const std::string& tag, int count, size_t bytes);
    // `count` bundles of `bytes` bytes each carrying `tag`, with the manifest and the
    // lists mv-pack writes; the folder to publish them from.
    std::string PackBundles(const std::string& tag, int count, size_t bytes);
    // mv-publish GAME VERSION OUT --bundles FOLDER; false with the tool's words.
    bool Publish(const std::string& version, const std::string& bundles, std::string& error);
    // The package's StreamingAssets into the game folder (what an install brings).
    void Install();

    // `mistvale run GAME --data DATA` against the server, until the game quits.
    test::ProcessResult Run(const std::filesystem::path& data, const std::vector<std::string>& extra = {}) const;
    std::string UpdateURL() const { return server_->Url("/server/"); }

    const std::filesystem::path& root() const { return root_.path(); }
    const std::filesystem::path& game() const { return game_; }
    // mv-publish's output: server/ (served) and package/.
    const std::filesystem::path& out() const { return out_; }

private:
    test::TempDir root_;
    std::filesystem::path game_, out_;
    std::unique_ptr<FileServer> server_;
};

}  // namespace mv::bench
