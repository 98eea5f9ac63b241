#pragma once
// The game-logic manager: sets the frame rate and screen at creation; extracts
// the built-in scripts on request.
#include "engine/core/Component.h"

namespace mv {

class GameLogicManager : public Component {
public:
    MV_OBJECT_TYPE(GameLogicManager)
    static void Declare(TypeBuilder<GameLogicManager>& t);

    void Awake() override;
};

}  // namespace mv
