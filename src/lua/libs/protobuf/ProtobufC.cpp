// The "protobuf.c" Lua module: the C functions protobuf.lua (pbc's Lua binding)
// calls. Handles are light userdata, as the binding expects; every handle passed in
// is checked against the ones this lua_State made and has not freed, so a stale or
// forged pointer raises instead of being followed.
#include "lua/libs/protobuf/ProtobufC.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lua/libs/protobuf/PbcEnv.h"
#include "lua/libs/protobuf/PbcMessage.h"

namespace mv::pbc {

namespace {

const char kHandlesMeta[] = "protobuf.c.Handles";
const char kGcMeta[] = "protobuf.c.GC";
const char kHandlesKey = 0;  // its address keys the handle table in the registry

// A parsed field list. The position of an item decides which argument of PatternPack and which
// result of PatternUnpack belongs to its field. The pointers lead into the environment's types, so
// a pattern must not outlive its environment.
struct Pattern {
    struct Item {
        const Field* field;
        char letter;  // the C letter after '%'
    };
    const Message* msg;
    std::vector<Item> items;
};

// The kind tells Free which destructor to run and CheckHandle which cast is valid. The Child kinds
// mark objects owned by another writer or reader.
enum class Kind { Env, Writer, ChildWriter, Reader, ChildReader, Pattern };

// Every live object of one lua_State, with the environment it belongs to. Roots
// (environments, root writers and readers, patterns) are owned here; children
// belong to their root and are only listed, so they can be checked.
class Handles {
public:
    // For a root, root is its own address; for a child at any depth it is the topmost writer or
    // reader. Free relies on this to tell the two apart.
    struct Entry {
        Kind kind;
        void* root;
        Env* env;
    };

    Env* NewEnv() {
        auto* e = new Env();
        live_[e] = {Kind::Env, e, e};
        return e;
    }
    // Takes ownership of p. Listing it under env as well lets Free delete it before the types it
    // points to.
    template <class T>
    T* AddRoot(T* p, Kind kind, Env* env) {
        live_[p] = {kind, p, env};
        rootsOf_[env].insert(p);
        return p;
    }
    // The same sub-message may be fetched many times and gives the same address each time; emplace
    // then fails and childrenOf_ does not get a duplicate.
    void AddChild(void* child, Kind kind, void* root, Env* env) {
        if (live_.emplace(child, Entry{kind, root, env}).second) childrenOf_[root].push_back(child);
    }
    // The pointer serves as a lookup key and is not followed, so any value may be passed in.
    const Entry* Find(const void* p) const {
        auto it = live_.find(const_cast<void*>(p));
        return it == live_.end() ? nullptr : &it->second;
    }

    // Frees a root and what hangs off it; an environment takes everything made from it.
    void Free(void* p) {
        auto it = live_.find(p);
        // Unknown addresses and children are ignored. GcCollect depends on this, as its list may
        // name objects that a script has already deleted.
        if (it == live_.end() || it->second.root != p) return;
        // A copy, because the erase calls below would leave the iterator dangling.
        Entry e = it->second;
        if (e.kind == Kind::Env) {
            auto roots = rootsOf_.find(e.env);
            if (roots != rootsOf_.end()) {
                // The inner Free calls erase from this very set, so the loop runs over a snapshot.
                // They go one level deep, since an environment is not listed among the roots.
                std::vector<void*> list(roots->second.begin(), roots->second.end());
                for (void* r : list) Free(r);
                rootsOf_.erase(e.env);
            }
            live_.erase(p);
            // The environment goes last: writers, readers and patterns hold plain pointers to its
            // messages and fields.
            delete e.env;
            return;
        }
        auto kids = childrenOf_.find(p);
        if (kids != childrenOf_.end()) {
            // Deleting the root destroys its children too, so their addresses must leave live_
            // first or a later check would accept a dangling handle.
            for (void* c : kids->second) live_.erase(c);
            childrenOf_.erase(kids);
        }
        live_.erase(p);
        auto roots = rootsOf_.find(e.env);
        if (roots != rootsOf_.end()) roots->second.erase(p);
        // The address is held as void*, so the kind must pick the real type for the destructor to
        // run.
        switch (e.kind) {
            case Kind::Writer: delete static_cast<Writer*>(p); break;
            case Kind::Reader: delete static_cast<Reader*>(p); break;
            case Kind::Pattern: delete static_cast<Pattern*>(p); break;
            default: break;
        }
    }

