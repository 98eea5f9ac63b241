// Throughput of "sproto.core" from Lua: encode plus pack of a representative
// record of about 1 KB (a player with a 20-card deck), called the way sproto.lua's
// pencode calls it. Context in the same run: memcpy of the same number of bytes,
// and the way back (unpack plus decode). MB/s counts the encoded (unpacked)
// message bytes. There is no ratio target; the ratio to memcpy is printed for
// context only.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/EngineTypes.h"
#include "lua/LuaVm.h"
#include "support/LuaCall.h"
#include "support/Ratio.h"

namespace {

using namespace mv;

constexpr int kLoop = 100;  // calls per Lua invocation, so the C++ -> Lua hop is noise

// Holds the VM with its script globals, and the sizes the C++ side needs. The setup script encodes
// and packs the record once: packed becomes the input of unpackDecode, and encoded gives the byte
// count behind the rates.
struct Fixture {
    Fixture() {
        RegisterEngineTypes();
        vm = std::make_unique<LuaVm>();
        vm->OpenLibs();
        // Read from the source tree at run time. If the file cannot be opened, text stays empty, S
        // becomes nil, and the second script fails at S.schema, which ends in the message below.
        std::ifstream in(std::string(MV_SOURCE_DIR) + "/tests/lua/libs/sproto/schema_builder.lua");
        std::stringstream text;
        text << in.rdbuf();
        std::string err;
        // The file's text is wrapped in a function so that what it returns lands in the global S.
        // The newline before end keeps a closing line comment in the file from swallowing it. The
        // second script runs only if the first succeeded, as it needs S.
        if (!vm->DoString("S = (function()\n" + text.str() + "\nend)()", "=schema_builder", &err) ||
            !vm->DoString(R"(
            core = require('sproto.core')
            local sp = assert(core.newproto(S.schema({ types = {
              Player = { { 'id', 0, 'integer' }, { 'name', 1, 'string' }, { 'level', 2, 'integer' },
                         { 'gold', 3, 'integer' }, { 'vip', 4, 'boolean' }, { 'exp', 5, 'integer' },
                         { 'power', 6, 'double' }, { 'deck', 7, 'Card', array = true },
                         { 'tags', 8, 'string', array = true }, { 'stats', 9, 'integer', array = true },
                         { 'guild', 10, 'Guild' } },
              Card = { { 'id', 0, 'integer' }, { 'level', 1, 'integer' }, { 'star', 2, 'integer' },
                       { 'name', 3, 'string' }, { 'skills', 4, 'integer', array = true } },
              Guild = { { 'id', 0, 'integer' }, { 'name', 1, 'string' } },
            } })))
            player = core.querytype(sp, 'Player')
            record = { id = 1000123, name = 'Mistwalker', level = 87, gold = 2 ^ 40 + 12345, vip = true,
                       exp = 9876543, power = 12345.678, tags = { 'pvp', 'raid', 'guild-officer' },
                       stats = { 120, 45, 3000, 70000, 12, 8 }, guild = { id = 42, name = 'Vale Keepers' }, deck = {} }
            for i = 1, 20 do
              record.deck[i] = { id = 5000 + i, level = 30 + i, star = i % 6, name = string.format('card%04d', i),
                                 skills = { 100 + i, 200 + i, 300 + i } }
            end
            encoded = core.encode(player, record)
            packed = core.pack(encoded)
            function encodePack(n)
              local encode, pack, st, r = core.encode, core.pack, player, record
              local s
              for _ = 1, n do s = pack(encode(st, r)) end
              return s
            end
            function encodeOnly(n)
              local encode, st, r = core.encode, player, record
              local s
              for _ = 1, n do s = encode(st, r) end
              return s
            end
            function unpackDecode(n)
              local decode, unpack, st, p = core.decode, core.unpack, player, packed
              local t
              for _ = 1, n do t = decode(st, unpack(p)) end
              return t
            end
        )", "=bench", &err))
            std::fprintf(stderr, "bench setup failed: %s\n", err.c_str());
        lua_State* L = vm->L();
        lua_getglobal(L, "encoded");
        size_t n = 0;
        const char* s = lua_tolstring(L, -1, &n);
        // Null when the setup failed before encoded was set; message then stays empty.
        if (s) message.assign(s, n);
        lua_getglobal(L, "packed");
        // The length of a Lua string in bytes, and 0 for nil, so a failed setup gives 0 here as
        // well.
        packedSize = lua_objlen(L, -1);
        // Drops both strings at once. message holds its own copy by now, so the pointer s is no
        // longer needed.
        lua_settop(L, 0);
    }
    std::unique_ptr<LuaVm> vm;
    std::string message;
    size_t packedSize = 0;
};

Fixture& F() {
    static Fixture f;
    return f;
}

void RunLoop(benchmark::State& state, const char* fn) {
    // kLoop arrives in Lua as n, the number of rounds the script function makes in one call.
    mv::bench::CallLuaEachIteration(state, F().vm->L(), fn, {kLoop});
    // With a message of 1000 bytes, 50 iterations count as 50 * 100 * 1000 = 5,000,000 bytes.
    // Packing and unpacking are counted by the unpacked size too, so the rates can be compared.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLoop * F().message.size()));
    // Items are set to bytes on purpose: main asks the reporter for seconds per item and turns
    // that into MB/s.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLoop * F().message.size()));
}

void BM_SprotoEncodePack(benchmark::State& s) { RunLoop(s, "encodePack"); }
void BM_SprotoEncode(benchmark::State& s) { RunLoop(s, "encodeOnly"); }
void BM_SprotoUnpackDecode(benchmark::State& s) { RunLoop(s, "unpackDecode"); }

void BM_Memcpy(benchmark::State& state) {
    const std::string& src = F().message;
    // Allocated once, outside the timed loop, so the copies alone are measured.
    std::vector<char> dst(src.size());
    for (auto _ : state) {
        for (int i = 0; i < kLoop; ++i) {
            std::memcpy(dst.data(), src.data(), src.size());
            // A compiler barrier between the copies, against folding the 100 identical ones into
            // one.
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLoop * src.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLoop * src.size()));
}

// Repeated, and compared by their medians: the machine is shared, single runs wander.
BENCHMARK(BM_SprotoEncodePack)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SprotoEncode)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SprotoUnpackDecode)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Memcpy)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    mv::bench::RatioReporter reporter;
    // The reporter collects the results during this call, so the figures below can be asked for
    // only afterwards.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Items are message bytes, so seconds per item gives the rate.
    auto mbps = [&](const char* n) {
        // Not above 0 when there is no usable result, for instance when a filter on the command
        // line left the benchmark out; the rate is then given as 0. Otherwise 2 ns a byte gives
        // 1e-6 / 2e-9 = 500 MB/s.
        double s = reporter.SecondsPerItem(n);
        return s > 0 ? 1e-6 / s : 0.0;
    };
    double ep = mbps("BM_SprotoEncodePack"), mc = mbps("BM_Memcpy");
    std::printf("\nRecord of %zu bytes encoded, %zu packed. No target: figures for context.\n", F().message.size(),
                F().packedSize);
    mv::bench::Report("sproto encode+pack from Lua", ep, "MB/s");
    mv::bench::Report("sproto encode alone", mbps("BM_SprotoEncode"), "MB/s");
    mv::bench::Report("sproto unpack+decode", mbps("BM_SprotoUnpackDecode"), "MB/s");
    mv::bench::Report("memcpy of the same bytes", mc, "MB/s");
    // Both rates are checked, which avoids a division by zero and a meaningless ratio. 200 MB/s
    // against 10,000 MB/s prints as 0.02.
    if (ep > 0 && mc > 0) mv::bench::Report("encode+pack against memcpy (no ratio target)", ep / mc, "x");
    benchmark::Shutdown();
    // With no target to miss, the exit code does not depend on the figures.
    return 0;
}
