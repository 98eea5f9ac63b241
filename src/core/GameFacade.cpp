/*
 * Creates the managers from an ordered list when the facade wakes and finds them again by name.
 * The list is shared by the whole program, while the name map belongs to one facade.
 */
#include "core/GameFacade.h"

#include "core/ConstManager.h"
#include "core/GameEntry.h"
#include "core/ManagerName.h"
#include "core/SavoraManager.h"
#include "engine/core/Log.h"

namespace mv {

namespace {
std::vector<GameFacade::ManagerEntry>& List() {
    static std::vector<GameFacade::ManagerEntry> list;
    return list;
}
}  // namespace

void GameFacade::Declare(TypeBuilder<GameFacade>& t) {
    t.Module("Mistvale")
        .StaticProperty("Instance", [] { return GameFacade::Instance(); })
        .Field("Entry", &GameFacade::Entry)
        .Field("Reboot", &GameFacade::Reboot)
        .Method("GetManager", [](GameFacade& f, const std::string& name) { return f.FindManager(name); })
        .Method("InitLuaManagers", &GameFacade::InitLuaManagers);
    // The typed getters come from the manager list, so the list stays the one place
    // that names each manager.
    for (const auto& m : List()) {
        // A manager with an empty getter gets no property of its own; scripts still reach it
        // through GetManager.
        if (m.getter.empty()) continue;
        // The name is copied into the getter, which outlives this loop, and the lookup runs anew
        // on each access.
        t.Property(m.getter, [name = m.name](GameFacade& f) { return f.FindManager(name); });
    }
}

void GameFacade::SetManagerList(std::vector<ManagerEntry> list) { List() = std::move(list); }

const std::vector<GameFacade::ManagerEntry>& GameFacade::ManagerList() { return List(); }

Component* GameFacade::FindManager(const std::string& name) const {
    auto it = _managers.find(name);
    return it == _managers.end() ? nullptr : it->second.Get();
}

ConstManager* GameFacade::GetConstManager() const { return GetManager<ConstManager>(ManagerName::Const); }

SavoraManager* GameFacade::GetPlayerManager() const { return GetManager<SavoraManager>(ManagerName::PlayerM); }

void GameFacade::Awake() {
    // Set before the managers are added, so code that runs while they are created can already use
    // Instance().
    instance_ = Handle<GameFacade>(this);
    InitManagers();
}

void GameFacade::OnDestroy() {
    // A facade that is no longer the current one must not clear its successor's entry.
    if (instance_.Get() == this) instance_ = nullptr;
}

void GameFacade::InitManagers() {
    // List order is creation order, so a manager that needs another one belongs after it.
    for (const auto& m : List()) m.add(*this, m.name);
}

void GameFacade::InitConst(GameEntry& entry) {
    auto* c = GetConstManager();
    if (!c) {
        LogError("GameFacade: no ConstManager registered");
        return;
    }
    // The player's stored console switch turns the console on when the entry does not.
    SavoraManager* player = GetPlayerManager();
    // Without a player manager the switch counts as off.
    c->Init(entry, player && player->SwitchConsle);
}

}  // namespace mv
