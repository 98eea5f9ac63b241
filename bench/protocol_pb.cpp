// "pb" encode and decode of a ~1 KB message with 30 fields, from Lua, against
// libprotobuf doing the same work in C++ through its reflection API in the same run:
// encode = Reflection setters + SerializeToString, decode = ParseFromString +
// Reflection getters (a DynamicMessage, as a program without generated code has).
// The Lua side encodes a prepared table and decodes into a new one.
// Target: pb at most 3x libprotobuf's time in each direction.
#include <benchmark/benchmark.h>
#include <google/protobuf/compiler/parser.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <lua.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "lua/libs/pb/Pb.h"
#include "support/LuaCall.h"
#include "support/Ratio.h"

namespace {

namespace gp = google::protobuf;

// Field numbers run from 1 to 30 with no gaps, and Fixture uses them as indexes into heroFields
// and itemFields. A field numbered 31 would need a larger heroFields as well as a value in both
// kLua and Fill.
const char kProto[] = R"(
syntax = "proto3";
package bench;
message Item { int32 id = 1; int32 count = 2; string name = 3; }
message Hero {
  int32 id = 1; string name = 2; int32 level = 3; int64 exp = 4; uint32 gold = 5; uint64 diamond = 6;
  sint32 delta = 7; bool online = 8; double x = 9; float y = 10; string guild = 11; string title = 12;
  int32 vip = 13; int32 power = 14; int32 hp = 15; int32 mp = 16; int32 atk = 17; int32 def = 18;
  fixed32 flags = 19; sint64 offset = 20; string sign = 21; bytes avatar = 22; int32 server = 23;
  int64 created = 24; int64 login = 25; repeated int32 skills = 26; repeated Item items = 27;
  Item weapon = 28; string lang = 29; int32 rank = 30;
}
)";

// Run once by Fixture, after the global schema is set and pb is registered under package.preload.
// It leaves hero, bytes, enc and dec as globals: the C++ side reads bytes, and the benchmarks call
// enc and dec by name. The values have to stay equal to those in Fill, or the two sides would
// encode different messages.
const char kLua[] = R"(
    pb = require 'pb'
    assert(pb.load(schema))
    local skills = {}
    for i = 1, 40 do skills[i] = i * 977 end
    local items = {}
    for i = 1, 10 do items[i] = {id = 1000 + i, count = i * 3, name = 'item-name-' .. i} end
    hero = {
        id = 123456, name = 'Mistvale Hero 01', level = 87, exp = 98765432101, gold = 4000000000,
        diamond = 123456789012, delta = -4321, online = true, x = 1234.5, y = -2.25,
        guild = 'The Long Winter Guild', title = 'Keeper of the Northern Gate', vip = 12, power = 987654,
        hp = 45000, mp = 12000, atk = 3400, def = 2900, flags = 0xDEADBEEF, offset = -123456789,
        sign = string.rep('a signature line ', 12), avatar = string.rep('\1\2\3\4\5\6\7\8', 37), server = 17,
        created = 1700000000123, login = 1735000000456, skills = skills, items = items,
        weapon = {id = 9001, count = 1, name = 'Frostbite'}, lang = 'zh-CN', rank = 42,
    }
    bytes = pb.encode('bench.Hero', hero)
    function enc() return pb.encode('bench.Hero', hero) end
    function dec() return pb.decode('bench.Hero', bytes) end
)";

