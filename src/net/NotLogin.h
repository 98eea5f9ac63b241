/*
 * Fixes the tag to NOTLOGIN at construction; the overrides add no behaviour.
 */
#pragma once
#include "net/NetState.h"

namespace mv {

class NotLogin : public NetState {
public:
    NotLogin() : NetState(NET_STATE::NOTLOGIN) {}
    void Enter() override;
    void Check() override;
    void Leave() override;
};

}  // namespace mv