    // Frees everything. The containers are left empty but usable: another
    // finaliser may still look something up during lua_close.
    void Close() {
        // Free changes live_, so the environments are gathered before the first one is freed.
        std::vector<void*> envs;
        for (const auto& [p, e] : live_)
            if (e.kind == Kind::Env) envs.push_back(p);
        for (void* e : envs) Free(e);
        // Swapping gives back the maps' storage here, as Lua releases the userdata block without
        // running a C++ destructor.
        std::unordered_map<void*, Entry>().swap(live_);
        std::unordered_map<void*, std::vector<void*>>().swap(childrenOf_);
        std::unordered_map<Env*, std::unordered_set<void*>>().swap(rootsOf_);
    }

private:
    std::unordered_map<void*, Entry> live_;
    std::unordered_map<void*, std::vector<void*>> childrenOf_;
    std::unordered_map<Env*, std::unordered_set<void*>> rootsOf_;
};

// Calls Close and not the destructor, so that a GcCollect running later in lua_close can still use
// the object that H returns.
int HandlesGc(lua_State* L) {
    static_cast<Handles*>(lua_touserdata(L, 1))->Close();
    return 0;
}

// Returns the state's handle table, making it on the first call, and leaves the Lua stack as it
// was. The registry reference keeps the userdata from being collected before the state closes.
Handles& H(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kHandlesKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* h = static_cast<Handles*>(luaL_testudata(L, -1, kHandlesMeta));
    lua_pop(L, 1);
    if (h) return *h;
    // The object is built inside memory that Lua owns, so it must not be passed to delete.
    h = new (lua_newuserdata(L, sizeof(Handles))) Handles();
    luaL_newmetatable(L, kHandlesMeta);
    lua_pushcfunction(L, HandlesGc);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, const_cast<char*>(&kHandlesKey));
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return *h;
}

// Returns the entry of a live handle whose kind is in the list, or raises. The kind check matters
// as much as the liveness check, because callers cast the pointer straight to the class. The
// reference is valid until that entry is erased.
const Handles::Entry& CheckHandle(lua_State* L, int idx, std::initializer_list<Kind> kinds, const char* what) {
    void* p = lua_type(L, idx) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, idx) : nullptr;
    const Handles::Entry* e = p ? H(L).Find(p) : nullptr;
    bool ok = false;
    if (e)
        for (Kind k : kinds) ok = ok || e->kind == k;
    if (!ok) luaL_error(L, "protobuf.c: argument #%d is not a live %s", idx, what);
    return *e;
}

Env* CheckEnv(lua_State* L, int idx) {
    CheckHandle(L, idx, {Kind::Env}, "environment");
    return static_cast<Env*>(lua_touserdata(L, idx));
}
Writer* CheckWriter(lua_State* L, int idx) {
    CheckHandle(L, idx, {Kind::Writer, Kind::ChildWriter}, "message writer");
    return static_cast<Writer*>(lua_touserdata(L, idx));
}
Reader* CheckReader(lua_State* L, int idx) {
    CheckHandle(L, idx, {Kind::Reader, Kind::ChildReader}, "message reader");
    return static_cast<Reader*>(lua_touserdata(L, idx));
}
Pattern* CheckPattern(lua_State* L, int idx) {
    CheckHandle(L, idx, {Kind::Pattern}, "pattern");
    return static_cast<Pattern*>(lua_touserdata(L, idx));
}

// Message bytes: a string, or a light userdata pointer and a length (the caller vouches).
std::string_view CheckData(lua_State* L, int idx) {
    // The pointer form takes two arguments, idx and idx + 1, and matches what WBuffer returns.
    // Neither form copies: the view is good for as long as the caller's memory or the Lua string
    // lives.
    if (lua_type(L, idx) == LUA_TLIGHTUSERDATA) {
        const void* p = lua_touserdata(L, idx);
        lua_Integer n = luaL_checkinteger(L, idx + 1);
        // A null pointer is accepted with length 0, which is an empty message.
        if (n < 0 || (!p && n > 0)) luaL_argerror(L, idx + 1, "invalid length");
        return std::string_view(static_cast<const char*>(p), static_cast<size_t>(n));
    }
    size_t n;
    const char* s = luaL_checklstring(L, idx, &n);
    return std::string_view(s, n);
}

// Looks the name up with its full length, so embedded zero bytes count. The field belongs to the
// environment and stays valid while the handle's message type does.
const Field& CheckField(lua_State* L, const Message& m, int idx) {
    size_t n;
    const char* name = luaL_checklstring(L, idx, &n);
    const Field* f = m.FindField(std::string_view(name, n));
    if (!f) luaL_error(L, "protobuf.c: no field '%s' in message '%s'", name, m.name.c_str());
    return *f;
}


// Turns the false that the Writer methods give for an unsuitable field type into a Lua error
// naming the field.
void Check(lua_State* L, bool ok, const Field& f) {
    if (!ok) luaL_error(L, "protobuf.c: wrong kind of value for field '%s'", f.name.c_str());
}

// Finish has already fixed the output bytes, so a later write would not appear in them. Finishing
// a root also finishes its children, so this check covers child handles too.
void EnsureOpen(lua_State* L, Writer& w) {
    if (w.Finished()) luaL_error(L, "protobuf.c: the message writer is finished");
}

// ---- environment ----

int EnvNew(lua_State* L) {
    lua_pushlightuserdata(L, H(L).NewEnv());
    return 1;
}

int EnvRegister(lua_State* L) {
    Env* env = CheckEnv(L, 1);
    std::string_view data = CheckData(L, 2);
    // The raised text is fixed; the cause stays in the environment until LastError fetches it.
    if (!env->Register(data)) return luaL_error(L, "register fail");
    return 0;
}

// With two arguments this tells whether the message type exists. With a field name it returns the
// type code, followed by the type's full name for message and enum fields. A repeated message
// field gives 134, which is 6 + 128.
int EnvType(lua_State* L) {
    Env* env = CheckEnv(L, 1);
    const char* type = luaL_checkstring(L, 2);
    const Message* m = env->FindMessage(type);
    if (lua_isnoneornil(L, 3)) {
        lua_pushboolean(L, m != nullptr);
        return 1;
    }
    const char* field = luaL_checkstring(L, 3);
    // An unknown message and an unknown field look the same to the script: both give code 0 and
    // raise nothing.
    const Field* f = m ? m->FindField(field) : nullptr;
    if (!f) {
        lua_pushinteger(L, kCodeNone);
        return 1;
    }
    lua_pushinteger(L, f->TypeCode());
    if (f->type == pbwire::kTypeMessage && f->message) {
        lua_pushstring(L, f->message->name.c_str());
        return 2;
    }
    if (f->type == pbwire::kTypeEnum && f->enumType) {
        lua_pushstring(L, f->enumType->name.c_str());
        return 2;
    }
    return 1;
}

