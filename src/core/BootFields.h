#pragma once
// The boot settings the boot component carries and ConstManager keeps for the run.
// Declared once here; both classes list them through DeclareBootFields, so data
// files, scripts and the copy between them see one set, in this order.
#include <string>
#include <vector>

#include "engine/core/TypeRegistry.h"

namespace mv {

struct BootFields {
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
};

template <class T>
void DeclareBootFields(TypeBuilder<T>& t) {
    t.Field("Reboot", &BootFields::Reboot)
        .Field("TestEvent", &BootFields::TestEvent)
        .Field("PriorMode", &BootFields::PriorMode)
        .Field("Events", &BootFields::Events)
        .Field("TestBattle", &BootFields::TestBattle)
        .Field("Battle", &BootFields::Battle)
        .Field("TestScene", &BootFields::TestScene)
        .Field("Scene", &BootFields::Scene)
        .Field("Console", &BootFields::Console)
        .Field("NoGuide", &BootFields::NoGuide)
        .Field("FocusLinks", &BootFields::FocusLinks)
        .Field("LoadFromBundle", &BootFields::LoadFromBundle)
        .Field("UseSDK", &BootFields::UseSDK)
        .Field("ToPTRServer", &BootFields::ToPTRServer)
        .Field("Version", &BootFields::Version)
        .Field("ImageID", &BootFields::ImageID)
        .Field("PTR", &BootFields::PTR)
        .Field("IsDual", &BootFields::IsDual)
        .Field("AllyHp", &BootFields::AllyHp)
        .Field("EnemyHp", &BootFields::EnemyHp)
        .Field("PrisonID", &BootFields::PrisonID);
}

}  // namespace mv
