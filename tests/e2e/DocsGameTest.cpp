// The minimal game of docs/lua-api.md, run as the docs tell a new author to: its
// files are the code blocks captioned "**GAME/<path>**", written into a fresh
// game folder and run under `mistvale run` against mv-gameserver.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "support/GameServerProcess.h"
#include "support/TestSupport.h"

namespace mv::test {
namespace {

// Path under GAME/ -> the text of the code block after its caption.
std::map<std::string, std::string> DocumentedGame() {
    std::ifstream in(SourceDir() / "docs/lua-api.md");
    const std::regex caption(R"(^\*\*GAME/(\S+)\*\*$)");
    std::map<std::string, std::string> files;
    std::string line, path;
    bool inBlock = false;
    while (std::getline(in, line)) {
        std::smatch m;
        if (inBlock) {
            if (line.rfind("```", 0) == 0) {
                inBlock = false;
                path.clear();
            } else {
                files[path] += line + "\n";
            }
        } else if (std::regex_match(line, m, caption)) {
            path = m[1];
        } else if (!path.empty() && line.rfind("```", 0) == 0) {
            inBlock = true;
            files[path];
        }
    }
    return files;
}

TEST(DocsGame, TheMinimalGameReachesTheServerAndQuits) {
    auto files = DocumentedGame();
    for (const char* f : {"boot.json", "Scenes/Boot.json", "scriptroot/lua/GameStart.lua"})
        ASSERT_EQ(files.count(f), 1u) << "docs/lua-api.md shows no GAME/" << f;
    // NetManager.IP reads TestServerHost with PTR set and LiveServerHost without:
    // the documented boot.json must fill the one it selects. The test moves that
    // one to the port the OS gave the server.
    auto boot = nlohmann::json::parse(files["boot.json"]);
    const std::string key = boot.value("PTR", false) ? "TestServerHost" : "LiveServerHost";
    ASSERT_FALSE(boot.value(key, std::string()).empty()) << "the documented boot.json leaves " << key << " empty";
    TempDir game, data;
    for (const auto& [path, text] : files) WriteFile(game / path, text);
    GameServerProcess server;
    ASSERT_TRUE(server.ok()) << server.firstLine();
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    ProcessResult r = RunProcess({MistvaleBinary(), "run", game.str(), "--data", data.str(), "--set", key + "=" + host,
                                  "--set", "NetworkReachable=yes", "--seconds", "30"},
                                 std::chrono::seconds(40));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("connecting to " + host), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("answer to 1001: {\"hello\":\"mistvale\"} (error code 0)"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace mv::test