int EnvEnumId(lua_State* L) {
    Env* env = CheckEnv(L, 1);
    const Enum* e = env->FindEnum(luaL_checkstring(L, 2));
    size_t n;
    const char* name = luaL_checklstring(L, 3, &n);
    int32_t id;
    // Returning no values makes an unknown enum or value name read as nil in the script.
    if (!e || !e->IdOf(std::string_view(name, n), id)) return 0;
    lua_pushinteger(L, id);
    return 1;
}

// Reading clears the text, so a second call in a row returns an empty string.
int LastError(lua_State* L) {
    std::string e = CheckEnv(L, 1)->TakeError();
    lua_pushlstring(L, e.data(), e.size());
    return 1;
}

// ---- writers ----

int WNew(lua_State* L) {
    Env* env = CheckEnv(L, 1);
    const Message* m = env->FindMessage(luaL_checkstring(L, 2));
    // An unknown type gives a NULL handle, as the binding expects; using it raises.
    lua_pushlightuserdata(L, m ? H(L).AddRoot(new Writer(*m), Kind::Writer, env) : nullptr);
    return 1;
}

int WMessage(lua_State* L) {
    const Handles::Entry& e = CheckHandle(L, 1, {Kind::Writer, Kind::ChildWriter}, "message writer");
    Handles::Entry entry = e;
    auto* w = static_cast<Writer*>(lua_touserdata(L, 1));
    EnsureOpen(L, *w);
    const Field& f = CheckField(L, w->Msg(), 2);
    Writer* child = w->NewChild(f);
    if (!child)
        return luaL_error(L, f.type == pbwire::kTypeMessage ? "protobuf.c: messages nested too deep at field '%s'"
                                                             : "protobuf.c: field '%s' is not a message",
                          f.name.c_str());
    // The child is listed under the topmost writer and not its direct parent, so that freeing the
    // root unlists the whole tree in one pass.
    H(L).AddChild(child, Kind::ChildWriter, entry.root, entry.env);
    lua_pushlightuserdata(L, child);
    return 1;
}

// Shared frame of the numeric writers: checks the handle, that the writer is open and the field
// name, then runs the write. Callers read argument 3 beforehand, so a bad value raises before a
// bad handle does.
template <class F>
int WriteWith(lua_State* L, F&& write) {
    Writer* w = CheckWriter(L, 1);
    EnsureOpen(L, *w);
    const Field& f = CheckField(L, w->Msg(), 2);
    Check(L, write(*w, f), f);
    return 0;
}

int WInteger(lua_State* L) {
    // Keeps the low 32 bits and sign-extends them: an integer result of 4294967295 becomes -1,
    // then 64 one bits. Larger values need WInt52 or WInt64.
    auto v = static_cast<int32_t>(pbwire::DoubleToInteger(luaL_checknumber(L, 3)));
    return WriteWith(L, [&](Writer& w, const Field& f) { return w.WriteInteger(f, static_cast<uint64_t>(static_cast<int64_t>(v))); });
}

int WInt52(lua_State* L) {
    uint64_t v = pbwire::DoubleToInteger(luaL_checknumber(L, 3));
    return WriteWith(L, [&](Writer& w, const Field& f) { return w.WriteInteger(f, v); });
}

int WUInt52(lua_State* L) {
    double d = luaL_checknumber(L, 3);
    // The sign has to be tested on the double; once converted to uint64_t, a negative number looks
    // like a very large one.
    if (d < 0) return luaL_error(L, "negative number : %f passed to unsigned field", d);
    uint64_t v = pbwire::DoubleToInteger(d);
    return WriteWith(L, [&](Writer& w, const Field& f) { return w.WriteInteger(f, v); });
}

int WInt32(lua_State* L) {
    if (lua_type(L, 3) != LUA_TLIGHTUSERDATA) return luaL_error(L, "Need a lightuserdata for int32");
    // The pointer value itself is the number and is not followed. The upper half is dropped and
    // the rest zero-extended; WriteInteger then narrows it to the field's type.
    auto v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lua_touserdata(L, 3)));
    return WriteWith(L, [&](Writer& w, const Field& f) { return w.WriteInteger(f, v); });
}

// Takes 64 bits as a pointer value or as 8 raw bytes in the host's byte order, the form RInt64
// returns.
uint64_t Check64(lua_State* L, int idx) {
    if (lua_type(L, idx) == LUA_TLIGHTUSERDATA) return reinterpret_cast<uintptr_t>(lua_touserdata(L, idx));
    size_t n = 0;
    // The type is tested first because lua_tolstring would also turn a number into text, and an
    // 8-digit number would then pass as 8 raw bytes.
    const char* s = lua_type(L, idx) == LUA_TSTRING ? lua_tolstring(L, idx, &n) : nullptr;
    if (!s || n != 8) luaL_error(L, "Need an 8-byte string or a lightuserdata for int64");
    uint64_t v;
    std::memcpy(&v, s, 8);
    return v;
}

int WInt64(lua_State* L) {
    uint64_t v = Check64(L, 3);
    return WriteWith(L, [&](Writer& w, const Field& f) { return w.WriteInteger(f, v); });
}

// Integer fields are accepted too, since WriteReal converts the number and hands it to
// WriteInteger.
int WReal(lua_State* L) {
    double d = luaL_checknumber(L, 3);
    return WriteWith(L, [&](Writer& w, const Field& f) { return w.WriteReal(f, d); });
}

