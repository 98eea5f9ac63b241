/*
 * Opens a loopback connection, sends frames and collects the parsed replies. Receive feeds each
 * chunk it reads to the parser, which appends finished items to pending_; items beyond the
 * requested count wait there for the next call. A failed connect leaves fd_ at -1, which
 * connected() reports.
 */
#include "support/FrameClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/FrameBuilder.h"

namespace mv::test {

FrameClient::FrameClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    // Sends small frames at once instead of holding them back to be merged.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

FrameClient::~FrameClient() {
    if (fd_ >= 0) ::close(fd_);
}

bool FrameClient::Send(int module, int msg, int sn, const std::string& body) {
    auto s = FrameBuilder::Build(4, 0, sn, 0, module, msg, body);
    return SendRaw({s.srcBuf(), s.srcBuf() + s.position()});
}

bool FrameClient::SendRaw(const std::vector<uint8_t>& wire) {
    size_t at = 0;
    while (at < wire.size()) {
        // A send may take only part of the data: if 6 of 10 bytes go out, the next round starts at
        // 6. MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the test process.
        ssize_t n = ::send(fd_, wire.data() + at, wire.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

std::vector<ReceivedItem> FrameClient::Receive(size_t count, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pending_.size() < count && !closed_ && !broken_) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the deadline decides
        // whether to stop.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        SocketStream chunk(4096);
        ssize_t n = ::recv(fd_, chunk.srcBuf(), 4096, 0);
        // Zero means the peer closed; a read error is recorded the same way.
        if (n <= 0) {
            closed_ = true;
            break;
        }
        ++chunks_;
        // recv wrote straight into the buffer, so the position has to be set by hand to tell the
        // parser how many bytes count.
        chunk.SetPosition(static_cast<int32_t>(n));
        if (!parser_.Feed(chunk, pending_)) broken_ = true;
    }
    // May be fewer than asked for after a timeout or close. With 3 pending and a count of 2, two
    // are moved out and one stays.
    size_t n = std::min(count, pending_.size());
    std::vector<ReceivedItem> out(std::make_move_iterator(pending_.begin()),
                                  std::make_move_iterator(pending_.begin() + static_cast<long>(n)));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
    return out;
}

}  // namespace mv::test
