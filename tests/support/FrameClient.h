#pragma once
// A plain blocking TCP client on 127.0.0.1 that speaks the frame with src/net's
// builder and parser; tests use it to talk to servers without the connection class.
#include <chrono>
#include <string>
#include <vector>

#include "net/FrameParser.h"
#include "net/ReceivedItem.h"
#include "net/SocketLoopStream.h"

namespace mv::test {

class FrameClient {
public:
    explicit FrameClient(int port);
    ~FrameClient();
    bool connected() const { return fd_ >= 0; }

    bool Send(int module, int msg, int sn, const std::string& body);
    bool SendRaw(const std::vector<uint8_t>& wire);
    // Reads until `count` items arrived, the peer closed, the stream broke or the time ran out.
    std::vector<ReceivedItem> Receive(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    bool peerClosed() const { return closed_; }
    bool broken() const { return broken_; }
    int chunks() const { return chunks_; }

private:
    int fd_ = -1;
    SocketLoopStream ring_{12289};
    FrameParser parser_{ring_};
    std::vector<ReceivedItem> pending_;
    bool closed_ = false;
    bool broken_ = false;
    int chunks_ = 0;
};

}  // namespace mv::test
