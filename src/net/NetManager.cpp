/*
 * Links the scripts to the game server and watches over the connection. Tick, driven by a timer,
 * dispatches responses and applies the time limits, but for the link it only sets flags;
 * FrameStep, run once per frame, acts on those flags and raises the events. Received messages take
 * the same route: ReceiveResponse queues them and FrameStep hands them to the scripts. The
 * reconnect flags are changed together under _rulesMu, and Shutdown must stop the timer and the
 * socket before the object goes.
 */
#include "net/NetManager.h"

#include <algorithm>
#include <vector>

#include "core/ConstManager.h"
#include "core/Deployment.h"
#include "core/EventManager.h"
#include "core/GameFacade.h"
#include "engine/core/Clock.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "launcher/HTTPRequest.h"
#include "net/DisconnectState.h"
#include "net/Normal.h"
#include "net/NotLogin.h"
#include "net/Reachability.h"
#include "net/ReconnectFail.h"
#include "net/Reconnecting.h"

namespace mv {

namespace {

// One switch shared by every manager. Awake reads it once, so it has to be set before then to have
// an effect.
std::atomic<bool>& AutoStart() {
    static std::atomic<bool> on{true};
    return on;
}

std::string S(int64_t v) { return std::to_string(v); }

// Event names as strings made once: SendEvent takes a std::string, and names past
// the short-string length would cost an allocation per event.
const std::string kClientNetReceived = "CLIENT_NET_RECEIVED";
const std::string kServerGatewayReceived = "SERVER_GATEWAY_RECEIVED";
const std::string kNetLogTrack = "NET_LOG_TRACK";
const std::string kReconnectFailed = "ACCOUNT_RECONNECT_FAILED";
const std::string kReconnect = "ACCOUNT_RECONNECT";

void Raise(const std::string& name, std::initializer_list<Variant> args) {
    EventManager::instance()->SendEvent(name, Variant(), args);
}

// `body` is the message's data, copied or moved in by the caller.
void RaiseReceived(const Instruction& ins, Variant body) {
    Raise(kClientNetReceived, {ins.MSG, ins.Module, std::move(body), ins.ErrorCode});
}

// The start-up settings' PTR flag: the test realm, reached over https.
bool TestRealm() {
    // A missing facade or const manager counts as the live realm.
    if (GameFacade* facade = GameFacade::Instance())
        if (ConstManager* c = facade->GetConstManager()) return c->PTR;
    return false;
}

size_t InflateLimit() {
    int64_t v = Deployment::Get().InflateLimitBytes;
    // A negative setting becomes 0; cast directly, -1 would turn into the largest size_t.
    return v > 0 ? static_cast<size_t>(v) : 0;
}

}  // namespace

// IP, ReceivedSN, PeekNeedDisconnect and IsInBackGround are given a getter only, so scripts can
// read but not assign them. The lambdas adapt calls whose C++ argument or result types scripts do
// not handle.
void NetManager::Declare(TypeBuilder<NetManager>& t) {
    t.Module("Mistvale")
        .Constant("PORT", PORT)
        .Constant("HEART_BEAT_MAX", static_cast<double>(HEART_BEAT_MAX))
        .Constant("RECONNECT_MAX", static_cast<double>(RECONNECT_MAX))
        .Field("State", &NetManager::State)
        .Property("IP", &NetManager::IP)
        .Property("ReceivedSN", &NetManager::ReceivedSN)
        .Property("BeforeConnecting", &NetManager::BeforeConnecting, &NetManager::SetBeforeConnecting)
        .Property("GameEntered", &NetManager::GameEntered, &NetManager::SetGameEntered)
        .Property("PeekNeedDisconnect", &NetManager::PeekNeedDisconnect)
        .Property("IsInBackGround", &NetManager::IsInBackGround)
        .Method("ConnectSocket", &NetManager::ConnectSocket)
        .Method("SendRequest", &NetManager::SendRequest)
        .Method("DisconnectSocket", &NetManager::DisconnectSocket)
        .Method("SocketAlive", &NetManager::SocketAlive)
        .Method("ResetHeartBeat", &NetManager::ResetHeartBeat)
        .Method("RetryReconnect", &NetManager::RetryReconnect)
        .Method("FinishReconnect", &NetManager::FinishReconnect)
        .Method("FinishConnect", &NetManager::FinishConnect)
        .Method("BackToBeginning", &NetManager::BackToBeginning)
        .Method("ReSendRequest", &NetManager::ReSendRequest)
        // Scripts hand the chunk over as a string of wire bytes.
        .Method("ProcessRawResponse",
                [](NetManager& m, const std::string& bytes) {
                    SocketStream chunk(static_cast<int32_t>(bytes.size()));
                    // Writing also advances the stream's position, which FrameParser::Feed takes
                    // as the number of bytes in a chunk.
                    chunk.WriteBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
                    return m.ProcessRawResponse(chunk);
                })
        .Method("EnqueueNetLog", &NetManager::EnqueueNetLog)
        .Method("ReceiveResponse", &NetManager::ReceiveResponse)
        // Scripts name the event by its type and error code.
        .Method("SocketEventProcess",
                [](NetManager& m, const std::string& type, int32_t errorCode) {
                    m.SocketEventProcess(SocketEvent(type, errorCode));
                })
        // Scripts get no request object back.
        .Method("SendHTTPRequest",
                [](NetManager& m, const std::string& url, const std::string& content, bool post,
                   int32_t reconnect_times, Delegate<std::string> callback) {
                    m.SendHTTPRequest(url, content, post, reconnect_times, std::move(callback));
                })
        // net:HTTPProgress(fn, ...): coroutine.start(fn, ...) as a task of this component.
        .RawMethod("HTTPProgress", static_cast<Variant (NetManager::*)(std::span<const Variant>)>(&NetManager::HTTPProgress))
        .Method("FakeSend", &NetManager::FakeSend)
        .Method("FakeReceive", &NetManager::FakeReceive);
}

void NetManager::SetTimerAutoStart(bool on) { AutoStart() = on; }
bool NetManager::TimerAutoStart() { return AutoStart(); }

NetManager::NetManager() : _socket_connection(std::make_unique<SocketConnection>(this)) {}

// Covers a manager destroyed without OnDestroy; after an earlier Shutdown the connection is
// already null and is skipped.
NetManager::~NetManager() { Shutdown(); }

int64_t NetManager::NowMs() { return Clock::Get()->NowMs(); }

void NetManager::Awake() {
    // The handler captures `this`, which is why the connection is closed before the manager goes.
    _socket_connection->SetSocketEventHandler([this](const SocketEvent& e) { SocketEventProcess(e); });
    _socket_connection->SetInflateLimit(InflateLimit());

    // Kept in a variable because the same object is both listed and made current.
    auto notLogin = std::make_shared<NotLogin>();
    _FSM.AddState(std::make_shared<DisconnectState>());
    _FSM.AddState(std::make_shared<Reconnecting>());
    _FSM.AddState(std::make_shared<Normal>());
    _FSM.AddState(std::make_shared<ReconnectFail>());
    _FSM.AddState(notLogin);
    _FSM.SetCurrent(notLogin);

    auto* reach = gameObject()->AddComponent<Reachability>();
    _Reachablity = Handle<Reachability>(reach);
    // NetworkDown reads this shared flag, so the watchdog need not touch the scene component.
    _physicalDown = reach->SharedFlag();

    if (AutoStart()) _tickTimer.Start(std::chrono::milliseconds(kTickMs), [this] { Tick(); });
}

void NetManager::Shutdown() {
    // The timer goes first because Tick works with a raw pointer to the connection released below.
    _tickTimer.Stop();
    // The socket threads read the pointer until they have stopped.
    if (_socket_connection) _socket_connection->Close();
    _socket_connection.reset();
}

void NetManager::OnDestroy() { Shutdown(); }

Reachability* NetManager::GetReachability() const { return _Reachablity.Get(); }

// Before Awake there is no flag, and the network counts as up.
bool NetManager::NetworkDown() const { return _physicalDown && _physicalDown->load(); }

// --- properties -------------------------------------------------------------------

std::string NetManager::IP() const {
    const Deployment& d = Deployment::Get();
    return TestRealm() ? d.TestServerHost : d.LiveServerHost;
}

int32_t NetManager::ReceivedSN() const { return _socket_connection ? _socket_connection->ReceiveMessgeSn() : 0; }

// --- operations -------------------------------------------------------------------

void NetManager::NetLog(std::string text) {
    LogInfo("<color=cyan>" + text + "</color>");
    // The queue takes the text by move, so it has to be logged first. FrameStep later raises it as
    // an event for the scripts.
    _net_logQueue.Enqueue(std::move(text));
}

void NetManager::EnqueueNetLog(const std::string& log) { _net_logQueue.Enqueue(log); }

void NetManager::ConnectSocket(const std::string& serverIP, int32_t serverPort, Delegate<> callback) {
    // With the network down nothing is started and the callback is dropped, so callers get no sign
    // of the refusal.
    if (NetworkDown() || !_socket_connection) return;
    // Ends the wait of an earlier call; otherwise its callback would also run once the new link is
    // up.
    _connectWait.Stop();
    _socket_connection->SetInflateLimit(InflateLimit());
    // The heartbeat window is left alone: the scripts restart it (ResetHeartBeat)
    // when their link is up, and the reconnect rule when it asks for a new one.
    _socket_connection->Connect(serverIP, serverPort);
    _connectWait = StartTask(WaitConnected(std::move(callback)));
}

// Checks once per frame and has no time limit of its own: it ends when the link is up or when the
// task is stopped.
Task NetManager::WaitConnected(Delegate<> callback) {
    while (!_socket_connection || !_socket_connection->connected()) co_await NextFrame();
    if (callback) callback();
}

void NetManager::SendRequest(int32_t ModuleID, int32_t msgid, const std::string& JsonData) {
    if (!_socket_connection) return;
    int32_t n;
    const char* prefix;
    // Login messages need only a live link, while others also need the game to be entered. On a
    // live link before FinishConnect, a login message is sent and any other is stored.
    if (!NetworkDown() && _socket_connection->connected() && (IsLoginMSG(msgid) || _GameEntered)) {
        n = _socket_connection->SendMsg(ModuleID, msgid, JsonData, false, -1);
        prefix = "<===发送消息: 模块信息";
    } else {
        n = _socket_connection->StoreMsg(ModuleID, msgid, JsonData, false, -1);
        prefix = "[===]断网储存消息: 模块信息";
    }
    NetLog(prefix + S(ModuleID) + " 消息名称 " + S(msgid) + " 消息序列 " + S(n) + " 消息体 " + JsonData);
}

void NetManager::DisconnectSocket(bool isDispathEvent, bool isClearBufResponses, int32_t errorId) {
    if (_socket_connection) _socket_connection->Disconnect(isDispathEvent, isClearBufResponses, errorId);
    // From here on, requests other than login are stored, even over a new link, until the game is
    // marked as entered again.
    _GameEntered = false;
}

bool NetManager::SocketAlive() const { return _socket_connection && _socket_connection->connected(); }

void NetManager::ResetHeartBeat() {
    LogInfo("#### Reset Heart Beat ####");
    // Gives the link a full HEART_BEAT_MAX from now before the watchdog calls it silent.
    _LastHeartBeatMilliStamp = NowMs();
}

void NetManager::RetryReconnect() {
    // Clearing the failed flag lets Tick run its reconnect rules again, and clearing the waiting
    // flag lets a later failure be announced again. If the link is still down, Tick then asks for
    // a new attempt.
    std::lock_guard lock(_rulesMu);
    _IsReconnecting = false;
    _WaitingManualReconnect = false;
    _ReconnectFailed = false;
    _BeginReconnectStamp = NowMs();
}

void NetManager::FinishReconnect() {
    {
        // The braces end the lock before ReSendMsg, so the watchdog is not held up while messages
        // go out.
        std::lock_guard lock(_rulesMu);
        _IsReconnecting = false;
        _ReconnectFailed = false;
        _GameEntered = true;
    }
    if (_socket_connection) _socket_connection->ReSendMsg();
}

void NetManager::FinishConnect() { _GameEntered = true; }

void NetManager::BackToBeginning() {
    {
        std::lock_guard lock(_rulesMu);
        _IsReconnecting = false;
        _NeedReconnect = false;
        _ReconnectFailed = false;
        // Switches off the watchdog's background, heartbeat and reconnect rules; only the check
        // for a lost physical network still applies.
        _BeforeConnecting = true;
    }
    // Requests stored for the old session are discarded, not sent in the next one.
    if (_socket_connection) _socket_connection->ClearStoredMsg();
}

void NetManager::ReSendRequest() {
    if (_socket_connection) _socket_connection->ReSendMsg();
}

bool NetManager::ProcessRawResponse(SocketStream& stream) {
    if (!_socket_connection) return false;
    // A link still being made counts as up too.
    if (_socket_connection->connected() || _socket_connection->connecting()) {
        LogWarning("ProcessRawResponse: refused while a link is up; its receive thread owns the parser");
        return false;
    }
    return _socket_connection->OnResponse(stream);
}

void NetManager::ReceiveResponse(int32_t SN, int32_t ModuleID, int32_t msgid, int32_t MsgIndex, int32_t ErrCode,
                                 const std::string& JsonData) {
    (void)SN;
    NetLog("===>收到消息: 模块信息" + S(ModuleID) + " 消息名称 " + S(msgid) + " 消息序列 " + S(MsgIndex) + " 错误信息 " +
           S(ErrCode) + " 消息体 " + JsonData);
    // Only queues the message: the scripts see it when FrameStep raises CLIENT_NET_RECEIVED.
    Instruction ins;
    ins.MSG = msgid;
    ins.Module = ModuleID;
    ins.Data = JsonData;
    ins.ErrorCode = ErrCode;
    _responseQueue.Enqueue(std::move(ins));
}

void NetManager::SocketEventProcess(const SocketEvent& e) {
    // Every other event is consumed and ignored: the scripts learn of the link's
    // changes from the ConnectSocket callback, SocketAlive and the reconnect events.
    if (e.event_type() == SocketEvent::HEARTBEAT) {
        // Each heartbeat restarts the silence window that Tick measures.
        _LastHeartBeatMilliStamp = NowMs();
        LogInfo("<color=green>心跳消息: HEART BEAT ...</color>");
    }
}

void NetManager::FakeSend(int32_t msg, int32_t module, const std::string& msg_entity) {
    Instruction ins;
    ins.MSG = msg;
    ins.Module = module;
    ins.Data = msg_entity;
    ins.ErrorCode = 0;
    // Nothing goes to the socket; a later FrameStep raises the entry as SERVER_GATEWAY_RECEIVED.
    // The queue is used without a lock, so this belongs on the thread that runs FrameStep.
    _requestQueue.push_back(std::move(ins));
}

TaskHandle NetManager::HTTPProgress(Task task) { return StartTask(std::move(task)); }

Variant NetManager::HTTPProgress(std::span<const Variant> fnAndArgs) {
    ScriptFunction* fn = fnAndArgs.empty() ? nullptr : fnAndArgs[0].AsFunction();
    if (!fn) throw std::invalid_argument("expects a Lua function");
    // The first value is the function and the rest are its arguments: (fn, 5, "a") starts fn with
    // 5 and "a".
    return fn->StartTask(this, fnAndArgs.subspan(1));
}

std::shared_ptr<HTTPRequest> NetManager::SendHTTPRequest(const std::string& url, const std::string& content, bool post,
                                                         int32_t reconnect_times,
                                                         Delegate<std::string> callback) {
    std::function<void(const std::string&)> done;
    // Without a callback `done` stays empty, and no wrapper around an empty delegate is made.
    if (callback) done = [callback = std::move(callback)](const std::string& text) { callback(text); };
    // The realm decides both the host, through IP, and the flag for https, so the two agree.
    return HTTPRequest::Start(IP(), PORT, url, content, post, reconnect_times, std::move(done), TestRealm(),
                              HTTPRequest::RunOn(this));
}

void NetManager::ServerProcess(const Instruction& ins) {
    Raise(kServerGatewayReceived, {ins.MSG, ins.Module, ins.Data, ins.ErrorCode});
}

void NetManager::ClientProcess(const Instruction* ins) {
    if (!ins) return;
    // The caller keeps the instruction, so its data is copied here, unlike in FrameStep.
    RaiseReceived(*ins, Variant(ins->Data));
}

// --- watchdog ---------------------------------------------------------------------

void NetManager::Tick() {
    SocketConnection* conn = _socket_connection.get();
    if (!conn) return;
    const int64_t now = NowMs();
    // While in the background, responses wait for the return of focus. Dispatching comes before
    // the lock so that handlers do not run under it.
    if (!_IsInBackGround) conn->DispatchResponse();

    std::lock_guard lock(_rulesMu);
    const bool connected = conn->connected();
    if (_IsInBackGround) {
        // Measured from the moment focus was lost; exactly BACKGROUND_MAX is still allowed. Moving
        // the stamp forward makes the rule wait a full period before it can fire again.
        if (!_BeforeConnecting && now - _LastTimeInMilliseconds > BACKGROUND_MAX && connected) {
            LogInfo("==== INTO DISCONNECT0 ===");
            _NeedDisconnect = true;
            _LastTimeInMilliseconds = now;
        }
    } else if (!_BeforeConnecting && connected && now - _LastHeartBeatMilliStamp > HEART_BEAT_MAX) {
        LogInfo("==== INTO DISCONNECT1 ===");
        _NeedDisconnect = true;
    }
    // A lost physical network drops the link even before the player is in the game.
    if (NetworkDown() && !_NeedDisconnect && connected) {
        LogInfo("==== INTO DISCONNECT2 ===");
        _NeedDisconnect = true;
    }
    // After a failed attempt the disconnect rules above still run, but no new attempt starts until
    // RetryReconnect, FinishReconnect or BackToBeginning clears the flag.
    if (_ReconnectFailed) return;
    // A pending disconnect is left for FrameStep to carry out first. The link is read afresh
    // because it may have changed since `connected` was taken.
    if (!_NeedDisconnect && !_IsReconnecting && !_IsInBackGround && !_BeforeConnecting && !conn->connected()) {
        LogInfo("==== INTO RECONNECT ===");
        _WaitingManualReconnect = false;
        _NeedReconnect = true;
        // The old link's silence must not count against the new one.
        _LastHeartBeatMilliStamp = now;
    }
    // The window runs from the frame that announced the attempt, or from the latest
    // RetryReconnect.
    if (_IsReconnecting && !_IsInBackGround && !_BeforeConnecting && now - _BeginReconnectStamp > RECONNECT_MAX) {
        LogInfo("==== INTO RECONNECT FAILED ===");
        _ReconnectFailed = true;
    }
}

// --- frame step -------------------------------------------------------------------

void NetManager::Update() { FrameStep(); }

void NetManager::FrameStep() {
    // Reads and clears in one step, so a request that Tick makes just afterwards stays set for the
    // next frame.
    if (_NeedDisconnect.exchange(false)) {
        LogInfo("INTO NEED DISCONNECT ==========>");
        DisconnectSocket(true, true, 0);
    }
    bool raiseFailed = false, raiseReconnect = false;
    {
        // The lock covers only the decisions. The events are raised after it is released because
        // their handlers may call RetryReconnect or FinishReconnect, which take it themselves.
        std::lock_guard lock(_rulesMu);
        // The waiting flag makes each failure announced once, not on every frame.
        if (_ReconnectFailed && !_WaitingManualReconnect) {
            _WaitingManualReconnect = true;
            raiseFailed = true;
        }
        if (_NeedReconnect) {
            _NeedReconnect = false;
            _IsReconnecting = true;
            // The time limit starts when the scripts are told, not when Tick noticed the lost
            // link.
            _BeginReconnectStamp = NowMs();
            raiseReconnect = true;
        }
    }
    if (raiseFailed) {
        LogInfo("INTO ACCOUNT_RECONNECT_FAILED ==========>");
        Raise(kReconnectFailed, {});
    }
    if (raiseReconnect) {
        LogInfo("INTO RECONNECT ==========>");
        Raise(kReconnect, {});
    }
    // One log line at most per frame: three queued lines need three frames.
    if (auto line = _net_logQueue.TryDequeue()) Raise(kNetLogTrack, {Variant(std::move(*line))});

    // What the scripts queue while these events run waits for the next frame.
    // (An empty std::deque still allocates, so most frames make none.)
    if (!_requestQueue.empty()) {
        std::deque<Instruction> requests;
        // Swapping empties the member first, so handlers that call FakeSend add to a fresh queue
        // and not to the one being walked.
        requests.swap(_requestQueue);
        for (const Instruction& ins : requests) ServerProcess(ins);
    }

    // The count is taken once: with three messages waiting, at most three are raised, and those
    // arriving meanwhile are left for the next frame.
    for (size_t n = _responseQueue.Count(); n > 0; --n) {
        std::optional<Instruction> ins = _responseQueue.TryDequeue();
        if (!ins) break;
        RaiseReceived(*ins, Variant(std::move(ins->Data)));  // the queue's copy is ours to move
    }
}

// --- focus and quit ---------------------------------------------------------------

void NetManager::OnApplicationFocus(bool focused) {
    if (focused) {
        LogInfo("<color=red>############回到app###############</color>");
        _IsInBackGround = false;
    } else {
        // Stamped before the flag is set, so Tick cannot see the background state together with an
        // old time and drop the link at once.
        _LastTimeInMilliseconds = NowMs();
        LogInfo("<color=red>############进入后台###############</color>");
        _IsInBackGround = true;
    }
}

void NetManager::OnApplicationQuit() {
    // Drops the link but keeps the connection object, which Shutdown releases later.
    DisconnectSocket(true, true, 0);
    _tickTimer.Stop();
}

}  // namespace mv
