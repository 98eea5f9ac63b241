#include "core/GameEntry.h"

#include "core/GameFacade.h"
#include "core/ManagerName.h"
#include "core/ManagerRoles.h"
#include "engine/core/GameObject.h"
#include "engine/core/Input.h"
#include "engine/core/Log.h"

namespace mv {

void GameEntry::Declare(TypeBuilder<GameEntry>& t) {
    t.Base<Component>().Module("Mistvale")
        .Field("Reboot", &GameEntry::Reboot)
        .Field("TestEvent", &GameEntry::TestEvent)
        .Field("PriorMode", &GameEntry::PriorMode)
        .Field("Events", &GameEntry::Events)
        .Field("TestBattle", &GameEntry::TestBattle)
        .Field("Battle", &GameEntry::Battle)
        .Field("TestScene", &GameEntry::TestScene)
        .Field("Scene", &GameEntry::Scene)
        .Field("Console", &GameEntry::Console)
        .Field("NoGuide", &GameEntry::NoGuide)
        .Field("FocusLinks", &GameEntry::FocusLinks)
        .Field("LoadFromBundle", &GameEntry::LoadFromBundle)
        .Field("UseSDK", &GameEntry::UseSDK)
        .Field("ToPTRServer", &GameEntry::ToPTRServer)
        .Field("Version", &GameEntry::Version)
        .Field("ImageID", &GameEntry::ImageID)
        .Field("PTR", &GameEntry::PTR)
        .Field("IsDual", &GameEntry::IsDual)
        .Field("AllyHp", &GameEntry::AllyHp)
        .Field("EnemyHp", &GameEntry::EnemyHp)
        .Field("PrisonID", &GameEntry::PrisonID);
}

namespace {
std::map<std::string, Variant>& BootFields() {
    static std::map<std::string, Variant> fields;
    return fields;
}

// A scene without the object still boots: the object is made, and the fault logged.
GameObject* FindOrMake(const char* name) {
    if (GameObject* go = GameObject::Find(name)) return go;
    LogError(std::string("GameEntry: the first scene has no object \"") + name + "\"; creating one");
    return GameObject::Create(name);
}
}  // namespace

void GameEntry::SetBootFields(std::map<std::string, Variant> fields) { BootFields() = std::move(fields); }

void GameEntry::Awake() {
    for (const auto& [name, value] : BootFields()) {
        if (const FieldInfo* f = Type()->FindField(name); f && f->set) f->set(static_cast<Object*>(this), value);
    }
    Input::multiTouchEnabled = false;
    GameObject* facadeObject = FindOrMake("Facade");
    GameObject::DontDestroyOnLoad(facadeObject);
    GameFacade* facade = facadeObject->GetComponent<GameFacade>();
    if (!facade) facade = facadeObject->AddComponent<GameFacade>();
    facade->InitConst(*this);
    GameObject::DontDestroyOnLoad(FindOrMake("EventSystem"));
    GameObject::DontDestroyOnLoad(FindOrMake("Canvas"));
}

void GameEntry::Start() {
    GameFacade* facade = GameFacade::Instance();
    auto* launcher = facade ? dynamic_cast<ILauncher*>(facade->FindManager(ManagerName::Launch)) : nullptr;
    if (!launcher) {
        LogError("GameEntry: no LaunchManager registered; nothing to launch");
        return;
    }
    launcher->Launch();
}

}  // namespace mv
