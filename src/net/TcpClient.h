#pragma once
// One TCP client socket (POSIX). A fresh client is made for every connection
// attempt: a POSIX socket cannot connect a second time after a failed attempt.
//
// Close() shuts the socket down and wakes every wait on it (a connect in progress,
// the send and receive threads); the descriptor itself is closed when the last
// holder lets go, so no thread can ever use a number the system handed out again.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace mv {

class TcpClient {
public:
    static constexpr int kBufferBytes = 65000;
    static constexpr int kSendTimeoutMs = 5000;

    TcpClient();
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Resolves host, connects with no-delay, 65000-byte buffers and the send time-out.
    // Blocks the calling thread until connected, failed or closed. On failure
    // `errorCode` is the system's error number (0 when closed meanwhile) and
    // `reason` says why in words (a failed name lookup by its own text).
    bool Connect(const std::string& host, int port, int* errorCode, std::string* reason = nullptr);

    bool Connected() const { return _connected.load(); }
    // The descriptor (-1 before Connect), for inspecting its options; never for I/O.
    int NativeHandle() const { return _fd.load(); }
    bool Closed() const { return _closed.load(); }
    void SetSendTimeout(int ms);
    void Close();

    enum class Io { Ok, Error, Woken, TimedOut };
    // One receive call of at most n bytes, waiting until data, an error, Close, or
    // `stopFd` (a descriptor of the caller's, -1 for none) turning readable.
    // `count` gets the byte count (0: the peer closed). Data already there is taken
    // without a wait, so `stopFd` counts only while waiting: callers check their own
    // stop flag before the call.
    Io Receive(uint8_t* dst, size_t n, long* count, int* errorCode, int stopFd = -1);
    // One send call; waits for room at most the send time-out. As with Receive, a
    // socket with room sends at once and `stopFd` counts only while waiting.
    Io Send(const uint8_t* src, size_t n, long* count, int* errorCode, int stopFd = -1);

private:
    bool ConnectOnce(const std::string& host, int port, int* errorCode, std::string* dnsFailure);
    // Waits until fd has `events`, Close, or stopFd (Ok, Woken), an error, or timeoutMs
    // (-1: no limit) passes (TimedOut, errorCode EAGAIN).
    Io Wait(int fd, short events, int timeoutMs, int stopFd, int* errorCode) const;

    std::atomic<int> _fd{-1};
    int _wake = -1;  // eventfd, readable once Close has run
    std::atomic<bool> _connected{false};
    std::atomic<bool> _closed{false};
    std::atomic<int> _sendTimeoutMs{kSendTimeoutMs};
};

}  // namespace mv
