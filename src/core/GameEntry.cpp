/*
 * Boots the shell in two steps: Awake applies the pending boot fields, readies the root objects
 * and passes the settings on through the facade, then Start looks up the launch manager and
 * launches it. The lookup goes through the facade's registry, so the facade has to be in place
 * before Start runs.
 */
#include "core/GameEntry.h"

#include "core/GameFacade.h"
#include "core/ManagerName.h"
#include "core/ManagerRoles.h"
#include "engine/core/GameObject.h"
#include "engine/input/Input.h"
#include "engine/core/Log.h"

namespace mv {

void GameEntry::Declare(TypeBuilder<GameEntry>& t) {
    t.Module("Mistvale");
    DeclareBootFields(t);
}

namespace {
std::map<std::string, Variant>& PendingBootFields() {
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

void GameEntry::SetBootFields(std::map<std::string, Variant> fields) { PendingBootFields() = std::move(fields); }

void GameEntry::Awake() {
    for (const auto& [name, value] : PendingBootFields()) {
        // A name with no declared field, or a field with no setter, is skipped without a log line.
        if (const FieldInfo* f = Type()->FindField(name); f && f->set) f->set(static_cast<Object*>(this), value);
    }
    Input::multiTouchEnabled = false;
    GameObject* facadeObject = FindOrMake("Facade");
    GameObject::DontDestroyOnLoad(facadeObject);
    GameFacade* facade = facadeObject->GetComponent<GameFacade>();
    if (!facade) facade = facadeObject->AddComponent<GameFacade>();
    // Has to follow the loop above, because the settings are taken from this entry's fields.
    facade->InitConst(*this);
    GameObject::DontDestroyOnLoad(FindOrMake("EventSystem"));
    GameObject::DontDestroyOnLoad(FindOrMake("Canvas"));
}

void GameEntry::Start() {
    GameFacade* facade = GameFacade::Instance();
    // The cast gives null both for a missing manager and for one that is not an ILauncher.
    auto* launcher = facade ? dynamic_cast<ILauncher*>(facade->FindManager(ManagerName::Launch)) : nullptr;
    if (!launcher) {
        LogError("GameEntry: no LaunchManager registered; nothing to launch");
        return;
    }
    launcher->Launch();
}

}  // namespace mv
