/*
 * Supplies the NORMAL tag to the base; its three overrides are empty.
 */
#pragma once
#include "net/NetState.h"

namespace mv {

class Normal : public NetState {
public:
    Normal() : NetState(NET_STATE::NORMAL) {}
    void Enter() override;
    void Check() override;
    void Leave() override;
};

}  // namespace mv