// One set of data for the four benchmarks. The schema is parsed once in C++, goes to Lua in
// serialised form, and also yields the descriptors for the dynamic message, so both sides work
// from the same definition.
struct Fixture {
    Fixture() : factory(&pool) {
        // The - 1 leaves out the literal's terminating zero byte, which is not valid proto text.
        gp::io::ArrayInputStream in(kProto, sizeof kProto - 1);
        gp::io::Tokenizer tokens(&in, nullptr);
        gp::compiler::Parser parser;
        gp::FileDescriptorProto file;
        if (!parser.Parse(&tokens, &file)) std::fprintf(stderr, "bench proto does not parse\n");
        // The parser does not fill in the file's name, and the pool refuses a file without one.
        file.set_name("bench.proto");
        const gp::FileDescriptor* built = pool.BuildFile(file);
        file.Clear();
        // The parsed proto holds type references as written, such as Item. Copying back from the
        // built descriptor gives them resolved, as .bench.Item with the message type set. CopyTo
        // appends to repeated fields, so without the Clear before it the messages would be listed
        // twice.
        built->CopyTo(&file);
        gp::FileDescriptorSet set;
        *set.add_file() = file;
        std::string setBytes = set.SerializeAsString();

        hero = pool.FindMessageTypeByName("bench.Hero");
        item = pool.FindMessageTypeByName("bench.Item");
        // New gives a message that the caller owns, while its type information stays with the
        // factory. That is why msg is declared after factory and pool: members are destroyed in
        // reverse order, so the message goes first.
        msg.reset(factory.GetPrototype(hero)->New());
        // field(i) goes by declaration order and the tables by field number, so that heroFields[7]
        // is delta. Slot 0 stays null, as field numbers start at 1.
        for (int i = 0; i < hero->field_count(); ++i) heroFields[hero->field(i)->number()] = hero->field(i);
        for (int i = 0; i < item->field_count(); ++i) itemFields[item->field(i)->number()] = item->field(i);

        L = luaL_newstate();
        luaL_openlibs(L);
        lua_getglobal(L, "package");
        lua_getfield(L, -1, "preload");
        // A loader in package.preload is what require 'pb' tries first, so no module file is
        // looked for. This has to happen before kLua runs.
        lua_pushcfunction(L, luaopen_pb);
        lua_setfield(L, -2, "pb");
        lua_pop(L, 2);
        // Pushed with its length, because a serialised descriptor set is binary and may contain
        // zero bytes.
        lua_pushlstring(L, setBytes.data(), setBytes.size());
        lua_setglobal(L, "schema");
        if (luaL_dostring(L, kLua)) std::fprintf(stderr, "bench setup failed: %s\n", lua_tostring(L, -1));
        lua_getglobal(L, "bytes");
        size_t n;
        const char* p = lua_tolstring(L, -1, &n);
        // Copied before the pop: the pointer from lua_tolstring belongs to the Lua string and is
        // good while that string is still reachable.
        luaBytes.assign(p, n);
        lua_pop(L, 1);

        Fill(*msg);
        // Serialised once, here. The encode benchmark later clears and refills msg, but the decode
        // benchmark's input is this separate string.
        msg->SerializeToString(&wire);
    }
    ~Fixture() { lua_close(L); }

