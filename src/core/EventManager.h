#pragma once
// The event bus towards Lua: every event the shell raises goes to the one Lua
// dispatcher "LuaEventManager.SendEvent". Main thread only.
#include <memory>
#include <span>
#include <string>

#include "engine/core/Delegate.h"
#include "engine/core/TypeRegistry.h"
#include "engine/core/Variant.h"

namespace mv {

class EventManager {
public:
    MV_CLASS(EventManager, void)

    using EventHandler = Delegate<Variant, std::string, Variant::Array>;

    static EventManager* instance();

    // The Lua dispatcher; looked up lazily, replaceable by the scripts.
    std::shared_ptr<ScriptFunction> lua_event_bridge;

    static constexpr size_t kMaxArgs = 5;

    // Calls the dispatcher with (eventType, instance, args...). Dropped when the Lua
    // host has no dispatcher yet or when there are more than five arguments.
    void SendEvent(const std::string& eventType, const Variant& instance, std::span<const Variant> args);
    void SendEvent(const std::string& eventType, const Variant& instance, std::initializer_list<Variant> args) {
        SendEvent(eventType, instance, std::span<const Variant>(args.begin(), args.size()));
    }
    void SendEvent(const std::string& eventType) { SendEvent(eventType, Variant(), std::span<const Variant>()); }
};

}  // namespace mv
