#include "lua/libs/sproto/SprotoCore.h"

#include <lua.hpp>

#include <array>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lua/libs/sproto/SprotoCodec.h"
#include "lua/libs/sproto/SprotoPack.h"
#include "lua/libs/sproto/SprotoSchema.h"

namespace mv::sproto {

namespace {

constexpr int kSlots = 16;

// Every schema newproto made and deleteproto has not freed, and the process-wide
// slots saveproto fills. Shared by all Lua states, hence the lock.
class Live {
public:
    static Live& Get() {
        static Live live;
        return live;
    }

    const Schema* Add(std::unique_ptr<Schema> s) {
        std::lock_guard lock(mutex_);
        schemas_.emplace_back(std::move(s));
        return schemas_.back().schema.get();
    }

    // Frees a schema, unless a slot has ever held it: other states may still use
    // the handle they loaded from there.
    void Remove(const void* p) {
        std::lock_guard lock(mutex_);
        for (size_t i = 0; i < schemas_.size(); ++i) {
            if (schemas_[i].schema.get() == p) {
                if (!schemas_[i].saved) schemas_.erase(schemas_.begin() + static_cast<long>(i));
                return;
            }
        }
    }

    std::shared_ptr<const Schema> Find(const void* p) {
        std::lock_guard lock(mutex_);
        for (const auto& e : schemas_) {
            if (e.schema.get() == p) return e.schema;
        }
        return nullptr;
    }

    // The schema holding type handle p; null when p is no live type.
    std::shared_ptr<const Schema> FindType(const void* p) {
        std::lock_guard lock(mutex_);
        for (const auto& e : schemas_) {
            if (e.schema->OwnsType(p)) return e.schema;
        }
        return nullptr;
    }

    bool Save(const void* p, int slot) {
        std::lock_guard lock(mutex_);
        for (auto& e : schemas_) {
            if (e.schema.get() == p) {
                e.saved = true;
                slots_[static_cast<size_t>(slot)] = p;
                return true;
            }
        }
        return false;
    }

