-- Lua coroutines run as frame-stepped tasks of the host's runner component.
--
--   local co = coroutine.start(function(a)
--     coroutine.wait(0.5)              -- seconds of scaled game time
--     coroutine.step()                 -- one frame (or coroutine.step(n))
--     coroutine.waitforfixedupdate()   -- after the next fixed step
--     coroutine.waitforendofframe()    -- after this frame's drawing phase
--   end, 1)
--   coroutine.stop(co)
--
-- coroutine.start runs the function at once up to its first wait. The waits only
-- work inside a coroutine started this way; a plain coroutine.yield there waits
-- one frame. A coroutine ends with its runner (the host) and is stopped by
-- coroutine.stop, also from inside itself.
local rt = select(2, ...)
local create, running, yield = coroutine.create, coroutine.running, coroutine.yield
local TOKEN = rt.token
local SECONDS, FRAMES, FIXED, ENDOFFRAME = 1, 2, 3, 4

local function check(name)
  local co = running()
  if co == nil or not rt.started(co) then
    error("coroutine." .. name .. ": call it inside a coroutine started with coroutine.start", 3)
  end
end

function coroutine.start(fn, ...)
  if type(fn) ~= "function" then error("coroutine.start expects a function", 2) end
  local co = create(fn)
  rt.start(co, ...)
  return co
end

function coroutine.wait(seconds)
  check("wait")
  if type(seconds) ~= "number" then error("coroutine.wait expects a number of seconds", 2) end
  return yield(TOKEN, SECONDS, seconds)
end

function coroutine.step(frames)
  check("step")
  frames = frames or 1
  if type(frames) ~= "number" then error("coroutine.step expects a number of frames", 2) end
  return yield(TOKEN, FRAMES, frames)
end

function coroutine.waitforfixedupdate()
  check("waitforfixedupdate")
  return yield(TOKEN, FIXED, 0)
end

function coroutine.waitforendofframe()
  check("waitforendofframe")
  return yield(TOKEN, ENDOFFRAME, 0)
end

-- Stops a coroutine started with coroutine.start; true when it was running.
function coroutine.stop(co)
  if type(co) ~= "thread" then error("coroutine.stop expects a coroutine", 2) end
  return rt.stop(co)
end

-- True while a coroutine started with coroutine.start has not ended.
function coroutine.isrunning(co)
  return type(co) == "thread" and rt.started(co)
end
