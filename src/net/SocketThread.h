#pragma once
// The two worker threads of one live connection: the send thread writes queued
// frames, the receive thread reads chunks of at most 4096 bytes and hands them to
// the connection's parser. Failures are reported once, through the host, which
// drops the connection and so stops both threads.
//
// Stop works from any thread, one of the workers included (a worker that stops
// itself is detached and ends after its current pass). Once Stop has returned,
// neither thread sends, receives or hands anything on again: every wait of the
// workers (socket calls and polling sleeps) also wakes on Stop.
//
// Made with std::make_shared: each worker holds the object alive until it ends.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "net/SocketHost.h"
#include "net/SocketSendState.h"
#include "net/SocketStream.h"
#include "net/SyncQueue.h"
#include "net/TcpClient.h"

namespace mv {

enum class SocketThreadState : int32_t { DESTROY = -1, INIT = 0, RUNNING = 1 };

class SocketThread : public std::enable_shared_from_this<SocketThread> {
public:
    static constexpr int32_t kChunkBytes = 4096;
    static constexpr int kMaxSendCalls = 100;

    // `onChunk` parses one received chunk and returns true when it failed
    // (the connection's OnResponse).
    using ChunkHandler = std::function<bool(SocketStream&)>;

    SocketThread(SocketHost* host, ChunkHandler onChunk);
    ~SocketThread();
    SocketThread(const SocketThread&) = delete;
    SocketThread& operator=(const SocketThread&) = delete;

    void Init(std::shared_ptr<TcpClient> socket);
    void Start();
    void SendToSocketAync(SocketSendState item);
    void Disconnect(bool isDispathEvent, bool isClearBufResponses, int32_t errorId);
    void Destroy();
    void Stop();
    void ClearQueue() { _sendQueue.Clear(); }

    enum class Worker { Send, Receive };
    // Thread conditions as numbers (stop requested 1, stopped 16), 0 for a thread
    // running normally.
    int32_t CheckThreadState(Worker which) const;

    SocketThreadState state() const { return static_cast<SocketThreadState>(_state.load()); }
    size_t QueueCount() const { return _sendQueue.Count(); }
    bool IsEnd() const { return _isEnd.load(); }
    int32_t hasCount() const { return _hasCount.load(); }
    // True while either worker still runs (a self-stopped worker finishing its pass).
    bool AnyWorkerAlive() const { return _sendAlive.load() || _receiveAlive.load(); }

private:
    void SendLoop(std::shared_ptr<TcpClient> socket);
    void ReceiveLoop(std::shared_ptr<TcpClient> socket);
    void SendHead(TcpClient& socket);
    void ReceiveOnce(TcpClient& socket);
    void Sleep(int ms);  // ends early once Stop has run
    void Drop(int32_t code);  // a failure found while queuing: the host's DisconnectSocket(true, true, code)
    bool ThreadPresent(Worker which) const;

    SocketHost* _host;
    ChunkHandler _onChunk;
    std::atomic<int32_t> _state{static_cast<int32_t>(SocketThreadState::INIT)};
    std::atomic<bool> _isEnd{false};
    std::atomic<bool> _reported{false};  // the one failure this connection forwards
    int _stopFd = -1;                    // eventfd, readable once Stop has run

    mutable std::mutex _threadsMu;
    std::thread _sendThread, _receiveThread;
    bool _stopped = false;  // Stop ran: Start does nothing any more
    std::atomic<bool> _sendAlive{false}, _receiveAlive{false};

    SyncQueue<SocketSendState> _sendQueue;
    SocketStream _receive;  // receive thread only

    mutable std::mutex _socketMu;
    std::shared_ptr<TcpClient> _mSocket;

    std::atomic<int32_t> _hasCount{0};
    std::atomic<int32_t> _sendCount{0};
};

}  // namespace mv
