/*
 * A state object that identifies itself as NET_STATE::DISCONNECT through its base class.
 */
#pragma once
#include "net/NetState.h"

namespace mv {

class DisconnectState : public NetState {
public:
    DisconnectState() : NetState(NET_STATE::DISCONNECT) {}
    void Enter() override;
    void Check() override;
    void Leave() override;
};

}  // namespace mv
