-- The demo game: shows the Lua host at work. It listens to the host's events,
-- waits on frame-stepped coroutines, reads bound managers through the facade and
-- quits by itself.
require("LuaEventManager")
require("BundleDemo")
require("UIDemo")

local frames = 0

local function onHostEvent(name)
    return function(flag)
        print("[demo] " .. name .. " (" .. tostring(flag) .. ") at frame " .. frames)
    end
end

for _, name in ipairs({ "GAME_FOCUS_GAME", "SERVER_GAME_FOCUS_GAME", "GAME_PAUSE_GAME",
                        "SERVER_GAME_PAUSE_GAME", "GAME_CLOSE_GAME", "SERVER_GAME_CLOSE_GAME" }) do
    LuaEventManager.AddListener(name, onHostEvent(name))
end

function GameStart()
    local facade = Mistvale.GameFacade.Instance
    local settings = facade.ConstManager
    print("[demo] GameStart: version " .. settings.Version .. ", LoadFromBundle " .. tostring(settings.LoadFromBundle)
          .. ", platform " .. tostring(Engine.Application.platform))
    -- A bound manager method, called with a colon like every instance method.
    print("[demo] NetManager:SocketAlive() = " .. tostring(facade.NetManager:SocketAlive()))
    BundleDemo.Start()

    coroutine.start(function()
        coroutine.wait(1.0)
        print("[demo] one second of game time later, frame " .. frames .. "; the app loses focus")
        Engine.Application.SetFocus(false)
        coroutine.step(3)
        Engine.Application.SetFocus(true)
        coroutine.wait(1.0)
        settings.CrashlogUploadVersion = "demo-" .. settings.Version
        print("[demo] wrote ConstManager.CrashlogUploadVersion = " .. facade.ConstManager.CrashlogUploadVersion)
        -- The bundle screen's loads run on their own; the demo ends once they have.
        while not BundleDemo.done do coroutine.step() end
        print("[demo] done after " .. frames .. " frames; quitting")
        Engine.Application.Quit()
    end)
end

function Update()
    frames = frames + 1
end
