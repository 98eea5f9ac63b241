// Loading binary schemas: the compiler's layout byte for byte, the lookups over a
// loaded schema, and the refusal of truncated or inconsistent schemas.
#include <lua.hpp>

#include "lua/libs/sproto/SprotoFixture.h"

namespace mv::test {
namespace {

// Pins the layout with a hand-written dump that does not depend on the builder. A struct is a
// 16-bit entry count, the entries, then the chunks, each with a 32-bit length. An even entry v
// holds the value v / 2 - 1, zero points to the next chunk, and an odd entry skips tags. The outer
// length 74 is 116 bytes, which with the 8 bytes before it makes the 124 checked below.
TEST_F(SprotoTest, HeroSchemaHasTheCompilersBytes) {
    // In the field called name, 06 is buildin 2 (string), 01 skips the type entry and 02 is tag 0.
    // The skills field has a fifth entry, 04, for array = true, and its tag 4 is written as 0A. An
    // unknown type must return no value at all, which select('#') can tell apart from a returned
    // nil.
    Run(R"(
        local want = S.unhex([[
          01 00 00 00 74 00 00 00  70 00 00 00  02 00 00 00 00 00  04 00 00 00 48 65 72 6F  5E 00 00 00
          12 00 00 00 04 00 00 00 06 00 01 00 02 00 04 00 00 00 6E 61 6D 65
          13 00 00 00 04 00 00 00 02 00 01 00 04 00 05 00 00 00 6C 65 76 65 6C
          13 00 00 00 04 00 00 00 04 00 01 00 06 00 05 00 00 00 61 6C 69 76 65
          16 00 00 00 05 00 00 00 02 00 01 00 0A 00 04 00 06 00 00 00 73 6B 69 6C 6C 73]])
        local bin = S.schema({ types = HERO })
        S.eq(#want, 124, 'worked schema length')
        S.eq(S.hex(bin), S.hex(want), 'Hero schema')
        local sp = assert(core.newproto(want))
        assert(core.querytype(sp, 'Hero'))
        S.eq(core.querytype(sp, 'Nope'), nil, 'unknown type')
        S.eq(select('#', core.querytype(sp, 'Nope')), 0, 'unknown type gives nothing')
        core.deleteproto(sp)
    )");
}

// The schema is itself a message of the meta-schema, so the codec must write the
// compiler's bytes from the same description given as a table.
TEST_F(SprotoTest, SchemaBytesAreAMessageOfTheMetaSchema) {
    // This table is the key to the numbers in the other schema tests: in a field, entry 0 is the
    // name, 1 buildin, 2 type, 3 tag, 4 array, 5 key and 6 map; in a protocol, 0 is the name, 1
    // tag, 2 request, 3 response and 4 confirm. Entries left out of the message, such as type
    // here, must come out as skips, or the bytes would differ from the builder's.
    Run(R"(
        local group = typeOf({
          group = { { 'type', 0, 'type', array = true }, { 'protocol', 1, 'protocol', array = true } },
          type = { { 'name', 0, 'string' }, { 'fields', 1, 'type.field', array = true } },
          ['type.field'] = { { 'name', 0, 'string' }, { 'buildin', 1, 'integer' }, { 'type', 2, 'integer' },
                             { 'tag', 3, 'integer' }, { 'array', 4, 'boolean' }, { 'key', 5, 'integer' },
                             { 'map', 6, 'boolean' } },
          protocol = { { 'name', 0, 'string' }, { 'tag', 1, 'integer' }, { 'request', 2, 'integer' },
                       { 'response', 3, 'integer' }, { 'confirm', 4, 'boolean' } },
        }, 'group')
        local bin = core.encode(group, { type = { { name = 'Hero', fields = {
          { name = 'name', buildin = 2, tag = 0 }, { name = 'level', buildin = 0, tag = 1 },
          { name = 'alive', buildin = 1, tag = 2 }, { name = 'skills', buildin = 0, tag = 4, array = true } } } } })
        S.eq(S.hex(bin), S.hex(S.schema({ types = HERO })), 'encoded meta-schema message')
        local back = core.decode(group, bin)
        S.eq(back.type[1].fields[4].name, 'skills', 'decoded field name')
        S.eq(back.type[1].fields[4].array, true, 'decoded array flag')
    )");
}

// Looks protocols up in both directions: a name gives the tag first, a tag gives the name first,
// and both then give the request and response types. An unknown name or tag, a negative one
// included, returns no values, while an argument of the wrong kind raises.
TEST_F(SprotoTest, ProtocolsByNameAndTag) {
    // The play element stores tag 3 as 08, request type index 1 as 04 and response index 4 as 0A;
    // the indices count the types in name order: Card, Deck, Deck.Count, package, play.response. A
    // confirm still returns three results: nil for the missing request, and a NULL handle for the
    // response. That handle is truthy in Lua, so a caller can tell a confirm from a protocol with
    // no response, and encode and decode must accept it without doing any work.
    Run(R"(
        local bin = S.schema(RPC)
        local play = S.unhex('12 00 00 00 04 00 00 00 08 00 04 00 0A 00 04 00 00 00 70 6C 61 79')
        local ping = S.unhex('14 00 00 00 05 00 00 00 0C 00 01 00 01 00 04 00 04 00 00 00 70 69 6E 67')
        assert(bin:find(play, 1, true), 'play element')
        assert(bin:find(ping, 1, true), 'ping element')
        local sp = assert(core.newproto(bin))
        local deck, resp = core.querytype(sp, 'Deck'), core.querytype(sp, 'play.response')
        local tag, req, res = core.protocol(sp, 'play')
        S.eq(tag, 3, 'play tag')
        S.eq(req, deck, 'play request')
        S.eq(res, resp, 'play response')
        local name, req2 = core.protocol(sp, 3)
        S.eq(name, 'play', 'name of tag 3')
        S.eq(req2, deck, 'request of tag 3')
        local n = select('#', core.protocol(sp, 'ping'))
        local t, q, r = core.protocol(sp, 'ping')
        S.eq(n, 3, 'ping results')
        S.eq(t, 5, 'ping tag')
        S.eq(q, nil, 'ping request')
        S.eq(type(r), 'userdata', 'ping response handle')
        assert(r, 'the NULL handle is truthy')
        S.eq(core.encode(r, nil), '', 'a confirm encodes as nothing')
        S.eq(select('#', core.decode(r, '')), 0, 'a confirm decodes to nothing')
        S.eq(select('#', core.protocol(sp, 4)), 0, 'unknown tag')
        S.eq(select('#', core.protocol(sp, 'pong')), 0, 'unknown name')
        S.eq(select('#', core.protocol(sp, -1)), 0, 'negative tag')
        S.raises('protocol name or tag expected', core.protocol, sp, {})
        core.dumpproto(sp)
    )");
}

// A reader that counted entries instead of tags would take the confirm flag of ping for its
// request.
TEST_F(SprotoTest, ProtocolEntriesAreReadByTag) {
    // The odd entry 03 skips (3 + 1) / 2 = 2 tags, so the 04 after it belongs to tag 4, the
    // confirm flag. Storing tag 5 before tag 2 also shows that a lookup by tag may not rely on the
    // order in the file.
    Run(R"(
        -- ping with one entry skipping both request and response, and the
        -- protocols out of tag order: both still resolve.
        local function proto(name, tag, extra)
          local e = { { 0, { chunk = name } }, { 1, tag } }
          for _, x in ipairs(extra) do e[#e + 1] = x end
          return S.struct(e)
        end
        local card = S.struct({ { 0, { chunk = 'Card' } } })
        local bin = S.struct({ { 0, { chunk = S.list({ card }) } },
          { 1, { chunk = S.list({ proto('ping', 5, { { 4, true } }), proto('get', 2, { { 2, 0 } }) }) } } })
        assert(bin:find(S.unhex('0C 00 03 00 04 00'), 1, true), 'merged skip entry')
        local sp = assert(core.newproto(bin))
        local t, q, r = core.protocol(sp, 'ping')
        S.eq(t, 5, 'ping tag')
        assert(q == nil and type(r) == 'userdata', 'ping is a confirm')
        S.eq(core.protocol(sp, 2), 'get', 'tag 2 found after a larger tag')
        S.eq(select(2, core.protocol(sp, 'get')), core.querytype(sp, 'Card'), 'request type')
    )");
}

// The bytes 00 00 are a struct with no entries: as a schema it loads with neither types nor
// protocols, and as a message it is the empty struct.
TEST_F(SprotoTest, EmptySchemaAndFieldlessTypes) {
    // Encoding drops table keys the type doesn't declare, so x leaves no trace. The extra
    // parentheses around decode keep only its table, since its second result, the byte count,
    // would reach next as a key.
    Run(R"(
        assert(core.newproto(S.unhex('00 00')), 'empty schema')
        local bin = S.schema({ types = { Empty = {} } })
        S.eq(S.hex(bin), S.hex(S.struct({ { 0, { chunk = S.list({ S.struct({ { 0, { chunk = 'Empty' } } }) }) } } })),
             'a type without fields has only its name')
        local st = typeOf({ Empty = {} }, 'Empty')
        S.eq(S.hex(core.encode(st, { x = 1 })), '00 00', 'empty struct')
        S.eq(next((core.decode(st, S.unhex('00 00')))), nil, 'decodes to an empty table')
    )");
}

// A refused schema returns no values instead of raising, so each case checks the result count.
// Most cases change one thing in an otherwise loadable schema, and the sanity check proves that
// the pieces themselves load; without it, a broken builder would make every refusal pass for the
// wrong reason.
TEST_F(SprotoTest, InvalidSchemasGiveNothing) {
    // The meaning of entry 2 depends on buildin: without one it is a type index, and index 1 is
    // out of range in a schema with one type; for an integer it is the number of decimals, where
    // 10^19 no longer fits a signed 64-bit value although 10^18 does. A key needs an array of
    // structs and has to name a field of the element type that is not itself a struct. A map needs
    // an element type with more than one field. The final loop cuts a valid schema at each length
    // from 0 to one byte short, so every length read has to be checked against the end.
    Run(R"(
        local function field(e) return S.struct(e, true) end
        local function oneType(fields, name)
          local t = S.struct({ { 0, { chunk = name or 'T' } }, { 1, { chunk = S.list(fields) } } }, true)
          return S.struct({ { 0, { chunk = S.list({ t }) } } }, true)
        end
        local name = { 0, { chunk = 'f' } }
        local cases = {
          ['fields out of tag order'] = oneType({ field({ { 0, { chunk = 'a' } }, { 1, 0 }, { 3, 2 } }),
                                                  field({ { 0, { chunk = 'b' } }, { 1, 0 }, { 3, 1 } }) }),
          ['two fields with one tag'] = oneType({ field({ { 0, { chunk = 'a' } }, { 1, 0 }, { 3, 1 } }),
                                                  field({ { 0, { chunk = 'b' } }, { 1, 0 }, { 3, 1 } }) }),
          ['buildin 4'] = oneType({ field({ name, { 1, 4 }, { 3, 0 } }) }),
          ['type index out of range'] = oneType({ field({ name, { 2, 1 }, { 3, 0 } }) }),
          ['boolean with a type'] = oneType({ field({ name, { 1, 1 }, { 2, 1 }, { 3, 0 } }) }),
          ['string subtype 2'] = oneType({ field({ name, { 1, 2 }, { 2, 2 }, { 3, 0 } }) }),
          ['19 decimal digits'] = oneType({ field({ name, { 1, 0 }, { 2, 19 }, { 3, 0 } }) }),
          ['meta-field tag 7'] = oneType({ field({ name, { 1, 0 }, { 3, 0 }, { 7, 1 } }) }),
          ['field without a name'] = oneType({ field({ { 1, 0 }, { 3, 0 } }) }),
          ['field without a tag'] = oneType({ field({ name, { 1, 0 } }) }),
          ['field without a type'] = oneType({ field({ name, { 3, 0 } }) }),
          ['negative tag'] = oneType({ field({ name, { 1, 0 }, { 3, -1 } }) }),
          ['name given inline'] = oneType({ field({ { 0, 5 }, { 1, 0 }, { 3, 0 } }) }),
          ['tag given as a chunk of 3 bytes'] = oneType({ field({ name, { 1, 0 }, { 3, { chunk = 'abc' } } }) }),
          ['key on a plain field'] = oneType({ field({ name, { 2, 0 }, { 3, 0 }, { 5, 0 } }) }),
          ['key on an integer array'] = oneType({ field({ name, { 1, 0 }, { 3, 0 }, { 4, true }, { 5, 0 } }) }),
          ['key naming no field'] = oneType({ field({ { 0, { chunk = 'id' } }, { 1, 0 }, { 3, 0 } }),
                                              field({ name, { 2, 0 }, { 3, 1 }, { 4, true }, { 5, 9 } }) }),
          ['key naming a struct field'] = oneType({ field({ { 0, { chunk = 'me' } }, { 2, 0 }, { 3, 0 } }),
                                                    field({ name, { 2, 0 }, { 3, 1 }, { 4, true }, { 5, 0 } }) }),
          ['map of a one-field type'] = S.struct({ { 0, { chunk = S.list({
              S.struct({ { 0, { chunk = 'E' } }, { 1, { chunk = S.list({ field({ name, { 1, 0 }, { 3, 0 } }) }) } } }),
              S.struct({ { 0, { chunk = 'T' } }, { 1, { chunk = S.list({ field({ { 0, { chunk = 'm' } }, { 2, 0 },
                  { 3, 0 }, { 4, true }, { 5, 0 }, { 6, true } }) }) } } }) }) } } }),
          ['type without a name'] = S.struct({ { 0, { chunk = S.list({ S.struct({}) }) } } }),
          ['protocol request out of range'] = S.struct({ { 1, { chunk = S.list({
              S.struct({ { 0, { chunk = 'p' } }, { 1, 1 }, { 2, 0 } }) }) } } }),
          ['protocol without a name'] = S.struct({ { 1, { chunk = S.list({ S.struct({ { 1, 1 } }) }) } } }),
          ['protocol without a tag'] = S.struct({ { 1, { chunk = S.list({ S.struct({ { 0, { chunk = 'p' } } }) }) } } }),
          ['group tag 2'] = S.struct({ { 2, { chunk = '' } } }),
          ['group entry inline'] = S.struct({ { 0, 3 } }),
          ['element length past its list'] = S.struct({ { 0, { chunk = S.u32(99) .. S.struct({}) } } }),
          ['list ending inside a length'] = S.struct({ { 0, { chunk = S.list({ S.struct({ { 0, { chunk = 'T' } } }) }) .. '\1\0' } } }),
          ['element longer than its struct'] = S.struct({ { 0, { chunk = S.list({ S.struct({ { 0, { chunk = 'T' } } }) .. 'x' }) } } }),
          ['trailing byte'] = S.schema({ types = DECK }) .. '\0',
          ['empty input'] = '',
          ['one byte'] = '\0',
        }
        -- Sanity: the builder makes loadable schemas from the same pieces.
        assert(core.newproto(oneType({ field({ name, { 1, 0 }, { 3, 0 } }) })), 'valid one-field schema')
        for what, bin in pairs(cases) do
          local n = select('#', core.newproto(bin))
          if n ~= 0 then error('accepted: ' .. what) end
        end
        local good = S.schema(RPC)
        for i = 0, #good - 1 do
          if core.newproto(good:sub(1, i)) then error('accepted a prefix of ' .. i .. ' bytes') end
        end
        assert(core.newproto(good))
    )");
}

// A type handle lives only as long as its schema: after deleteproto both sp and st are refused,
// with an error raised before anything is read through them. Schema and type handles are not
// interchangeable either, so passing sp where a type belongs raises too.
TEST_F(SprotoTest, HandlesAreCheckedBeforeUse) {
    // The address of a C++ member is a valid light userdata but was never handed out by sproto, so
    // it stands for a pointer from some other library.
    lua_pushlightuserdata(vm->L(), &vm);
    lua_setglobal(vm->L(), "foreign");
    // The number 5 has to be refused as a schema, even though Lua would normally convert a number
    // to a string.
    Run(R"(
        local sp = load(HERO)
        local st = core.querytype(sp, 'Hero')
        S.raises('not a live sproto object', core.querytype, foreign, 'Hero')
        S.raises('not a type of a live sproto object', core.encode, foreign, {})
        S.raises('not a type of a live sproto object', core.decode, sp, '\0\0')
        S.raises('not a type of a live sproto object', core.default, sp)
        core.deleteproto(sp)
        core.deleteproto(sp)  -- twice is harmless
        S.raises('not a live sproto object', core.querytype, sp, 'Hero')
        S.raises('not a type of a live sproto object', core.encode, st, {})
        S.raises('not a type of a live sproto object', core.decode, st, '\0\0')
        S.raises('userdata expected', core.deleteproto, 'x')
        S.raises('userdata expected', core.querytype, nil, 'Hero')
        S.raises('bad argument #1', core.newproto, 5)
    )");
}

// Slots run from 0 to 15: 16 and -1 are rejected as indices, while 4 is a valid index with nothing
// stored and gets a different error. Leaving the index out means slot 0 for both saving and
// loading.
TEST_F(SprotoTest, GlobalSlotsShareSchemas) {
    // Encoding through the reloaded handle proves that its types are still usable after the
    // delete, not just the pointer. In the bytes, 01 skips the name with tag 0 and 0C is level 5
    // as (5 + 1) * 2.
    Run(R"(
        local sp = load(HERO)
        core.saveproto(sp, 3)
        S.eq(core.loadproto(3), sp, 'slot 3')
        S.raises('nil sproto at index 4', core.loadproto, 4)
        S.raises('Invalid global slot index 16', core.saveproto, sp, 16)
        S.raises('Invalid global slot index -1', core.loadproto, -1)
        -- A saved schema outlives its owner's delete: other states may hold it.
        core.deleteproto(sp)
        local again = core.loadproto(3)
        local st = assert(core.querytype(again, 'Hero'))
        S.eq(S.hex(core.encode(st, { level = 5 })), '02 00 01 00 0C 00', 'encode through the saved schema')
        core.saveproto(load(DECK))
        assert(core.querytype(core.loadproto(), 'Deck'), 'slot 0 by default')
    )");
}

}  // namespace
}  // namespace mv::test
