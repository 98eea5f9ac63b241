#pragma once
// One frame waiting in the send queue.
#include <cstdint>

#include "net/Request.h"
#include "net/SocketStream.h"

namespace mv {

class SocketSendState {
public:
    int32_t sendSn = 0;       // the connection's send counter when the frame was made
    Request request;
    int64_t createTime = 0;   // local clock, milliseconds
    SocketStream bytes;       // the complete, complemented frame
};

}  // namespace mv
