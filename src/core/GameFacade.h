#pragma once
// The manager registry on the scene object "Facade": every manager is a component
// stored under its name and reached through typed getters.
#include <functional>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

namespace mv {

class ConstManager;
class SavoraManager;
class GameEntry;

class GameFacade : public Component {
public:
    MV_CLASS(GameFacade, Component)

    // One manager of the shell's list: its registry name, the facade getter scripts
    // use, and how to add it.
    struct ManagerEntry {
        std::string name;
        std::string getter;
        std::function<Component*(GameFacade&, const std::string&)> add;
    };
    // The ordered manager list; the composition root sets it before the facade type
    // is registered (the typed getters are declared from it).
    static void SetManagerList(std::vector<ManagerEntry> list);
    static const std::vector<ManagerEntry>& ManagerList();

    static GameFacade* Instance() { return instance_.Get(); }

    Handle<GameEntry> Entry;  // for the scripts; the shell never sets it
    bool Reboot = false;

    // Adds a T under `name` unless the name is taken; returns what is stored there.
    template <class T>
    T* AddManager(const std::string& name);
    // The manager stored under `name`, or null; a manager of another type throws std::bad_cast.
    template <class T>
    T* GetManager(const std::string& name) const;
    Component* FindManager(const std::string& name) const;

    ConstManager* GetConstManager() const;
    SavoraManager* GetPlayerManager() const;

    void InitConst(GameEntry& entry);
    void InitManagers();
    void InitLuaManagers() {}

    void Awake() override;
    void OnDestroy() override;

private:
    static inline Handle<GameFacade> instance_;
    std::map<std::string, Handle<Component>, std::less<>> _managers;
};

template <class T>
T* GameFacade::AddManager(const std::string& name) {
    if (auto* existing = FindManager(name)) return dynamic_cast<T*>(existing);
    T* m = gameObject()->AddComponent<T>();
    _managers.emplace(name, Handle<Component>(m));
    return m;
}

template <class T>
T* GameFacade::GetManager(const std::string& name) const {
    Component* c = FindManager(name);
    if (!c) return nullptr;
    return &dynamic_cast<T&>(*c);
}

}  // namespace mv
