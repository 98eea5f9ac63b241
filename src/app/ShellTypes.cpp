#include "app/ShellTypes.h"

#include "core/ConstManager.h"
#include "core/ControllerCommand.h"
#include "core/Deployment.h"
#include "core/EventData.h"
#include "core/EventManager.h"
#include "core/GameConst.h"
#include "core/GameEntry.h"
#include "core/GameFacade.h"
#include "core/HttpTestManager.h"
#include "core/IMessage.h"
#include "core/LifecycleLogger.h"
#include "core/ManagerName.h"
#include "core/QuitGame.h"
#include "core/SavoraManager.h"
#include "core/ShellModule.h"
#include "engine/EngineTypes.h"
#include "launcher/FileUtility.h"
#include "launcher/GameLogicManager.h"
#include "launcher/LaunchManager.h"
#include "core/Util.h"
#include "luabridge/LuaManager.h"
#include "luabridge/LuaWindow.h"
#include "luabridge/RedDot.h"
#include "net/KeepAlive.h"
#include "net/NetManager.h"
#include "net/Reachability.h"
#include "ui/LongPressEventTrigger.h"
#include "ui/UIEventListener.h"
#include "ui/UISimpleEventListener.h"

namespace mv {

namespace {

template <class T>
GameFacade::ManagerEntry Manager(const char* name, const char* getter) {
    return {name, getter, [](GameFacade& f, const std::string& n) -> Component* { return f.AddManager<T>(n); }};
}

// The managers in the order the facade creates them; each later subsystem adds its
// manager at its place.
std::vector<GameFacade::ManagerEntry> ManagerList() {
    return {
        Manager<ConstManager>(ManagerName::Const, "ConstManager"),
        Manager<LuaManager>(ManagerName::Lua, "LuaManager"),
        Manager<GameLogicManager>(ManagerName::Game, "GameLogicManager"),
        // ResourceManager, LevelManager, TrackManager, AssetManager, DisplayManager come here.
        Manager<NetManager>(ManagerName::Net, "NetManager"),
        Manager<SavoraManager>(ManagerName::PlayerM, "PlayerManager"),
        // BundleManager comes here.
        Manager<LaunchManager>(ManagerName::Launch, "LaunchManager"),
        // PlatformManager comes here.
        Manager<HttpTestManager>(ManagerName::HttpTest, "HttpTestManager"),
    };
}

}  // namespace

// Managers the scripts reach only through the facade's getters (LuaManager,
// LaunchManager, HttpTestManager) are not registered, so no class is bound for them.
void RegisterShellTypes() {
    static bool done = false;
    if (done) return;
    done = true;
    RegisterEngineTypes();
    InstallShellModule();
    GameFacade::SetManagerList(ManagerList());
    // Binding order (luabridge/BindingOrder.h) where it names the class.
    TypeRegistry::Register<UIEventListener>();
    TypeRegistry::Register<UISimpleEventListener>();
    TypeRegistry::Register<ConstManager>();
    TypeRegistry::Register<SavoraManager>();
    TypeRegistry::Register<GameFacade>();
    TypeRegistry::Register<GameEntry>();
    TypeRegistry::Register<EventData>();
    TypeRegistry::Register<EventManager>();
    TypeRegistry::Register<QuitGame>();
    TypeRegistry::Register<GameLogicManager>();
    TypeRegistry::Register<FileUtility>();
    TypeRegistry::Register<Util>();
    TypeRegistry::Register<Deployment>();
    TypeRegistry::Register<IMessage>();
    TypeRegistry::Register<ControllerCommand>();
    TypeRegistry::Register<ManagerInitedCommand>();
    TypeRegistry::Register<GameConst>();
    TypeRegistry::Register<LifecycleLogger>();
    TypeRegistry::Register<NetManager>();
    TypeRegistry::Register<Reachability>();
    TypeRegistry::Register<KeepAlive>();
    TypeRegistry::Register<RedDot>();
    TypeRegistry::Register<LuaWindow>();
    TypeRegistry::Register<LuaUIState>();
    TypeRegistry::Register<LuaItems>();
    TypeRegistry::Register<LongPressEventTrigger>();
}

}  // namespace mv