    // Field descriptors are looked up once (heroFields, itemFields by number), so the
    // baseline is the reflection setters and getters alone.
    // The same values as the Lua table, through the reflection setters.
    void Fill(gp::Message& m) const {
        // The setter has to match the field's C++ type, not its wire type: sint32 goes through
        // SetInt32 and fixed32 through SetUInt32. Reflection aborts the program on a mismatch.
        const gp::Reflection* r = m.GetReflection();
        r->SetInt32(&m, heroFields[1], 123456);
        r->SetString(&m, heroFields[2], "Mistvale Hero 01");
        r->SetInt32(&m, heroFields[3], 87);
        r->SetInt64(&m, heroFields[4], 98765432101);
        r->SetUInt32(&m, heroFields[5], 4000000000u);
        r->SetUInt64(&m, heroFields[6], 123456789012u);
        // As sint32 this is zigzag coded: -4321 becomes 2 * 4321 - 1 = 8641, a varint of two
        // bytes. A plain int32 would take ten bytes for a negative value.
        r->SetInt32(&m, heroFields[7], -4321);
        r->SetBool(&m, heroFields[8], true);
        r->SetDouble(&m, heroFields[9], 1234.5);
        r->SetFloat(&m, heroFields[10], -2.25f);
        r->SetString(&m, heroFields[11], "The Long Winter Guild");
        r->SetString(&m, heroFields[12], "Keeper of the Northern Gate");
        r->SetInt32(&m, heroFields[13], 12);
        r->SetInt32(&m, heroFields[14], 987654);
        r->SetInt32(&m, heroFields[15], 45000);
        r->SetInt32(&m, heroFields[16], 12000);
        r->SetInt32(&m, heroFields[17], 3400);
        r->SetInt32(&m, heroFields[18], 2900);
        r->SetUInt32(&m, heroFields[19], 0xDEADBEEFu);
        r->SetInt64(&m, heroFields[20], -123456789);
        std::string sign;
        // 12 times 17 characters, 204 bytes, as string.rep makes in Lua.
        for (int i = 0; i < 12; ++i) sign += "a signature line ";
        r->SetString(&m, heroFields[21], sign);
        std::string avatar;
        // 37 times 8 bytes, 296 in all. The last byte is written \x8 because \8 is not an octal
        // escape in C++, whereas Lua reads \8 as decimal.
        for (int i = 0; i < 37; ++i) avatar += std::string("\1\2\3\4\5\6\7\x8", 8);
        r->SetString(&m, heroFields[22], avatar);
        r->SetInt32(&m, heroFields[23], 17);
        r->SetInt64(&m, heroFields[24], 1700000000123);
        r->SetInt64(&m, heroFields[25], 1735000000456);
        // AddInt32 and AddMessage append, so Fill expects an empty message. A second Fill without
        // Clear would leave 80 skills and 20 items.
        for (int i = 1; i <= 40; ++i) r->AddInt32(&m, heroFields[26], i * 977);
        for (int i = 1; i <= 10; ++i) {
            gp::Message* it = r->AddMessage(&m, heroFields[27]);
            const gp::Reflection* ir = it->GetReflection();
            ir->SetInt32(it, itemFields[1], 1000 + i);
            ir->SetInt32(it, itemFields[2], i * 3);
            ir->SetString(it, itemFields[3], "item-name-" + std::to_string(i));
        }
        // Creates the submessage on first use. It belongs to m, like the items from AddMessage, so
        // nothing is freed here.
        gp::Message* w = r->MutableMessage(&m, heroFields[28]);
        w->GetReflection()->SetInt32(w, itemFields[1], 9001);
        w->GetReflection()->SetInt32(w, itemFields[2], 1);
        w->GetReflection()->SetString(w, itemFields[3], "Frostbite");
        r->SetString(&m, heroFields[29], "zh-CN");
        r->SetInt32(&m, heroFields[30], 42);
    }

    // Every value out through the reflection getters.
    int64_t Read(const gp::Message& m) const {
        // The values are folded into one sum, which gives the caller a single result to keep alive
        // so that the getters are not optimised away. The sum itself has no meaning.
        const gp::Reflection* r = m.GetReflection();
        int64_t sum = 0;
        std::string scratch;
        for (int i = 0; i < hero->field_count(); ++i) {
            const gp::FieldDescriptor* f = hero->field(i);
            // Repeated fields are handled first, since the singular getters below abort on them.
            // The inner else takes whatever is not int32 to be an Item, which holds for skills and
            // items; a repeated field of another type would need its own branch.
            if (f->is_repeated()) {
                int n = r->FieldSize(m, f);
                for (int j = 0; j < n; ++j) {
                    if (f->cpp_type() == gp::FieldDescriptor::CPPTYPE_INT32) {
                        sum += r->GetRepeatedInt32(m, f, j);
                    } else {
                        const gp::Message& it = r->GetRepeatedMessage(m, f, j);
                        sum += ReadItem(it);
                    }
                }
                continue;
            }
            switch (f->cpp_type()) {
                case gp::FieldDescriptor::CPPTYPE_INT32: sum += r->GetInt32(m, f); break;
                case gp::FieldDescriptor::CPPTYPE_INT64: sum += r->GetInt64(m, f); break;
                case gp::FieldDescriptor::CPPTYPE_UINT32: sum += r->GetUInt32(m, f); break;
                case gp::FieldDescriptor::CPPTYPE_UINT64: sum += static_cast<int64_t>(r->GetUInt64(m, f)); break;
                // The cast drops the fraction: x = 1234.5 adds 1234, and y = -2.25 below adds -2.
                case gp::FieldDescriptor::CPPTYPE_DOUBLE: sum += static_cast<int64_t>(r->GetDouble(m, f)); break;
                case gp::FieldDescriptor::CPPTYPE_FLOAT: sum += static_cast<int64_t>(r->GetFloat(m, f)); break;
                case gp::FieldDescriptor::CPPTYPE_BOOL: sum += r->GetBool(m, f); break;
                // Covers bytes fields too, which share this C++ type, and adds the length. The
                // reference normally points into the message; scratch is there for strings stored
                // in some other form.
                case gp::FieldDescriptor::CPPTYPE_STRING:
                    sum += static_cast<int64_t>(r->GetStringReference(m, f, &scratch).size());
                    break;
                case gp::FieldDescriptor::CPPTYPE_MESSAGE: sum += ReadItem(r->GetMessage(m, f)); break;
                default: break;
            }
        }
        return sum;
    }
    // For the weapon this gives 9001 + 1 + 9 = 9011, the 9 being the length of Frostbite. An unset
    // submessage reads as the default instance and gives 0.
    int64_t ReadItem(const gp::Message& it) const {
        const gp::Reflection* r = it.GetReflection();
        std::string scratch;
        return r->GetInt32(it, itemFields[1]) + r->GetInt32(it, itemFields[2]) +
               static_cast<int64_t>(r->GetStringReference(it, itemFields[3], &scratch).size());
    }

