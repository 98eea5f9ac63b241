-- Beat events: lists of listeners the frame driver calls every frame.
--
--   local h = UpdateBeat:Add(self.Tick, self)   -- calls self:Tick(dt, unscaledDt)
--   UpdateBeat:Remove(h)
--
-- A listener added during a call runs from the next call on; one removed during
-- a call does not run again, not even later in that call. An error in one
-- listener is logged and the others still run.
local rt = select(2, ...)
local xpcall, traceback, setmetatable = xpcall, debug.traceback, setmetatable

local Event = {}
Event.__index = Event

local function new(name)
  return setmetatable({ name = name, list = {}, pending = nil }, Event)
end

-- Returns a handle for Remove. `obj`, when given, is passed first.
function Event:Add(fn, obj)
  if type(fn) ~= "function" then error(self.name .. ":Add expects a function", 2) end
  local h = { fn = fn, obj = obj }
  local list = self.list
  list[#list + 1] = h
  return h
end

-- Removes by handle, or by the function (and object) that were added.
function Event:Remove(h, obj)
  local list = self.list
  for i = #list, 1, -1 do
    local e = list[i]
    if e == h or (e.fn == h and e.obj == obj) then
      e.removed = true
      table.remove(list, i)
      return true
    end
  end
  return false
end

function Event:Count() return #self.list end
function Event:Clear()
  for _, e in ipairs(self.list) do e.removed = true end
  self.list = {}
end

local function report(err) rt.logerror(traceback(tostring(err), 2)) end

function Event:Call(...)
  -- A snapshot keeps listeners added during this round out of it.
  local list = self.list
  local n = #list
  if n == 0 then return end
  local snap = { unpack(list, 1, n) }
  for i = 1, n do
    local e = snap[i]
    if not e.removed then
      local fn, obj = e.fn, e.obj
      if obj ~= nil then
        xpcall(fn, report, obj, ...)
      else
        xpcall(fn, report, ...)
      end
    end
  end
end
Event.__call = Event.Call

_G.event = new
_G.UpdateBeat = rawget(_G, "UpdateBeat") or new("UpdateBeat")
_G.LateUpdateBeat = rawget(_G, "LateUpdateBeat") or new("LateUpdateBeat")
_G.FixedUpdateBeat = rawget(_G, "FixedUpdateBeat") or new("FixedUpdateBeat")
return new
