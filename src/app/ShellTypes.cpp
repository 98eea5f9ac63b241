/*
 * Sets up what the shell adds to the engine: the ordered list of managers the facade creates, and
 * the classes entered in the type registry. RegisterShellTypes drives it all: engine types first,
 * then the shell module, the manager list and the shell's own classes. The list and the registry
 * are separate, so a manager can be created without being registered. BootConfig takes its
 * settings from the registry, so this has to run before boot input is read.
 */
#include "app/ShellTypes.h"

#include "assets/AssetManager.h"
#include "assets/BundleManager.h"
#include "assets/LevelManager.h"
#include "assets/ResourceManager.h"
#include "assets/UIDynamic.h"
#include "assets/AudioHandler.h"
#include "assets/BGM.h"
#include "assets/Sound.h"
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
#include "launcher/ChannelInfo.h"
#include "launcher/FileUtility.h"
#include "launcher/GameLogicManager.h"
#include "launcher/LaunchManager.h"
#include "launcher/LauncherWindow.h"
#include "core/Util.h"
#include "luabridge/LuaManager.h"
#include "luabridge/LuaWindow.h"
#include "luabridge/RedDot.h"
#include "net/KeepAlive.h"
#include "net/NetManager.h"
#include "net/Reachability.h"
#include "platform/EventHandle.h"
#include "platform/JavaBridge.h"
#include "platform/PlatformManager.h"
#include "platform/TrackManager.h"
#include "ui/LongPressEventTrigger.h"
#include "ui/UIEventListener.h"
#include "ui/UISimpleEventListener.h"

namespace mv {

namespace {

// Ties a manager type to its name and getter without making one. The lambda captures nothing and
// calls AddManager<T> only when the entry is used, with the name handed to it then. T has to
// convert to Component, as the lambda's return type demands.
template <class T>
GameFacade::ManagerEntry Manager(const char* name, const char* getter) {
    return {name, getter, [](GameFacade& f, const std::string& n) -> Component* { return f.AddManager<T>(n); }};
}

// The managers in the order the facade creates them; each later subsystem adds its
// manager at its place.
std::vector<GameFacade::ManagerEntry> ManagerList() {
    // Key and getter need not match the class: SavoraManager goes in under PlayerM with the getter
    // PlayerManager. RunGame looks up the Bundle key and casts the result to BundleManager for its
    // asset report, so another type under that key would make the report come out empty without an
    // error.
    return {
        Manager<ConstManager>(ManagerName::Const, "ConstManager"),
        Manager<LuaManager>(ManagerName::Lua, "LuaManager"),
        Manager<GameLogicManager>(ManagerName::Game, "GameLogicManager"),
        Manager<ResourceManager>(ManagerName::Resource, "ResourceManager"),
        Manager<LevelManager>(ManagerName::Level, "LevelManager"),
        Manager<TrackManager>(ManagerName::Track, "TrackManager"),
        Manager<AssetManager>(ManagerName::Asset, "AssetManager"),
        // DisplayManager comes here.
        Manager<NetManager>(ManagerName::Net, "NetManager"),
        Manager<SavoraManager>(ManagerName::PlayerM, "PlayerManager"),
        Manager<BundleManager>(ManagerName::Bundle, "BundleManager"),
        Manager<LaunchManager>(ManagerName::Launch, "LaunchManager"),
        Manager<PlatformManager>(ManagerName::Platform, "PlatformManager"),
        Manager<HttpTestManager>(ManagerName::HttpTest, "HttpTestManager"),
    };
}

}  // namespace

// Managers the scripts reach only through the facade's getters (LuaManager,
// LaunchManager, HttpTestManager) are not registered, so no class is bound for them.
void RegisterShellTypes() {
    static bool done = false;
    if (done) return;
    // Set before the work starts, so a call made during registration returns at once instead of
    // registering everything twice.
    done = true;
    RegisterEngineTypes();
    InstallShellModule();
    // Has to be in place before the first scene loads, because GameEntry makes the facade as it
    // wakes.
    GameFacade::SetManagerList(ManagerList());
    TypeRegistry::Register<LevelManager>();
    // Binding order (luabridge/BindingOrder.h) where it names the class.
    TypeRegistry::Register<UIEventListener>();
    TypeRegistry::Register<UISimpleEventListener>();
    TypeRegistry::Register<ConstManager>();
    TypeRegistry::Register<SavoraManager>();
    TypeRegistry::Register<GameFacade>();
    // The settable, non-static fields of this class become names accepted by boot.json and --set,
    // provided BootConfig can map their type to a setting kind.
    TypeRegistry::Register<GameEntry>();
    TypeRegistry::Register<EventData>();
    TypeRegistry::Register<EventManager>();
    TypeRegistry::Register<QuitGame>();
    TypeRegistry::Register<ResourceManager>();
    TypeRegistry::Register<AssetManager>();
    TypeRegistry::Register<UIDynamic>();
    TypeRegistry::Register<GameLogicManager>();
    TypeRegistry::Register<FileUtility>();
    TypeRegistry::Register<ChannelInfo>();
    TypeRegistry::Register<ExternalLinkUtility>();
    TypeRegistry::Register<AppUtility>();
    TypeRegistry::Register<LauncherWindow>();
    TypeRegistry::Register<InitPrivacyWindow>();
    TypeRegistry::Register<InitUserAgreeWindow>();
    TypeRegistry::Register<Util>();
    // Also a source of BootConfig's settings; these values are written straight into the config's
    // own Deployment.
    TypeRegistry::Register<Deployment>();
    TypeRegistry::Register<IMessage>();
    TypeRegistry::Register<ControllerCommand>();
    TypeRegistry::Register<ManagerInitedCommand>();
    TypeRegistry::Register<GameConst>();
    TypeRegistry::Register<LifecycleLogger>();
    TypeRegistry::Register<NetManager>();
    TypeRegistry::Register<BundleManager>();
    TypeRegistry::Register<BGM>();
    TypeRegistry::Register<AudioHandler>();
    TypeRegistry::Register<Sound>();
    TypeRegistry::Register<Voice>();
    TypeRegistry::Register<Reachability>();
    TypeRegistry::Register<KeepAlive>();
    TypeRegistry::Register<TrackManager>();
    // ISDKApi, like Voice above and LuaUIState and LuaItems below, has no header of its own name
    // among the includes; the declaration arrives through one of the others.
    TypeRegistry::Register<ISDKApi>();
    TypeRegistry::Register<PlatformManager>();
    TypeRegistry::Register<EventHandle>();
    TypeRegistry::Register<JavaBridge>();
    TypeRegistry::Register<RedDot>();
    TypeRegistry::Register<LuaWindow>();
    TypeRegistry::Register<LuaUIState>();
    TypeRegistry::Register<LuaItems>();
    TypeRegistry::Register<LongPressEventTrigger>();
}

}  // namespace mv
