#pragma once
// The client's one TCP connection to the game server: opens it asynchronously,
// numbers every outgoing message, keeps the unanswered ones for a resend after a
// reconnect, writes frames through the send thread, parses incoming bytes and
// filters duplicates before handing messages to the net manager (the SocketHost).
//
// Threads: Connect, SendMsg, StoreMsg, ReSendMsg, ClearStoredMsg on the main thread;
// the connect completion on its own worker; OnResponse on the receive thread;
// DispatchResponse/DoResponse on the net manager's timer thread; Disconnect on any.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/FrameParser.h"
#include "net/ReceivedItem.h"
#include "net/Request.h"
#include "net/SocketEvent.h"
#include "net/SocketHost.h"
#include "net/SocketLoopStream.h"
#include "net/SocketThread.h"
#include "net/SyncQueue.h"
#include "net/TcpClient.h"

namespace mv {

class SocketConnection {
public:
    static constexpr int32_t STREAM_BUF_LEN = 12289;
    static constexpr int32_t MAX_RESPONSE_HANDLE_NUM = 30;
    static constexpr int32_t kConnectMaxTimes = 3;

    using EventHandler = std::function<void(const SocketEvent&)>;

    // `host` (the net manager) may be null: drops then go straight to Disconnect and
    // delivered messages and net-log lines go nowhere.
    explicit SocketConnection(SocketHost* host = nullptr);
    ~SocketConnection();
    // Drops the link and waits until none of its threads runs our code any more;
    // the owner calls it before letting go of the object, which threads still read.
    void Close();
    SocketConnection(const SocketConnection&) = delete;
    SocketConnection& operator=(const SocketConnection&) = delete;

    void Connect(const std::string& serIp, int32_t serPort);
    int32_t SendMsg(int32_t MainId, int32_t SubID, const std::string& Data, bool resend, int32_t resend_sn);
    int32_t StoreMsg(int32_t MainId, int32_t SubID, const std::string& Data, bool resend, int32_t resend_sn);
    void ReSendMsg();
    void ClearStoredMsg();
    // `isClearBufResponses` has no effect.
    void Disconnect(bool isDispathEvent, bool isClearBufResponses, int32_t errorId);
    // Receive thread: true means the chunk broke the stream and the link was dropped.
    bool OnResponse(SocketStream& stream);
    void DispatchResponse();
    void DoResponse(const Response& resp);
    void WriteToSocket(const Request& request);

    bool connected() const { return _connected.load(); }
    // An attempt is under way: from Connect until its completion (success or failure)
    // or until it is given up.
    bool connecting() const { return _connecting.load(); }
    int32_t ReceiveMessgeSn() const { return _receivedMessageSn.load(); }
    void SetReceiveMessgeSn(int32_t sn) { _receivedMessageSn = sn; }
    EventHandler socketEventHandler() const;
    void SetSocketEventHandler(EventHandler handler);
    SyncQueue<ReceivedItem>& responses() { return _responses; }
    size_t GetResponsesCount() const { return _responses.Count(); }
    std::shared_ptr<TcpClient> socket() const;

    // The most bytes one compressed body may inflate to (`InflateLimitBytes`).
    void SetInflateLimit(size_t bytes);
    // A copy of the unanswered messages, in sending order.
    std::vector<Request> StoredMessages() const;
    int32_t messageSn() const { return _messageSn; }
    // The code of the most recent drop (0 before any), for diagnostics.
    int32_t lastDisconnectCode() const { return _lastDisconnectCode.load(); }

    // Counter rule of _messageSn and _sendMessgeSnId: after 0x7FFFFFFE comes 1.
    static int32_t NextCounter(int32_t current);
    // The next message number: the counter rule, passing over numbers whose low
    // 16 bits are 0.
    static int32_t NextMessageNumber(int32_t current);
    static bool IsLoginMsg(int32_t subId) { return subId == 1001 || subId == 1004; }
    // Numbers travel as 16 bits, so an answer names its message by the low 16 bits,
    static bool SameNumber(int32_t a, int32_t b) { return static_cast<uint16_t>(a) == static_cast<uint16_t>(b); }
    // and "newer" is judged in 16-bit serial-number arithmetic (RFC 1982): sn is newer
    // than `than` when it lies 1 to 32767 steps ahead of it, modulo 65536. That keeps
    // the duplicate filter working when the counter passes 32767, 65535 and so on.
    // Number 0 (the server's own messages) is never newer.
    static bool IsNewer(int32_t sn, int32_t than);

private:
    class DirectHost;

    void OnConnect(const std::shared_ptr<TcpClient>& client, const std::string& ip, int32_t port, bool ok, int error,
                   const std::string& reason);
    void AbandonAttempt();
    // Logs the failed attempt with its address and reason, then queues its event.
    void CountFailure(const std::string& ip, int32_t port, int32_t errorCode, const std::string& reason);
    void QueueEvent(const char* type, int32_t errorCode);
    void NetLog(const std::string& text);
    void Deliver(const Response& resp);
    SocketHost* Host() const;

    SocketHost* _host;
    std::unique_ptr<DirectHost> _direct;

    mutable std::mutex _handlerMu;
    EventHandler _socketEventHandler;

    // Guards _socket, _socketThread, _currentConnectedTime, the ring's reset and the
    // retired threads; never held while a thread is joined or the host is called.
    mutable std::mutex _linkMu;
    std::shared_ptr<TcpClient> _socket;
    std::atomic<bool> _connected{false};
    std::atomic<bool> _connecting{false};
    std::string _serverIp;
    int32_t _serverPort = 0;
    int32_t _messageSn = 1;  // main thread only
    std::atomic<int32_t> _receivedMessageSn{0};
    SocketLoopStream _buf_stream{STREAM_BUF_LEN};
    FrameParser _parser{_buf_stream};
    SyncQueue<ReceivedItem> _responses;
    std::vector<ReceivedItem> _parsed;  // OnResponse's scratch, kept so a chunk allocates no list

    mutable std::mutex _recordsMu;
    std::vector<Request> _reqeust_records;

    int32_t _sendMessgeSnId = 0;  // main thread only
    int32_t _currentConnectedTime = 0;
    std::shared_ptr<SocketThread> _socketThread;
    std::vector<std::weak_ptr<SocketThread>> _retired;  // waited for at destruction
    std::thread _connectWorker;
    std::atomic<int32_t> _lastDisconnectCode{0};
};

}  // namespace mv