// Writes string and bytes fields, and enum fields by value name. lua_tolstring also accepts
// numbers, so the number 5 is stored as the text "5".
int WString(lua_State* L) {
    Writer* w = CheckWriter(L, 1);
    EnsureOpen(L, *w);
    const Field& f = CheckField(L, w->Msg(), 2);
    size_t n = 0;
    const char* s = lua_tolstring(L, 3, &n);
    if (!s) return luaL_error(L, "Write string error : %s", luaL_typename(L, 3));
    if (f.type == pbwire::kTypeEnum) {
        int32_t id;
        if (!f.enumType->IdOf(std::string_view(s, n), id)) return luaL_error(L, "Write string error : %s", s);
        w->WriteInteger(f, static_cast<uint64_t>(static_cast<int64_t>(id)));
        return 0;
    }
    // WriteBytes would take encoded bytes for a message field, so the type is tested first and
    // such a field raises with nothing written. Sub-messages go through WMessage or the pattern
    // letter 'm'.
    if (f.type == pbwire::kTypeMessage || !w->WriteBytes(f, std::string_view(s, n)))
        return luaL_error(L, "Write string error : %s", s);
    return 0;
}

// The lua53 binding's one integer writer.
int WInt(lua_State* L) {
    // Unlike WInteger, this does not cut the value to 32 bits first; the field's type alone
    // decides the width.
    uint64_t v = pbwire::DoubleToInteger(luaL_checknumber(L, 3));
    return WriteWith(L, [&](Writer& w, const Field& f) { return w.WriteInteger(f, v); });
}

// Finishing and deleting are for roots only: a child is finished by its parent's Finish and
// destroyed with it.
Writer* CheckRootWriter(lua_State* L, int idx) {
    CheckHandle(L, idx, {Kind::Writer}, "root message writer");
    return static_cast<Writer*>(lua_touserdata(L, idx));
}

// The pointer leads into the writer's own output, so the script must use it before the writer or
// its environment is freed. The call closes the writer; repeating it gives the same bytes.
int WBuffer(lua_State* L) {
    std::string_view v = CheckRootWriter(L, 1)->Finish();
    lua_pushlightuserdata(L, const_cast<char*>(v.data()));
    lua_pushinteger(L, static_cast<lua_Integer>(v.size()));
    return 2;
}

// Lua makes its own copy here, so the string outlives the writer.
int WBufferString(lua_State* L) {
    std::string_view v = CheckRootWriter(L, 1)->Finish();
    lua_pushlstring(L, v.data(), v.size());
    return 1;
}

int WDelete(lua_State* L) {
    H(L).Free(CheckRootWriter(L, 1));
    return 0;
}

// ---- readers ----

int RNew(lua_State* L) {
    Env* env = CheckEnv(L, 1);
    const Message* m = env->FindMessage(luaL_checkstring(L, 2));
    // Checks that can raise come before the new Reader, which has no owner until AddRoot lists it.
    std::string_view data = CheckData(L, 3);
    if (!m) return 0;
    auto* r = new Reader(*m);
    // Parse keeps a copy of the bytes by default, so the caller's buffer may go away afterwards.
    // Bad data returns no value and leaves a text for LastError; an unknown type returns no value
    // and sets no text.
    if (!r->Parse(data)) {
        delete r;
        env->SetError("decode context error");
        return 0;
    }
    lua_pushlightuserdata(L, H(L).AddRoot(r, Kind::Reader, env));
    return 1;
}

// The value at (field, index) of a reader, or the field's default.
template <class F>
int ReadWith(lua_State* L, F&& push) {
    Reader* r = CheckReader(L, 1);
    const Field& f = CheckField(L, r->Msg(), 2);
    // Indexes count from 0, unlike Lua's own. A missing or negative index becomes 0, and one past
    // the end makes At return null, so push falls back to the default.
    auto i = static_cast<size_t>(std::max<lua_Integer>(0, luaL_optinteger(L, 3, 0)));
    push(f, r->At(f, i));
    return 1;
}

uint64_t IntegerOr(const Field& f, const Raw* v) { return v ? AsInteger(f, *v) : f.defInt; }
// Float and double fields keep their default in defReal, the other numeric kinds in defInt, so the
// fallback must choose by field type.
double RealOr(const Field& f, const Raw* v) {
    if (v) return AsReal(f, *v);
    return f.type == pbwire::kTypeFloat || f.type == pbwire::kTypeDouble ? f.defReal
                                                                         : static_cast<double>(static_cast<int64_t>(f.defInt));
}

// The low 32 bits are read as signed, so a uint32 of 4294967295 comes out as -1; RUInt52 keeps it
// positive.
int RInteger(lua_State* L) {
    return ReadWith(L, [&](const Field& f, const Raw* v) { lua_pushnumber(L, static_cast<int32_t>(IntegerOr(f, v))); });
}
// Mirrors WInt32: the 32 bits travel as a pointer value that must not be followed.
int RInt32(lua_State* L) {
    return ReadWith(L, [&](const Field& f, const Raw* v) {
        lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(IntegerOr(f, v)))));
    });
}
// Eight raw bytes in host order keep the full 64 bits, where a Lua number held as a double is
// exact only up to 2^53.
int RInt64(lua_State* L) {
    return ReadWith(L, [&](const Field& f, const Raw* v) {
        uint64_t x = IntegerOr(f, v);
        char b[8];
        std::memcpy(b, &x, 8);
        lua_pushlstring(L, b, 8);
    });
}
int RInt52(lua_State* L) {
    return ReadWith(L, [&](const Field& f, const Raw* v) {
        lua_pushnumber(L, static_cast<lua_Number>(static_cast<int64_t>(IntegerOr(f, v))));
    });
}
int RUInt52(lua_State* L) {
    return ReadWith(L, [&](const Field& f, const Raw* v) { lua_pushnumber(L, static_cast<lua_Number>(IntegerOr(f, v))); });
}
int RReal(lua_State* L) {
    return ReadWith(L, [&](const Field& f, const Raw* v) { lua_pushnumber(L, RealOr(f, v)); });
}
int RString(lua_State* L) {
    return ReadWith(L, [&](const Field& f, const Raw* v) {
        if (f.type == pbwire::kTypeEnum) {
            const std::string* name = v ? f.enumType->NameOf(static_cast<int32_t>(v->u)) : nullptr;
            // An enum number without a name reads the same as an absent field: both give the
            // default's name.
            const std::string& s = name ? *name : f.defString;
            lua_pushlstring(L, s.data(), s.size());
        } else if (f.type == pbwire::kTypeString || f.type == pbwire::kTypeBytes) {
            std::string_view s = v ? v->s : std::string_view(f.defString);
            lua_pushlstring(L, s.data(), s.size());
        } else {
            luaL_error(L, "protobuf.c: field '%s' is not a string", f.name.c_str());
        }
    });
}

