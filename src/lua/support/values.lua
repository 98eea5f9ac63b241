-- Engine value types as plain Lua tables sharing one metatable per type, so
-- arithmetic stays in Lua (cheap under the JIT) and values copy like numbers
-- would: `v.x = 1` changes this table only, never an engine object.
local Engine = rawget(_G, "Engine") or {}
_G.Engine = Engine

local sqrt, type, setmetatable, getmetatable, rawget = math.sqrt, type, setmetatable, getmetatable, rawget
local format = string.format

local function class(name, kind, fields, lastDefault)
  if lastDefault == nil then lastDefault = 1 end
  local mt = { __mvvalue = kind }
  mt.__index = mt
  mt.__name = name
  local nf = #fields
  local function new(...)
    local o, args = {}, { ... }
    for i = 1, nf do
      local v = args[i]
      if v == nil then v = (i == 4) and lastDefault or 0 end  -- Color.a and Quaternion.w default to 1
      o[fields[i]] = v
    end
    return setmetatable(o, mt)
  end
  mt.New = new
  setmetatable(mt, { __call = function(_, ...) return new(...) end })
  Engine[name] = mt
  return mt, new
end

-- Vector2 ---------------------------------------------------------------
local V2, newV2 = class("Vector2", 1, { "x", "y" })
V2.__add = function(a, b) return newV2(a.x + b.x, a.y + b.y) end
V2.__sub = function(a, b) return newV2(a.x - b.x, a.y - b.y) end
V2.__mul = function(a, b)
  if type(a) == "number" then return newV2(a * b.x, a * b.y) end
  if type(b) == "number" then return newV2(a.x * b, a.y * b) end
  return newV2(a.x * b.x, a.y * b.y)
end
V2.__div = function(a, b) return newV2(a.x / b, a.y / b) end
V2.__unm = function(a) return newV2(-a.x, -a.y) end
V2.__eq = function(a, b) return a.x == b.x and a.y == b.y end
V2.__tostring = function(a) return format("(%g, %g)", a.x, a.y) end
function V2.Magnitude(a) return sqrt(a.x * a.x + a.y * a.y) end
function V2.Dot(a, b) return a.x * b.x + a.y * b.y end
function V2.Clone(a) return newV2(a.x, a.y) end

-- Vector3 ---------------------------------------------------------------
local V3, newV3 = class("Vector3", 2, { "x", "y", "z" })
V3.__add = function(a, b) return newV3(a.x + b.x, a.y + b.y, a.z + b.z) end
V3.__sub = function(a, b) return newV3(a.x - b.x, a.y - b.y, a.z - b.z) end
V3.__mul = function(a, b)
  if type(a) == "number" then return newV3(a * b.x, a * b.y, a * b.z) end
  if type(b) == "number" then return newV3(a.x * b, a.y * b, a.z * b) end
  return newV3(a.x * b.x, a.y * b.y, a.z * b.z)
end
V3.__div = function(a, b) return newV3(a.x / b, a.y / b, a.z / b) end
V3.__unm = function(a) return newV3(-a.x, -a.y, -a.z) end
V3.__eq = function(a, b) return a.x == b.x and a.y == b.y and a.z == b.z end
V3.__tostring = function(a) return format("(%g, %g, %g)", a.x, a.y, a.z) end
function V3.Magnitude(a) return sqrt(a.x * a.x + a.y * a.y + a.z * a.z) end
function V3.Dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z end
function V3.Cross(a, b)
  return newV3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x)
end
function V3.Normalize(a)
  local m = sqrt(a.x * a.x + a.y * a.y + a.z * a.z)
  if m < 1e-5 then return newV3(0, 0, 0) end
  return newV3(a.x / m, a.y / m, a.z / m)
end
function V3.Distance(a, b) return (a - b):Magnitude() end
function V3.Lerp(a, b, t)
  if t < 0 then t = 0 elseif t > 1 then t = 1 end
  return newV3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t)
end
function V3.Clone(a) return newV3(a.x, a.y, a.z) end
function V3.Zero() return newV3(0, 0, 0) end
function V3.One() return newV3(1, 1, 1) end

