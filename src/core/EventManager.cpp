#include "core/EventManager.h"

#include "core/GameFacade.h"
#include "core/ManagerName.h"
#include "core/ManagerRoles.h"
#include "engine/core/Log.h"

namespace mv {

void EventManager::Declare(TypeBuilder<EventManager>& t) {
    t.Module("Mistvale")
        .StaticProperty("instance", [] { return EventManager::instance(); })
        .Field("lua_event_bridge", &EventManager::lua_event_bridge)
        .Method("SendEvent",
                [](EventManager& m, const std::string& eventType, const Variant& instance,
                   const Variant::Array& args) { m.SendEvent(eventType, instance, args); })
        .CallbackType("EventHandler", {"pSelf", "EventType", "args"});
}

EventManager* EventManager::instance() {
    static EventManager bus;
    return &bus;
}

void EventManager::SendEvent(const std::string& eventType, const Variant& instance, std::span<const Variant> args) {
    if (args.size() > kMaxArgs) {
        // The scripts never see it; whoever raised it should know.
        LogWarning("SendEvent: \"" + eventType + "\" dropped: " + std::to_string(args.size()) +
                   " arguments, at most " + std::to_string(kMaxArgs));
        return;
    }
    if (!lua_event_bridge) {
        GameFacade* facade = GameFacade::Instance();
        auto* host = facade ? dynamic_cast<IScriptHost*>(facade->FindManager(ManagerName::Lua)) : nullptr;
        if (!host) return;
        lua_event_bridge = host->GetFunction("LuaEventManager.SendEvent");
        if (!lua_event_bridge) return;
    }
    // No copy of the shared pointer: the call reads the function only before
    // entering Lua, so a handler that replaces or drops the bridge is harmless.
    lua_event_bridge->CallEvent(eventType, instance, args);
}

}  // namespace mv
