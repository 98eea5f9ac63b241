#pragma once
// The scripts' way to the game server. Owns the one SocketConnection, sends the
// scripts' messages or stores them while the link is down, hands every received
// message to the scripts as an event on the main thread, and runs the watchdog
// (every 100 ms on its own timer thread) that drops a stale or dead link and asks
// the scripts to reconnect. The scripts drive the login dialogue themselves.
//
// Threads: the frame step, focus, quit and every script call on the main thread;
// Tick (and through it the connection's dispatch, ReceiveResponse and
// SocketEventProcess) on the timer thread; DisconnectSocket and
// PeekNeedDisconnect also from the socket threads. Flags and time stamps are
// atomics; the watchdog's rules and the frame step's flag transitions take one
// short lock so that neither sees the other's transition half made.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Task.h"
#include "net/Instruction.h"
#include "net/NetFSM.h"
#include "net/RepeatingTimer.h"
#include "net/SocketConnection.h"
#include "net/SocketEvent.h"
#include "net/SocketHost.h"
#include "net/SyncQueue.h"

namespace mv {

class HTTPRequest;
class Reachability;

class NetManager : public Component, public SocketHost {
public:
    MV_CLASS(NetManager, Component)

    static constexpr int32_t PORT = 9600;
    static constexpr float BACKGROUND_MAX = 15000;
    static constexpr float HEART_BEAT_MAX = 8000;
    static constexpr float RECONNECT_MAX = 3000;
    static constexpr int kTickMs = 100;
    // Net-log lines waiting for the scripts; they leave at one per frame, so a busy
    // link would otherwise grow the queue without end. The oldest go first.
    static constexpr size_t kNetLogCapacity = 4096;

    // Kept for the scripts; the shell never reads or writes it.
    int32_t State = 0;

    NetManager();
    ~NetManager() override;

    // --- properties -------------------------------------------------------------
    // The game server host behind SendHTTPRequest: TestServerHost with the
    // settings' PTR flag set, else LiveServerHost.
    std::string IP() const;
    int32_t ReceivedSN() const;
    bool BeforeConnecting() const { return _BeforeConnecting.load(); }
    void SetBeforeConnecting(bool on) { _BeforeConnecting = on; }
    bool GameEntered() const { return _GameEntered.load(); }
    void SetGameEntered(bool on) { _GameEntered = on; }
    bool IsReconnecting() const { return _IsReconnecting.load(); }
    void SetIsReconnecting(bool on) { _IsReconnecting = on; }
    // Read and clear.
    bool NeedReconnect() { return _NeedReconnect.exchange(false); }
    bool NeedDisconnect() { return _NeedDisconnect.exchange(false); }
    bool PeekNeedDisconnect() const override { return _NeedDisconnect.load(); }
    bool IsInBackGround() const { return _IsInBackGround.load(); }
    bool ReconnectFailed() const { return _ReconnectFailed.load(); }
    bool WaitingManualReconnect() const { return _WaitingManualReconnect.load(); }

