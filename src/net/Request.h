#pragma once
// One outgoing server message; kept by the connection until it is answered.
#include <cstdint>
#include <string>

#include "net/SocketStream.h"

namespace mv {

class Request {
public:
    int32_t MsgIndex = -1;
    int32_t ErrCode = 0;
    int32_t MainId = 0;
    int32_t SubId = 0;
    int32_t Flag = 4;  // first header byte of the frame
    int32_t Check = 0;  // reserved
    std::string Data;

    // The complete, complemented frame ready for the send queue.
    SocketStream ToFrame() const;
};

}  // namespace mv
