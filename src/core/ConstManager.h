#pragma once
// The start-up settings, copied from the boot component and held for the run.
#include <string>
#include <vector>

#include "core/BootFields.h"
#include "engine/core/Component.h"

namespace mv {

class GameEntry;

class ConstManager : public Component, public BootFields {
public:
    MV_CLASS(ConstManager, Component)

    std::string CrashlogUploadVersion;

    // Copies every setting of the entry. `storedConsole` is the player's stored console
    // switch: Console is on when either is.
    void Init(const GameEntry& entry, bool storedConsole = false);
};

}  // namespace mv
