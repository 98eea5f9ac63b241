/*
 * Drives the platform manager and the SDK callbacks end to end, with a simulator in place of the
 * channel SDK and a recorder in place of the script dispatcher. Boot builds the facade and the SDK
 * object. Calls on the manager go out to the simulator, whose record the tests read; native
 * messages come back through EventHandle as events, which Take hands over and clears. Frame moves
 * a manual clock, so delayed answers don't depend on real time. Much of this state is
 * process-wide, so SetUp and TearDown reset it around each test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ShellTypes.h"
#include "core/ConstManager.h"
#include "core/DeviceInfo.h"
#include "core/EventManager.h"
#include "core/GameFacade.h"
#include "core/ManagerName.h"
#include "engine/core/Application.h"
#include "engine/core/Clock.h"
#include "engine/core/EngineModule.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/input/Input.h"
#include "launcher/LaunchManager.h"
#include "platform/EventHandle.h"
#include "platform/PlatformManager.h"
#include "platform/SdkSimulator.h"
#include "platform/TrackManager.h"
#include "support/TestSupport.h"

namespace mv::test {
namespace {

using Json = nlohmann::json;

// Stands in for the scripts' dispatcher: every event as "NAME(arg, arg)".
class EventLog : public ScriptFunction {
public:
    std::vector<Variant> Call(std::span<const Variant> args) override {
        std::string s = args.empty() ? "" : args[0].AsString();
        s += "(";
        // Printing starts at index 2: the name is at 0 and the argument at 1 is left out. Four
        // arguments NAME, x, a, b give "NAME(a, b)".
        for (size_t i = 2; i < args.size(); ++i) s += (i > 2 ? ", " : "") + args[i].ToString();
        events.push_back(s + ")");
        return {};
    }
    std::vector<std::string> events;
};

class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterShellTypes();
        Application::ResetForTests();
        clock = std::make_shared<ManualClock>();
        Clock::Set(clock);
        Log::AddSink(log);
        EventManager::instance()->lua_event_bridge = events;
        // The full list is kept for TearDown to put back; in between, a facade creates just the
        // three managers below.
        fullList_ = GameFacade::ManagerList();
        GameFacade::SetManagerList({
            {ManagerName::Const, "ConstManager",
             [](GameFacade& f, const std::string& n) -> Component* { return f.AddManager<ConstManager>(n); }},
            {ManagerName::Launch, "LaunchManager",
             [](GameFacade& f, const std::string& n) -> Component* { return f.AddManager<LaunchManager>(n); }},
            {ManagerName::Platform, "PlatformManager",
             [](GameFacade& f, const std::string& n) -> Component* { return f.AddManager<PlatformManager>(n); }},
        });
    }
    void TearDown() override {
        Application::ResetForTests();
        // The installed SDK and its module outlive the application reset, so they are removed
        // separately or the next test would still find them.
        ChannelSdk::Install(nullptr);
        EngineModules::Uninstall("SDK");
        GameFacade::SetManagerList(fullList_);
        Log::RemoveSink(log);
    }
    // A facade with the given platform and UseSDK, and an SDK simulator of `script`.
    PlatformManager* Boot(RuntimePlatform platform, bool useSdk, Json script = Json()) {
        Application::SetPlatform(platform);
        // A null script installs no simulator and leaves sim as it was, while an empty object
        // installs one without scripted answers.
        if (!script.is_null()) {
            sim = std::make_shared<SdkSimulator>(std::move(script));
            SdkSimulator::Install(sim);
        }
        GameFacade* f = GameObject::Create("Facade")->AddComponent<GameFacade>();
        // Set before the SDK object exists and before the first frame, so whatever runs in that
        // frame sees the chosen value.
        f->GetConstManager()->UseSDK = useSdk;
        GameObject::Create("SDK")->AddComponent<EventHandle>();
        Frame();  // EventHandle starts and registers
        return f->GetManager<PlatformManager>(ManagerName::Platform);
    }
    void Frame() {
        clock->AdvanceSeconds(1.0 / 30);
        Application::Step();
    }
    LaunchManager* Launch() { return GameFacade::Instance()->GetManager<LaunchManager>(ManagerName::Launch); }
    // The exchange leaves an empty list behind, so each call returns only the events since the one
    // before.
    std::vector<std::string> Take() { return std::exchange(events->events, {}); }
    // Passes a general product id and an Apple one, so that a test can tell which of them reached
    // the order.
    static void Pay(PlatformManager* p) {
        p->OnGamePay("prod.1", "apple.1", "Gems", 6.0, 2, "ORDER-7", "extra", 3.0, "60 gems", "r1", "Hero", "s1",
                     "Server 1", "100", "12", "1700000000");
    }

    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<MemorySink> log = std::make_shared<MemorySink>();
    std::shared_ptr<EventLog> events = std::make_shared<EventLog>();
    std::shared_ptr<SdkSimulator> sim;
    std::vector<GameFacade::ManagerEntry> fullList_;
};

TEST_F(PlatformTest, WithoutTheSdkTheStandInAnswersWithEvents) {
    PlatformManager* p = Boot(RuntimePlatform::Android, false);
    p->OnAccountLogin();
    Pay(p);
    p->OnAccountLogout();
    p->OnGameExit();
    p->OnCreateRole("r", "n", "s", "sn", "t");  // nothing
    // Four of the calls leave five events, because a payment first ends the recharge and then
    // sends the product id; creating a role leaves none.
    EXPECT_EQ(Take(), (std::vector<std::string>{"SHOW_DEFAULT_LOGIN()", "ACCOUNT_SDKRECHARGEEND()",
                                                "U2M_PAYMENT_RECHARGE(prod.1)", "ACCOUNT_SDKLOGOUT()", "GAME_EXIT()"}));
    EXPECT_EQ(p->GetDeviceID(), DeviceInfo::Model());
    EXPECT_TRUE(log->Contains("=== SDK === OnGamePay 开始支付"));
}

TEST_F(PlatformTest, PhonesFillTheOrderAndRoleRecordsTheirOwnWay) {
    struct Case { RuntimePlatform platform; const char* goods; const char* party; };
    // Android sends the general product id and the party name "default"; the iPhone sends the
    // Apple id and "无".
    for (const Case& c : {Case{RuntimePlatform::Android, "prod.1", "default"}, Case{RuntimePlatform::IPhone, "apple.1", "无"}}) {
        PlatformManager* p = Boot(c.platform, true, Json::object());
        Pay(p);
        p->OnCreateRole("r1", "Hero", "s1", "Server 1", "1700000000");
        // An earlier call takes index 0, so the payment is at 1 and the new role at 2. The
        // assertion stops the test before a short list is indexed.
        ASSERT_GE(sim->Calls().size(), 3u);
        const Json& pay = sim->Calls()[1];
        EXPECT_EQ(pay["call"], "pay");
        EXPECT_EQ(pay["order"]["goodsId"], c.goods);
        EXPECT_EQ(pay["order"]["quantifier"], "个");
        EXPECT_EQ(pay["order"]["count"], 2);
        EXPECT_EQ(pay["role"]["partyName"], c.party);
        EXPECT_EQ(pay["role"]["vipLevel"], "1");
        // The payment's role record has no gender field, while the record of a new role below
        // carries one.
        EXPECT_FALSE(pay["role"].contains("gender"));
        // A new role is reported with balance 0 and level 1.
        const Json& role = sim->Calls()[2]["role"];
        EXPECT_EQ(role["roleBalance"], "0");
        EXPECT_EQ(role["roleLevel"], "1");
        EXPECT_EQ(role["gender"], "男");
        EXPECT_EQ(p->GetDeviceID(), DeviceInfo::Model());
        // The second platform needs a fresh application. The clock and the event bridge are set
        // again after the reset, in that order, so that the next Boot runs with the test's own.
        Application::ResetForTests();
        Clock::Set(clock);
        EventManager::instance()->lua_event_bridge = events;
    }
}

TEST_F(PlatformTest, TheBackKeyOpensTheChannelsExitDialogOrAsksTheScripts) {
    for (bool dialog : {false, true}) {
        Boot(RuntimePlatform::Android, true, Json{{"channel", Json{{"hasExitDialog", dialog}}}});
        // Two channels that differ only in hasExitDialog, so a different outcome can come from
        // nothing else in the script.
        Take();
        InputEvent e;
        e.type = InputEventType::KeyDown;
        e.key = KeyCode::Escape;
        // The key is only queued here; the frame that follows handles it.
        Input::Push(e);
        Frame();
        bool exitCalled = false;
        // The whole record is searched, since calls made while booting come before the exit call.
        for (const Json& c : sim->Calls()) exitCalled |= c["call"] == "exit";
        EXPECT_EQ(exitCalled, dialog);
        // Exactly one side is asked: with a dialog the channel gets "exit" and the scripts hear
        // nothing, without one the scripts get GAME_EXIT.
        EXPECT_EQ(Take(), dialog ? std::vector<std::string>{} : std::vector<std::string>{"GAME_EXIT()"});
        Application::ResetForTests();
        Clock::Set(clock);
        EventManager::instance()->lua_event_bridge = events;
    }
}

TEST_F(PlatformTest, CallbacksBecomeEventsInTheirOrder) {
    Boot(RuntimePlatform::Android, true, Json::parse(R"({"channel": {"type": 994}})"));
    // Drops what booting sent, so that the first case compares only its own events.
    Take();
    struct Case { const char* message; const char* arg; std::vector<std::string> events; };
    const char* user = R"({"userId":"u1","userToken":"SECRET-TOKEN","userName":"Ann","msg":"hi"})";
    const char* pay = R"({"orderId":"S1","cpOrderId":"C1","extraParam":"x"})";
    // The order inside a case matters: switching accounts logs out before it logs in, and that
    // login has no device id as its fourth argument. Text that isn't JSON still gives a login
    // event, with the user id and token blank.
    for (const Case& c : {
             Case{"onLoginSuccess", user, {"ACCOUNT_SDKLOGIN(u1, SECRET-TOKEN, 994, " + DeviceInfo::UniqueIdentifier() + ")"}},
             Case{"onSwitchAccountSuccess", user, {"ACCOUNT_SDKLOGOUT(true)", "ACCOUNT_SDKLOGIN(u1, SECRET-TOKEN, 994)"}},
             Case{"onLoginFailed", R"({"msg":"no"})", {"ACCOUNT_SDKLOGIN_FAILED()"}},
             Case{"onLogoutSuccess", "", {"ACCOUNT_SDKLOGOUT()"}},
             Case{"onPaySuccess", pay, {"ACCOUNT_SDKRECHARGEEND()", "ACCOUNT_SDKRECHARGE(S1, C1, x)"}},
             Case{"onPayCancel", pay, {"ACCOUNT_SDKRECHARGEEND()"}},
             Case{"onPayFailed", pay, {"ACCOUNT_SDKRECHARGEEND()"}},
             Case{"onSuccess", "info", {"ACCOUNT_SDK_CALL_INFO(info)"}},
             Case{"onFail", "bad", {}},
             Case{"onGetRealNameInfoSuccess", "adult", {"ACCOUNT_REALNAME_SUC(adult)"}},
             Case{"onGetRealNameInfoFail", "minor", {"ACCOUNT_REALNAME_FAIL(minor)"}},
             Case{"onLoginSuccess", "not json", {"ACCOUNT_SDKLOGIN(, , 994, " + DeviceInfo::UniqueIdentifier() + ")"}},
         }) {
        EXPECT_TRUE(EventHandle::InjectNativeMessage(c.message, c.arg));
        EXPECT_EQ(Take(), c.events) << c.message;
    }
    // The result tells whether the message name is known, not whether an event followed: "onFail"
    // above returns true and sends none.
    EXPECT_FALSE(EventHandle::InjectNativeMessage("onNothing", ""));
    EXPECT_TRUE(log->Contains("title: onLoginSuccess, message: uid: u1 ,username: Ann, msg: hi"));
    EXPECT_TRUE(log->Contains("title: onPaySuccess, message: orderId: S1, cpOrderId: C1 ,extraParam"));
    // The user's id and name may be logged, but the token that went to the scripts must stay out
    // of the log.
    EXPECT_FALSE(log->Contains("SECRET-TOKEN"));
}

TEST_F(PlatformTest, InitAndPermissionAnswersMoveTheLaunchOn) {
    Boot(RuntimePlatform::Android, true, Json::parse(R"({"channel": {"type": 24},
        "on": {"start": [{"message": "onInitSuccess", "delay": 1.0}]}})"));
    EXPECT_FALSE(Launch()->isSDKInited);
    // 31 frames of 1/30 second make about 1.03 seconds, one frame past the scripted delay of 1.0.
    for (int i = 0; i < 31; ++i) Frame();  // a second of unscaled time
    EXPECT_TRUE(Launch()->isSDKInited);

    // Only the answer "success" counts as consent; with "denied" the flag stays false.
    EventHandle::InjectNativeMessage("onPermissionGranted", "denied");
    EXPECT_FALSE(Launch()->IsPrivacyAgree);
    EventHandle::InjectNativeMessage("onPermissionGranted", "success");
    EXPECT_TRUE(Launch()->IsPrivacyAgree);

    // A failed init asks for the permissions again on channels 24, 17 and 15 only.
    auto permissionCalls = [&] {
        int n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const Json& c : sim->Calls()) n += c["call"] == "permissions";
        return n;
    };
    EventHandle::InjectNativeMessage("onInitFailed", R"({"msg":"x"})");
    // The count covers the whole run, so 1 also shows that nothing had asked through the SDK
    // before the init failed.
    EXPECT_EQ(permissionCalls(), 1);
    EXPECT_TRUE(log->Contains("重新初始化 start"));
}

TEST_F(PlatformTest, TheSimulatorAnswersInSequenceRecordsCallsAndRefusesBadScripts) {
    TempDir dir;
    Boot(RuntimePlatform::Android, true, Json::parse(R"({"on": {"login": {"sequence": [
        [{"message": "onLoginFailed", "data": {"msg": "busy"}}],
        [{"message": "onLoginSuccess", "data": {"userId": "7", "userToken": "tk"}}]]}}})"));
    // Recording begins after Boot, so the file holds the three logins, one JSON line for each, and
    // not the calls made while starting.
    sim->RecordTo((dir / "calls.jsonl").string());
    PlatformManager* p = GameFacade::Instance()->GetManager<PlatformManager>(ManagerName::Platform);
    Take();
    // Each login gets a frame of its own, so its answer is in before the next call. The first
    // takes the failure list, the second the success list.
    for (int i = 0; i < 3; ++i) {
        p->OnAccountLogin();
        Frame();
    }
    auto ev = Take();
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0], "ACCOUNT_SDKLOGIN_FAILED()");
    // Compares only the start, because the channel type and the device id follow the token.
    EXPECT_EQ(ev[1].rfind("ACCOUNT_SDKLOGIN(7, tk", 0), 0u);
    EXPECT_EQ(ev[2], ev[1]);  // the last answer list repeats
    std::string lines = ReadFile(dir / "calls.jsonl");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3);
    EXPECT_NE(lines.find("\"call\":\"login\""), std::string::npos);
    EXPECT_FALSE(log->Contains("tk\""));

    // In order: a top level that isn't an object, an answer without a message, a negative delay,
    // an empty sequence and text that isn't JSON. The error for each has to name the file.
    for (const char* bad : {R"([1])", R"({"on": {"login": [{"delay": 1}]}})", R"({"on": {"pay": [{"message": "x", "delay": -1}]}})",
                            R"({"on": {"exit": {"sequence": []}}})", "{not json"}) {
        WriteFile(dir / "bad.json", bad);
        try {
            SdkSimulator::FromFile((dir / "bad.json").string());
            ADD_FAILURE() << "accepted " << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("bad.json"), std::string::npos) << e.what();
        }
    }
}

TEST_F(PlatformTest, TrackingCallsAreAcceptedInAnyOrder) {
    // No facade and no simulator are booted here, so the tracker has to cope on its own.
    auto* t = GameObject::Create("T")->AddComponent<TrackManager>();
    t->SendTrackEvent("e", Variant());
    t->AccountLogOut();
    t->SendActivationProgress(1, "d", false);
    EXPECT_EQ(t->GetDeviceID(), "");
    // An assertion and not an expectation, because the next line dereferences the pointer.
    ASSERT_NE(t->GetContainer().AsArray(), nullptr);
    EXPECT_TRUE(t->GetContainer().AsArray()->empty());
}

}  // namespace
}  // namespace mv::test
