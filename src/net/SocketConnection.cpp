/*
 * Runs the life of one link: Connect starts a worker, OnConnect publishes the socket thread, and
 * Disconnect takes both thread and socket away. Outgoing messages are numbered and recorded in
 * SendMsg, then framed in WriteToSocket for the send thread. Incoming chunks are parsed into
 * _responses, where connection events wait too, until DispatchResponse takes them out. The
 * TcpClient pointer in _socket identifies an attempt: a completion that no longer finds its own
 * client there stays quiet. Records outlive a link, so ReSendMsg can repeat them on the next one.
 */
#include "net/SocketConnection.h"

#include <chrono>
#include <exception>
#include <system_error>

#include "engine/core/Clock.h"
#include "engine/core/Log.h"

namespace mv {

// Stands in for a missing net manager: drops go straight to the connection.
class SocketConnection::DirectHost : public SocketHost {
public:
    explicit DirectHost(SocketConnection& c) : _c(c) {}
    void DisconnectSocket(bool dispatch, bool clear, int32_t errorId) override { _c.Disconnect(dispatch, clear, errorId); }
    bool PeekNeedDisconnect() const override { return false; }
    void ReceiveResponse(int32_t, int32_t, int32_t, int32_t, int32_t, const std::string&) override {}
    void EnqueueNetLog(const std::string&) override {}

private:
    SocketConnection& _c;
};

// DirectHost only stores the reference here and calls nothing on the half-built connection.
SocketConnection::SocketConnection(SocketHost* host) : _host(host), _direct(std::make_unique<DirectHost>(*this)) {}

// A second Close after the owner's own call finds nothing left to drop. Without any, a joinable
// _connectWorker would terminate the program when it is destroyed.
SocketConnection::~SocketConnection() { Close(); }

void SocketConnection::Close() {
    bool live;
    {
        std::lock_guard lock(_linkMu);
        live = _socketThread || _connected;
    }
    if (live) Disconnect(false, true, 0);
    // Must come before _retired is taken: a connect still finishing can add a thread to that list
    // until its worker has been joined.
    AbandonAttempt();
    // A worker that stopped itself may still be finishing its pass inside our code.
    std::vector<std::weak_ptr<SocketThread>> retired;
    {
        std::lock_guard lock(_linkMu);
        retired.swap(_retired);
    }
    for (auto& w : retired) {
        while (auto t = w.lock()) {
            if (!t->AnyWorkerAlive()) break;
            // Let go before sleeping, so this loop does not keep the SocketThread alive. Once its
            // last owner is gone, lock() gives null and the wait ends.
            t.reset();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

SocketHost* SocketConnection::Host() const { return _host ? _host : _direct.get(); }

int32_t SocketConnection::NextCounter(int32_t current) { return current == 0x7FFFFFFE ? 1 : current + 1; }

int32_t SocketConnection::NextMessageNumber(int32_t current) {
    // From 65535 the counter gives 65536, whose low 16 bits are 0, so 65537 is returned.
    int32_t n = NextCounter(current);
    // The wire keeps the low 16 bits, and 0 there means a server push: such a
    // message would be delivered every time and could never be matched or resent.
    return (n & 0xFFFF) == 0 ? NextCounter(n) : n;
}

bool SocketConnection::IsNewer(int32_t sn, int32_t than) {
    auto s = static_cast<uint16_t>(sn);
    if (s == 0) return false;
    // The subtraction runs in int, so the cast back to 16 bits does the wrapping. With sn 2 and
    // than 65535 it is 2 - 65535 = -65533, which becomes 3: newer. The other way round gives
    // 65533, which is not.
    auto ahead = static_cast<uint16_t>(s - static_cast<uint16_t>(than));
    return ahead != 0 && ahead < 0x8000;
}

// Returns a copy, so the handler runs without _handlerMu held and may itself set another handler.
SocketConnection::EventHandler SocketConnection::socketEventHandler() const {
    std::lock_guard lock(_handlerMu);
    return _socketEventHandler;
}

void SocketConnection::SetSocketEventHandler(EventHandler handler) {
    std::lock_guard lock(_handlerMu);
    _socketEventHandler = std::move(handler);
}

std::shared_ptr<TcpClient> SocketConnection::socket() const {
    std::lock_guard lock(_linkMu);
    return _socket;
}

void SocketConnection::SetInflateLimit(size_t bytes) { _parser.SetInflateLimit(bytes); }

std::vector<Request> SocketConnection::StoredMessages() const {
    std::lock_guard lock(_recordsMu);
    return _reqeust_records;
}

// An event raised while no handler is set is dropped, not kept for a later one. The handler is
// looked up again at dispatch, so a queued event goes to whichever is set by then.
void SocketConnection::QueueEvent(const char* type, int32_t errorCode) {
    if (!socketEventHandler()) return;
    _responses.Enqueue(SocketEvent(type, errorCode));
}

void SocketConnection::NetLog(const std::string& text) {
    LogInfo("<color=cyan>" + text + "</color>");
    Host()->EnqueueNetLog(text);
}

void SocketConnection::Connect(const std::string& serIp, int32_t serPort) {
    _serverIp = serIp;
    _serverPort = serPort;
    LogInfo("### 清空网络缓存 ###");
    // The old link goes first, so no receive thread is using the ring when it is emptied.
    if (connected()) Disconnect(false, true, SocketEvent::SOCKET_ERROR_CONNECT_CHECK);

    // Also joins the previous worker; assigning a new thread to a _connectWorker that is still
    // joinable would terminate the program.
    AbandonAttempt();

    auto client = std::make_shared<TcpClient>();
    {
        std::lock_guard lock(_linkMu);
        _buf_stream.Reset();
        _socket = client;
    }
    // Set before the worker exists: a quick completion clears the flag in OnConnect, and setting
    // it afterwards would leave it true for good.
    _connecting = true;
    try {
        _connectWorker = std::thread([this, client, ip = serIp, port = serPort] {
            int error = 0;
            std::string reason;
            bool ok = client->Connect(ip, port, &error, &reason);
            OnConnect(client, ip, port, ok, error, reason);
        });
    } catch (const std::system_error& e) {
        _connecting = false;
        CountFailure(serIp, serPort, e.code().value(), e.what());
    }
}

void SocketConnection::AbandonAttempt() {
    std::shared_ptr<TcpClient> previous;
    {
        std::lock_guard lock(_linkMu);
        previous = std::move(_socket);  // its completion, if still to come, stays quiet
    }
    if (previous) previous->Close();  // an attempt still under way gives up
    // Joined without _linkMu, because the worker needs that lock in OnConnect to finish. For the
    // same reason this must not run on the connect worker itself.
    if (_connectWorker.joinable()) _connectWorker.join();
    _connecting = false;
    // The attempt may have connected just before it was given up; its threads
    // would otherwise outlive the link, and `_connected` would speak for it.
    std::shared_ptr<SocketThread> stale;
    {
        std::lock_guard lock(_linkMu);
        if (previous && _connected) {
            stale = std::move(_socketThread);
            _connected = false;
        }
    }
    if (stale) stale->Destroy();
}

void SocketConnection::OnConnect(const std::shared_ptr<TcpClient>& client, const std::string& ip, int32_t port, bool ok,
                                 int error, const std::string& reason) {
    {
        // The check for the current client and the publishing of its thread share one lock, so a
        // Disconnect comes either wholly before or wholly after them.
        std::lock_guard lock(_linkMu);
        // A newer Connect or a Disconnect has taken this client away: its outcome
        // no longer concerns anyone.
        if (_socket != client) {
            // With ok false and error -1 the function ends quietly below: no event, and no count
            // towards the failure limit.
            ok = false;
            error = -1;
        }
        if (ok) {
            _currentConnectedTime = 0;
            auto thread = std::make_shared<SocketThread>(Host(), [this](SocketStream& s) { return OnResponse(s); });
            thread->Init(client);
            _socketThread = thread;
            // Disconnect moves _socketThread out, so this weak reference is what lets Close find
            // the thread and wait for it.
            _retired.push_back(thread);
            std::erase_if(_retired, [](const std::weak_ptr<SocketThread>& w) { return w.expired(); });
            _connected = true;
            // Started last, so that a receive thread which drops the link at once finds
            // _socketThread and _connected already set.
            thread->Start();
        }
        // Cleared after `_connected` is set: there is never a moment where a live
        // receive thread's link reads as neither up nor being made.
        if (_socket == client) _connecting = false;
    }
    if (error == -1) return;
    if (ok) {
        LogInfo("SERVER [" + ip + ":" + std::to_string(port) + "] CONNECTED SUCCESS...");
        QueueEvent(SocketEvent::CONNECT, 0);
    } else {
        // Called after the block above has released _linkMu, which CountFailure takes itself and
        // which is not recursive.
        CountFailure(ip, port, error, reason);
    }
}

void SocketConnection::CountFailure(const std::string& ip, int32_t port, int32_t errorCode, const std::string& reason) {
    LogWarning("SERVER [" + ip + ":" + std::to_string(port) + "] CONNECT FAILED: " + reason);
    const char* type;
    {
        std::lock_guard lock(_linkMu);
        // With a limit of 3, the first and second failures in a row give CONNECT_FAIL; the third
        // gives RE_CONECT_FAIL and starts the count again from 0. A successful connect also resets
        // it.
        _currentConnectedTime += 1;
        if (_currentConnectedTime < kConnectMaxTimes) {
            type = SocketEvent::CONNECT_FAIL;
        } else {
            _currentConnectedTime = 0;
            type = SocketEvent::RE_CONECT_FAIL;
        }
    }
    QueueEvent(type, errorCode);
}

int32_t SocketConnection::SendMsg(int32_t MainId, int32_t SubID, const std::string& Data, bool resend,
                                  int32_t resend_sn) {
    Request r;
    if (resend) {
        // A resend keeps its first number, so the answer still matches the stored record.
        r.MsgIndex = resend_sn;
    } else {
        _messageSn = NextMessageNumber(_messageSn);
        r.MsgIndex = _messageSn;
    }
    r.MainId = MainId;
    r.SubId = SubID;
    r.ErrCode = 0;
    r.Data = Data;
    // A resend runs under the record lock already and adds nothing.
    if (!resend && !IsLoginMsg(SubID)) {
        // Recorded before the write and even when the link is down: a fast answer then finds its
        // record, and an unsent message waits for ReSendMsg. Login messages are never recorded, so
        // they are not repeated.
        std::lock_guard lock(_recordsMu);
        _reqeust_records.push_back(r);
    }
    bool live;
    {
        std::lock_guard lock(_linkMu);
        live = _connected && _socket;
    }
    if (live)
        WriteToSocket(r);
    else
        LogInfo("Not Actually Connected!");
    return r.MsgIndex;
}

// Numbers and records a message without writing it; a later ReSendMsg sends it if the link is up.
// A login message uses up a number but leaves no record.
int32_t SocketConnection::StoreMsg(int32_t MainId, int32_t SubID, const std::string& Data, bool resend,
                                   int32_t resend_sn) {
    _messageSn = NextMessageNumber(_messageSn);
    Request r;
    r.MsgIndex = resend ? resend_sn : _messageSn;
    r.MainId = MainId;
    r.SubId = SubID;
    r.ErrCode = 0;
    r.Data = Data;
    if (!resend && !IsLoginMsg(SubID)) {
        std::lock_guard lock(_recordsMu);
        _reqeust_records.push_back(std::move(r));
    }
    return _messageSn;
}

void SocketConnection::WriteToSocket(const Request& request) {
    std::shared_ptr<TcpClient> client;
    std::shared_ptr<SocketThread> thread;
    {
        // Both pointers are copied under the lock, so a Disconnect on another thread cannot
        // destroy the objects while they are used below.
        std::lock_guard lock(_linkMu);
        client = _socket;
        thread = _socketThread;
    }
    if (!client) return;
    if (client->Closed() || !client->Connected()) {
        // The client is there but its stream is gone.
        LogError("WriteToSocket: Exception socket is not connected");
        QueueEvent(SocketEvent::DISCONNECT, SocketEvent::SOCKET_ERROR_SYSTEM_DISCONNECT);
        return;
    }
    if (!thread) return;  // a drop is under way: the stream cannot be written to

    SocketSendState state;
    try {
        // Built before the counter moves, so a frame that fails to build uses up no send number.
        state.bytes = request.ToFrame();
        _sendMessgeSnId = NextCounter(_sendMessgeSnId);
        state.sendSn = _sendMessgeSnId;
        state.request = request;
        state.createTime = Clock::Get()->NowMs();
    } catch (const std::exception& e) {
        LogError(std::string("Socket 发送消息错误: ") + e.what());
        return;
    }
    try {
        thread->SendToSocketAync(std::move(state));
    } catch (const std::exception& e) {
        LogError(std::string("Socket  _socketThread 执行发送出现异常: ") + e.what());
    }
}

void SocketConnection::ReSendMsg() {
    // Held for the whole loop. SendMsg with resend true neither takes this non-recursive lock nor
    // changes the list, so the iteration stays valid. Records remain until answered, and another
    // call sends them again.
    std::lock_guard lock(_recordsMu);
    NetLog("####补发消息条数: " + std::to_string(_reqeust_records.size()));
    for (const Request& r : _reqeust_records) {
        SendMsg(r.MainId, r.SubId, r.Data, true, r.MsgIndex);
        NetLog("####补发消息: 模块信息" + std::to_string(r.MainId) + " 消息名称 " + std::to_string(r.SubId) + " 流水号 " +
               std::to_string(r.MsgIndex));
    }
}

void SocketConnection::ClearStoredMsg() {
    std::lock_guard lock(_recordsMu);
    _reqeust_records.clear();
}

bool SocketConnection::OnResponse(SocketStream& stream) {
    std::vector<ReceivedItem>& items = _parsed;
    items.clear();
    bool ok;
    try {
        ok = _parser.Feed(stream, items);
    } catch (const std::exception&) {
        ok = false;
    }
    // Records made before a fault stay queued.
    _responses.EnqueueRange(items.begin(), items.end());
    items.clear();
    if (ok) return false;
    // No DISCONNECT event is queued for this drop; the receive thread learns of it from the return
    // value.
    Disconnect(false, true, SocketEvent::SOCKET_ERROR_RESPONSE_ERROR);
    return true;
}

// Handles at most 30 items a call, so 70 waiting items take three calls: 30, 30 and 10. An item
// whose handler throws has already left the queue and is not tried again.
void SocketConnection::DispatchResponse() {
    for (int i = 0; i < MAX_RESPONSE_HANDLE_NUM; ++i) {
        std::optional<ReceivedItem> item = _responses.TryDequeue();
        if (!item) break;
        try {
            if (auto* resp = std::get_if<Response>(&*item)) {
                DoResponse(*resp);
            } else if (auto* ev = std::get_if<SocketEvent>(&*item)) {
                if (auto handler = socketEventHandler()) handler(*ev);
            }
        } catch (const std::exception& e) {
            LogError(std::string("DispatchResponse: ") + e.what());
            break;  // the rest waits for the next dispatch
        }
    }
}

void SocketConnection::Deliver(const Response& resp) {
    Host()->ReceiveResponse(resp.MsgIndex, resp.MainId, resp.SubId, resp.MsgIndex, resp.ErrCode, resp.Datas);
}

// Say 7 was the last number received and 5 is still on record. Answer 5 is not newer, but it
// removes its record and is delivered; a second answer 5 removes nothing and is dropped. Login
// answers have no record, so they pass only when newer. The record lock is held during delivery,
// so the host must not send or store a new message from inside ReceiveResponse.
void SocketConnection::DoResponse(const Response& resp) {
    std::lock_guard lock(_recordsMu);
    bool removed = false;
    // Runs backwards so that an erase does not shift the entries still to be visited.
    for (size_t i = _reqeust_records.size(); i-- > 0;) {
        // Message 40000 is answered as -25536 after sign extension; the low 16 bits agree, so they
        // match.
        if (SameNumber(_reqeust_records[i].MsgIndex, resp.MsgIndex)) {
            _reqeust_records.erase(_reqeust_records.begin() + static_cast<long>(i));
            removed = true;
        }
    }
    auto tail = [&] {
        return std::to_string(resp.MsgIndex) + " " + std::to_string(resp.MainId) + " " + std::to_string(resp.SubId);
    };
    if (IsNewer(resp.MsgIndex, _receivedMessageSn)) {
        Deliver(resp);
        // Moved on only after delivery, so if the host throws, a repeat of this message still
        // counts as newer.
        _receivedMessageSn = resp.MsgIndex;
    } else if (IsLoginMsg(resp.SubId)) {
        NetLog("####丢弃重复登陆类消息: " + tail());
    } else if (resp.MsgIndex != 0 && !removed) {
        NetLog("####丢弃重复消息: " + tail());
    } else {
        Deliver(resp);
    }
}

// Takes the thread first and the client second, each moved out under the lock, so of two
// simultaneous calls only one tears down a given object. Stored messages and queued responses are
// left alone. A requested event is queued even if no link was up.
void SocketConnection::Disconnect(bool isDispathEvent, bool isClearBufResponses, int32_t errorId) {
    (void)isClearBufResponses;
    LogInfo("===> 关闭线程 <===");
    _lastDisconnectCode = errorId;
    std::shared_ptr<SocketThread> thread;
    {
        std::lock_guard lock(_linkMu);
        thread = std::move(_socketThread);
    }
    if (thread) {
        try {
            thread->Destroy();
        } catch (const std::exception& e) {
            LogError(std::string("Exception When Destroy sockeThread ") + e.what());
        }
    }
    if (isDispathEvent) QueueEvent(SocketEvent::DISCONNECT, errorId);
    std::shared_ptr<TcpClient> client;
    {
        std::lock_guard lock(_linkMu);
        client = std::move(_socket);
        if (client) _connected = false;
    }
    if (client) client->Close();
}

}  // namespace mv
