/*
 * Carries the RECONNECTING tag; the state holds no data beyond the base's.
 */
#pragma once
#include "net/NetState.h"

namespace mv {

class Reconnecting : public NetState {
public:
    Reconnecting() : NetState(NET_STATE::RECONNECTING) {}
    void Enter() override;
    void Check() override;
    void Leave() override;
};

}  // namespace mv
