/*
 * Builds the Lua state the sproto tests start from, in a fixed order: the base SetUp, then the
 * schema builder script as the global S, then a chunk that requires sproto.core and defines the
 * example tables. Its helpers build on both: load turns a table of types, or a whole definition
 * with types and protocols, into a schema handle, and typeOf looks up one type in a freshly loaded
 * schema.
 */
#include "lua/libs/sproto/SprotoFixture.h"

#include <fstream>
#include <sstream>

namespace mv::test {

void SprotoTest::SetUp() {
    LuaTest::SetUp();
    std::ifstream in(std::string(MV_SOURCE_DIR) + "/tests/lua/libs/sproto/schema_builder.lua");
    ASSERT_TRUE(in) << "schema_builder.lua not found";
    std::stringstream text;
    text << in.rdbuf();
    // The text is wrapped in a function called at once, so the script's return value becomes S.
    Run("S = (function()\n" + text.str() + "\nend)()");
    Run(R"(
        core = require('sproto.core')
        HERO = { Hero = { { 'name', 0, 'string' }, { 'level', 1, 'integer' }, { 'alive', 2, 'boolean' },
                          { 'skills', 4, 'integer', array = true } } }
        DECK = {
          Card = { { 'id', 0, 'integer' }, { 'name', 1, 'string' } },
          Deck = { { 'cards', 0, 'Card', array = true, key = 'id' }, { 'price', 1, 'integer(2)' },
                   { 'ratio', 2, 'double' }, { 'blob', 3, 'binary' },
                   { 'counts', 4, 'Deck.Count', array = true, map = true },
                   { 'flags', 5, 'boolean', array = true }, { 'names', 6, 'string', array = true } },
          ['Deck.Count'] = { { 'key', 0, 'string' }, { 'value', 1, 'integer' } },
        }
        RPC = { types = {}, protocols = {
          { 'play', 3, request = 'Deck', response = 'play.response' },
          { 'ping', 5, confirm = true },
        } }
        for k, v in pairs(DECK) do RPC.types[k] = v end
        RPC.types.package = { { 'type', 0, 'integer' }, { 'session', 1, 'integer' } }
        RPC.types['play.response'] = { { 'ok', 0, 'boolean' } }
        function load(def) return assert(core.newproto(S.schema(def.types and def or { types = def }))) end
        function typeOf(def, name) return assert(core.querytype(load(def), name)) end
    )");
}

}  // namespace mv::test