// Unlike the scalar readers, an unknown field name gives a NULL handle and does not raise. A known
// message field always gives a usable reader: past the end it is the empty one, whose fields read
// as defaults.
int RMessage(lua_State* L) {
    const Handles::Entry entry = CheckHandle(L, 1, {Kind::Reader, Kind::ChildReader}, "message reader");
    auto* r = static_cast<Reader*>(lua_touserdata(L, 1));
    size_t n;
    const char* name = luaL_checklstring(L, 2, &n);
    const Field* f = r->Msg().FindField(std::string_view(name, n));
    auto i = static_cast<size_t>(std::max<lua_Integer>(0, luaL_optinteger(L, 3, 0)));
    Reader* child = f ? r->Child(*f, i) : nullptr;
    if (child) H(L).AddChild(child, Kind::ChildReader, entry.root, entry.env);
    lua_pushlightuserdata(L, child);
    return 1;
}

int RSize(lua_State* L) {
    Reader* r = CheckReader(L, 1);
    size_t n;
    const char* name = luaL_checklstring(L, 2, &n);
    const Field* f = r->Msg().FindField(std::string_view(name, n));
    // An unknown name counts as 0 values, so scripts can loop over a field without checking that
    // it exists.
    lua_pushinteger(L, f ? static_cast<lua_Integer>(r->Count(*f)) : 0);
    return 1;
}

// Child readers obtained from this one become invalid handles at the same moment, as Free unlists
// them with it.
int RDelete(lua_State* L) {
    CheckHandle(L, 1, {Kind::Reader}, "root message reader");
    H(L).Free(lua_touserdata(L, 1));
    return 0;
}

// ---- callback decoding ----

// Pushes a decoded value as _decode gives it (message fields through the callback).
void PushDecoded(lua_State* L, const Field& f, const Raw& v, int cb) {
    // The mask drops the repeated bit, so 134 and 6 both take the message case; the caller handles
    // the list.
    switch (f.TypeCode() & ~kCodeRepeated) {
        case kCodeInt: lua_pushnumber(L, static_cast<int32_t>(AsInteger(f, v))); break;
        case kCodeReal: lua_pushnumber(L, AsReal(f, v)); break;
        case kCodeBool: lua_pushboolean(L, v.u != 0); break;
        case kCodeEnum: {
            // NameOf cannot give null here, as Decode has already skipped numbers that the enum
            // lacks.
            const std::string* n = f.enumType->NameOf(static_cast<int32_t>(v.u));
            lua_pushlstring(L, n->data(), n->size());
            break;
        }
        case kCodeString:
        case kCodeBytes: lua_pushlstring(L, v.s.data(), v.s.size()); break;
        case kCodeMessage:
            // The callback gets the type name and the undecoded bytes, and its single result
            // becomes the field's value. Nested messages are therefore decoded when and how the
            // script chooses.
            lua_pushvalue(L, cb);
            lua_pushstring(L, f.message->name.c_str());
            lua_pushlstring(L, v.s.data(), v.s.size());
            lua_call(L, 2, 1);
            break;
        // Fixed-width fields keep their raw bits, as an 8-byte string here and as a pointer value
        // for 32 bits, matching RInt64 and RInt32.
        case kCodeFixed64: {
            char b[8];
            std::memcpy(b, &v.u, 8);
            lua_pushlstring(L, b, 8);
            break;
        }
        case kCodeFixed32:
            lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(v.u))));
            break;
        case kCodeInt64: lua_pushnumber(L, static_cast<lua_Number>(static_cast<int64_t>(AsInteger(f, v)))); break;
        case kCodeUInt: lua_pushnumber(L, static_cast<lua_Number>(AsInteger(f, v))); break;
        default: lua_pushnil(L);
    }
}