    // The order of pool, factory and msg matters: the factory works on the pool's descriptors and
    // msg on the factory's types, so they must be destroyed the other way round.
    gp::DescriptorPool pool;
    gp::DynamicMessageFactory factory;
    const gp::Descriptor* hero = nullptr;
    const gp::Descriptor* item = nullptr;
    std::unique_ptr<gp::Message> msg;
    const gp::FieldDescriptor* heroFields[31] = {};
    const gp::FieldDescriptor* itemFields[4] = {};
    // The same hero as encoded by libprotobuf and by pb. Each decoder is fed its own side's bytes.
    std::string wire, luaBytes;
    lua_State* L = nullptr;
};

// Built on the first call. main makes that call before the benchmarks run, which keeps the setup
// out of their times.
Fixture& Fx() {
    static Fixture f;
    return f;
}

// The full collection comes after the helper has returned, so the garbage of one benchmark is not
// left for the next one to collect.
void CallLua(benchmark::State& state, const char* fn) {
    mv::bench::CallLuaEachIteration(state, Fx().L, fn);
    lua_gc(Fx().L, LUA_GCCOLLECT, 0);
}

void BM_Encode_Pb(benchmark::State& state) { CallLua(state, "enc"); }
void BM_Decode_Pb(benchmark::State& state) { CallLua(state, "dec"); }

void BM_Encode_Libprotobuf(benchmark::State& state) {
    Fixture& f = Fx();
    std::string out;
    for (auto _ : state) {
        // Needed because Fill appends to the repeated fields. Clear keeps memory the message
        // already has, so later rounds measure setting and serialising more than allocation.
        f.msg->Clear();
        f.Fill(*f.msg);
        out.clear();
        f.msg->SerializeToString(&out);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Decode_Libprotobuf(benchmark::State& state) {
    Fixture& f = Fx();
    for (auto _ : state) {
        // Parsing clears the message first, so what an encode run left in msg does not matter and
        // the lists do not grow from round to round.
        f.msg->ParseFromString(f.wire);
        int64_t sum = f.Read(*f.msg);
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(BM_Encode_Pb)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Encode_Libprotobuf)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Decode_Pb)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Decode_Libprotobuf)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    Fixture& f = Fx();
    // The two sizes show whether both sides encode a comparable message before their times are
    // compared.
    std::printf("message: %zu bytes from libprotobuf, %zu bytes from pb, %d fields\n", f.wire.size(), f.luaBytes.size(),
                f.hero->field_count());
    // The benchmarks are matched by these names, so renaming a BM_ function means changing the
    // string here too.
    return mv::bench::RunWithTargets(
        argc, argv,
        {{"BM_Encode_Pb", "BM_Encode_Libprotobuf", mv::bench::AtMost(3.0),
          "pb.encode of a 1 KB, 30-field message from Lua, against libprotobuf's reflection setters + serialise"},
         {"BM_Decode_Pb", "BM_Decode_Libprotobuf", mv::bench::AtMost(3.0),
          "pb.decode of it into a Lua table, against libprotobuf's parse + reflection getters"}});
}
