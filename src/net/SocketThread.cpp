/*
 * Runs one connection on two workers that share a stop flag and an eventfd. Init must supply the
 * socket before Start, which gives each worker its own reference to it. Frames go through
 * SendToSocketAync into a locked queue and are written by SendHead; received chunks go from
 * ReceiveOnce straight to the handler. Worker failures pass through Disconnect to the host, while
 * failures found when queuing go there through Drop. Stop is final: a later Start does nothing.
 */
#include "net/SocketThread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "engine/core/Log.h"
#include "net/SocketEvent.h"

namespace mv {
namespace {
// A socket error with this code is not an error at all.
constexpr int32_t kIgnoredSocketError = 9999;
}  // namespace

SocketThread::SocketThread(SocketHost* host, ChunkHandler onChunk)
    : _host(host), _onChunk(std::move(onChunk)), _receive(kChunkBytes) {
    _stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// The last reference may be released by a worker itself, so this can run on that worker's thread,
// where a join would wait for itself.
SocketThread::~SocketThread() {
    // Workers hold this object alive, so by now they have ended; threads that were
    // never stopped (an abandoned object) are let go rather than terminating us.
    if (_sendThread.joinable()) _sendThread.detach();
    if (_receiveThread.joinable()) _receiveThread.detach();
    if (_stopFd >= 0) ::close(_stopFd);
}

// The socket is swapped under its lock because Start and Destroy touch the same pointer. Clearing
// the queue keeps frames queued earlier from going out on the new connection.
void SocketThread::Init(std::shared_ptr<TcpClient> socket) {
    _state = static_cast<int32_t>(SocketThreadState::INIT);
    if (socket) socket->SetSendTimeout(TcpClient::kSendTimeoutMs);
    {
        std::lock_guard lock(_socketMu);
        _mSocket = std::move(socket);
    }
    _sendQueue.Clear();
}

void SocketThread::Start() {
    std::shared_ptr<TcpClient> socket;
    {
        std::lock_guard lock(_socketMu);
        socket = _mSocket;
    }
    {
        std::lock_guard lock(_threadsMu);
        // A second Start, or one after Stop, leaves everything as it is; without this test,
        // assigning to a joinable std::thread would terminate the process.
        if (_stopped || _sendThread.joinable() || _receiveThread.joinable()) return;
        _isEnd = false;
        auto self = shared_from_this();
        try {
            // Each alive flag is set before its thread exists. Set afterwards, it could overwrite
            // the false that a quickly ending worker has already stored.
            _sendAlive = true;
            _sendThread = std::thread([self, socket] { self->SendLoop(socket); });
            _receiveAlive = true;
            _receiveThread = std::thread([self, socket] { self->ReceiveLoop(socket); });
        } catch (const std::system_error& e) {
            // The missing thread is reported by the next SendToSocketAync (-10000 / -20000).
            if (!_sendThread.joinable()) _sendAlive = false;
            if (!_receiveThread.joinable()) _receiveAlive = false;
            LogError(std::string("SocketThread start failed: ") + e.what());
        }
    }
    _state = static_cast<int32_t>(SocketThreadState::RUNNING);
}

// Stop moves the handles out under the same lock, so a worker counts as absent from then on, even
// while it finishes its pass.
bool SocketThread::ThreadPresent(Worker which) const {
    std::lock_guard lock(_threadsMu);
    return which == Worker::Send ? _sendThread.joinable() : _receiveThread.joinable();
}

// An ended worker gives 16 while its handle is still held and 0 once Stop has taken it, so 0 alone
// does not prove that a worker runs. Callers test presence and the alive flag first.
int32_t SocketThread::CheckThreadState(Worker which) const {
    bool alive = which == Worker::Send ? _sendAlive.load() : _receiveAlive.load();
    if (!alive) return ThreadPresent(which) ? 16 : 0;
    return _isEnd ? 1 : 0;
}

void SocketThread::Drop(int32_t code) {
    if (_host) _host->DisconnectSocket(true, true, code);
}

// Each check refuses the item and reports its own code. Drop asks neither _state nor _reported, so
// every refused item reaches the host, unlike the worker failures that go through Disconnect.
void SocketThread::SendToSocketAync(SocketSendState item) {
    if (_isEnd) {
        _sendQueue.Clear();
        Drop(SocketEvent::SOCKET_SEND_CHECK_STOP);
        return;
    }
    if (!ThreadPresent(Worker::Send) || !_sendAlive) {
        _sendQueue.Clear();
        Drop(SocketEvent::SOCKET_SEND_THREAD_ERROR);
        return;
    }
    // The earlier tests passed, so a nonzero result means the worker changed in between: the code
    // becomes the base minus 1 for a requested stop, or minus 16 for an ended worker.
    if (int32_t s = CheckThreadState(Worker::Send)) {
        _sendQueue.Clear();
        Drop(SocketEvent::SOCKET_SEND_THREAD_ERROR - s);
        return;
    }
    if (!ThreadPresent(Worker::Receive) || !_receiveAlive) {
        Drop(SocketEvent::SOCKET_RECEIVE_THREAD_ERROR);
        return;
    }
    if (int32_t r = CheckThreadState(Worker::Receive)) {
        _sendQueue.Clear();
        Drop(SocketEvent::SOCKET_RECEIVE_THREAD_ERROR - r);
        return;
    }
    _sendQueue.Enqueue(std::move(item));
}

void SocketThread::Disconnect(bool isDispathEvent, bool isClearBufResponses, int32_t errorId) {
    // Only a running object forwards, and only its first failure: a second failure of
    // the same connection (the other worker noticing the same broken link) is quiet.
    if (_state.load() != static_cast<int32_t>(SocketThreadState::RUNNING)) return;
    // The exchange lets exactly one caller through, even when both workers fail at the same
    // moment.
    if (_reported.exchange(true)) return;
    if (_host) _host->DisconnectSocket(isDispathEvent, isClearBufResponses, errorId);
}

// The workers keep the socket through their own copies, so this reset only drops the member's
// share. The state changes before Stop, which keeps failures caused by the shutdown from being
// forwarded by Disconnect.
void SocketThread::Destroy() {
    {
        std::lock_guard lock(_socketMu);
        _mSocket.reset();
    }
    _state = static_cast<int32_t>(SocketThreadState::DESTROY);
    Stop();
}

void SocketThread::Stop() {
    // The flag must be set before the eventfd is written: a worker woken first would see no stop
    // and begin another pass.
    _isEnd = true;
    uint64_t one = 1;
    if (_stopFd >= 0) (void)!::write(_stopFd, &one, sizeof one);
    _sendQueue.Clear();
    std::thread send, receive;
    {
        std::lock_guard lock(_threadsMu);
        _stopped = true;
        // The handles are moved out so that the joins run without the lock. A worker may still
        // need it in ThreadPresent, and joining while holding it would deadlock. A repeated Stop
        // finds empty handles and joins nothing.
        send = std::move(_sendThread);
        receive = std::move(_receiveThread);
    }
    auto end = [](std::thread& t, const char* what) {
        if (!t.joinable()) return;
        try {
            if (t.get_id() == std::this_thread::get_id())
                t.detach();  // a worker stopping itself ends after this pass
            else
                t.join();
        } catch (const std::system_error& e) {
            LogError(std::string(what) + e.what());
        }
    };
    end(send, "关闭SendThread时发生异常: ");
    end(receive, "关闭ReceiveThread时发生异常: ");
}

void SocketThread::Sleep(int ms) {
    if (_isEnd) return;
    // The eventfd is never read, so after Stop it stays readable and every later poll returns at
    // once. An interrupted poll starts again with the full time.
    pollfd p{_stopFd, POLLIN, 0};
    while (::poll(&p, 1, ms) < 0 && errno == EINTR) {
    }
}

void SocketThread::SendLoop(std::shared_ptr<TcpClient> socket) {
    while (!_isEnd) {
        try {
            if (socket && socket->Connected()) {
                while (!_isEnd && !_sendQueue.Empty()) SendHead(*socket);
            } else {
                // Frames queued while there is no connection are discarded, not kept for later.
                _sendQueue.Clear();
                Sleep(500);
            }
        } catch (...) {
            // A failure outside the send calls is swallowed; the loop goes on.
        }
        Sleep(30);
    }
    _sendAlive = false;
}

void SocketThread::SendHead(TcpClient& socket) {
    std::optional<SocketSendState> item = _sendQueue.TryDequeue();
    if (!item) return;
    int32_t code = 0;
    try {
        const uint8_t* bytes = item->bytes.srcBuf();
        // The stream's position is the frame length; bytes from the start up to it are sent. A
        // length of 0 makes no send call and counts as success.
        auto n = static_cast<size_t>(item->bytes.position());
        size_t sent = 0;
        _sendCount = 0;
        bool socketError = false;
        // One call may take only part of the frame: 10000 bytes can go as 6000 and then 4000.
        // Calls that move nothing also count, so a stuck socket ends after 100 calls with the
        // length error below.
        while (sent < n && _sendCount < kMaxSendCalls && !_isEnd) {
            ++_sendCount;
            long put = 0;
            int err = 0;
            TcpClient::Io io = socket.Send(bytes + sent, n - sent, &put, &err, _stopFd);
            if (io == TcpClient::Io::Woken) return;  // stopped or closed: nothing more goes out
            if (io != TcpClient::Io::Ok) {
                socketError = true;
                // A send time-out arrives here too, with EAGAIN as its code.
                code = err;
                break;
            }
            sent += static_cast<size_t>(put);
        }
        if (socketError) {
            _sendQueue.Clear();
        } else if (sent != n && !_isEnd) {
            code = SocketEvent::SOCKET_SEND_LENGTH_NOT_FIT;
        }
    } catch (...) {
        _sendQueue.Clear();
        code = SocketEvent::SOCKET_ERROR_SEND_ERROR;
    }
    if (code != 0 && code != kIgnoredSocketError) Disconnect(false, true, code);
    Sleep(10);
}

void SocketThread::ReceiveLoop(std::shared_ptr<TcpClient> socket) {
    while (!_isEnd) {
        try {
            // While the host answers true, nothing is read; the question is asked again every 100
            // ms.
            if (_host && _host->PeekNeedDisconnect()) {
                Sleep(100);
                continue;
            }
            if (!socket || !socket->Connected()) {
                Sleep(500);
                continue;
            }
            ReceiveOnce(*socket);
            Sleep(10);
        } catch (...) {
            // A failure outside the receive step is swallowed; the loop goes on.
        }
    }
    _receiveAlive = false;
}

void SocketThread::ReceiveOnce(TcpClient& socket) {
    int32_t code = 0;
    try {
        // The chunk buffer is reused as it is: the receive call overwrites what the
        // parser reads, so clearing 4096 bytes per chunk bought nothing.
        if (!_receive.HasBuffer()) _receive.InitStream(kChunkBytes);
        _receive.SetPosition(0);
        _hasCount = 0;
        long got = 0;
        int err = 0;
        // This wait has no time limit; data, an error, Close or Stop ends it.
        TcpClient::Io io = socket.Receive(_receive.srcBuf(), kChunkBytes, &got, &err, _stopFd);
        // Stopped or closed locally; data that came with the stop is not handed on.
        if (io == TcpClient::Io::Woken || _isEnd) return;
        if (io != TcpClient::Io::Ok) {
            code = err == kIgnoredSocketError ? 0 : err;
        } else {
            _hasCount = static_cast<int32_t>(got);
            LogInfo(" HASCOUNT " + std::to_string(got));
            if (got < 1) {
                code = SocketEvent::SOCKET_RECEIVE_ZERO_LENGTH;
            } else if (!_isEnd) {
                // The position tells the handler how many bytes of the reused buffer belong to
                // this chunk; what lies beyond may be left from an earlier one.
                _receive.SetPosition(static_cast<int32_t>(got));
                if (_onChunk && _onChunk(_receive)) code = SocketEvent::SOCKET_ERROR_RESPONSE_ERROR;
            }
        }
    } catch (...) {
        code = SocketEvent::SOCKET_ERROR_RECEIVE_UNCATCH_ERROR;
    }
    if (code != 0) {
        LogError("SOCKET ERROR " + std::to_string(code));
        Disconnect(false, true, code);
    }
}

}  // namespace mv
