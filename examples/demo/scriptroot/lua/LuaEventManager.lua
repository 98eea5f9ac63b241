-- The one entry the shell raises every event through: (name, sender, args...).
LuaEventManager = {}

local listeners = {}

function LuaEventManager.AddListener(name, fn)
    listeners[name] = listeners[name] or {}
    table.insert(listeners[name], fn)
end

function LuaEventManager.SendEvent(name, sender, ...)
    local list = listeners[name]
    if not list then
        print("[demo] event " .. name .. " (no listener)")
        return
    end
    for _, fn in ipairs(list) do
        fn(...)
    end
end

return LuaEventManager