-- Color -----------------------------------------------------------------
local C, newC = class("Color", 3, { "r", "g", "b", "a" })
C.__add = function(p, q) return newC(p.r + q.r, p.g + q.g, p.b + q.b, p.a + q.a) end
C.__sub = function(p, q) return newC(p.r - q.r, p.g - q.g, p.b - q.b, p.a - q.a) end
C.__mul = function(p, q)
  if type(p) == "number" then return newC(p * q.r, p * q.g, p * q.b, p * q.a) end
  if type(q) == "number" then return newC(p.r * q, p.g * q, p.b * q, p.a * q) end
  return newC(p.r * q.r, p.g * q.g, p.b * q.b, p.a * q.a)
end
C.__div = function(p, s) return newC(p.r / s, p.g / s, p.b / s, p.a / s) end
C.__eq = function(p, q) return p.r == q.r and p.g == q.g and p.b == q.b and p.a == q.a end
C.__tostring = function(p) return format("RGBA(%g, %g, %g, %g)", p.r, p.g, p.b, p.a) end
function C.Clone(p) return newC(p.r, p.g, p.b, p.a) end

-- Quaternion --------------------------------------------------------------
local Q, newQ = class("Quaternion", 4, { "x", "y", "z", "w" })
Q.__mul = function(a, b)
  if getmetatable(b) == V3 then
    -- rotate a vector: v' = q v q^-1
    local ux, uy, uz, s = a.x, a.y, a.z, a.w
    local d2 = 2 * (ux * b.x + uy * b.y + uz * b.z)
    local k = s * s - (ux * ux + uy * uy + uz * uz)
    local cx, cy, cz = uy * b.z - uz * b.y, uz * b.x - ux * b.z, ux * b.y - uy * b.x
    return newV3(ux * d2 + b.x * k + cx * 2 * s, uy * d2 + b.y * k + cy * 2 * s, uz * d2 + b.z * k + cz * 2 * s)
  end
  return newQ(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
              a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
              a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
              a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z)
end
Q.__eq = function(a, b) return a.x == b.x and a.y == b.y and a.z == b.z and a.w == b.w end
Q.__tostring = function(a) return format("(%g, %g, %g, %g)", a.x, a.y, a.z, a.w) end
function Q.Identity() return newQ(0, 0, 0, 1) end
function Q.Inverse(a) return newQ(-a.x, -a.y, -a.z, a.w) end
function Q.Clone(a) return newQ(a.x, a.y, a.z, a.w) end

-- Vector4 (shader vectors: texture scale and offset, positions with w) ---
local V4, newV4 = class("Vector4", 5, { "x", "y", "z", "w" }, 0)
V4.__add = function(a, b) return newV4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w) end
V4.__sub = function(a, b) return newV4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w) end
V4.__mul = function(a, b)
  if type(a) == "number" then return newV4(a * b.x, a * b.y, a * b.z, a * b.w) end
  if type(b) == "number" then return newV4(a.x * b, a.y * b, a.z * b, a.w * b) end
  return newV4(a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w)
end
V4.__div = function(a, b) return newV4(a.x / b, a.y / b, a.z / b, a.w / b) end
V4.__unm = function(a) return newV4(-a.x, -a.y, -a.z, -a.w) end
V4.__eq = function(a, b) return a.x == b.x and a.y == b.y and a.z == b.z and a.w == b.w end
V4.__tostring = function(a) return format("(%g, %g, %g, %g)", a.x, a.y, a.z, a.w) end
function V4.Magnitude(a) return sqrt(a.x * a.x + a.y * a.y + a.z * a.z + a.w * a.w) end
function V4.Dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w end
function V4.Clone(a) return newV4(a.x, a.y, a.z, a.w) end
function V4.Zero() return newV4(0, 0, 0, 0) end
function V4.One() return newV4(1, 1, 1, 1) end

return { Vector2 = V2, Vector3 = V3, Color = C, Quaternion = Q, Vector4 = V4 }
