#pragma once
// What the parser hands to the connection's queue: a message or an event.
#include <variant>

#include "net/Response.h"
#include "net/SocketEvent.h"

namespace mv {

using ReceivedItem = std::variant<Response, SocketEvent>;

}  // namespace mv
