-- Test stand-in for the schema compiler: lays out binary sproto schemas from Lua
-- tables the way the compiler does (types sorted by full name, one 01 00 entry per
-- absent meta-field), plus a writer for hand-made structs and hex helpers.
local S = {}

local function u16(n)
  return string.char(n % 256, math.floor(n / 256) % 256)
end

local function u32(n)
  n = n % 2 ^ 32
  return string.char(n % 256, math.floor(n / 256) % 256, math.floor(n / 65536) % 256, math.floor(n / 16777216) % 256)
end

S.u16, S.u32 = u16, u32

function S.hex(s)
  return (s:gsub('.', function(c) return string.format('%02X ', c:byte()) end):gsub(' $', ''))
end

function S.unhex(h)
  return (h:gsub('%X', ''):gsub('%x%x', function(x) return string.char(tonumber(x, 16)) end))
end

-- A struct from {tag, value} pairs in ascending tag order. A value is a boolean,
-- a number (inline from 0 to 32766, else a 4-byte chunk) or {chunk = bytes}.
-- With singleSkips every absent tag gets its own 01 00 entry, as the compiler
-- writes schemas; otherwise one entry skips the whole gap, as the encoder does.
function S.struct(entries, singleSkips)
  local field, data, last = {}, {}, -1
  for _, e in ipairs(entries) do
    local tag, v = e[1], e[2]
    local gap = tag - last - 1
    if gap > 0 then
      if singleSkips then
        for _ = 1, gap do field[#field + 1] = u16(1) end
      else
        field[#field + 1] = u16(2 * (gap - 1) + 1)
      end
    end
    if type(v) == 'boolean' then
      field[#field + 1] = u16(v and 4 or 2)
    elseif type(v) == 'number' and v >= 0 and v <= 32766 then
      field[#field + 1] = u16((v + 1) * 2)
    elseif type(v) == 'number' then
      field[#field + 1] = u16(0)
      data[#data + 1] = u32(4) .. u32(v)
    else
      field[#field + 1] = u16(0)
      data[#data + 1] = u32(#v.chunk) .. v.chunk
    end
    last = tag
  end
  return u16(#field) .. table.concat(field) .. table.concat(data)
end

-- The body of an array chunk of strings or structs: length plus bytes each.
function S.list(items)
  local parts = {}
  for i, s in ipairs(items) do parts[i] = u32(#s) .. s end
  return table.concat(parts)
end

local builtin = { integer = 0, boolean = 1, string = 2, binary = 2, double = 3 }

-- def = { types = { Name = { {name, tag, typename, array = bool, key = name,
-- map = bool}, ... } }, protocols = { {name, tag, request = T, response = T,
-- confirm = bool} } }. Nested types are named "Outer.Inner".
function S.schema(def)
  local names = {}
  for name in pairs(def.types or {}) do names[#names + 1] = name end
  table.sort(names)
  local index = {}
  for i, name in ipairs(names) do index[name] = i - 1 end

  local function tagOf(typeName, fieldName)
    for _, f in ipairs(def.types[typeName]) do
      if f[1] == fieldName then return f[2] end
    end
    error('no field ' .. fieldName .. ' in ' .. typeName)
  end

  local function fieldStruct(f)
    local name, tag, t = f[1], f[2], f[3]
    local e = { { 0, { chunk = name } } }
    local digits = t:match('^integer%((%d+)%)$')
    if digits then
      e[#e + 1] = { 1, 0 }
      e[#e + 1] = { 2, tonumber(digits) }
    elseif builtin[t] then
      e[#e + 1] = { 1, builtin[t] }
      if t == 'binary' then e[#e + 1] = { 2, 1 } end
    else
      assert(index[t], 'unknown type ' .. t)
      e[#e + 1] = { 2, index[t] }
    end
    e[#e + 1] = { 3, tag }
    if f.array then e[#e + 1] = { 4, true } end
    if f.key then e[#e + 1] = { 5, tagOf(t, f.key) } end
    if f.map then
      local lowest
      for _, ef in ipairs(def.types[t]) do
        if not lowest or ef[2] < lowest then lowest = ef[2] end
      end
      e[#e + 1] = { 5, lowest }
      e[#e + 1] = { 6, true }
    end
    return S.struct(e, true)
  end

  local types = {}
  for _, name in ipairs(names) do
    local fields = {}
    for _, f in ipairs(def.types[name]) do fields[#fields + 1] = f end
    table.sort(fields, function(a, b) return a[2] < b[2] end)
    local encoded = {}
    for i, f in ipairs(fields) do encoded[i] = fieldStruct(f) end
    local e = { { 0, { chunk = name } } }
    if #encoded > 0 then e[2] = { 1, { chunk = S.list(encoded) } } end
    types[#types + 1] = S.struct(e, true)
  end

  local protocols = {}
  local list = {}
  for _, p in ipairs(def.protocols or {}) do list[#list + 1] = p end
  table.sort(list, function(a, b) return a[2] < b[2] end)
  for _, p in ipairs(list) do
    local e = { { 0, { chunk = p[1] } }, { 1, p[2] } }
    if p.request then e[#e + 1] = { 2, assert(index[p.request], p.request) } end
    if p.response then e[#e + 1] = { 3, assert(index[p.response], p.response) } end
    if p.confirm then e[#e + 1] = { 4, true } end
    protocols[#protocols + 1] = S.struct(e, true)
  end

  local group = {}
  if #types > 0 then group[#group + 1] = { 0, { chunk = S.list(types) } } end
  if #protocols > 0 then group[#group + 1] = { 1, { chunk = S.list(protocols) } } end
  return S.struct(group, true)
end

-- Fails with both values shown when got ~= want.
function S.eq(got, want, what)
  if got ~= want then
    error(string.format('%s: got %s, want %s', what or 'value', tostring(got), tostring(want)), 2)
  end
end

-- Fails unless fn(...) raises an error containing text (plain match).
function S.raises(text, fn, ...)
  local ok, err = pcall(fn, ...)
  if ok then error('no error, wanted: ' .. text, 2) end
  if not tostring(err):find(text, 1, true) then
    error(string.format('error %q, wanted one containing %q', tostring(err), text), 2)
  end
end

return S
