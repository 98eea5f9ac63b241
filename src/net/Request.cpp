#include "net/Request.h"

#include "net/FrameBuilder.h"

namespace mv {

SocketStream Request::ToFrame() const {
    // Requests always go out plain and with error code 0.
    return FrameBuilder::Build(Flag, 0, MsgIndex, 0, MainId, SubId, Data);
}

}  // namespace mv
