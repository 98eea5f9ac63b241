/*
 * Checks a socket connection at three levels: number arithmetic alone, the duplicate filter fed by
 * direct calls, and real links to a game server on the local machine. On a live link, worker
 * threads read and write while answers and events wait in a queue, so a test has to keep calling
 * DispatchResponse before it can see them. A recording host collects deliveries, drops and log
 * lines, and the fixture collects socket events. The last group works without the fixture, driving
 * the threads directly or through a connection that is never dispatched.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "engine/core/Log.h"
#include "net/SocketConnection.h"
#include "support/GameServerProcess.h"
#include "support/TestSupport.h"

namespace mv {
namespace {

using namespace std::chrono_literals;
using test::GameServerProcess;

// One DisconnectSocket call as the host saw it; the second flag is passed on when forwarding but
// not recorded.
struct Drop {
    bool dispatch;
    int32_t code;
};
struct Delivered {
    int32_t module, msg, sn, err;
    std::string data;
};

// Stands where the net manager will: records what the connection hands out and
// forwards drops to the connection, as the manager does.
class RecordingHost : public SocketHost {
public:
    // Not owned. While null, as in the tests that drive a bare SocketThread, a drop is recorded
    // and goes no further.
    SocketConnection* conn = nullptr;
    bool forwardDrops = true;
    // Atomic because a test flips it while the receive thread of a running connection may be
    // polling it.
    std::atomic<bool> needDisconnect{false};

    void DisconnectSocket(bool d, bool c, int32_t code) override {
        {
            std::lock_guard lock(mu);
            drops.push_back({d, code});
        }
        // Runs after the inner scope has released mu. The mutex is not recursive, so a Disconnect
        // that called back into this host with the lock still held would deadlock.
        if (forwardDrops && conn) conn->Disconnect(d, c, code);
    }
    bool PeekNeedDisconnect() const override { return needDisconnect; }
    void ReceiveResponse(int32_t, int32_t module, int32_t msg, int32_t sn, int32_t err, const std::string& data) override {
        std::lock_guard lock(mu);
        delivered.push_back({module, msg, sn, err, data});
    }
    void EnqueueNetLog(const std::string& line) override {
        std::lock_guard lock(mu);
        netLogs.push_back(line);
    }

    // Returns a copy made under the lock, so a test can index the result while worker threads go
    // on appending.
    std::vector<Drop> Drops() {
        std::lock_guard lock(mu);
        return drops;
    }
    std::vector<Delivered> Got() {
        std::lock_guard lock(mu);
        return delivered;
    }
    std::vector<std::string> NetLogs() {
        std::lock_guard lock(mu);
        return netLogs;
    }

    // Guards the three vectors below; the flags and the pointer above are outside it.
    std::mutex mu;
    std::vector<Drop> drops;
    std::vector<Delivered> delivered;
    std::vector<std::string> netLogs;
};

class Connection : public ::testing::Test {
protected:
    void SetUp() override {
        // Closes the loop between the two objects: the connection reports a drop to the host, and
        // the host hands it back as a Disconnect call.
        host.conn = &conn;
        conn.SetSocketEventHandler([this](const SocketEvent& e) {
            std::lock_guard lock(evMu);
            events.push_back(e);
        });
        // Makes log text available for assertions. TearDown removes the sink again, so lines
        // logged by later tests do not reach it.
        Log::AddSink(sink);
    }
    void TearDown() override { Log::RemoveSink(sink); }

    std::vector<SocketEvent> Events() {
        std::lock_guard lock(evMu);
        return events;
    }
    size_t CountEvents(const std::string& type) {
        size_t n = 0;
        for (auto& e : Events()) n += e.event_type() == type;
        return n;
    }
    // Dispatches as the net manager's timer does until `pred` holds.
    template <class P>
    bool PumpUntil(P pred, std::chrono::milliseconds timeout = 5s) {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            // Dispatch comes before the check because most conditions depend on answers or events
            // that stay queued until this call hands them on.
            conn.DispatchResponse();
            if (pred()) return true;
            std::this_thread::sleep_for(2ms);
        }
        // One last look, without dispatching, for a condition that came true during the final
        // sleep.
        return pred();
    }
    bool ConnectTo(int port) {
        // Counting first makes a repeated call wait for a new event. With one CONNECT already
        // recorded, the second call returns true only once there are two, so the old link's event
        // cannot satisfy it.
        size_t before = CountEvents(SocketEvent::CONNECT);
        conn.Connect("127.0.0.1", port);
        return PumpUntil([&] { return CountEvents(SocketEvent::CONNECT) > before && conn.connected(); });
    }
    // The default sub 7 is an ordinary message. Tests pass 1001 or 1004 to get the login
    // treatment.
    static Response Resp(int32_t sn, int32_t sub = 7, int32_t module = 3) {
        Response r;
        r.MainId = module;
        r.SubId = sub;
        r.MsgIndex = sn;
        r.Datas = "{}";
        return r;
    }

    // Declared before conn, so it is built first and destroyed last; conn holds a pointer to it
    // for its whole life.
    RecordingHost host;
    SocketConnection conn{&host};
    std::shared_ptr<MemorySink> sink = std::make_shared<MemorySink>();
    std::mutex evMu;
    std::vector<SocketEvent> events;
};

TEST(ConnectionNumbers, CounterRuleWrapsAfter2147483646) {
    EXPECT_EQ(SocketConnection::NextCounter(1), 2);
    EXPECT_EQ(SocketConnection::NextCounter(2147483645), 2147483646);
    // 2147483647 is never handed out: the step after 2147483646 goes back to 1, which also keeps
    // the counter from overflowing.
    EXPECT_EQ(SocketConnection::NextCounter(2147483646), 1);
    // Message numbers pass over those that would travel as 0, the push number.
    EXPECT_EQ(SocketConnection::NextMessageNumber(65534), 65535);
    // 65536 and 131072 have 16 low bits of zero, so the counter steps by two at those points.
    EXPECT_EQ(SocketConnection::NextMessageNumber(65535), 65537);
    EXPECT_EQ(SocketConnection::NextMessageNumber(131071), 131073);
    EXPECT_EQ(SocketConnection::NextMessageNumber(2147483646), 1);
}

// The expected values follow the sign of the 16-bit difference. For -32768 against 32767 the
// difference is -65535, whose low 16 bits are 1, so it is newer. 70000 travels as 4464, which
// makes 100 older than it and 70001 newer than 4464 by one.
TEST(ConnectionNumbers, NewerIn16BitSerialArithmetic) {
    struct Case {
        int32_t sn, than;
        bool newer;
    } cases[] = {
        {1, 0, true},        {5, 5, false},        {4, 5, false},      {32767, 0, true},
        {-1, 0, false},      {0, 5, false},        {0, -5, false},     // number 0 never counts as newer
        {-32768, 32767, true},                                          // 32768 follows 32767 on the wire
        {1, -1, true},                                                  // 65537 follows 65535
        {32767, -32768, false}, {100, 70000, false}, {70001, 4464, true},  // only the low 16 bits count
    };
    for (auto c : cases) EXPECT_EQ(SocketConnection::IsNewer(c.sn, c.than), c.newer) << c.sn << " vs " << c.than;
}

// Runs with no link: numbers are still given out and messages still kept. The login messages 1001
// and 1004 use up 3 and 4 without leaving a record, which is why the kept numbers are 2 and 5.
TEST_F(Connection, FirstNumberIsTwoAndLoginMessagesAreNeverKept) {
    EXPECT_EQ(conn.SendMsg(3, 7, "{}", false, -1), 2);
    EXPECT_EQ(conn.StoreMsg(3, 1001, "{}", false, -1), 3);
    EXPECT_EQ(conn.SendMsg(3, 1004, "{}", false, -1), 4);
    EXPECT_EQ(conn.StoreMsg(3, 8, "{}", false, -1), 5);
    auto kept = conn.StoredMessages();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].MsgIndex, 2);
    EXPECT_EQ(kept[1].MsgIndex, 5);
    EXPECT_TRUE(sink->Contains("Not Actually Connected!"));
    // A stored resend takes a fresh number but keeps the old one on the record it makes.
    EXPECT_EQ(conn.StoreMsg(3, 9, "{}", true, 2), 6);
    EXPECT_EQ(conn.StoredMessages().size(), 2u);
}

// DoResponse delivers on the calling thread, so no pumping is needed. A newer number is delivered
// and becomes the received number; an older one passes only while a stored message still waits for
// it, and its delivery removes that record.
TEST_F(Connection, DuplicateFilter) {
    conn.StoreMsg(3, 7, "{}", false, -1);   // 2
    conn.StoreMsg(3, 7, "{}", false, -1);   // 3
    conn.DoResponse(Resp(3));                // newer: delivered, received = 3
    EXPECT_EQ(conn.ReceiveMessgeSn(), 3);
    conn.DoResponse(Resp(2));                // older but still unanswered: delivered
    conn.DoResponse(Resp(3));                // older, answered already: duplicate
    // Record 2 is already gone here, but the log line checked below shows that the login rule
    // rejects it, not the ordinary duplicate rule.
    conn.DoResponse(Resp(2, 1001));          // stale login answer: dropped
    conn.DoResponse(Resp(0));                // the server's own: delivered
    conn.DoResponse(Resp(0, 1004));          // ... unless a login message
    conn.DoResponse(Resp(4, 1001));          // newer login answer: delivered
    auto got = host.Got();
    // Seven responses went in and three were dropped. Number 4 was never stored, yet it passes
    // because it is newer than 3.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].sn, 3);
    EXPECT_EQ(got[1].sn, 2);
    EXPECT_EQ(got[2].sn, 0);
    EXPECT_EQ(got[3].sn, 4);
    EXPECT_EQ(conn.ReceiveMessgeSn(), 4) << "number 0 does not move the received number";
    EXPECT_TRUE(conn.StoredMessages().empty());
    auto logs = host.NetLogs();
    // The logged figures are message number, module and sub, so "3 3 7" is number 3 from module 3
    // with sub 7.
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "####丢弃重复消息: 3 3 7"), 1);
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "####丢弃重复登陆类消息: 2 3 1001"), 1);
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "####丢弃重复登陆类消息: 0 3 1004"), 1);
    EXPECT_TRUE(sink->Contains("<color=cyan>####丢弃重复消息: 3 3 7</color>"));
}

TEST_F(Connection, NumberZeroIsAlwaysDeliveredAndNeverMovesTheReceivedNumber) {
    conn.SetReceiveMessgeSn(40);
    // Against a received number of 40, zero would look old, and the repeats would look like
    // duplicates; neither test applies to pushes.
    for (int i = 0; i < 3; ++i) conn.DoResponse(Resp(0));
    EXPECT_EQ(host.Got().size(), 3u);
    EXPECT_EQ(conn.ReceiveMessgeSn(), 40);
}

TEST_F(Connection, OneAnswerRemovesEveryRecordOfItsNumber) {
    // Numbers 2 and 65538 travel as the same 16-bit value (65536 is passed over).
    for (int i = 0; i < 65536; ++i) conn.StoreMsg(3, 7, "", false, -1);
    // 65536 calls starting at 2 would end at 65537, but skipping 65536 moves the last number on to
    // 65538.
    ASSERT_EQ(conn.messageSn(), 65538);
    // Puts the received number just below 2, so the answer counts as newer.
    conn.SetReceiveMessgeSn(1);
    conn.DoResponse(Resp(2));
    auto kept = conn.StoredMessages();
    // 65536 records less the two that share the wire value 2. The oldest and the newest go,
    // leaving 3 at the front and 65537 at the back.
    EXPECT_EQ(kept.size(), 65534u);
    EXPECT_EQ(kept.front().MsgIndex, 3);
    EXPECT_EQ(kept.back().MsgIndex, 65537);
    EXPECT_EQ(host.Got().size(), 1u);
}

TEST_F(Connection, FilterKeepsWorkingAcrossThe16BitWrap) {
    // Starts one below the largest positive 16-bit value, so the sequence crosses the sign change
    // first and the wrap through zero later.
    conn.SetReceiveMessgeSn(32766);
    const int32_t wire[] = {32767, -32768, -32767, -1, 0, 1, 2};  // 32767, 32768, 32769, 65535, push, 65537, 65538
    for (int32_t sn : wire) conn.DoResponse(Resp(sn));
    EXPECT_EQ(host.Got().size(), 7u);
    // The received number is held as it travelled: 2, not 65538.
    EXPECT_EQ(conn.ReceiveMessgeSn(), 2);
    // -1 is three behind 2 and nothing was stored under it, so it is dropped.
    conn.DoResponse(Resp(-1));  // 65535 again, long answered
    EXPECT_EQ(host.Got().size(), 7u);
}

TEST_F(Connection, DispatchHandsOnThirtyItemsPerCall) {
    // Number 0 passes the filter each time, so the delivered count shows the batch size alone.
    for (int i = 0; i < 45; ++i) conn.responses().Enqueue(Resp(0));
    conn.DispatchResponse();
    EXPECT_EQ(host.Got().size(), 30u);
    EXPECT_EQ(conn.GetResponsesCount(), 15u);
    conn.DispatchResponse();
    EXPECT_EQ(host.Got().size(), 45u);
    EXPECT_EQ(conn.GetResponsesCount(), 0u);
}

TEST_F(Connection, FailureCycleOfThree) {
    test::RefusingPort refusing;
    int port = refusing.port();
    // The third failure in a row reports the reconnect event and restarts the cycle, so the fourth
    // is a plain failure again.
    const char* want[] = {"CONNECT_FAIL", "CONNECT_FAIL", "RE_CONECT_FAIL", "CONNECT_FAIL"};
    for (size_t i = 0; i < 4; ++i) {
        conn.Connect("127.0.0.1", port);
        // Waits for this attempt's event before the next Connect, so attempts do not overlap and
        // the order of events is fixed.
        ASSERT_TRUE(PumpUntil([&] { return Events().size() == i + 1; })) << i;
        EXPECT_EQ(Events()[i].event_type(), want[i]);
        EXPECT_EQ(Events()[i].errorCodeId, ECONNREFUSED);
    }
    // Every attempt is logged with its address and why it failed.
    EXPECT_EQ(sink->Count("SERVER [127.0.0.1:" + std::to_string(port) + "] CONNECT FAILED: Connection refused"), 4u);
    EXPECT_FALSE(conn.connected());
}

TEST_F(Connection, SendAnswerAndResendOverALiveLink) {
    GameServerProcess server;
    ASSERT_TRUE(server.ok());
    // Stored while down: kept with their numbers.
    EXPECT_EQ(conn.StoreMsg(3, 7, "{\"a\":1}", false, -1), 2);
    EXPECT_EQ(conn.StoreMsg(3, 8, "{\"b\":2}", false, -1), 3);
    ASSERT_TRUE(ConnectTo(server.port()));
    EXPECT_TRUE(sink->Contains("SERVER [127.0.0.1:" + std::to_string(server.port()) + "] CONNECTED SUCCESS..."));
    EXPECT_TRUE(sink->Contains("### 清空网络缓存 ###"));

    // The two messages stored while offline have survived connecting, although connecting logs
    // that the network cache was cleared.
    conn.ReSendMsg();
    EXPECT_EQ(conn.StoredMessages().size(), 2u) << "a resend adds nothing";
    ASSERT_TRUE(PumpUntil([&] { return host.Got().size() == 2; }));
    auto got = host.Got();
    EXPECT_EQ(got[0].sn, 2);
    EXPECT_EQ(got[0].data, "{\"a\":1}");
    EXPECT_EQ(got[1].sn, 3);
    // Each answer removed the record with its number, so another resend would have nothing to
    // send.
    EXPECT_TRUE(conn.StoredMessages().empty());
    auto logs = host.NetLogs();
    EXPECT_EQ(logs.at(0), "####补发消息条数: 2");
    EXPECT_EQ(logs.at(1), "####补发消息: 模块信息3 消息名称 7 流水号 2");

    // The next number is 4, so ReSendMsg reused 2 and 3 instead of drawing new ones, unlike
    // StoreMsg with its resend flag set.
    EXPECT_EQ(conn.SendMsg(5, 1001, "login", false, -1), 4);
    ASSERT_TRUE(PumpUntil([&] { return host.Got().size() == 3; }));
    EXPECT_EQ(host.Got()[2].msg, 1001);
    EXPECT_EQ(conn.ReceiveMessgeSn(), 4);
    EXPECT_TRUE(host.Drops().empty());
}

TEST_F(Connection, DuplicatedAnswersFromTheServerAreFilteredOut) {
    GameServerProcess server({"--dup-every", "1", "--split"});
    ASSERT_TRUE(ConnectTo(server.port()));
    for (int i = 0; i < 5; ++i) conn.SendMsg(3, 7, "{\"i\":" + std::to_string(i) + "}", false, -1);
    // Five messages must produce five deliveries and five discard lines, one spare copy per
    // answer. Waiting for both counts keeps the test from ending before the last copy arrives.
    ASSERT_TRUE(PumpUntil([&] { return host.NetLogs().size() == 5 && host.Got().size() == 5; }));
    for (auto& line : host.NetLogs()) EXPECT_EQ(line.rfind("####丢弃重复消息: ", 0), 0u) << line;
}

TEST_F(Connection, ConnectWhileConnectedDropsWithMinus1001AndNoDisconnectEvent) {
    GameServerProcess server;
    ASSERT_TRUE(ConnectTo(server.port()));
    // Connects again while the first link is up. The old link is dropped quietly: its code is
    // remembered, but listeners get no DISCONNECT event.
    ASSERT_TRUE(ConnectTo(server.port()));
    EXPECT_EQ(conn.lastDisconnectCode(), SocketEvent::SOCKET_ERROR_CONNECT_CHECK);
    EXPECT_EQ(CountEvents(SocketEvent::DISCONNECT), 0u);
    EXPECT_EQ(CountEvents(SocketEvent::CONNECT), 2u);
    // The thread shutdown line appears once, for the replaced link; the new link's threads are
    // still running.
    EXPECT_EQ(sink->Count("===> 关闭线程 <==="), 1u);
    // The new link works.
    conn.SendMsg(3, 7, "again", false, -1);
    EXPECT_TRUE(PumpUntil([&] { return host.Got().size() == 1; }));
}

TEST_F(Connection, ServerClosingTheLinkGivesMinus10013AndOneDrop) {
    GameServerProcess server({"--drop-after", "1"});
    ASSERT_TRUE(ConnectTo(server.port()));
    conn.SendMsg(3, 7, "bye", false, -1);
    ASSERT_TRUE(PumpUntil([&] { return !conn.connected(); }));
    // The link can be seen as down while the answer is still queued, so pumping goes on until it
    // is delivered. The result is checked by the last assertion.
    PumpUntil([&] { return host.Got().size() == 1; });
    auto drops = host.Drops();
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].code, SocketEvent::SOCKET_RECEIVE_ZERO_LENGTH);
    // With the dispatch flag false, the forwarded Disconnect queues no event, which is why the
    // DISCONNECT count below is zero.
    EXPECT_FALSE(drops[0].dispatch);
    EXPECT_TRUE(sink->Contains("SOCKET ERROR -10013"));
    EXPECT_EQ(CountEvents(SocketEvent::DISCONNECT), 0u);
    EXPECT_EQ(host.Got().size(), 1u) << "the answer before the close is still delivered";
}

TEST_F(Connection, BrokenStreamDropsWithMinus1002KeepingWhatCameBefore) {
    GameServerProcess server({"--bad-length-after", "1"});
    ASSERT_TRUE(ConnectTo(server.port()));
    conn.SendMsg(3, 7, "x", false, -1);
    // Waits for both effects, since the good answer received before the broken frame must still
    // come through.
    ASSERT_TRUE(PumpUntil([&] { return !conn.connected() && host.Got().size() == 1; }));
    EXPECT_EQ(conn.lastDisconnectCode(), SocketEvent::SOCKET_ERROR_RESPONSE_ERROR);
    EXPECT_TRUE(host.Drops().empty()) << "the connection drops itself, once";
    EXPECT_EQ(CountEvents(SocketEvent::DISCONNECT), 0u);
    // The reader thread's line reaches the log through the diagnostics queue.
    EXPECT_TRUE(PumpUntil([&] { return sink->Contains("SOCKET ERROR -1002"); }));
}

TEST_F(Connection, HeartbeatsBecomeEventsAndCompressedAnswersInflate) {
    GameServerProcess server({"--heartbeat-ms", "20", "--compress"});
    ASSERT_TRUE(ConnectTo(server.port()));
    std::string big(5000, 'k');
    conn.SendMsg(3, 7, big, false, -1);
    // Heartbeats are counted as events while the host has exactly one delivery, so they do not
    // reach it as responses.
    ASSERT_TRUE(PumpUntil([&] { return CountEvents(SocketEvent::HEARTBEAT) >= 2 && host.Got().size() == 1; }));
    EXPECT_EQ(host.Got()[0].data, big);
}

TEST_F(Connection, InflateLimitBreaksTheStream) {
    GameServerProcess server({"--compress"});
    conn.SetInflateLimit(1000);
    ASSERT_TRUE(ConnectTo(server.port()));
    // One byte over the limit of 1000 once inflated. The answer is treated as a broken stream and
    // costs the whole link, not just that message.
    conn.SendMsg(3, 7, std::string(1001, 'k'), false, -1);
    ASSERT_TRUE(PumpUntil([&] { return !conn.connected(); }));
    EXPECT_EQ(conn.lastDisconnectCode(), SocketEvent::SOCKET_ERROR_RESPONSE_ERROR);
    EXPECT_TRUE(host.Got().empty());
}

TEST_F(Connection, DisconnectQueuesTheEventWhenAskedAndLogs) {
    GameServerProcess server;
    ASSERT_TRUE(ConnectTo(server.port()));
    // The first flag asks for a DISCONNECT event. The link is gone as soon as the call returns,
    // but the event is queued and appears only after dispatching.
    conn.Disconnect(true, true, 0);
    EXPECT_FALSE(conn.connected());
    EXPECT_EQ(conn.socket(), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return CountEvents(SocketEvent::DISCONNECT) == 1; }));
    EXPECT_EQ(Events().back().errorCodeId, 0);
    EXPECT_TRUE(sink->Contains("===> 关闭线程 <==="));
    // Sending on a closed connection is tolerated: it logs and returns.
    conn.SendMsg(3, 7, "after", false, -1);
    EXPECT_TRUE(sink->Contains("Not Actually Connected!"));
}

TEST_F(Connection, ReceiveThreadReadsNothingWhileADisconnectIsPending) {
    GameServerProcess server({"--push-ms", "10"});
    // Set before connecting, so the receive thread finds the flag raised from its first look.
    host.needDisconnect = true;
    ASSERT_TRUE(ConnectTo(server.port()));
    // Long enough for about fifteen pushes at 10 ms apart, so an empty result means they were left
    // unread.
    std::this_thread::sleep_for(150ms);
    conn.DispatchResponse();
    EXPECT_TRUE(host.Got().empty());
    EXPECT_FALSE(sink->Contains(" HASCOUNT "));
    host.needDisconnect = false;
    // Lowering the flag lets the same link resume reading, with no reconnect.
    EXPECT_TRUE(PumpUntil([&] { return !host.Got().empty(); }));
}

// --- the socket threads on their own --------------------------------------------

TEST(SocketThreads, FrameQueuedAfterStopGivesMinus10011AndEmptiesTheQueue) {
    RecordingHost host;
    auto t = std::make_shared<SocketThread>(&host, nullptr);
    t->Init(nullptr);
    t->Start();
    EXPECT_EQ(t->state(), SocketThreadState::RUNNING);
    t->Stop();
    // The late frame is not left waiting: it is reported as a drop and the queue is emptied. This
    // drop asks for the event, unlike the link failures above.
    t->SendToSocketAync(SocketSendState{});
    EXPECT_EQ(t->QueueCount(), 0u);
    auto drops = host.Drops();
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_TRUE(drops[0].dispatch);
    EXPECT_EQ(drops[0].code, SocketEvent::SOCKET_SEND_CHECK_STOP);
}

TEST(SocketThreads, QueueingBeforeStartReportsTheMissingSendThread) {
    RecordingHost host;
    auto t = std::make_shared<SocketThread>(&host, nullptr);
    t->Init(nullptr);
    // Init alone starts no workers, so there is no send thread to take the frame.
    t->SendToSocketAync(SocketSendState{});
    ASSERT_EQ(host.Drops().size(), 1u);
    EXPECT_EQ(host.Drops()[0].code, SocketEvent::SOCKET_SEND_THREAD_ERROR);
    t->Destroy();
    EXPECT_EQ(t->state(), SocketThreadState::DESTROY);
    t->Start();  // not reused after Destroy
    EXPECT_FALSE(t->AnyWorkerAlive());
}

TEST(SocketThreads, TwoFailuresOnOneConnectionGiveOneDrop) {
    GameServerProcess server({"--drop-after", "1"});
    RecordingHost host;
    host.forwardDrops = false;  // the link stays up, so both workers meet the broken socket
    SocketConnection conn(&host);
    host.conn = &conn;
    // No dispatching happens in this test; connected() turns true without it, so polling the flag
    // is enough.
    conn.Connect("127.0.0.1", server.port());
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!conn.connected() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(conn.connected());
    conn.SendMsg(3, 7, "one", false, -1);  // answered, then the server closes
    while (host.Drops().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    // TCP may accept the first write after the peer has closed and report the failure only on a
    // later one, hence several large writes with pauses between them.
    for (int i = 0; i < 5; ++i) {  // the send thread now writes into a closed link
        conn.SendMsg(3, 7, std::string(60000, 'z'), false, -1);
        std::this_thread::sleep_for(40ms);
    }
    // The receive thread has already reported the close, so the send thread's failure on the same
    // connection must not add a second drop.
    EXPECT_EQ(host.Drops().size(), 1u);
    // The drop was only recorded, so the link has to be taken down here.
    conn.Disconnect(false, true, 0);
}

TEST(SocketThreads, SendFailureDropsFromTheSendThreadItself) {
    GameServerProcess server({"--drop-after", "1"});
    RecordingHost host;
    host.needDisconnect = true;  // the receive thread stays out of the way
    SocketConnection conn(&host);
    // With forwarding on, the host calls Disconnect from the failing send thread, so Disconnect
    // has to work when called by one of the workers it is shutting down.
    host.conn = &conn;
    conn.Connect("127.0.0.1", server.port());
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!conn.connected() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(conn.connected());
    conn.SendMsg(3, 7, "one", false, -1);  // answered, then the server closes
    while (conn.connected() && std::chrono::steady_clock::now() < deadline) {
        conn.SendMsg(3, 7, std::string(2000, 'z'), false, -1);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(conn.connected());
    auto drops = host.Drops();
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_FALSE(drops[0].dispatch);
    // Either code is valid: it depends on whether the write meets the reset itself or a socket
    // already marked as closed.
    EXPECT_TRUE(drops[0].code == EPIPE || drops[0].code == ECONNRESET) << drops[0].code;
}

TEST(SocketThreads, StopFromAnotherThreadReleasesABlockedReceive) {
    GameServerProcess server;  // never sends anything unasked
    RecordingHost host;
    SocketConnection conn(&host);
    host.conn = &conn;
    conn.Connect("127.0.0.1", server.port());
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!conn.connected() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(conn.connected());
    std::this_thread::sleep_for(30ms);  // let the receive thread block in its call
    std::thread other([&] { conn.Disconnect(false, true, 0); });
    // Returns only if Disconnect can finish while the receive thread sits in its call; otherwise
    // the test would hang here.
    other.join();
    EXPECT_FALSE(conn.connected());
    // A requested stop is not a failure, so the released receive call must not report a drop.
    EXPECT_TRUE(host.Drops().empty());
}

}  // namespace
}  // namespace mv
