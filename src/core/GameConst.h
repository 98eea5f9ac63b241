#pragma once
// A version marker that survives scene loads; no shell code reads it.
#include <string>

#include "engine/core/Component.h"

namespace mv {

class GameConst : public Component {
public:
    MV_CLASS(GameConst, Component)
    std::string Version = "no version";
    void Awake() override;
};

}  // namespace mv
