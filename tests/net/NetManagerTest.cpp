// The net manager's watchdog, frame step and script calls, driven through a real
// Lua machine (the scripts' dispatcher records every event) and, where a link is
// needed, a real mv-gameserver on 127.0.0.1. The watchdog is ticked by hand with
// a ManualClock, so the 8000, 15000 and 3000 ms rules run without waiting.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/ShellTypes.h"
#include "core/ConstManager.h"
#include "core/Deployment.h"
#include "core/EventManager.h"
#include "core/GameFacade.h"
#include "core/ManagerName.h"
#include "engine/EngineFixture.h"
#include "engine/core/Gui.h"
#include "lua/Binder.h"
#include "lua/LuaVm.h"
#include "engine/core/Time.h"
#include "engine/io/Files.h"
#include "net/Request.h"
#include "net/NetManager.h"
#include "net/Reachability.h"
#include "support/GameServerProcess.h"
#include "support/HttpFaultServer.h"
#include "support/TestSupport.h"

namespace mv {
namespace {

using namespace std::chrono_literals;
using test::GameServerProcess;

// The scripts' side: every event lands in `seen` as "NAME" or "NAME:a|b|c".
constexpr const char* kDispatcher = R"(
seen = {}
LuaEventManager = {}
function LuaEventManager.SendEvent(name, sender, ...)
    local args = {...}
    for i = 1, select('#', ...) do args[i] = tostring(args[i]) end
    seen[#seen + 1] = (#args > 0) and (name .. ":" .. table.concat(args, "|")) or name
end
function Seen() return table.concat(seen, "\n") end
function Clear() seen = {} end
)";

// Gives each test a NetManager on its own object, a Lua machine that sees it as the global net,
// and a dispatcher that records the events it raises. Tests act in two steps: Tick() lets the
// watchdog judge, and Application::Step() runs the frame that carries out its decision and
// delivers events.
class NetManagerTest : public test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        RegisterShellTypes();
        // Must come before the NetManager is added, because its timer starts on creation. A
        // running timer would tick beside the test and make the exact millisecond checks
        // unreliable.
        NetManager::SetTimerAutoStart(false);
        Deployment::Get().NetworkReachable = "yes";
        vm = std::make_unique<LuaVm>();
        Binder::Bind(*vm);
        std::string err;
        ASSERT_TRUE(vm->Start(&err)) << err;
        ASSERT_TRUE(vm->DoString(kDispatcher, "=dispatcher", &err)) << err;
        // From here on events raised in C++ reach the script's SendEvent and are recorded, so the
        // dispatcher has to be loaded first.
        EventManager::instance()->lua_event_bridge = vm->GetFunction("LuaEventManager.SendEvent");
        net = GameObject::Create("Facade")->AddComponent<NetManager>();
        vm->SetGlobal("net", Variant(Handle<Object>(net)));
    }
    void TearDown() override {
        Application::ResetForTests();  // lets go of the bridge into the machine first
        vm.reset();
        // The switch is static and outlives the fixture, so it is put back for tests that want the
        // real timer.
        NetManager::SetTimerAutoStart(true);
        EngineTest::TearDown();
    }

