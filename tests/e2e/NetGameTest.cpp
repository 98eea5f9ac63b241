// The connection end to end: the test game in fixtures/netgame runs under
// `mistvale run` against mv-gameserver, which closes the link after every K-th
// answer and sends every N-th answer twice. The scripts reconnect and log in
// again when asked; every request must be answered exactly once.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/GameServerProcess.h"
#include "support/TestSupport.h"

namespace mv::test {
namespace {

struct GameRun {
    ProcessResult process;
    std::map<std::string, std::string> result;
    long Num(const std::string& key) const {
        auto it = result.find(key);
        return it == result.end() ? -1 : std::stol(it->second);
    }
};

GameServerProcess Server(int dropAfter, int dupEvery) {
    return GameServerProcess({"--drop-after", std::to_string(dropAfter), "--dup-every", std::to_string(dupEvery),
                              "--heartbeat-ms", "1000"});
}

GameRun PlayNetGame(const GameServerProcess& server, int total) {
    TempDir data;
    WriteFile(data / "netcheck.cfg", "total=" + std::to_string(total) + " window=60\n");
    GameRun run;
    run.process = RunProcess({MistvaleBinary(), "run", (SourceDir() / "tests/e2e/fixtures/netgame").string(), "--data",
                              data.str(), "--set", "TestServerHost=127.0.0.1:" + std::to_string(server.port()),
                              "--set", "PTR=true", "--set", "NetworkReachable=yes", "--fps", "250", "--seconds",
                              "110"},
                             std::chrono::seconds(150));
    std::istringstream in(ReadFile(data / "netcheck.result"));
    std::string field;
    while (in >> field) {
        auto eq = field.find('=');
        if (eq != std::string::npos) run.result[field.substr(0, eq)] = field.substr(eq + 1);
    }
    return run;
}

void ExpectEveryAnswerOnce(const GameRun& run, int total, int dropAfter) {
    ASSERT_FALSE(run.process.timedOut);
    EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
    ASSERT_EQ(run.result.count("result"), 1u) << "no result written";
    EXPECT_EQ(run.result.at("result"), "ok") << run.result.at("reason");
    EXPECT_EQ(run.Num("answered"), total);
    EXPECT_EQ(run.Num("missing"), 0);
    EXPECT_EQ(run.Num("duplicates"), 0);
    EXPECT_EQ(run.Num("strays"), 0);
    // Each link carries at most dropAfter answers, the login's included.
    EXPECT_GE(run.Num("reconnects"), total / dropAfter);
    EXPECT_EQ(run.Num("logins"), run.Num("reconnects") + 1);
    EXPECT_NE(run.process.out.find("####丢弃重复消息: "), std::string::npos) << "the server's second answers were filtered";
    EXPECT_NE(run.process.out.find("INTO RECONNECT =========="), std::string::npos);
}

TEST(NetGame, RequestsSurviveDropsAndDuplicatedAnswers) {
    GameServerProcess server = Server(200, 20);
    ASSERT_TRUE(server.ok()) << server.firstLine();
    GameRun run = PlayNetGame(server, 600);
    ExpectEveryAnswerOnce(run, 600, 200);
}

// The reliability target: 10 000 requests, a forced drop every 500 answers and a
// duplicated answer every 50. A link's send thread rests 10 ms after every frame
// (about 90 messages a second), so the 10 000 are shared by four games running
// side by side against one server, each on its own link.
TEST(NetGame, TenThousandRequestsLoseNothingAndNothingTwice) {
    GameServerProcess server = Server(500, 50);
    ASSERT_TRUE(server.ok()) << server.firstLine();
    constexpr int kGames = 4, kEach = 2500;
    std::vector<std::future<GameRun>> runs;
    for (int i = 0; i < kGames; ++i)
        runs.push_back(std::async(std::launch::async, [&server] { return PlayNetGame(server, kEach); }));
    long answered = 0;
    for (int i = 0; i < kGames; ++i) {
        SCOPED_TRACE("game " + std::to_string(i));
        GameRun run = runs[static_cast<size_t>(i)].get();
        ExpectEveryAnswerOnce(run, kEach, 500);
        answered += run.Num("answered");
    }
    EXPECT_EQ(answered, kGames * kEach);
}

}  // namespace
}  // namespace mv::test