    const void* Load(int slot) {
        std::lock_guard lock(mutex_);
        return slots_[static_cast<size_t>(slot)];
    }

private:
    struct Held {
        explicit Held(std::unique_ptr<Schema> s) : schema(std::move(s)) {}
        std::shared_ptr<const Schema> schema;
        bool saved = false;
    };
    std::mutex mutex_;
    std::vector<Held> schemas_;
    std::array<const void*, kSlots> slots_{};
};

// The schema handle at arg; raises for anything else.
std::shared_ptr<const Schema> CheckSchema(lua_State* L, int arg) {
    if (!lua_isuserdata(L, arg)) luaL_typerror(L, arg, "userdata");
    auto s = Live::Get().Find(lua_touserdata(L, arg));
    if (!s) luaL_argerror(L, arg, "not a live sproto object");
    return s;
}

struct TypeArg {
    std::shared_ptr<const Schema> schema;  // keeps the type alive during the call
    const Type* type = nullptr;            // null: the nil / NULL handle
};

TypeArg CheckType(lua_State* L, int arg) {
    TypeArg t;
    if (lua_isnoneornil(L, arg)) return t;
    if (!lua_isuserdata(L, arg)) luaL_typerror(L, arg, "userdata");
    void* p = lua_touserdata(L, arg);
    if (!p) return t;
    t.schema = Live::Get().FindType(p);
    if (!t.schema) luaL_argerror(L, arg, "not a type of a live sproto object");
    t.type = static_cast<const Type*>(p);
    return t;
}

struct Data {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    int next = 0;  // the argument after the data (and its size)
};

// A string (optionally followed by how much of it to read), or a (light)
// userdata plus its size, at arg.
Data CheckData(lua_State* L, int arg) {
    Data d;
    if (lua_type(L, arg) == LUA_TSTRING) {
        d.bytes = reinterpret_cast<const uint8_t*>(lua_tolstring(L, arg, &d.size));
        d.next = arg + 1;
        if (lua_type(L, arg + 1) == LUA_TNUMBER) {
            lua_Number n = lua_tonumber(L, arg + 1);
            if (!(n >= 0 && n <= static_cast<lua_Number>(d.size))) luaL_argerror(L, arg + 1, "size out of range");
            d.size = static_cast<size_t>(n);
            d.next = arg + 2;
        }
        return d;
    }
    if (!lua_isuserdata(L, arg)) luaL_typerror(L, arg, "string or userdata");
    lua_Number n = luaL_checknumber(L, arg + 1);
    // NaN fails the test too.
    if (!(n >= 0 && n <= 9007199254740992.0)) luaL_argerror(L, arg + 1, "size out of range");
    d.bytes = static_cast<const uint8_t*>(lua_touserdata(L, arg));
    d.size = static_cast<size_t>(n);
    if (!d.bytes && d.size > 0) luaL_argerror(L, arg, "NULL data with a size");
    d.next = arg + 2;
    return d;
}

int SlotArg(lua_State* L, int arg) {
    lua_Integer slot = luaL_optinteger(L, arg, 0);
    if (slot < 0 || slot >= kSlots) luaL_error(L, "Invalid global slot index %d", static_cast<int>(slot));
    return static_cast<int>(slot);
}

int NewProto(lua_State* L) {
    Data d = CheckData(L, 1);
    auto schema = Schema::Load(d.bytes, d.size);
    if (!schema) return 0;
    lua_pushlightuserdata(L, const_cast<Schema*>(Live::Get().Add(std::move(schema))));
    return 1;
}

int DeleteProto(lua_State* L) {
    if (!lua_isuserdata(L, 1)) luaL_typerror(L, 1, "userdata");
    Live::Get().Remove(lua_touserdata(L, 1));
    return 0;
}

const char* KindName(const Field& f) {
    switch (f.kind) {
        case Kind::Integer: return "integer";
        case Kind::Boolean: return "boolean";
        case Kind::String: return f.binary ? "binary" : "string";
        case Kind::Double: return "double";
        case Kind::Struct: return f.type->name.c_str();
    }
    return "?";
}

int DumpProto(lua_State* L) {
    auto s = CheckSchema(L, 1);
    std::printf("=== %zu types ===\n", s->Types().size());
    for (const Type& t : s->Types()) {
        std::printf("%s\n", t.name.c_str());
        for (const Field& f : t.fields) {
            std::printf("\t%s (%d) %s%s", f.name.c_str(), f.tag, f.array ? "*" : "", KindName(f));
            if (f.scale) std::printf("(decimal %lld)", static_cast<long long>(f.scale));
            if (f.map) {
                std::printf("()");
            } else if (f.key) {
                std::printf("(%s)", f.key->name.c_str());
            }
            std::printf("\n");
        }
    }
    std::printf("=== %zu protocols ===\n", s->Protocols().size());
    for (const Protocol& p : s->Protocols()) {
        std::printf("\t%s (%d) request:%s response:%s%s\n", p.name.c_str(), p.tag,
                    p.request ? p.request->name.c_str() : "(null)", p.response ? p.response->name.c_str() : "(null)",
                    p.confirm ? " confirm" : "");
    }
    std::fflush(stdout);
    return 0;
}

int QueryType(lua_State* L) {
    auto s = CheckSchema(L, 1);
    size_t n = 0;
    const char* name = luaL_checklstring(L, 2, &n);
    const Type* t = s->FindType(std::string_view(name, n));
    if (!t) return 0;
    lua_pushlightuserdata(L, const_cast<Type*>(t));
    return 1;
}

void PushType(lua_State* L, const Type* t) {
    if (t) {
        lua_pushlightuserdata(L, const_cast<Type*>(t));
    } else {
        lua_pushnil(L);
    }
}

int ProtocolOf(lua_State* L) {
    auto s = CheckSchema(L, 1);
    const Protocol* p = nullptr;
    int type = lua_type(L, 2);
    if (type == LUA_TNUMBER) {
        lua_Number tag = lua_tonumber(L, 2);
        if (!(tag >= 0 && tag <= 2147483647.0)) return 0;
        p = s->FindProtocol(static_cast<int64_t>(tag));
        if (!p) return 0;
        lua_pushlstring(L, p->name.data(), p->name.size());
    } else if (type == LUA_TSTRING) {
        size_t n = 0;
        const char* name = lua_tolstring(L, 2, &n);
        p = s->FindProtocol(std::string_view(name, n));
        if (!p) return 0;
        lua_pushnumber(L, p->tag);
    } else {
        return luaL_argerror(L, 2, "protocol name or tag expected");
    }
    PushType(L, p->request);
    if (p->response) {
        lua_pushlightuserdata(L, const_cast<Type*>(p->response));
    } else if (p->confirm) {
        lua_pushlightuserdata(L, nullptr);  // `response nil`: truthy, and encodes as ""
    } else {
        lua_pushnil(L);
    }
    return 3;
}

// Impl returns -1 with the error message on the stack; the raise happens here,
// once Impl's own objects (buffers, schema references) are gone.
template <int (*Impl)(lua_State*)>
int RaisingAfter(lua_State* L) {
    int r = Impl(L);
    return r < 0 ? lua_error(L) : r;
}

int EncodeImpl(lua_State* L) {
    TypeArg t = CheckType(L, 1);
    if (!t.type) {
        if (!lua_isnoneornil(L, 2)) return luaL_argerror(L, 2, "nil expected for an empty type");
        lua_pushliteral(L, "");
        return 1;
    }
    if (!lua_istable(L, 2) && !lua_isuserdata(L, 2)) return luaL_typerror(L, 2, "table");
    std::string out;
    try {
        Encode(L, *t.type, 2, out);
    } catch (const CodecError& e) {
        lua_pushstring(L, e.what());
        return -1;
    }
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

int DecodeImpl(lua_State* L) {
    TypeArg t = CheckType(L, 1);
    if (!t.type) return 0;
    Data d = CheckData(L, 2);
    if (lua_istable(L, d.next)) {
        lua_settop(L, d.next);
    } else {
        lua_settop(L, d.next - 1);
        lua_newtable(L);
    }
    int result = lua_gettop(L);
    size_t consumed = 0;
    try {
        consumed = Decode(L, *t.type, d.bytes, d.size, result);
    } catch (const CodecError& e) {
        lua_pushstring(L, e.what());
        return -1;
    }
    lua_settop(L, result);
    lua_pushnumber(L, static_cast<lua_Number>(consumed));
    return 2;
}

int PackFn(lua_State* L) {
    Data d = CheckData(L, 1);
    std::string out;
    Pack(d.bytes, d.size, out);
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

int UnpackImpl(lua_State* L) {
    Data d = CheckData(L, 1);
    std::string out;
    if (!Unpack(d.bytes, d.size, out)) {
        lua_pushliteral(L, "Invalid unpack stream");
        return -1;
    }
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

int DefaultFn(lua_State* L) {
    TypeArg t = CheckType(L, 1);
    if (!t.type) return luaL_argerror(L, 1, "type expected");
    PushDefault(L, *t.type);
    return 1;
}

int SaveProto(lua_State* L) {
    auto s = CheckSchema(L, 1);
    int slot = SlotArg(L, 2);
    Live::Get().Save(s.get(), slot);
    return 0;
}

int LoadProto(lua_State* L) {
    int slot = SlotArg(L, 1);
    const void* p = Live::Get().Load(slot);
    if (!p) return luaL_error(L, "nil sproto at index %d", slot);
    lua_pushlightuserdata(L, const_cast<void*>(p));
    return 1;
}

const luaL_Reg kFunctions[] = {
    {"newproto", NewProto},   {"deleteproto", DeleteProto}, {"dumpproto", DumpProto}, {"querytype", QueryType},
    {"encode", RaisingAfter<EncodeImpl>},
    {"decode", RaisingAfter<DecodeImpl>},
    {"pack", PackFn},
    {"unpack", RaisingAfter<UnpackImpl>},
    {"protocol", ProtocolOf}, {"default", DefaultFn},       {"saveproto", SaveProto}, {"loadproto", LoadProto},
    {nullptr, nullptr},
};

}  // namespace

}  // namespace mv::sproto

extern "C" int luaopen_sproto_core(lua_State* L) {
    lua_newtable(L);
    luaL_register(L, nullptr, mv::sproto::kFunctions);
    return 1;
}