// Arguments are the environment, the callback, the table to fill, the type name and the data.
// Returns true or false; the reason for false is left for LastError. Values that arrived before
// malformed data remain in the table.
int Decode(lua_State* L) {
    Env* env = CheckEnv(L, 1);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    luaL_checktype(L, 3, LUA_TTABLE);
    const char* type = luaL_checkstring(L, 4);
    // Missing data counts as an empty message, which succeeds and sets no fields.
    std::string_view data = lua_isnoneornil(L, 5) ? std::string_view() : CheckData(L, 5);
    const Message* m = env->FindMessage(type);
    if (!m) {
        env->SetError("Proto not found");
        lua_pushboolean(L, 0);
        return 1;
    }
    // The bytes are copied: the callback may run any Lua code meanwhile.
    std::string copy(data);
    bool ok = Walk(*m, copy, [&](const Field& f, const Raw& v) {
        // An enum number the enum does not know leaves the field absent.
        if (f.type == pbwire::kTypeEnum && !f.enumType->NameOf(static_cast<int32_t>(v.u))) return;
        // At most five slots are in use at once: the name, the list, the callback and its two
        // arguments.
        luaL_checkstack(L, 6, "protobuf.c decode");
        lua_pushlstring(L, f.name.data(), f.name.size());
        if (f.repeated) {
            lua_pushvalue(L, -1);
            // Raw access keeps metamethods on the script's table from running, so an inherited
            // default is not mistaken for a list already there.
            lua_rawget(L, 3);
            if (!lua_istable(L, -1)) {
                lua_pop(L, 1);
                lua_newtable(L);
                // rawset consumes a key and a value, so both are duplicated and the name and the
                // new list stay below for the append.
                lua_pushvalue(L, -2);
                lua_pushvalue(L, -2);
                lua_rawset(L, 3);
            }
            PushDecoded(L, f, v, 2);
            // Appends after the current length, so the first value lands at index 1 and wire order
            // is kept.
            lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
            lua_pop(L, 2);
            return;
        }
        // When a field that is not repeated occurs twice, the later value overwrites the earlier
        // one.
        PushDecoded(L, f, v, 2);
        lua_rawset(L, 3);
    });
    if (!ok) env->SetError("decode context error");
    lua_pushboolean(L, ok);
    return 1;
}

// ---- patterns ----

bool ValidLetter(char c) {
    return c == 'd' || c == 'D' || c == 'F' || c == 'f' || c == 'b' || c == 'h' || c == 'c' || c == 's' || c == 'a';
}

// Parses pairs of field name and format, separated by spaces, after an optional '@'. For example
// "@id %d name %s" yields four tokens and so two items, provided the message has both fields.
int PatternNew(lua_State* L) {
    Env* env = CheckEnv(L, 1);
    const char* type = luaL_checkstring(L, 2);
    size_t n;
    const char* fmt = luaL_checklstring(L, 3, &n);
    const Message* m = env->FindMessage(type);
    auto pat = std::make_unique<Pattern>();
    bool ok = m != nullptr;
    if (ok) {
        pat->msg = m;
        std::string_view s(fmt, n);
        if (!s.empty() && s[0] == '@') s.remove_prefix(1);
        std::vector<std::string_view> tokens;
        // Runs of spaces separate tokens, and the j > i test keeps trailing spaces from adding an
        // empty one.
        for (size_t i = 0; i < s.size();) {
            while (i < s.size() && s[i] == ' ') ++i;
            size_t j = i;
            while (j < s.size() && s[j] != ' ') ++j;
            if (j > i) tokens.push_back(s.substr(i, j - i));
            i = j;
        }
        // An odd count means a name without its format. A text with no tokens passes and makes a
        // pattern without fields.
        ok = tokens.size() % 2 == 0;
        for (size_t i = 0; ok && i < tokens.size(); i += 2) {
            std::string_view name = tokens[i], format = tokens[i + 1];
            const Field* f = m->FindField(name);
            ok = f && format.size() == 2 && format[0] == '%' && ValidLetter(format[1]);
            if (ok) pat->items.push_back({f, format[1]});
        }
    }
    if (!ok) return luaL_error(L, "create patten %s (%s) failed", type, fmt);
    lua_pushlightuserdata(L, H(L).AddRoot(pat.release(), Kind::Pattern, env));
    return 1;
}

// Adds up a size per letter; others add nothing. With 8-byte pointers and a 4-byte int, "ids"
// gives 4 + 8 + 12 = 24, and an upper-case letter adds 64 whatever it is.
int PatternSize(lua_State* L) {
    size_t n;
    const char* fmt = luaL_checklstring(L, 1, &n);
    lua_Integer size = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = fmt[i];
        if (c >= 'A' && c <= 'Z')
            size += 64;
        else if (c == 'b' || c == 'i' || c == 'p')
            size += 4;
        else if (c == 'r' || c == 'x' || c == 'u' || c == 'd')
            size += 8;
        else if (c == 's' || c == 'm')
            size += static_cast<lua_Integer>(sizeof(void*) + sizeof(int));
    }
    lua_pushinteger(L, size);
    return 1;
}

// Writes the Lua value at idx by the binding's letter for it.
void PackValue(lua_State* L, Writer& w, const Field& f, char c, int idx) {
    bool ok = true;
    switch (c) {
        case 'i': ok = w.WriteInteger(f, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(pbwire::DoubleToInteger(luaL_checknumber(L, idx)))))); break;
        // Lua truth decides, so the number 0 is written as true; only nil and false count as
        // false.
        case 'b': ok = w.WriteInteger(f, lua_toboolean(L, idx) ? 1 : 0); break;
        case 'r': ok = w.WriteReal(f, luaL_checknumber(L, idx)); break;
        case 'd': ok = w.WriteInteger(f, pbwire::DoubleToInteger(luaL_checknumber(L, idx))); break;
        case 'u': {
            double d = luaL_checknumber(L, idx);
            if (d < 0) luaL_error(L, "negative number : %f passed to unsigned field", d);
            ok = w.WriteInteger(f, pbwire::DoubleToInteger(d));
            break;
        }
        case 'p':
            if (lua_type(L, idx) != LUA_TLIGHTUSERDATA) luaL_error(L, "Need a lightuserdata for int32");
            ok = w.WriteInteger(f, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lua_touserdata(L, idx))));
            break;
        case 'x': ok = w.WriteInteger(f, Check64(L, idx)); break;
        case 's': {
            size_t n;
            const char* s = luaL_checklstring(L, idx, &n);
            ok = w.WriteBytes(f, std::string_view(s, n));
            break;
        }
        case 'm': {
            // A {pointer, length} pair as unpack gives it, or the encoded bytes.
            std::string_view bytes;
            if (lua_istable(L, idx)) {
                lua_rawgeti(L, idx, 1);
                lua_rawgeti(L, idx, 2);
                const void* p = lua_touserdata(L, -2);
                lua_Integer n = lua_tointeger(L, -1);
                // The pointer and length were already read out, so the pair can leave the stack;
                // the memory behind the pointer is the script's to keep alive during the call.
                lua_pop(L, 2);
                if (n < 0 || (!p && n > 0)) luaL_error(L, "protobuf.c: bad message slice for field '%s'", f.name.c_str());
                bytes = std::string_view(static_cast<const char*>(p), static_cast<size_t>(n));
            } else {
                size_t n;
                const char* s = luaL_checklstring(L, idx, &n);
                bytes = std::string_view(s, n);
            }
            ok = w.WriteBytes(f, bytes);
            break;
        }
        // Letters outside the cases raise, whereas PushUnpacked answers them with nil.
        default: luaL_error(L, "protobuf.c: invalid pattern letter '%c'", c);
    }
    Check(L, ok, f);
}

