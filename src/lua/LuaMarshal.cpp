/*
 * Converts Variants to Lua stack values and back. Push picks its case by the position of the
 * alternative in the Variant's storage, while To goes by the Lua type and then checks it against
 * the wanted kind. Vectors, colours and quaternions are recognised by metatables whose registry
 * slots sit in the binding's valueMeta, so LuaVm must fill these before such a value is converted.
 * Functions and plain tables come back as references tied to the machine's anchor, not as copies.
 */
#include "lua/LuaMarshal.h"

#include <lua.hpp>

#include <cmath>

#include "lua/Binder.h"
#include "lua/LuaCallback.h"
#include "lua/LuaRef.h"
#include "lua/LuaVm.h"

namespace mv {

namespace {

// These index valueMeta, so the order must match the names list in LuaVm's constructor as well as
// the kinds and names arrays below.
enum ValueSlot { kVector2 = 0, kVector3 = 1, kColor = 2, kQuaternion = 3, kVector4 = 4 };
constexpr int kValueSlots = 5;

// Which value type the table at idx is (by its metatable), or -1.
int ValueKindOf(lua_State* L, int idx, const BinderState& st) {
    // The value's metatable stays on the stack while each candidate is pushed, compared and
    // popped. The comparison is raw, so no __eq metamethod runs, and the stack ends as it began.
    if (!lua_getmetatable(L, idx)) return -1;
    int found = -1;
    for (int i = 0; i < kValueSlots && found < 0; ++i) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, st.valueMeta[i]);
        if (lua_rawequal(L, -1, -2)) found = i;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return found;
}

// A field that holds no number reads as 0, so a Vector3 table whose z was set to a boolean
// converts with z = 0 instead of failing.
float Num(lua_State* L, int idx, const char* key) {
    lua_getfield(L, idx, key);
    float v = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return v;
}

void PushValue(lua_State* L, int slot, std::initializer_list<std::pair<const char*, float>> fields) {
    lua_createtable(L, 0, static_cast<int>(fields.size()));
    for (const auto& [k, v] : fields) {
        lua_pushnumber(L, v);
        lua_setfield(L, -2, k);
    }
    // The metatable is attached after the fields are set, so its metamethods cannot step in while
    // the table is being filled.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LuaVm::From(L)->Binding().valueMeta[slot]);
    lua_setmetatable(L, -2);
}

// True for whole numbers that fit an int64: 3.0 passes and 2.5 does not. The limit of 9.2e18 lies
// just inside the int64 range, which keeps the later cast defined. NaN fails the floor comparison
// and the infinities fail the range.
bool NumberFits(double d) { return std::floor(d) == d && d >= -9.2e18 && d <= 9.2e18; }

const char* WantName(VType t) {
    switch (t) {
        case VType::Bool: return "boolean";
        case VType::Int:
        case VType::Float:
        case VType::Enum: return "number";
        case VType::String: return "string";
        case VType::Vector2: return "Vector2";
        case VType::Vector3: return "Vector3";
        case VType::Color: return "Color";
        case VType::Quaternion: return "Quaternion";
        case VType::Vector4: return "Vector4";
        case VType::Callback: return "function";
        case VType::Array: return "table";
        default: return "value";
    }
}

// Returns false so that a conversion can report and leave in one statement.
bool Fail(std::string& error, VType want, lua_State* L, int idx) {
    error = std::string("expected ") + WantName(want) + ", got " + LuaMarshal::Describe(L, idx);
    return false;
}

}  // namespace

