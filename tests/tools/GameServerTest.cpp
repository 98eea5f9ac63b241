/*
 * Starts the game server as a separate process with one set of command-line options per test,
 * talks to it as a client and checks what comes back. Most tests are rows of one table: the
 * parameterised test sends a row's requests, filters the answers out of the received items and
 * compares them in order, then checks how the connection ended. Separate tests cover frames sent
 * without a request, the error code in answers, and the exit codes and messages of the command
 * line.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "support/FrameClient.h"
#include "support/GameServerProcess.h"

namespace mv {
namespace {

using test::FrameClient;
using test::GameServerProcess;

// A full int for sn lets a row send a number wider than the protocol returns: the echo row sends
// 70000 and expects 4464, which is 70000 - 65536, the low 16 bits.
struct Sent {
    int module, msg, sn;
    std::string body;
};
struct Got {
    int module, msg, sn;
    std::string body;
};

struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<Sent> sent;
    std::vector<Got> want;  // answers, in order
    // Setting either this or brokenAfter makes the test compare both, so a row marked closed also
    // requires that the stream is not broken, and the reverse.
    bool closedAfter = false;
    bool brokenAfter = false;
    int exactChunks = 0;    // how the answers must arrive (0: any; how split writes
                            // coalesce on the way is the kernel's business)
    bool inflated = false;  // the answers came compressed
};

// Drops items that are not a Response, such as socket events, so that the index of an answer here
// matches its index in the wanted list.
std::vector<Got> Answers(const std::vector<ReceivedItem>& items) {
    std::vector<Got> out;
    for (auto& i : items)
        if (auto* r = std::get_if<Response>(&i)) out.push_back({r->MainId, r->SubId, r->MsgIndex, r->Datas});
    return out;
}

class GameServer : public ::testing::TestWithParam<Case> {};

TEST_P(GameServer, AnswersAsConfigured) {
    const Case& c = GetParam();
    GameServerProcess server(c.args);
    ASSERT_TRUE(server.ok()) << "first line: " << server.firstLine();
    FrameClient client(server.port());
    ASSERT_TRUE(client.connected());
    auto sink = std::make_shared<MemorySink>();
    // The sink is in place before the first request goes out, so log lines written while the
    // answers are read are caught.
    Log::AddSink(sink);
    // Requests all go out before anything is read. The packed row needs this: its three answers
    // must arrive as one chunk.
    for (auto& s : c.sent) ASSERT_TRUE(client.Send(s.module, s.msg, s.sn, s.body));
    auto got = Answers(client.Receive(c.want.size()));
    Log::RemoveSink(sink);
    if (c.exactChunks) {
        EXPECT_EQ(client.chunks(), c.exactChunks);
    }
    // One "Decompress " line is expected per answer, even for the empty body: the compressed row
    // has two answers and wants a count of 2. Rows without compression want 0.
    EXPECT_EQ(sink->Count("Decompress "), c.inflated ? c.want.size() : 0u);
    // Stops here on a mismatch, because the loop below indexes both lists with the same i.
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].module, c.want[i].module) << i;
        EXPECT_EQ(got[i].msg, c.want[i].msg) << i;
        EXPECT_EQ(got[i].sn, c.want[i].sn) << i;
        EXPECT_EQ(got[i].body, c.want[i].body) << i;
    }
    if (c.closedAfter || c.brokenAfter) {
        // Waits up to three seconds for one more item. Nothing may arrive, and only after this
        // wait are the two end states read.
        auto rest = client.Receive(1, std::chrono::seconds(3));
        EXPECT_TRUE(rest.empty());
        EXPECT_EQ(client.peerClosed(), c.closedAfter);
        EXPECT_EQ(client.broken(), c.brokenAfter);
    }
}

const std::string kBig(3000, 'q');
const std::string kHuge(100000, 'h');

// With --dup-every 2 the second answer comes twice, so requests a, b give a, b, b. With
// --drop-after 2 the third request, c, stays unanswered and the connection closes.
INSTANTIATE_TEST_SUITE_P(
    Modes, GameServer,
    ::testing::Values(
        Case{"echo", {}, {{3, 7, 5, "{\"a\":1}"}, {3, 8, 70000, "雾"}}, {{3, 7, 5, "{\"a\":1}"}, {3, 8, 4464, "雾"}}},
        Case{"json", {"--answer", "json"}, {{2, 1001, 2, "{}"}},
             {{2, 1001, 2, "{\"echo\":\"{}\",\"module\":2,\"msg\":1001,\"sn\":2}"}}},
        Case{"compressed", {"--compress"}, {{1, 1, 2, kBig}, {1, 2, 3, ""}}, {{1, 1, 2, kBig}, {1, 2, 3, ""}}, false, false, 0, true},
        // Requests longer than a client's receive ring are read whole (the compressed
        // answer fits the ring of the client reading it).
        Case{"long requests", {"--compress"}, {{1, 1, 2, kHuge}, {1, 2, 3, "after"}}, {{1, 1, 2, kHuge}, {1, 2, 3, "after"}},
             false, false, 0, true},
        Case{"split", {"--split"}, {{1, 1, 2, "a"}, {1, 2, 3, kBig}, {1, 3, 4, ""}},
             {{1, 1, 2, "a"}, {1, 2, 3, kBig}, {1, 3, 4, ""}}},
        Case{"packed", {"--pack", "3"}, {{1, 1, 2, "a"}, {1, 2, 3, "b"}, {1, 3, 4, "c"}},
             {{1, 1, 2, "a"}, {1, 2, 3, "b"}, {1, 3, 4, "c"}}, false, false, 1},
        Case{"delayed", {"--delay-ms", "100"}, {{1, 1, 2, "a"}, {1, 2, 3, "b"}}, {{1, 1, 2, "a"}, {1, 2, 3, "b"}}},
        Case{"duplicates", {"--dup-every", "2"}, {{1, 1, 2, "a"}, {1, 1, 3, "b"}},
             {{1, 1, 2, "a"}, {1, 1, 3, "b"}, {1, 1, 3, "b"}}},
        Case{"drop after", {"--drop-after", "2"}, {{1, 1, 2, "a"}, {1, 1, 3, "b"}, {1, 1, 4, "c"}},
             {{1, 1, 2, "a"}, {1, 1, 3, "b"}}, true, false},
        Case{"delayed drop", {"--drop-after", "1", "--delay-ms", "50"}, {{1, 1, 2, "a"}}, {{1, 1, 2, "a"}}, true, false},
        Case{"bad length", {"--bad-length-after", "1"}, {{1, 1, 2, "a"}}, {{1, 1, 2, "a"}}, false, true},
        Case{"no answer", {"--answer", "none"}, {{1, 1, 2, "a"}}, {}}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in parameter names, so "long
        // requests" becomes "long_requests".
        std::string n = info.param.name;
        for (auto& ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

TEST(GameServerTimers, HeartbeatsAndPushesArriveUnasked) {
    // The error code is set only to show that it stays out of pushes, which must still carry 0.
    GameServerProcess server({"--heartbeat-ms", "30", "--push-ms", "30", "--push-module", "6", "--push-msg", "12",
                              "--error-code", "-5"});
    ASSERT_TRUE(server.ok());
    FrameClient client(server.port());
    bool heartbeat = false, push = false;
    // Heartbeats and pushes come in no fixed order, so items are read one at a time until both
    // kinds were seen, for at most 50 rounds.
    for (int i = 0; i < 50 && !(heartbeat && push); ++i) {
        for (auto& item : client.Receive(1, std::chrono::seconds(2))) {
            if (auto* e = std::get_if<SocketEvent>(&item)) heartbeat |= e->event_type() == SocketEvent::HEARTBEAT;
            if (auto* r = std::get_if<Response>(&item)) {
                EXPECT_EQ(r->MsgIndex, 0);
                EXPECT_EQ(r->MainId, 6);
                EXPECT_EQ(r->SubId, 12);
                EXPECT_EQ(r->ErrCode, 0) << "pushes carry no error code";
                EXPECT_EQ(r->Datas, "{\"push\":true}");
                push = true;
            }
        }
    }
    EXPECT_TRUE(heartbeat);
    EXPECT_TRUE(push);
}

TEST(GameServerTimers, ErrorCodeGoesIntoAnswers) {
    GameServerProcess server({"--error-code", "-5"});
    FrameClient client(server.port());
    client.Send(1, 2, 3, "x");
    auto items = client.Receive(1);
    // Guards items[0]. The std::get after it throws if the item is not a Response, which also
    // fails the test.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(std::get<Response>(items[0]).ErrCode, -5);
}

// Runs the server with `args` to its end; `out` gets what it wrote to stdout and stderr.
int RunTool(std::vector<std::string> args, std::string* out) {
    // The program path goes first, before the options. `args` is a copy, so the caller's list is
    // untouched.
    args.insert(args.begin(), GameServerProcess::BinaryPath());
    test::ProcessResult r = test::RunProcess(args);
    *out += r.out + r.err;
    return r.exitCode;
}

TEST(GameServerCli, HelpDocumentsEveryOptionAndBadOptionsAreRefused) {
    std::string help;
    EXPECT_EQ(RunTool({"--help"}, &help), 0);
    for (const char* opt : {"--port", "--answer", "--heartbeat-ms", "--push-ms", "--compress", "--drop-after",
                            "--dup-every", "--split", "--pack", "--delay-ms", "--bad-length-after"})
        EXPECT_NE(help.find(opt), std::string::npos) << opt;
    std::string err;
    EXPECT_EQ(RunTool({"--frobnicate"}, &err), 2);
    EXPECT_NE(err.find("--frobnicate"), std::string::npos);
    // RunTool appends to its output string, so the text of the previous run is cleared first.
    err.clear();
    EXPECT_EQ(RunTool({"--drop-after", "-1"}, &err), 2);
}

}  // namespace
}  // namespace mv
