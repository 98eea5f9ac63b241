#pragma once
// The boot component on the first scene: creates the facade, copies the boot
// settings into ConstManager and hands over to the launch manager.
#include <map>
#include <string>
#include <vector>

#include "engine/core/Component.h"

namespace mv {

class GameEntry : public Component {
public:
    MV_OBJECT_TYPE(GameEntry)
    static void Declare(TypeBuilder<GameEntry>& t);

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

    // Values the boot configuration gives for the fields above; applied through the
    // declaration when the component wakes, before anything reads them.
    static void SetBootFields(std::map<std::string, Variant> fields);

    void Awake() override;
    void Start() override;
};

}  // namespace mv
