#include "core/ConstManager.h"

#include "core/GameEntry.h"

namespace mv {

void ConstManager::Declare(TypeBuilder<ConstManager>& t) {
    t.Base<Component>().Module("Mistvale")
        .Field("Reboot", &ConstManager::Reboot)
        .Field("TestEvent", &ConstManager::TestEvent)
        .Field("PriorMode", &ConstManager::PriorMode)
        .Field("Events", &ConstManager::Events)
        .Field("TestBattle", &ConstManager::TestBattle)
        .Field("Battle", &ConstManager::Battle)
        .Field("TestScene", &ConstManager::TestScene)
        .Field("Scene", &ConstManager::Scene)
        .Field("Console", &ConstManager::Console)
        .Field("NoGuide", &ConstManager::NoGuide)
        .Field("FocusLinks", &ConstManager::FocusLinks)
        .Field("LoadFromBundle", &ConstManager::LoadFromBundle)
        .Field("UseSDK", &ConstManager::UseSDK)
        .Field("ToPTRServer", &ConstManager::ToPTRServer)
        .Field("Version", &ConstManager::Version)
        .Field("ImageID", &ConstManager::ImageID)
        .Field("PTR", &ConstManager::PTR)
        .Field("IsDual", &ConstManager::IsDual)
        .Field("AllyHp", &ConstManager::AllyHp)
        .Field("EnemyHp", &ConstManager::EnemyHp)
        .Field("PrisonID", &ConstManager::PrisonID)
        .Field("CrashlogUploadVersion", &ConstManager::CrashlogUploadVersion);
}

void ConstManager::Init(const GameEntry& e, bool storedConsole) {
    Reboot = e.Reboot;
    TestEvent = e.TestEvent;
    PriorMode = e.PriorMode;
    Events = e.Events;
    TestBattle = e.TestBattle;
    Battle = e.Battle;
    TestScene = e.TestScene;
    Scene = e.Scene;
    Console = e.Console || storedConsole;
    NoGuide = e.NoGuide;
    FocusLinks = e.FocusLinks;
    LoadFromBundle = e.LoadFromBundle;
    UseSDK = e.UseSDK;
    ToPTRServer = e.ToPTRServer;
    Version = e.Version;
    ImageID = e.ImageID;
    PTR = e.PTR;
    IsDual = e.IsDual;
    AllyHp = e.AllyHp;
    EnemyHp = e.EnemyHp;
    PrisonID = e.PrisonID;
}

}  // namespace mv
