#pragma once
// Ends the application; the scripts call it through the bindings.
#include "engine/core/Component.h"

namespace mv {

class QuitGame : public Component {
public:
    MV_CLASS(QuitGame, Component)
    void Quit();
};

}  // namespace mv