// Packs in one call with a temporary writer that is not listed as a handle. Argument 1 is the
// pattern, 2 the letters, and values start at 4; argument 3 is not read.
int PatternPack(lua_State* L) {
    Pattern* pat = CheckPattern(L, 1);
    size_t n;
    const char* fmt = luaL_checklstring(L, 2, &n);
    Writer w(*pat->msg);
    // The shorter of the letters and the items decides, so surplus letters or fields are ignored.
    size_t count = std::min(n, pat->items.size());
    for (size_t i = 0; i < count; ++i) {
        int idx = 4 + static_cast<int>(i);
        const Field& f = *pat->items[i].field;
        char c = fmt[i];
        // An upper-case letter means a table of values, each packed by the lower-case letter: 'D'
        // uses 'd'. The loop stops at the first nil, so {1, nil, 3} writes just 1.
        if (c >= 'A' && c <= 'Z') {
            if (lua_isnoneornil(L, idx)) continue;
            luaL_checktype(L, idx, LUA_TTABLE);
            for (int k = 1;; ++k) {
                lua_rawgeti(L, idx, k);
                if (lua_isnil(L, -1)) {
                    lua_pop(L, 1);
                    break;
                }
                // PackValue pushes onto the stack for 'm', which would shift a relative index such
                // as -1, so it is given the absolute one.
                PackValue(L, w, f, static_cast<char>(c - 'A' + 'a'), lua_gettop(L));
                lua_pop(L, 1);
            }
        } else if (!lua_isnoneornil(L, idx)) {
            // A nil argument leaves the field out entirely.
            PackValue(L, w, f, c, idx);
        }
    }
    std::string_view out = w.Finish();
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

// Pushes exactly one value for every letter, nil for an unknown one, so the results stay aligned
// with the pattern's fields. A null v stands for an absent field and gives its default.
void PushUnpacked(lua_State* L, const Field& f, char c, const Raw* v) {
    switch (c) {
        case 'i': lua_pushnumber(L, static_cast<int32_t>(IntegerOr(f, v))); break;
        case 'b': lua_pushboolean(L, IntegerOr(f, v) != 0); break;
        case 'r': lua_pushnumber(L, RealOr(f, v)); break;
        case 'd': lua_pushnumber(L, static_cast<lua_Number>(static_cast<int64_t>(IntegerOr(f, v)))); break;
        case 'u': lua_pushnumber(L, static_cast<lua_Number>(IntegerOr(f, v))); break;
        case 'p':
            lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(IntegerOr(f, v)))));
            break;
        case 'x': {
            uint64_t x = IntegerOr(f, v);
            char b[8];
            std::memcpy(b, &x, 8);
            lua_pushlstring(L, b, 8);
            break;
        }
        case 's': {
            std::string_view s = v ? v->s : std::string_view(f.defString);
            if (f.type == pbwire::kTypeEnum) {
                const std::string* name = v ? f.enumType->NameOf(static_cast<int32_t>(v->u)) : nullptr;
                s = name ? std::string_view(*name) : std::string_view(f.defString);
            }
            lua_pushlstring(L, s.data(), s.size());
            break;
        }
        case 'm':
            // Builds the {pointer, length} pair that PackValue accepts for 'm'; an absent field
            // gives a null pointer and 0.
            lua_createtable(L, 2, 0);
            lua_pushlightuserdata(L, v ? const_cast<char*>(v->s.data()) : nullptr);
            lua_rawseti(L, -2, 1);
            lua_pushinteger(L, v ? static_cast<lua_Integer>(v->s.size()) : 0);
            lua_rawseti(L, -2, 2);
            break;
        default: lua_pushnil(L);
    }
}