    void Lua(const std::string& code) {
        std::string err;
        // A failed assert in the script comes back as an error text and fails here. ASSERT leaves
        // only this helper, so the calling test still runs on.
        ASSERT_TRUE(vm->DoString(code, "=test", &err)) << err;
    }
    // Fetches the recorded events as one text and cuts it at line breaks, oldest first. The text
    // "A\nB:1" gives A and B:1, and an empty text gives no entries. An argument that itself holds
    // a line break would be cut in two.
    std::vector<std::string> Events() {
        auto r = vm->CallFunction("Seen", {});
        std::vector<std::string> out;
        std::string all = r.empty() ? "" : r[0].AsString();
        size_t start = 0;
        while (!all.empty() && start <= all.size()) {
            size_t nl = all.find('\n', start);
            out.push_back(all.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
        return out;
    }
    size_t Count(const std::string& name) {
        size_t n = 0;
        // The colon in the prefix keeps ACCOUNT_RECONNECT from also counting
        // ACCOUNT_RECONNECT_FAILED.
        for (auto& e : Events()) n += e == name || e.rfind(name + ":", 0) == 0;
        return n;
    }
    void ClearEvents() { vm->CallFunction("Clear", {}); }
    // The last event of that name, with its arguments.
    std::string Last(const std::string& name) {
        auto all = Events();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (*it == name || it->rfind(name + ":", 0) == 0) return *it;
        // An empty string means no such event was recorded.
        return {};
    }

    // One watchdog pass `ms` after the last one, then one frame.
    void TickAndFrame(int64_t ms = NetManager::kTickMs) {
        // The clock moves first, so the tick judges the new time, and the frame then acts on that
        // tick's verdict. Tests that look between verdict and action call the parts separately.
        clock->Advance(std::chrono::milliseconds(ms));
        net->Tick();
        Application::Step();
    }
    // Ticks and frames without moving the clock until `pred` holds (a hang guard,
    // not a measurement).
    bool Pump(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
        // The limit uses real time, because server threads and processes need it. The manual clock
        // stands still meanwhile, so waiting here cannot use up a heartbeat or reconnect window.
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            net->Tick();
            Application::Step();
            if (pred()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return pred();
    }
    // Connects through ConnectSocket and waits for its callback.
    void Connect(int port) {
        // The counter is set back to 0 on every call, so a second Connect in the same test waits
        // for its own callback and not for the earlier one.
        Lua("connected = 0; net:ConnectSocket('127.0.0.1', " + std::to_string(port) +
            ", function() connected = connected + 1 end)");
        ASSERT_TRUE(Pump([&] { return vm->GetValue("connected").AsInt() == 1; }));
        ASSERT_TRUE(net->SocketAlive());
    }
    // Steps to the next frame whose count is a multiple of 30, so Reachability looks.
    void StepToReachabilityCheck() {
        // Steps at least once, so a call made on a frame that is already a multiple of 30 goes on
        // to the next one instead of relying on a check that ran before the setting changed.
        do Application::Step();
        while (Time::frameCount() % 30 != 0);
    }
    // Leaves the phase before the game and marks the game as entered, the state in which the
    // heartbeat rule may drop the link and a reconnect may be asked for.
    void InGame() {
        net->SetBeforeConnecting(false);
        net->FinishConnect();
    }
    // A message's frame as the server would send it (before the complement).
    static SocketStream FrameOf(int32_t sn, int32_t module, int32_t msg, const std::string& data) {
        Request r;
        r.MsgIndex = sn;
        r.MainId = module;
        r.SubId = msg;
        r.Data = data;
        return r.ToFrame();
    }

    std::unique_ptr<LuaVm> vm;
    NetManager* net = nullptr;
};

TEST_F(NetManagerTest, CreationMakesTheStateObjectsAndReachability) {
    const NetFSM& fsm = net->FSM();
    ASSERT_EQ(fsm.States().size(), 5u);
    // The list order is fixed, and NOTLOGIN is the starting state although it comes last.
    const NET_STATE order[] = {NET_STATE::DISCONNECT, NET_STATE::RECONNECTING, NET_STATE::NORMAL,
                               NET_STATE::RECONNECTFAIL, NET_STATE::NOTLOGIN};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(fsm.States()[i]->TAG, order[i]);
    ASSERT_NE(fsm.CurrentState(), nullptr);
    EXPECT_EQ(fsm.CurrentState()->TAG, NET_STATE::NOTLOGIN);
    EXPECT_NE(net->GetReachability(), nullptr);
    EXPECT_EQ(net->gameObject()->GetComponent<Reachability>(), net->GetReachability());
    EXPECT_TRUE(net->BeforeConnecting());
    EXPECT_FALSE(net->GameEntered());
}

TEST_F(NetManagerTest, ScriptsSeeTheBoundMembers) {
    // Reads go through the binder, and the write of State is checked again from C++ below to show
    // that it reached the object. Reading an unbound name has to raise an error, which pcall turns
    // into false.
    Lua(R"(
        assert(Mistvale.NetManager.PORT == 9600)
        assert(Mistvale.NetManager.HEART_BEAT_MAX == 8000)
        assert(Mistvale.NetManager.RECONNECT_MAX == 3000)
        assert(net.State == 0); net.State = 4; assert(net.State == 4)
        assert(net.BeforeConnecting == true); net.BeforeConnecting = false
        assert(net.GameEntered == false); net:FinishConnect(); assert(net.GameEntered == true)
        assert(net.ReceivedSN == 0)
        assert(net.PeekNeedDisconnect == false)
        assert(net.IsInBackGround == false)
        assert(net:SocketAlive() == false)
        for _, hidden in ipairs({'IsLoginMSG', 'ServerProcess', 'ClientProcess'}) do
            assert(not pcall(function() return net[hidden] end), hidden)
        end
    )");
    EXPECT_EQ(net->State, 4);
    EXPECT_FALSE(net->BeforeConnecting());
}

TEST_F(NetManagerTest, MissingHeartbeatDropsOnTheNextFrameAndReconnectFollowsOneTickLater) {
    GameServerProcess server;
    ASSERT_TRUE(server.ok());
    Connect(server.port());
    InGame();
    // Starts the 8000 ms window at the present manual time, so the advances below are counted from
    // here.
    net->ResetHeartBeat();
    EXPECT_TRUE(log->Contains("#### Reset Heart Beat ####"));

    // The limit must be exceeded, not just reached: 8000 ms keeps the link and 8001 ms drops it.
    TickAndFrame(8000);  // exactly 8000 ms: not yet
    EXPECT_TRUE(net->SocketAlive());
    clock->Advance(1ms);
    // Called without a frame, to see the state in between: the tick only sets the request to
    // disconnect, and the link is still up.
    net->Tick();
    EXPECT_TRUE(net->PeekNeedDisconnect());
    EXPECT_TRUE(log->Contains("==== INTO DISCONNECT1 ==="));
    EXPECT_TRUE(net->SocketAlive()) << "the drop waits for the frame";
    Application::Step();
    EXPECT_FALSE(net->SocketAlive());
    EXPECT_FALSE(net->GameEntered());
    EXPECT_TRUE(log->Contains("INTO NEED DISCONNECT =========="));
    // Dropping and asking for a reconnect are separate steps. The request comes from a later tick
    // that finds the link gone.
    EXPECT_EQ(Count("ACCOUNT_RECONNECT"), 0u);

    TickAndFrame();
    EXPECT_TRUE(log->Contains("==== INTO RECONNECT ==="));
    EXPECT_EQ(Count("ACCOUNT_RECONNECT"), 1u);
    EXPECT_TRUE(net->IsReconnecting());
    TickAndFrame();
    EXPECT_EQ(Count("ACCOUNT_RECONNECT"), 1u) << "a reconnect under way is not asked for again";
}

// Neither ConnectSocket nor the link's coming up restarts the window: a new link
// that the scripts never reset is judged from their last reset.
TEST_F(NetManagerTest, TheHeartbeatWindowStartsOnlyWhereTheRulesStartIt) {
    GameServerProcess server;
    ASSERT_TRUE(server.ok());
    Connect(server.port());
    net->ResetHeartBeat();
    // These 5000 ms pass before the second link exists. If connecting restarted the window, the
    // link would still have time left at 8001 ms.
    clock->Advance(5000ms);
    Connect(server.port());  // a second link, still before the game: no reconnect rule runs
    InGame();
    TickAndFrame(2999);  // 7999 ms since the reset
    EXPECT_TRUE(net->SocketAlive());
    // 5000 + 2999 + 2 = 8001 ms since the reset, the first value past the limit.
    TickAndFrame(2);
    EXPECT_TRUE(log->Contains("==== INTO DISCONNECT1 ==="));
    EXPECT_FALSE(net->SocketAlive());
    // A script handing over a "CONNECT" event does not restart it either.
    int64_t stamp = net->LastHeartBeatMilliStamp();
    // Moves the time on so that a restarted window would show up as a different stamp.
    clock->Advance(10ms);
    Lua("net:SocketEventProcess('CONNECT', 0)");
    EXPECT_EQ(net->LastHeartBeatMilliStamp(), stamp);
}

TEST_F(NetManagerTest, HeartbeatsFromTheServerKeepTheLink) {
    // The heartbeat interval is real time, while the 8000 ms limit is judged on the manual clock,
    // so the test can jump ahead without waiting.
    GameServerProcess server({"--heartbeat-ms", "20"});
    Connect(server.port());
    InGame();
    ASSERT_TRUE(Pump([&] { return log->Contains("心跳消息: HEART BEAT ..."); }));
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(60ms);  // lets a heartbeat arrive; the tick takes it before judging
        // 9000 ms is past the limit. The link survives only because the tick handles the heartbeat
        // that has arrived before it compares times.
        TickAndFrame(9000);
        EXPECT_FALSE(net->PeekNeedDisconnect()) << i;
        EXPECT_TRUE(net->SocketAlive()) << i;
    }
}

TEST_F(NetManagerTest, FifteenSecondsInTheBackgroundDropTheLinkOnTheNextFrame) {
    // The server pushes messages steadily, so there are items in flight when the app goes to the
    // background.
    GameServerProcess server({"--push-ms", "10"});
    Connect(server.port());
    InGame();
    ASSERT_TRUE(Pump([&] { return Count("CLIENT_NET_RECEIVED") > 0; }));
    Application::SetFocus(false);
    EXPECT_TRUE(net->IsInBackGround());
    EXPECT_TRUE(log->Contains("<color=red>############进入后台###############</color>"));
    Application::Step();  // takes what was already queued for the main thread
    // Whatever was delivered up to now is forgotten, so a later count above zero means an item
    // came through after the switch to the background.
    ClearEvents();

    // Exactly 15000 ms is still allowed. It is also past the 8000 ms heartbeat limit, yet the link
    // stays up.
    TickAndFrame(15000);
    EXPECT_TRUE(net->SocketAlive());
    // Gives the server real time to push more, so that the check for waiting items below has
    // something to find.
    std::this_thread::sleep_for(50ms);
    clock->Advance(1ms);
    net->Tick();
    EXPECT_TRUE(log->Contains("==== INTO DISCONNECT0 ==="));
    EXPECT_GT(net->Connection().GetResponsesCount(), 0u) << "in the background received items stay queued";
    // The tick has not moved the items from the connection's queue to the list the frame delivers
    // from, so the next frame raises no receive event.
    EXPECT_EQ(net->PendingResponses(), 0u);
    Application::Step();
    EXPECT_FALSE(net->SocketAlive());
    EXPECT_EQ(Count("CLIENT_NET_RECEIVED"), 0u);

    // Five passes of 20000 ms exceed each of the time limits, so being in the background is what
    // holds the reconnect back.
    for (int i = 0; i < 5; ++i) TickAndFrame(20000);
    EXPECT_EQ(Count("ACCOUNT_RECONNECT"), 0u) << "no reconnect while in the background";

    Application::SetFocus(true);
    EXPECT_TRUE(log->Contains("<color=red>############回到app###############</color>"));
    // The first tick after the return does both: it asks for the reconnect and takes over the
    // items that were waiting.
    TickAndFrame();
    EXPECT_EQ(Count("ACCOUNT_RECONNECT"), 1u);
    EXPECT_GT(Count("CLIENT_NET_RECEIVED"), 0u) << "the items kept in the background arrive";
}

// One way for the scripts to answer a failed reconnect, with its effect.
struct ResumeCase {
    const char* name;
    std::function<void(NetManager&)> resume;
    // How many further ACCOUNT_RECONNECT events the next tick is expected to raise.
    size_t reconnectsAfter;
};

// Runs the same timeout once for each ResumeCase, on a fresh fixture each time.
class ReconnectTimeout : public NetManagerTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(ReconnectTimeout, RaisesFailedOnceAndNothingMoreUntilTheScriptsAnswer) {
    net->SetBeforeConnecting(false);  // never connected: the link counts as lost
    TickAndFrame();
    ASSERT_EQ(Count("ACCOUNT_RECONNECT"), 1u);

    // The reconnect window also has to be exceeded: 3000 ms raises nothing and 3001 ms raises the
    // failure.
    TickAndFrame(3000);
    EXPECT_EQ(Count("ACCOUNT_RECONNECT_FAILED"), 0u);
    TickAndFrame(1);
    EXPECT_TRUE(log->Contains("==== INTO RECONNECT FAILED ==="));
    EXPECT_EQ(Count("ACCOUNT_RECONNECT_FAILED"), 1u);
    EXPECT_TRUE(net->WaitingManualReconnect());
    // 100000 ms pass without a new event, because the watchdog waits for the scripts to decide
    // after a failure.
    for (int i = 0; i < 20; ++i) TickAndFrame(5000);
    EXPECT_EQ(Count("ACCOUNT_RECONNECT_FAILED"), 1u);
    EXPECT_EQ(Count("ACCOUNT_RECONNECT"), 1u);

    // A retry makes the watchdog ask once more. BackToBeginning returns to the phase before the
    // game, where no reconnect is asked for.
    GetParam().resume(*net);
    TickAndFrame();
    EXPECT_EQ(Count("ACCOUNT_RECONNECT"), 1u + GetParam().reconnectsAfter);
    EXPECT_EQ(Count("ACCOUNT_RECONNECT_FAILED"), 1u);
}

// The name field becomes the test's suffix, so it may hold only characters that are valid in a
// test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReconnectTimeout,
    ::testing::Values(ResumeCase{"RetryReconnect", [](NetManager& n) { n.RetryReconnect(); }, 1},
                      ResumeCase{"BackToBeginning", [](NetManager& n) { n.BackToBeginning(); }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetManagerTest, RetryAfterAFailureCanFailAgain) {
    net->SetBeforeConnecting(false);
    TickAndFrame();
    TickAndFrame(3001);
    ASSERT_EQ(Count("ACCOUNT_RECONNECT_FAILED"), 1u);
    // Ends the wait for the scripts. The next tick raises a second request and starts a new 3000
    // ms window, which is why 3001 ms later it can fail again.
    net->RetryReconnect();
    TickAndFrame();
    ASSERT_EQ(Count("ACCOUNT_RECONNECT"), 2u);
    TickAndFrame(3001);
    EXPECT_EQ(Count("ACCOUNT_RECONNECT_FAILED"), 2u);
}

TEST_F(NetManagerTest, FinishReconnectInTimeRaisesNoFailure) {
    GameServerProcess server;
    net->SetBeforeConnecting(false);
    TickAndFrame();
    ASSERT_EQ(Count("ACCOUNT_RECONNECT"), 1u);
    // The link comes up while the manual clock stands still, so the connection is in time however
    // long it really takes.
    Connect(server.port());
    net->FinishReconnect();
    EXPECT_TRUE(net->GameEntered());
    EXPECT_FALSE(net->IsReconnecting());
    // 10000 ms in all is far beyond the 3000 ms window, so a reconnect still counted as under way
    // would fail here.
    for (int i = 0; i < 10; ++i) TickAndFrame(1000);
    EXPECT_EQ(Count("ACCOUNT_RECONNECT_FAILED"), 0u);
}

TEST_F(NetManagerTest, BackToBeginningForgetsEveryStoredMessage) {
    GameServerProcess server;
    // No link is up, so both messages are stored for a later reconnect.
    net->SendRequest(3, 7, R"({"a":1})");
    net->SendRequest(3, 8, R"({"b":2})");
    ASSERT_EQ(net->Connection().StoredMessages().size(), 2u);
    net->BackToBeginning();
    EXPECT_TRUE(net->Connection().StoredMessages().empty());
    EXPECT_TRUE(net->BeforeConnecting());

    Connect(server.port());
    // This call resends what is stored and enters the game. With the store emptied it reports 0
    // resent messages, and the next request can go out at once.
    net->FinishReconnect();
    net->SendRequest(3, 9, R"({"c":3})");
    ASSERT_TRUE(Pump([&] { return Count("CLIENT_NET_RECEIVED") == 1; }));
    // Extra passes with the clock still, so that an answer to an old message would have the chance
    // to arrive and be counted.
    for (int i = 0; i < 10; ++i) TickAndFrame(0);
    EXPECT_EQ(Last("CLIENT_NET_RECEIVED"), R"(CLIENT_NET_RECEIVED:9|3|{"c":3}|0)");
    EXPECT_EQ(Count("CLIENT_NET_RECEIVED"), 1u) << "nothing from before was resent";
    EXPECT_TRUE(log->Contains("####补发消息条数: 0"));
}

TEST_F(NetManagerTest, TenLogLinesReachTheScriptsOverTenFrames) {
    // The lines are queued first and raise no event until a frame runs.
    for (int i = 0; i < 10; ++i) Lua("net:EnqueueNetLog('line " + std::to_string(i) + "')");
    for (int f = 1; f <= 10; ++f) {
        Application::Step();
        // Exactly one line leaves the queue in each frame, in the order they were put in, so a
        // burst of log lines is spread over as many frames.
        ASSERT_EQ(Count("NET_LOG_TRACK"), static_cast<size_t>(f));
        EXPECT_EQ(Last("NET_LOG_TRACK"), "NET_LOG_TRACK:line " + std::to_string(f - 1));
    }
    Application::Step();
    EXPECT_EQ(Count("NET_LOG_TRACK"), 10u);
}

TEST_F(NetManagerTest, NetLogQueueKeepsTheNewestLinesWhenTheScriptsFallBehind) {
    // Five more lines than the queue can hold push out the five oldest, l0 to l4, so the first one
    // delivered is l5.
    for (size_t i = 0; i < NetManager::kNetLogCapacity + 5; ++i) net->EnqueueNetLog("l" + std::to_string(i));
    EXPECT_EQ(net->PendingNetLogs(), NetManager::kNetLogCapacity);
    Application::Step();
    EXPECT_EQ(Last("NET_LOG_TRACK"), "NET_LOG_TRACK:l5");
}

TEST_F(NetManagerTest, BeforeConnectingOnlyAPhysicalNetworkLossDrops) {
    GameServerProcess server;
    Connect(server.port());
    ASSERT_TRUE(net->BeforeConnecting());
    // 60000 ms without a heartbeat would have dropped a link in the game.
    TickAndFrame(60000);
    EXPECT_TRUE(net->SocketAlive()) << "no heartbeat rule before the game";

    Deployment::Get().NetworkReachable = "no";
    // The changed setting has no effect until Reachability looks, so the test steps to a frame in
    // which it does.
    StepToReachabilityCheck();
    EXPECT_TRUE(net->NetworkDown());
    bool notice = false;
    // Only the labels of the last frame are kept, so this has to come before any further step.
    for (const GuiLabel& l : Gui::LastFrameLabels())
        notice |= l.text == "物理网络断开" && l.color == Color{1, 0, 0, 1} && l.fontSize == 40 && l.rect.x == 0 &&
                  l.rect.y == 0;
    EXPECT_TRUE(notice) << "the red notice is drawn";
    TickAndFrame();
    // A different log line from the heartbeat and background drops, which shows which rule dropped
    // the link.
    EXPECT_TRUE(log->Contains("==== INTO DISCONNECT2 ==="));
    EXPECT_FALSE(net->SocketAlive());

    Deployment::Get().NetworkReachable = "yes";
    StepToReachabilityCheck();
    EXPECT_TRUE(Gui::LastFrameLabels().empty());
    // The network is back and 25000 ms go by, but without the game entered the lost link is left
    // alone.
    for (int i = 0; i < 5; ++i) TickAndFrame(5000);
    EXPECT_EQ(Count("ACCOUNT_RECONNECT"), 0u) << "no reconnect before the game";
}

TEST_F(NetManagerTest, ServerDropBeforeConnectingLeadsToNoReconnect) {
    // The server closes the link after one message, so the drop comes from the other end and not
    // from the watchdog.
    GameServerProcess server({"--drop-after", "1"});
    Connect(server.port());
    // Message 1001 is a login message, which may go out before the game. An ordinary one would be
    // stored and the server would have nothing to count.
    net->SendRequest(3, 1001, "{}");
    ASSERT_TRUE(Pump([&] { return !net->SocketAlive(); }));
    for (int i = 0; i < 5; ++i) TickAndFrame(5000);
    EXPECT_EQ(Count("ACCOUNT_RECONNECT"), 0u);
    // The answer sent before the link closed still reaches the scripts.
    EXPECT_EQ(Count("CLIENT_NET_RECEIVED"), 1u);
}

TEST_F(NetManagerTest, BeforeTheGameOnlyLoginMessagesAreSent) {
    GameServerProcess server;
    // A login message is not kept for later, even though its log line has the same form as that of
    // a stored one. It still uses up number 2, so the next message gets 3.
    net->SendRequest(3, 1004, "early-login");  // link down: numbered and logged, kept nowhere
    EXPECT_TRUE(log->Contains("[===]断网储存消息: 模块信息3 消息名称 1004 消息序列 2 消息体 early-login"));
    EXPECT_TRUE(net->Connection().StoredMessages().empty());

    Connect(server.port());
    net->SendRequest(3, 1001, "login");
    // The link is up, but the game has not been entered, so this message is stored with number 4
    // and not sent.
    net->SendRequest(3, 7, "ordinary");
    EXPECT_TRUE(log->Contains("<===发送消息: 模块信息3 消息名称 1001 消息序列 3 消息体 login"));
    EXPECT_TRUE(log->Contains("[===]断网储存消息: 模块信息3 消息名称 7 消息序列 4 消息体 ordinary"));
    auto kept = net->Connection().StoredMessages();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].SubId, 7);

    ASSERT_TRUE(Pump([&] { return Count("CLIENT_NET_RECEIVED") == 1; }));
    // The event's arguments are message, module, body and error code, so the message comes before
    // the module, the reverse of SendRequest.
    EXPECT_EQ(Last("CLIENT_NET_RECEIVED"), "CLIENT_NET_RECEIVED:1001|3|login|0");
    EXPECT_TRUE(log->Contains("===>收到消息: 模块信息3 消息名称 1001 消息序列 3 错误信息 0 消息体 login"));
    // Follows the number carried by the answer, which repeats that of the request.
    EXPECT_EQ(net->ReceivedSN(), 3);

    net->FinishReconnect();  // in the game now: the stored message goes out with its number
    ASSERT_TRUE(Pump([&] { return Count("CLIENT_NET_RECEIVED") == 2; }));
    EXPECT_EQ(Last("CLIENT_NET_RECEIVED"), "CLIENT_NET_RECEIVED:7|3|ordinary|0");
    // The stored message kept number 4 from when it was first handed over. The new one below
    // continues with 5.
    EXPECT_EQ(net->ReceivedSN(), 4);
    net->SendRequest(3, 8, "now");
    EXPECT_TRUE(log->Contains("<===发送消息: 模块信息3 消息名称 8 消息序列 5 消息体 now"));
}

TEST_F(NetManagerTest, ConnectSocketWhileTheNetworkIsDownNeverCallsBack) {
    GameServerProcess server;
    Deployment::Get().NetworkReachable = "no";
    StepToReachabilityCheck();
    Lua("called = false; net:ConnectSocket('127.0.0.1', " + std::to_string(server.port()) +
        ", function() called = true end)");
    // Real pauses between the frames give an attempt, if one had been started, time to connect and
    // call back.
    for (int i = 0; i < 30; ++i) {
        TickAndFrame(0);
        std::this_thread::sleep_for(3ms);
    }
    EXPECT_FALSE(vm->GetValue("called").AsBool());
    EXPECT_FALSE(net->SocketAlive());
    EXPECT_FALSE(log->Contains("### 清空网络缓存 ###")) << "no attempt was made";
    // A message in that state is stored, not sent.
    net->SetGameEntered(true);
    net->SendRequest(3, 7, "x");
    EXPECT_EQ(net->Connection().StoredMessages().size(), 1u);
}

TEST_F(NetManagerTest, ALaterConnectSocketReplacesTheEarlierWait) {
    // The first wait must still be waiting when the second link comes up; a link
    // of its own could come up before the second call and rightly call it back.
    GameServerProcess gone;
    // The port is read while the server runs and used after it has stopped, so the first attempt
    // finds nobody listening.
    const int refused = gone.port();
    gone.Stop();
    GameServerProcess server;
    Lua("first, second = 0, 0");
    Lua("net:ConnectSocket('127.0.0.1', " + std::to_string(refused) + ", function() first = first + 1 end)");
    Lua("net:ConnectSocket('127.0.0.1', " + std::to_string(server.port()) + ", function() second = second + 1 end)");
    ASSERT_TRUE(Pump([&] { return vm->GetValue("second").AsInt() == 1; }));
    // Further passes would show a late call of the first callback or a repeated call of the
    // second.
    for (int i = 0; i < 5; ++i) TickAndFrame(0);
    EXPECT_EQ(vm->GetValue("first").AsInt(), 0);
    EXPECT_EQ(vm->GetValue("second").AsInt(), 1);
}

TEST_F(NetManagerTest, FakeSendLoopsBackAsAGatewayEventNextFrame) {
    Lua("net:FakeSend(12, 4, '{\"k\":1}')");
    // The call only queues the message. Raising the event within it would run script handlers in
    // the middle of the sender's code.
    EXPECT_EQ(Count("SERVER_GATEWAY_RECEIVED"), 0u);
    Application::Step();
    ASSERT_EQ(Count("SERVER_GATEWAY_RECEIVED"), 1u);
    // The two numbers come out in the order they went in, unlike SendRequest, whose event swaps
    // them. The last argument is an error code of 0.
    EXPECT_EQ(Last("SERVER_GATEWAY_RECEIVED"), R"(SERVER_GATEWAY_RECEIVED:12|4|{"k":1}|0)");
    Application::Step();
    EXPECT_EQ(Count("SERVER_GATEWAY_RECEIVED"), 1u);
}

TEST_F(NetManagerTest, SendHTTPRequestAnswersTheScriptsInALaterFrame) {
    // The process id in the name keeps test runs at the same time from sharing the directory.
    auto root = std::filesystem::temp_directory_path() / ("mv_net_http_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    ASSERT_TRUE(Files::WriteAtomic((root / "rank").string(), "{\"top\":[1]}"));
    {
        test::HttpFaultServer server(root.string());
        ASSERT_TRUE(server.ok());
        // The request's address is built from this host and the path, so it has to be set before
        // the script sends anything.
        Deployment::Get().LiveServerHost = server.Host();
        Lua(R"(
            got, answers = {}, 0
            local function keep(text) got[#got + 1] = text; answers = answers + 1 end
            net:SendHTTPRequest('f/rank', 'season=3', false, 10, keep)
            net:SendHTTPRequest('status/404/rank', '', false, 1, keep)
            net:SendHTTPRequest('f/rank', 'x=1', true, 10, keep)
            net:SendHTTPRequest('f/rank', '', false, 0, nil)
            assert(#got == 0)
        )");
        EXPECT_TRUE(log->Contains("full_url http://" + server.Host() + "/f/rank?season=3"));
        EXPECT_TRUE(log->Contains("http://" + server.Host() + "/f/rank"));  // the POST, logged only
        // Waits for both numbers, since the request without a callback shows only in the server's
        // hits: 1 + 2 + 0 + 1 = 4.
        ASSERT_TRUE(Pump([&] { return vm->GetValue("answers").AsInt() == 2 && server.Hits("rank") == 4; }));
        // The POST calls nobody back. These passes would reveal an answer to it as a third entry.
        for (int i = 0; i < 5; ++i) TickAndFrame(0);
        // The answers may arrive in either order, so they are sorted first. A space sorts before a
        // quote, which puts the error text first.
        Lua(R"(
            table.sort(got)
            assert(#got == 2, #got)
            assert(got[1] == '{ "Error": "HTTP/1.1 404 Not Found", "Code" :NotFound}', got[1])
            assert(got[2] == '{"top":[1]}', got[2])
        )");
        EXPECT_EQ(server.Hits("rank"), 4);  // one answer, two tries of the 404, one without callback
    }
    // Runs after the server's block has ended, so the directory is no longer being served.
    std::filesystem::remove_all(root);
}

// net:HTTPProgress(fn, ...) is coroutine.start on the NetManager: no host runner
// is registered in this fixture, so only the NetManager can be running these.
TEST_F(NetManagerTest, HTTPProgressRunsAScriptCoroutineFrameByFrame) {
    // The function runs at once up to its first step. That is why me is set by the time the call
    // returns and can be compared with the coroutine it hands back.
    Lua(R"(
        journal = {}
        co = net:HTTPProgress(function(a, b)
            me = coroutine.running()
            journal[#journal + 1] = 'start:' .. a .. b
            coroutine.step()
            journal[#journal + 1] = 'frame'
            coroutine.wait(0.5)
            journal[#journal + 1] = 'waited'
        end, 'x', 'y')
        assert(co == me, 'the coroutine itself comes back')
        assert(coroutine.isrunning(co))
    )");
    auto journal = [&] {
        Variant args[] = {vm->GetValue("journal"), Variant(" ")};
        return vm->CallFunction("table.concat", args)[0].AsString();
    };
    EXPECT_EQ(journal(), "start:xy");
    Frame();
    EXPECT_EQ(journal(), "start:xy frame");
    // The wait of 0.5 s starts in the frame before. Two frames of 0.2 s make 0.4 s, which is too
    // little, and the third makes 0.6 s and lets it go on.
    Frame(0.2);
    Frame(0.2);
    EXPECT_EQ(journal(), "start:xy frame");
    Frame(0.2);
    EXPECT_EQ(journal(), "start:xy frame waited");
    // A coroutine that has run to its end leaves the count by itself.
    EXPECT_EQ(vm->RunningCoroutines(), 0u);
    Lua("assert(not coroutine.isrunning(co))");
}

TEST_F(NetManagerTest, HTTPProgressEndsWithTheNetManagerNotWithTheHostRunner) {
    auto* host = GameObject::Create("Host")->AddComponent<test::Recorder>();
    // Makes the host the owner of coroutines begun with coroutine.start, while those begun with
    // HTTPProgress still belong to the NetManager.
    vm->SetTaskRunner(host);
    Lua(R"(
        ticks = {host = 0, net = 0}
        local function count(key)
            return function() while true do ticks[key] = ticks[key] + 1; coroutine.step() end end
        end
        hosted = coroutine.start(count('host'))
        netted = net:HTTPProgress(count('net'))
    )");
    Frame();
    // Each has run twice: once on being started and once in the frame.
    Lua("assert(ticks.host == 2 and ticks.net == 2, ticks.host .. ' ' .. ticks.net)");
    // Only the coroutine owned by the host ends. Over the next two frames its count stays at 2 and
    // the other one goes from 2 to 4.
    Object::Destroy(host->gameObject());
    Frame();
    Frame();
    Lua(R"(
        assert(ticks.host == 2 and ticks.net == 4, ticks.host .. ' ' .. ticks.net)
        assert(not coroutine.isrunning(hosted) and coroutine.isrunning(netted))
    )");
    // With its component destroyed, the second coroutine stops too, and its count stays at 4.
    Lua("Engine.Object.Destroy(net.gameObject)");
    Frame();
    Frame();
    Lua(R"(
        assert(ticks.net == 4, ticks.net)
        assert(not coroutine.isrunning(netted))
    )");
    EXPECT_EQ(vm->RunningCoroutines(), 0u);
}

TEST_F(NetManagerTest, HTTPProgressCoroutinesStopLikeAnyOther) {
    // Three coroutines with different ends: the first is stopped from outside, the second stops
    // itself and must not get past its next step, and the third raises an error when it is
    // resumed.
    Lua(R"(
        ticks = 0
        co = net:HTTPProgress(function() while true do ticks = ticks + 1; coroutine.step() end end)
        net:HTTPProgress(function()       -- stopped during its first run
            coroutine.stop(coroutine.running())
            coroutine.step()
            ticks = ticks + 100
        end)
        net:HTTPProgress(function() coroutine.step(); error('broke on purpose') end)
    )");
    Frame();
    // A count of 2 shows that neither the stopped coroutine, which would have added 100, nor the
    // failing one disturbed the first. stop returns true if it ended a running coroutine and false
    // if there was nothing left to stop.
    Lua("assert(ticks == 2, ticks); assert(coroutine.stop(co) == true)");
    Frame();
    Lua("assert(ticks == 2, ticks); assert(coroutine.stop(co) == false)");
    EXPECT_EQ(vm->RunningCoroutines(), 0u);
    EXPECT_TRUE(log->Contains("broke on purpose"));
}

// Like every task of a component: held while it is disabled, refused a new one.
TEST_F(NetManagerTest, HTTPProgressWaitsWhileTheNetManagerIsDisabled) {
    // Counts 1 in its first run, before the component is disabled.
    Lua(R"(
        ticks = 0
        co = net:HTTPProgress(function() while true do ticks = ticks + 1; coroutine.step() end end)
        net.enabled = false
    )");
    Frame();
    Frame();
    Lua(R"(
        assert(ticks == 1, ticks)
        local ok, err = pcall(net.HTTPProgress, net, function() end)
        assert(not ok and err:find('HTTPProgress: the component is inactive or disabled', 1, true), err)
        net.enabled = true
    )");
    Frame();
    // The coroutine was held and not ended, so it goes on from where it was and counts 2.
    Lua("assert(ticks == 2, ticks); assert(coroutine.isrunning(co))");
}

TEST_F(NetManagerTest, HTTPProgressWantsALuaFunction) {
    // The empty entry stands for a call without any argument, so no comma is added for it. The
    // text appended after the argument begins with the bracket that closes pcall.
    for (const char* args : {"", "42", "'fn'", "{}"}) {
        Lua(std::string("local ok, err = pcall(net.HTTPProgress, net") + (*args ? ", " : "") + args + R"()
            assert(not ok and err:find('HTTPProgress: expects a Lua function', 1, true), err))");
    }
    EXPECT_EQ(vm->RunningCoroutines(), 0u);
}

TEST_F(NetManagerTest, ScriptsMayDeliverAndFeedByHand) {
    // Goes straight to the list the frame delivers from, so a step without a tick is enough.
    Lua("net:ReceiveResponse(0, 5, 77, 0, -3, 'hand')");
    Application::Step();
    EXPECT_EQ(Last("CLIENT_NET_RECEIVED"), "CLIENT_NET_RECEIVED:77|5|hand|-3");

    // A chunk of wire bytes while no link is up goes through the parser and the filter.
    SocketStream frame = FrameOf(9, 6, 21, "raw");
    // The length is passed along because the frame holds zero bytes, which would otherwise end the
    // string early.
    std::string wire(reinterpret_cast<const char*>(frame.srcBuf()), static_cast<size_t>(frame.position()));
    vm->SetGlobal("wire", Variant(wire));
    // False means that the bytes were taken without a fault. The record is now in the connection's
    // queue, so it needs a tick and then a frame to reach the scripts.
    Lua("assert(net:ProcessRawResponse(wire) == false)");
    net->Tick();
    Application::Step();
    EXPECT_EQ(Last("CLIENT_NET_RECEIVED"), "CLIENT_NET_RECEIVED:21|6|raw|0");
    EXPECT_EQ(net->ReceivedSN(), 9);

    // Four FF bytes read as a length of -1, or 0 once complemented. Both are below the 14 bytes of
    // an empty frame, so the parser reports a fault and the result is true.
    Lua("assert(net:ProcessRawResponse(string.rep(string.char(0xFF), 4) .. string.rep(string.char(0xFF), 10)) == true)");
}

TEST_F(NetManagerTest, HandFedBytesAreRefusedWhileALinkIsUp) {
    GameServerProcess server;
    Connect(server.port());
    SocketStream chunk(4);
    chunk.WriteInt(0);
    // A refusal also returns false, so the log line is what tells it from a chunk that was parsed.
    // Bytes fed by hand would otherwise mix with those arriving on the link.
    EXPECT_FALSE(net->ProcessRawResponse(chunk));
    EXPECT_TRUE(log->Contains("ProcessRawResponse: refused"));
    EXPECT_TRUE(net->SocketAlive());
}

// After a failed attempt no link is up or being made: hand-fed bytes are parsed again.
TEST_F(NetManagerTest, HandFedBytesAreTakenAfterAFailedConnectAttempt) {
    test::RefusingPort refusing;
    net->ConnectSocket("127.0.0.1", refusing.port(), nullptr);
    // Waits for the end of the attempt as well as for the log line, because bytes are refused as
    // long as a link is being made.
    ASSERT_TRUE(Pump([&] { return log->Contains("CONNECT FAILED") && !net->Connection().connecting(); }));
    SocketStream frame = FrameOf(4, 6, 22, "after");
    EXPECT_FALSE(net->ProcessRawResponse(frame));
    EXPECT_FALSE(log->Contains("ProcessRawResponse: refused"));
    net->Tick();
    Application::Step();
    EXPECT_EQ(Last("CLIENT_NET_RECEIVED"), "CLIENT_NET_RECEIVED:22|6|after|0");
}

TEST_F(NetManagerTest, QuitDropsTheLink) {
    GameServerProcess server;
    Connect(server.port());
    Application::Quit();
    Application::Step();
    EXPECT_FALSE(net->SocketAlive());
    EXPECT_TRUE(log->Contains("===> 关闭线程 <==="));
}

TEST_F(NetManagerTest, InflateLimitComesFromTheDeploymentSettings) {
    GameServerProcess server({"--compress"});
    // Set before connecting, so that the limit holds for the new link.
    Deployment::Get().InflateLimitBytes = 1000;
    Connect(server.port());
    InGame();
    // The answer comes back compressed and is small on the wire, but it inflates to 1001 bytes,
    // one over the limit. This counts as a broken stream: the link drops and the message is not
    // delivered.
    net->SendRequest(3, 7, std::string(1001, 'k'));
    ASSERT_TRUE(Pump([&] { return !net->SocketAlive(); }));
    EXPECT_EQ(net->Connection().lastDisconnectCode(), SocketEvent::SOCKET_ERROR_RESPONSE_ERROR);
    EXPECT_EQ(Count("CLIENT_NET_RECEIVED"), 0u);
}

// Without a facade the live host is used; the settings' PTR flag picks the test realm.
TEST(NetManagerIP, FollowsThePTRFlag) {
    Application::ResetForTests();
    RegisterShellTypes();
    NetManager::SetTimerAutoStart(false);
    // The manager list is static, so it is saved here and put back at the end. The short list set
    // below creates only the two managers this test needs.
    auto saved = GameFacade::ManagerList();
    GameFacade::SetManagerList({
        {ManagerName::Const, "ConstManager",
         [](GameFacade& f, const std::string& n) -> Component* { return f.AddManager<ConstManager>(n); }},
        {ManagerName::Net, "NetManager",
         [](GameFacade& f, const std::string& n) -> Component* { return f.AddManager<NetManager>(n); }},
    });
    Deployment::Get().LiveServerHost = "live.example:1";
    Deployment::Get().TestServerHost = "127.0.0.1:2";
    auto* facade = GameObject::Create("Facade")->AddComponent<GameFacade>();
    auto* net = facade->GetManager<NetManager>(ManagerName::Net);
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->IP(), "live.example:1");
    // Changed after the first call, so the second result shows that the flag is looked up on each
    // call and not remembered.
    facade->GetConstManager()->PTR = true;
    EXPECT_EQ(net->IP(), "127.0.0.1:2");
    Application::ResetForTests();
    GameFacade::SetManagerList(saved);
    NetManager::SetTimerAutoStart(true);
}

// The real timer thread runs the watchdog: a lost link in the game gets its
// reconnect event without anyone ticking by hand.
TEST(NetManagerTimer, WatchdogRunsOnItsOwnThread) {
    // Not built on the fixture, so it does its own reset and setup. No Lua machine is needed,
    // because a small C++ function takes the place of the dispatcher.
    Application::ResetForTests();
    RegisterShellTypes();
    auto clock = std::make_shared<ManualClock>();
    // This clock is never moved, so the reconnect event comes from the missing link and not from a
    // time limit.
    Clock::Set(clock);
    NetManager::SetTimerAutoStart(true);
    int reconnects = 0;
    // Counts the reconnect events and ignores the others. It holds a pointer to a local variable,
    // so the bridge must be let go before the test returns, which the reset at the end does.
    struct Dispatcher : ScriptFunction {
        int* count;
        explicit Dispatcher(int* c) : count(c) {}
        std::vector<Variant> Call(std::span<const Variant> args) override {
            if (!args.empty() && args[0].AsString() == "ACCOUNT_RECONNECT") ++*count;
            return {};
        }
    };
    EventManager::instance()->lua_event_bridge = std::make_shared<Dispatcher>(&reconnects);
    auto* net = GameObject::Create("Facade")->AddComponent<NetManager>();
    EXPECT_TRUE(net->TimerRunning());
    // From here the watchdog treats the link, which was never made, as lost. The timer was already
    // running, so its next tick can ask for the reconnect.
    net->SetBeforeConnecting(false);
    auto end = std::chrono::steady_clock::now() + 10s;
    // Only frames are run here. The ticks come from the timer, and the limit of 10 s of real time
    // ends the loop if none arrives.
    while (reconnects == 0 && std::chrono::steady_clock::now() < end) {
        Application::Step();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(reconnects, 1);
    Application::Quit();
    Application::Step();
    EXPECT_FALSE(net->TimerRunning()) << "quit closes the timer";
    Application::ResetForTests();
}

}  // namespace
}  // namespace mv
