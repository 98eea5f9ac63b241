#pragma once
// A state of the connection as the scripts' state machine names it. The shell
// keeps the objects but drives the connection through the net manager's flags,
// so every operation is a no-op.
#include <cstdint>

namespace mv {

enum class NET_STATE : int32_t { DISCONNECT = 0, NORMAL = 1, RECONNECTING = 2, RECONNECTFAIL = 3, NOTLOGIN = 4 };

class NetState {
public:
    explicit NetState(NET_STATE tag) : TAG(tag) {}
    virtual ~NetState();
    virtual void Enter() {}
    virtual void Check() {}
    virtual void Leave() {}

    NET_STATE TAG;
};

}  // namespace mv
