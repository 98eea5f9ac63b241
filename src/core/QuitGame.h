#pragma once
// Ends the application; the scripts call it through the bindings.
#include "engine/core/Component.h"

namespace mv {

class QuitGame : public Component {
public:
    MV_OBJECT_TYPE(QuitGame)
    static void Declare(TypeBuilder<QuitGame>& t);
    void Quit();
};

}  // namespace mv
