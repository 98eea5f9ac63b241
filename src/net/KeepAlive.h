#pragma once
// Keeps its scene object (a root) across scene loads.
#include "engine/core/Component.h"

namespace mv {

class KeepAlive : public Component {
public:
    MV_CLASS(KeepAlive, Component)
    void Awake() override;
};

}  // namespace mv
