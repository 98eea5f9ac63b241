#pragma once
// The start-up settings, copied from the boot component and held for the run.
#include <string>
#include <vector>

#include "engine/core/Component.h"

namespace mv {

class GameEntry;

class ConstManager : public Component {
public:
    MV_OBJECT_TYPE(ConstManager)
    static void Declare(TypeBuilder<ConstManager>& t);

    bool Reboot = false;
    bool TestEvent = false;
    bool PriorMode = false;
    std::vector<int> Events;
    bool TestBattle = false;
    int Battle = 0;
    bool TestScene = false;
    int Scene = 0;
    bool Console = false;
    bool NoGuide = false;
    std::vector<int> FocusLinks;
    bool LoadFromBundle = false;
    bool UseSDK = false;
    bool ToPTRServer = false;
    std::string Version;
    int ImageID = 0;
    bool PTR = false;
    bool IsDual = false;
    int AllyHp = 0;
    int EnemyHp = 0;
    int PrisonID = 0;
    std::string CrashlogUploadVersion;

    // Copies every setting of the entry. `storedConsole` is the player's stored console
    // switch: Console is on when either is.
    void Init(const GameEntry& entry, bool storedConsole = false);
};

}  // namespace mv