// The case numbers are positions in the Variant's storage, so a change to the order of its
// alternatives must be made here too. Vector4 is number 13, although it stands among the other
// value types.
void LuaMarshal::Push(lua_State* L, const Variant& v) {
    const auto& s = v.storage();
    switch (s.index()) {
        case 0: lua_pushnil(L); return;
        case 1: lua_pushboolean(L, std::get<bool>(s)); return;
        // Lua numbers are doubles, so integers beyond 2^53 are rounded: 9007199254740993 arrives
        // as 9007199254740992.
        case 2: lua_pushnumber(L, static_cast<lua_Number>(std::get<int64_t>(s))); return;
        case 3: lua_pushnumber(L, std::get<double>(s)); return;
        case 4: {
            const auto& str = std::get<std::string>(s);
            // The length is passed along, so strings with zero bytes inside arrive whole.
            lua_pushlstring(L, str.data(), str.size());
            return;
        }
        case 5: {
            auto x = std::get<Vector2>(s);
            PushValue(L, kVector2, {{"x", x.x}, {"y", x.y}});
            return;
        }
        case 6: {
            auto x = std::get<Vector3>(s);
            PushValue(L, kVector3, {{"x", x.x}, {"y", x.y}, {"z", x.z}});
            return;
        }
        case 7: {
            auto x = std::get<Color>(s);
            PushValue(L, kColor, {{"r", x.r}, {"g", x.g}, {"b", x.b}, {"a", x.a}});
            return;
        }
        case 8: {
            auto x = std::get<Quaternion>(s);
            PushValue(L, kQuaternion, {{"x", x.x}, {"y", x.y}, {"z", x.z}, {"w", x.w}});
            return;
        }
        case 13: {
            auto x = std::get<Vector4>(s);
            PushValue(L, kVector4, {{"x", x.x}, {"y", x.y}, {"z", x.z}, {"w", x.w}});
            return;
        }
        case 9: Binder::PushObject(L, std::get<Handle<Object>>(s)); return;
        case 10: Binder::PushNative(L, std::get<NativeRef>(s)); return;
        case 11: {
            const auto& ref = std::get<std::shared_ptr<ScriptRef>>(s);
            // LuaCallback is itself a ScriptFunction, so it must be tested before the delegate
            // branch. Otherwise a Lua function would return to Lua wrapped as a delegate instead
            // of as the same function.
            if (auto* f = dynamic_cast<LuaCallback*>(ref.get())) {
                f->Push(L);
            } else if (auto* r = dynamic_cast<LuaRef*>(ref.get())) {
                r->Push(L);
            } else if (auto fn = std::dynamic_pointer_cast<ScriptFunction>(ref)) {
                Binder::PushDelegate(L, fn, nullptr);  // a native stand-in callable from Lua
            } else {
                lua_pushnil(L);
            }
            return;
        }
        case 12: {
            const auto& arr = std::get<std::shared_ptr<Variant::Array>>(s);
            // A null array becomes an empty table. Elements move to Lua's 1-based keys, so element
            // 0 lands at key 1, and nested arrays go through the same call. A nil element leaves a
            // gap in the sequence.
            int n = arr ? static_cast<int>(arr->size()) : 0;
            lua_createtable(L, n, 0);
            for (int i = 0; i < n; ++i) {
                Push(L, (*arr)[static_cast<size_t>(i)]);
                lua_rawseti(L, -2, i + 1);
            }
            return;
        }
        default: lua_pushnil(L); return;
    }
}

Variant LuaMarshal::To(lua_State* L, int idx) {
    // Nil, booleans and numbers are settled here without the kind check. The rest goes through the
    // checked conversion with a default kind, and its error text is dropped.
    switch (lua_type(L, idx)) {
        case LUA_TNONE:
        case LUA_TNIL: return {};
        case LUA_TBOOLEAN: return Variant(lua_toboolean(L, idx) != 0);
        case LUA_TNUMBER: {
            double d = lua_tonumber(L, idx);
            return NumberFits(d) ? Variant(static_cast<int64_t>(d)) : Variant(d);
        }
        default: break;
    }
    Variant out;
    std::string err;
    To(L, idx, ValueKind{}, out, err);
    return out;
}