    // --- operations -------------------------------------------------------------
    // Does nothing while the network is reported down. Otherwise connects and calls
    // `callback` in the first frame the link is up. A later ConnectSocket replaces
    // the wait (its attempt replaced this one's), so one link never answers two waits.
    void ConnectSocket(const std::string& serverIP, int32_t serverPort, Delegate<> callback);
    void SendRequest(int32_t ModuleID, int32_t msgid, const std::string& JsonData);
    void DisconnectSocket(bool isDispathEvent, bool isClearBufResponses, int32_t errorId) override;
    bool SocketAlive() const;
    void ResetHeartBeat();
    void RetryReconnect();
    void FinishReconnect();
    void FinishConnect();
    void BackToBeginning();
    void ReSendRequest();
    // A chunk of wire bytes fed by hand; true when it broke the stream. Refused
    // (false, logged) while a link is up or being made: its receive thread owns the
    // parser then.
    bool ProcessRawResponse(SocketStream& stream);
    void EnqueueNetLog(const std::string& log) override;
    void ReceiveResponse(int32_t SN, int32_t ModuleID, int32_t msgid, int32_t MsgIndex, int32_t ErrCode,
                         const std::string& JsonData) override;
    void SocketEventProcess(const SocketEvent& e);
    // Loop-back: the scripts receive it as "SERVER_GATEWAY_RECEIVED" next frame.
    void FakeSend(int32_t msg, int32_t module, const std::string& msg_entity);
    void FakeReceive(int32_t, int32_t, const std::string&) {}
    // Runs a frame-stepped task on this component (the HTTP clients use it); the
    // scripts' net:HTTPProgress(fn, ...) runs their function as such a task.
    TaskHandle HTTPProgress(Task task);
    Variant HTTPProgress(std::span<const Variant> fnAndArgs);
    // The scripts' GET to the game server at IP (port PORT); the callback gets the
    // body or the error text on the main thread in a later frame (HTTPRequest).
    std::shared_ptr<HTTPRequest> SendHTTPRequest(const std::string& url, const std::string& content, bool post,
                                                 int32_t reconnect_times,
                                                 Delegate<std::string> callback);
    static bool IsLoginMSG(int32_t msgid) { return msgid == 1001 || msgid == 1004; }
    void ServerProcess(const Instruction& ins);
    void ClientProcess(const Instruction* ins);

    // The watchdog's pass (the timer thread calls it every 100 ms).
    void Tick();
    // The per-frame step (Update calls it).
    void FrameStep();

    SocketConnection& Connection() { return *_socket_connection; }
    Reachability* GetReachability() const;
    const NetFSM& FSM() const { return _FSM; }
    bool NetworkDown() const;
    size_t PendingNetLogs() const { return _net_logQueue.Count(); }
    size_t PendingResponses() const { return _responseQueue.Count(); }
    int64_t LastHeartBeatMilliStamp() const { return _LastHeartBeatMilliStamp.load(); }

    // Tests drive Tick by hand: with this off, no timer thread is started.
    static void SetTimerAutoStart(bool on);
    static bool TimerAutoStart();
    bool TimerRunning() const { return _tickTimer.Running(); }

    void Awake() override;
    void Update() override;
    void OnApplicationFocus(bool focused) override;
    void OnApplicationQuit() override;
    void OnDestroy() override;

private:
    static int64_t NowMs();
    void NetLog(std::string text);
    Task WaitConnected(Delegate<> callback);
    void Shutdown();

    std::atomic<bool> _BeforeConnecting{true};
    std::atomic<bool> _GameEntered{false};
    std::atomic<bool> _WaitingManualReconnect{false};
    std::atomic<bool> _ReconnectFailed{false};
    std::atomic<bool> _IsReconnecting{false};
    std::atomic<bool> _NeedReconnect{false};
    std::atomic<bool> _NeedDisconnect{false};
    std::atomic<bool> _IsInBackGround{false};

    std::deque<Instruction> _requestQueue;  // main thread only
    SyncQueue<Instruction> _responseQueue;
    SyncQueue<std::string> _net_logQueue{kNetLogCapacity};

    std::atomic<int64_t> _LastTimeInMilliseconds{0};
    std::atomic<int64_t> _LastHeartBeatMilliStamp{0};
    std::atomic<int64_t> _BeginReconnectStamp{0};

    Handle<Reachability> _Reachablity;
    // Shared with the Reachability component, so the timer thread never touches it.
    std::shared_ptr<const std::atomic<bool>> _physicalDown;
    NetFSM _FSM;
    std::mutex _rulesMu;
    TaskHandle _connectWait;

    // Destroyed in reverse order: the timer first, then the connection with its
    // threads, so neither calls into members already gone.
    std::unique_ptr<SocketConnection> _socket_connection;
    RepeatingTimer _tickTimer;
};

}  // namespace mv