int PatternUnpack(lua_State* L) {
    Pattern* pat = CheckPattern(L, 1);
    size_t n;
    const char* fmt = luaL_checklstring(L, 2, &n);
    // 'm' values point into these bytes: the caller's string, not a copy.
    std::string_view data = CheckData(L, 4);
    // Values are gathered by field first, because the results follow the order of the pattern and
    // not that of the wire.
    std::unordered_map<const Field*, std::vector<Raw>> values;
    // Malformed data returns no values and, unlike Decode, sets no text for LastError.
    if (!Walk(*pat->msg, data, [&](const Field& f, const Raw& v) { values[&f].push_back(v); })) return 0;
    size_t count = std::min(n, pat->items.size());
    // Every result stays on the stack until the return, so room is reserved for all of them plus
    // the temporaries of nested pushes.
    luaL_checkstack(L, static_cast<int>(count) + 4, "too many pattern fields");
    for (size_t i = 0; i < count; ++i) {
        const Field& f = *pat->items[i].field;
        char c = fmt[i];
        auto it = values.find(&f);
        const std::vector<Raw>* list = it == values.end() ? nullptr : &it->second;
        if (c >= 'A' && c <= 'Z') {
            lua_createtable(L, list ? static_cast<int>(list->size()) : 0, 0);
            if (list) {
                for (size_t k = 0; k < list->size(); ++k) {
                    PushUnpacked(L, f, static_cast<char>(c - 'A' + 'a'), &(*list)[k]);
                    lua_rawseti(L, -2, static_cast<int>(k) + 1);
                }
            }
        } else {
            // For a field asked for singly the last occurrence counts, so values 1 then 2 give 2.
            PushUnpacked(L, f, c, list && !list->empty() ? &list->back() : nullptr);
        }
    }
    return static_cast<int>(count);
}

int PatternDelete(lua_State* L) {
    H(L).Free(CheckPattern(L, 1));
    return 0;
}

// ---- the collector object ----

struct Gc {
    void* env;
    std::vector<void*>* handles;
};

int GcCollect(lua_State* L) {
    auto* gc = static_cast<Gc*>(luaL_checkudata(L, 1, kGcMeta));
    Handles& h = H(L);
    if (gc->handles) {
        // Handles go before the environment. Free skips addresses that are no longer listed, such
        // as a pattern already deleted by the script.
        for (void* p : *gc->handles) h.Free(p);
        delete gc->handles;
        // Clearing both pointers makes a second run do nothing and lets GcAdd see that the list is
        // gone.
        gc->handles = nullptr;
    }
    if (gc->env) h.Free(gc->env);
    gc->env = nullptr;
    return 0;
}

int GcNew(lua_State* L) {
    // A nil environment is allowed; the object then frees just the handles added to it.
    void* env = lua_isnoneornil(L, 1) ? nullptr : CheckEnv(L, 1);
    auto* gc = static_cast<Gc*>(lua_newuserdata(L, sizeof(Gc)));
    gc->env = env;
    gc->handles = new std::vector<void*>();
    // Creating the metatable may allocate and so start a collection. The userdata gets its __gc
    // only after both fields are set, so GcCollect cannot meet unset pointers.
    if (luaL_newmetatable(L, kGcMeta)) {
        lua_pushcfunction(L, GcCollect);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    return 1;
}

// Hands a root over to the collector object. Callers pass root kinds, since Free would ignore a
// child.
int GcAdd(lua_State* L, std::initializer_list<Kind> kinds, const char* what) {
    auto* gc = static_cast<Gc*>(luaL_checkudata(L, 1, kGcMeta));
    CheckHandle(L, 2, kinds, what);
    if (gc->handles) gc->handles->push_back(lua_touserdata(L, 2));
    return 0;
}

int AddPattern(lua_State* L) { return GcAdd(L, {Kind::Pattern}, "pattern"); }
int AddRMessage(lua_State* L) { return GcAdd(L, {Kind::Reader}, "root message reader"); }

// Names the binding looks up. _rmessage_int and _rmessage_int52 share one function, which returns
// the 64-bit value as a signed number.
const luaL_Reg kFunctions[] = {
    {"_env_new", EnvNew},
    {"_env_register", EnvRegister},
    {"_env_type", EnvType},
    {"_env_enum_id", EnvEnumId},
    {"_wmessage_new", WNew},
    {"_wmessage_message", WMessage},
    {"_wmessage_integer", WInteger},
    {"_wmessage_int52", WInt52},
    {"_wmessage_uint52", WUInt52},
    {"_wmessage_int32", WInt32},
    {"_wmessage_int64", WInt64},
    {"_wmessage_int", WInt},
    {"_wmessage_real", WReal},
    {"_wmessage_string", WString},
    {"_wmessage_buffer", WBuffer},
    {"_wmessage_buffer_string", WBufferString},
    {"_wmessage_delete", WDelete},
    {"_rmessage_new", RNew},
    {"_rmessage_integer", RInteger},
    {"_rmessage_int32", RInt32},
    {"_rmessage_int64", RInt64},
    {"_rmessage_int52", RInt52},
    {"_rmessage_uint52", RUInt52},
    {"_rmessage_int", RInt52},
    {"_rmessage_real", RReal},
    {"_rmessage_string", RString},
    {"_rmessage_message", RMessage},
    {"_rmessage_size", RSize},
    {"_rmessage_delete", RDelete},
    {"_decode", Decode},
    {"_last_error", LastError},
    {"_pattern_new", PatternNew},
    {"_pattern_size", PatternSize},
    {"_pattern_pack", PatternPack},
    {"_pattern_unpack", PatternUnpack},
    {"_pattern_delete", PatternDelete},
    {"_gc", GcNew},
    {"_add_pattern", AddPattern},
    {"_add_rmessage", AddRMessage},
    {nullptr, nullptr},
};

}  // namespace

}  // namespace mv::pbc

extern "C" int luaopen_protobuf_c(lua_State* L) {
    // Made before any collector object can exist: Lua 5.1 finalises userdata in reverse order of
    // creation, so at lua_close the handle table's turn comes after theirs.
    mv::pbc::H(L);
    // Under Lua 5.1 this also makes the global table protobuf with field c, which
    // protobuf.lua's `module "protobuf"` then takes over.
    luaL_register(L, "protobuf.c", mv::pbc::kFunctions);
    return 1;
}