bool LuaMarshal::To(lua_State* L, int idx, const ValueKind& want, Variant& out, std::string& error) {
    // A relative index is made absolute, because the pushes below would shift its meaning: with 5
    // values on the stack, -1 becomes 5. Pseudo-indices such as the registry are left as they are.
    if (idx < 0 && idx > LUA_REGISTRYINDEX) idx = lua_gettop(L) + idx + 1;
    int t = lua_type(L, idx);
    VType w = want.type;
    switch (t) {
        case LUA_TNONE:
        // Nil is accepted whatever kind is wanted, so a caller that needs a real value must test
        // for an empty Variant itself.
        case LUA_TNIL: out = Variant(); return true;
        case LUA_TBOOLEAN:
            if (w != VType::Any && w != VType::Bool) return Fail(error, w, L, idx);
            out = Variant(lua_toboolean(L, idx) != 0);
            return true;
        case LUA_TNUMBER: {
            if (w != VType::Any && w != VType::Int && w != VType::Float && w != VType::Enum)
                return Fail(error, w, L, idx);
            double d = lua_tonumber(L, idx);
            // A wanted Float stays a double even when whole, so 3 gives 3.0, while Any turns 3
            // into the integer 3. A fractional number wanted as Int or Enum is not refused: 2.5
            // comes through as a double.
            if (w == VType::Float || (w == VType::Any && !NumberFits(d)))
                out = Variant(d);
            else if (NumberFits(d))
                out = Variant(static_cast<int64_t>(d));
            else
                out = Variant(d);
            return true;
        }
        case LUA_TSTRING: {
            // There is no conversion between strings and numbers: "5" wanted as Int fails with
            // "expected number, got string".
            if (w != VType::Any && w != VType::String) return Fail(error, w, L, idx);
            size_t len = 0;
            const char* p = lua_tolstring(L, idx, &len);
            out = Variant(std::string(p, len));
            return true;
        }
        case LUA_TTABLE: {
            LuaVm* vm = LuaVm::From(L);
            int vk = ValueKindOf(L, idx, vm->Binding());
            if (vk >= 0) {
                static const VType kinds[kValueSlots] = {VType::Vector2, VType::Vector3, VType::Color, VType::Quaternion,
                                                         VType::Vector4};
                // Value types are settled before arrays and plain tables, so a Vector3 wanted as
                // an array is an error and not an empty array.
                if (w != VType::Any && w != kinds[vk]) return Fail(error, w, L, idx);
                switch (vk) {
                    case kVector2: out = Variant(Vector2{Num(L, idx, "x"), Num(L, idx, "y")}); break;
                    case kVector3: out = Variant(Vector3{Num(L, idx, "x"), Num(L, idx, "y"), Num(L, idx, "z")}); break;
                    case kColor:
                        out = Variant(Color{Num(L, idx, "r"), Num(L, idx, "g"), Num(L, idx, "b"), Num(L, idx, "a")});
                        break;
                    case kVector4:
                        out = Variant(Vector4{Num(L, idx, "x"), Num(L, idx, "y"), Num(L, idx, "z"), Num(L, idx, "w")});
                        break;
                    default:
                        out = Variant(Quaternion{Num(L, idx, "x"), Num(L, idx, "y"), Num(L, idx, "z"), Num(L, idx, "w")});
                        break;
                }
                return true;
            }
            if (w == VType::Array) {
                Variant::Array arr;
                int n = static_cast<int>(lua_objlen(L, idx));
                arr.reserve(static_cast<size_t>(n));
                // An element kind of Nil means none was declared, so anything is accepted. The
                // element's own element kind is left as Nil, so in an array of arrays the
                // innermost values are not checked by type.
                ValueKind elem{want.elem == VType::Nil ? VType::Any : want.elem, VType::Nil, want.objType};
                for (int i = 1; i <= n; ++i) {
                    lua_rawgeti(L, idx, i);
                    Variant x;
                    bool ok = To(L, lua_gettop(L), elem, x, error);
                    lua_pop(L, 1);
                    if (!ok) {
                        // Each level adds its own position, so a bad value inside nested arrays
                        // reads "element 2: element 1: expected ...".
                        error = "element " + std::to_string(i) + ": " + error;
                        return false;
                    }
                    arr.push_back(std::move(x));
                }
                out = Variant(std::move(arr));
                return true;
            }
            if (w != VType::Any && w != VType::Script && w != VType::Object && w != VType::Native)
                return Fail(error, w, L, idx);
            // Just Any and Script get past this point. The table is then held by reference, so
            // later changes made by scripts are visible through the Variant.
            if (w == VType::Object || w == VType::Native) return Fail(error, w, L, idx);
            out = Variant(std::static_pointer_cast<ScriptRef>(std::make_shared<LuaRef>(vm->Anchor(), L, idx)));
            return true;
        }
        case LUA_TFUNCTION: {
            if (w != VType::Any && w != VType::Script && w != VType::Callback) return Fail(error, w, L, idx);
            LuaVm* vm = LuaVm::From(L);
            out = Variant(std::static_pointer_cast<ScriptRef>(std::make_shared<LuaCallback>(vm->Anchor(), L, idx)));
            return true;
        }
        case LUA_TUSERDATA: {
            const TypeInfo* boxType = nullptr;
            if (const Handle<Object>* h = Binder::ToHandle(L, idx, &boxType)) {
                if (w != VType::Any && w != VType::Object) return Fail(error, w, L, idx);
                out = Variant(*h);
                return true;
            }
            if (const NativeRef* n = Binder::ToNative(L, idx)) {
                if (w != VType::Any && w != VType::Native) return Fail(error, w, L, idx);
                out = Variant(*n);
                return true;
            }
            if (const auto* fn = Binder::ToDelegate(L, idx)) {
                if (w != VType::Any && w != VType::Script && w != VType::Callback) return Fail(error, w, L, idx);
                // A delegate box that holds no function becomes an empty Variant, the same as nil.
                out = *fn ? Variant(std::static_pointer_cast<ScriptRef>(*fn)) : Variant();
                return true;
            }
            [[fallthrough]];
        }
        default: {
            // Foreign userdata, coroutines: kept alive as opaque references.
            if (w != VType::Any && w != VType::Script) return Fail(error, w, L, idx);
            LuaVm* vm = LuaVm::From(L);
            out = Variant(std::static_pointer_cast<ScriptRef>(std::make_shared<LuaRef>(vm->Anchor(), L, idx)));
            return true;
        }
    }
}

// The boxed kinds are tried first, because Lua itself would call them all "userdata". The Lua type
// name is the last resort.
std::string LuaMarshal::Describe(lua_State* L, int idx) {
    const TypeInfo* type = nullptr;
    if (const Handle<Object>* h = Binder::ToHandle(L, idx, &type)) {
        std::string n = type ? type->FullName() : "Object";
        // The box can outlive its object. The handle then gives null, and the text says so, as in
        // "destroyed GameObject".
        return h->Get() ? n : "destroyed " + n;
    }
    if (const NativeRef* n = Binder::ToNative(L, idx)) return n->type ? n->type->FullName() : "native";
    if (Binder::ToDelegate(L, idx)) return "delegate";
    if (lua_type(L, idx) == LUA_TTABLE) {
        if (LuaVm* vm = LuaVm::From(L)) {
            static const char* names[kValueSlots] = {"Vector2", "Vector3", "Color", "Quaternion", "Vector4"};
            int vk = ValueKindOf(L, idx, vm->Binding());
            if (vk >= 0) return names[vk];
        }
    }
    return luaL_typename(L, idx);
}

}  // namespace mv
