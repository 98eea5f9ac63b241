/*
 * Wraps one non-reusable socket whose waits can all be interrupted. Connect resolves the host and
 * tries its addresses in turn; Send and Receive then try the socket at once and fall back to Wait,
 * which polls it together with the wake eventfd and the caller's stop descriptor. Close sets the
 * closed flag, shuts the socket down and makes the eventfd readable for good, so waits under way
 * and later ones end as Woken. Only the destructor closes the connected descriptor.
 */
#include "net/TcpClient.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mv {

TcpClient::TcpClient() { _wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

TcpClient::~TcpClient() {
    int fd = _fd.exchange(-1);
    if (fd >= 0) ::close(fd);
    if (_wake >= 0) ::close(_wake);
}

// The value is stored as well as applied: ConnectOnce gives it to new sockets and Send uses it as
// its poll limit. For 1500 ms the timeval is 1 second and 500000 microseconds.
void TcpClient::SetSendTimeout(int ms) {
    _sendTimeoutMs = ms;
    int fd = _fd.load();
    if (fd < 0) return;
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void TcpClient::Close() {
    // The flag goes up before the shutdown, so a receive that returns 0 because of it finds
    // _closed set and reports Woken, not a close by the peer.
    if (_closed.exchange(true)) return;
    _connected = false;
    int fd = _fd.load();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    uint64_t one = 1;
    if (_wake >= 0) (void)!::write(_wake, &one, sizeof one);
}

bool TcpClient::Connect(const std::string& host, int port, int* errorCode, std::string* reason) {
    std::string dnsFailure;
    bool ok = ConnectOnce(host, port, errorCode, &dnsFailure);
    // The lookup's own text comes first, then the system error; a code of 0 means that Close
    // interrupted the attempt.
    if (!ok && reason)
        *reason = !dnsFailure.empty() ? "cannot resolve " + host + ": " + dnsFailure
                  : *errorCode       ? std::string(std::strerror(*errorCode))
                                     : std::string("the attempt was given up");
    return ok;
}

bool TcpClient::ConnectOnce(const std::string& host, int port, int* errorCode, std::string* dnsFailure) {
    *errorCode = 0;
    // A client that is closed or already has a descriptor is refused with EISCONN. Without the
    // eventfd no wait could be woken, so that is refused too.
    if (_closed || _fd.load() >= 0 || _wake < 0) {
        *errorCode = _wake < 0 ? EMFILE : EISCONN;
        return false;
    }
    if (port < 0 || port > 65535) {
        *errorCode = EINVAL;
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    // Only EAI_SYSTEM leaves its cause in errno; other lookup failures become EHOSTUNREACH, with
    // their text in dnsFailure.
    if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list); rc != 0 || !list) {
        *errorCode = rc == EAI_SYSTEM ? errno : EHOSTUNREACH;
        *dnsFailure = rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc);
        return false;
    }
    bool ok = false;
    // The first address that connects wins. The error code keeps the last failure even when a
    // later address succeeds, so it means something only when the result is false.
    for (addrinfo* a = list; a && !ok && !_closed; a = a->ai_next) {
        // Non-blocking from the start, so that connect returns at once and the wait can watch the
        // wake descriptor as well.
        int fd = ::socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            *errorCode = errno;
            continue;
        }
        int one = 1, buf = kBufferBytes;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
        int ms = _sendTimeoutMs;
        timeval tv{ms / 1000, (ms % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);

        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p[2] = {{fd, POLLOUT, 0}, {_wake, POLLIN, 0}};
            while ((rc = ::poll(p, 2, -1)) < 0 && errno == EINTR) {
            }
            // Close is looked at first and wins over a connect that finished at the same moment.
            if (p[1].revents) {
                ::close(fd);
                *errorCode = 0;
                break;  // closed while connecting
            }
            // A socket turns writable when its connect fails, too; SO_ERROR tells the two apart.
            // The value is copied to errno so that the check below serves immediate and delayed
            // failures alike.
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            rc = err ? -1 : 0;
            errno = err;
        }
        if (rc != 0) {
            *errorCode = errno;
            ::close(fd);
            continue;
        }
        // Back to blocking calls; the waits below poll first, so Close wakes them.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        _fd = fd;
        ok = true;
    }
    ::freeaddrinfo(list);
    // A Close that ran before _fd was stored found -1 and could shut nothing down, so the shutdown
    // is made up for here.
    if (ok && _closed) {  // Close ran while the connect finished
        ::shutdown(_fd.load(), SHUT_RDWR);
        *errorCode = 0;
        return false;
    }
    if (ok) _connected = true;
    return ok;
}

TcpClient::Io TcpClient::Wait(int fd, short events, int timeoutMs, int stopFd, int* errorCode) const {
    pollfd p[3] = {{fd, events, 0}, {_wake, POLLIN, 0}, {stopFd, POLLIN, 0}};
    int rc;
    while ((rc = ::poll(p, stopFd >= 0 ? 3 : 2, timeoutMs)) < 0 && errno == EINTR) {
    }
    if (rc < 0) {
        *errorCode = errno;
        return Io::Error;
    }
    // A wake-up outranks readiness, so a stopped caller does no more I/O. An error or hang-up on
    // the socket counts as Ok, and the following recv or send reports it.
    if (p[1].revents || (stopFd >= 0 && p[2].revents)) return Io::Woken;
    if (rc == 0) {
        *errorCode = EAGAIN;
        return Io::TimedOut;
    }
    return Io::Ok;
}

// Both calls try the socket first and wait only when it would block: a wait costs
// a poll over three descriptors, which is most of the call when data or room is
// already there (the usual case after the threads' polling sleeps).
TcpClient::Io TcpClient::Receive(uint8_t* dst, size_t n, long* count, int* errorCode, int stopFd) {
    *count = 0;
    *errorCode = 0;
    int fd = _fd.load();
    if (fd < 0 || _closed) return Io::Woken;
    ssize_t got;
    while ((got = ::recv(fd, dst, n, MSG_DONTWAIT)) < 0 && errno == EINTR) {
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (Io io = Wait(fd, POLLIN, -1, stopFd, errorCode); io != Io::Ok) return io;
        while ((got = ::recv(fd, dst, n, 0)) < 0 && errno == EINTR) {
        }
    }
    if (_closed) return Io::Woken;  // the shutdown of Close reads as end of stream
    if (got < 0) {
        *errorCode = errno;
        return Io::Error;
    }
    *count = got;
    return Io::Ok;
}

TcpClient::Io TcpClient::Send(const uint8_t* src, size_t n, long* count, int* errorCode, int stopFd) {
    *count = 0;
    *errorCode = 0;
    int fd = _fd.load();
    if (fd < 0 || _closed) return Io::Woken;
    ssize_t put;
    // MSG_NOSIGNAL turns a write to a broken connection into EPIPE; otherwise SIGPIPE could end
    // the process.
    while ((put = ::send(fd, src, n, MSG_NOSIGNAL | MSG_DONTWAIT)) < 0 && errno == EINTR) {
    }
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (Io io = Wait(fd, POLLOUT, _sendTimeoutMs, stopFd, errorCode); io != Io::Ok) return io;
        while ((put = ::send(fd, src, n, MSG_NOSIGNAL | MSG_DONTWAIT)) < 0 && errno == EINTR) {
        }
        // The count stays 0 here, so callers must not take Ok as progress and need a limit on
        // their own retries.
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Io::Ok;  // a call that moved nothing
    }
    if (put < 0) {
        *errorCode = errno;
        return Io::Error;
    }
    *count = put;
    return Io::Ok;
}

}  // namespace mv
