/*
 * Carries the RECONNECTFAIL tag, which is all that sets it apart from its siblings.
 */
#pragma once
#include "net/NetState.h"

namespace mv {

class ReconnectFail : public NetState {
public:
    ReconnectFail() : NetState(NET_STATE::RECONNECTFAIL) {}
    void Enter() override;
    void Check() override;
    void Leave() override;
};

}  // namespace mv
