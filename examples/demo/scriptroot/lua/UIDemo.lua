-- The UI part of the demo: a small Lua UI framework (the names the shell calls
-- when a window or item template wakes), a window with a button, an image, a
-- text and a scroll list built from items, and prints of what the input did.
Utility = Utility or {}
function Utility.GetEmptyTable() return {} end

UI = UI or {}
UI.Manager = { windows = {}, items = {} }
function UI.Manager.GetWindow(name) return UI.Manager.windows[name] end
function UI.Manager.GetItem(name) return UI.Manager.items[name] end

WindowBase = {}
function WindowBase.PreAwake(class, objects, redDots)
    local window = setmetatable({ objects = objects, redDots = redDots }, { __index = class })
    if window.Awake then window:Awake() end
    return window
end

ItemBase = {}
function ItemBase.PreAwake(objects, class, redDots)
    local item = setmetatable({ objects = objects }, { __index = class })
    if item.Awake then item:Awake() end
    return item
end
function ItemBase.OnFinal(item) item.objects = nil end

-- One entry of the list.
local DemoItem = {}
UI.Manager.items.DemoItem = DemoItem
function DemoItem:Awake() end
function DemoItem:SetData(index)
    self.index = index
    self.objects.Label.text = "第 " .. index .. " 项  item " .. index
end
function DemoItem:OnDestroy() end

-- The window.
local DemoWindow = {}
UI.Manager.windows.DemoWindow = DemoWindow
function DemoWindow:Awake()
    local o = self.objects
    print("[ui-demo] window bound: title '" .. o.Title.text .. "', icon sprite " .. tostring(o.Icon.sprite ~= nil))
    local clicks = 0
    o.OK.onClick:AddListener(function()
        clicks = clicks + 1
        print("[ui-demo] button clicked (" .. clicks .. ")")
    end)
    -- A listener on the image: its press and release arrive with the touch's data.
    local listener = Mistvale.UIEventListener.PGet(o.Icon.gameObject, self)
    listener.onClick_P = function(window, go) print("[ui-demo] image tapped: " .. go.name) end

    local template = Engine.Resources.Load("UI/DemoItem")
    self.items = {}
    for i = 1, 20 do
        local go = Engine.Object.Instantiate(template, o.Content.transform)
        -- The item's LuaItems holds its Lua instance.
        local item = go:GetComponent("LuaItems").LuaTable
        item:SetData(i)
        self.items[i] = item
    end
    print("[ui-demo] list built with " .. #self.items .. " items")

    local moved = 0
    o.List.onValueChanged:AddListener(function(pos) moved = moved + 1 end)
    local drag = Mistvale.UIEventListener.Get(o.List.gameObject)
    drag.onDragBegin = function(go, e)
        print(string.format("[ui-demo] list drag began at (%d, %d)", e.position.x, e.position.y))
    end
    drag.onDragEnd = function(go, e)
        print(string.format("[ui-demo] list drag ended; scroll position %.3f after %d moves",
            o.List.verticalNormalizedPosition, moved))
    end
    self.list = o.List
    UIDemo = self
end

-- The window goes under the scene's Canvas as the scripts start.
local canvas = Engine.GameObject.Find("Canvas")
UIDemoWindow = Engine.Object.Instantiate(Engine.Resources.Load("UI/DemoWindow"), canvas.transform)

-- Once the wheel has turned (frame 31 of the input script), report where the list ended up.
local frame = 0
local beat
beat = UpdateBeat:Add(function()
    frame = frame + 1
    if frame == 40 and UIDemo then
        print(string.format("[ui-demo] after the wheel: scroll position %.3f", UIDemo.list.verticalNormalizedPosition))
        UpdateBeat:Remove(beat)
    end
end)
