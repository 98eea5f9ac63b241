// Messages to bytes and back: the worked vectors, integer widths under LuaJIT's
// doubles, every field kind, defaults, and the errors of bad values and bytes.
#include <lua.hpp>

#include <string>

#include "lua/libs/sproto/SprotoFixture.h"

namespace mv::test {
namespace {

// Checks each {value, hex} pair: encode gives the bytes, and decoding them gives
// a value that encodes to the same bytes, consuming all of them.
constexpr const char* kCheckVectors = R"(
    function checkVectors(st, cases)
      for _, c in ipairs(cases) do
        local bin = core.encode(st, c[1])
        S.eq(S.hex(bin), S.hex(S.unhex(c[2])), c[2])
        local back, used = core.decode(st, bin)
        S.eq(used, #bin, 'consumed of ' .. c[2])
        S.eq(S.hex(core.encode(st, back)), S.hex(bin), 'decoded ' .. c[2])
      end
    end
)";

// A message opens with a 16-bit count of entries, all little-endian. An even nonzero entry holds a
// small integer n as (n + 1) * 2, so level 5 is 0C 00; an odd entry skips tags; zero means the
// value is in a length-prefixed chunk further on. Thus 32766 gives FE FF, the last inline value,
// and 32767 needs a chunk. The shared chunk runs first because it defines the global checkVectors.
// Packing writes a bit mask for each 8 bytes and then the nonzero ones: bytes 0, 4 and 6 give 51.
// Unpacking restores whole groups, hence the extra 00, which decoding must tolerate.
TEST_F(SprotoTest, HeroVectors) {
    Run(kCheckVectors);
    Run(R"(
        local hero = typeOf(HERO, 'Hero')
        checkVectors(hero, {
          { { name = 'Ann', level = 5, alive = true }, '03 00 00 00 0C 00 04 00 03 00 00 00 41 6E 6E' },
          { { level = -1 }, '02 00 01 00 00 00 04 00 00 00 FF FF FF FF' },
          { { level = 100000, skills = { 1, 2 } },
            '04 00 01 00 00 00 03 00 00 00 04 00 00 00 A0 86 01 00 09 00 00 00 04 01 00 00 00 02 00 00 00' },
          { { level = 2 ^ 32 }, '02 00 01 00 00 00 08 00 00 00 00 00 00 00 01 00 00 00' },
          { { skills = {} }, '02 00 07 00 00 00 00 00 00 00' },
          { { skills = { 1, 2 ^ 33 } },
            '02 00 07 00 00 00 11 00 00 00 08 01 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00' },
          { { level = 32766 }, '02 00 01 00 FE FF' },
          { { level = 32767 }, '02 00 01 00 00 00 04 00 00 00 FF 7F 00 00' },
          { {}, '00 00' },
          { { zzz = 1 }, '00 00' },
        })
        local t = core.decode(hero, core.encode(hero, { name = 'Ann', level = 5, alive = true }))
        assert(t.name == 'Ann' and t.level == 5 and t.alive == true and t.skills == nil, 'decoded Ann')
        local p = core.pack(core.encode(hero, { name = 'Ann', level = 5, alive = true }))
        S.eq(S.hex(p), '51 03 0C 04 71 03 41 6E 6E', 'pencode')
        S.eq(S.hex(core.unpack(p)), '03 00 00 00 0C 00 04 00 03 00 00 00 41 6E 6E 00', 'unpacked, padded')
        S.eq(core.decode(hero, core.unpack(p)).name, 'Ann', 'pdecode')
    )");
}

// A decimal is scaled to an integer: 1.82 with two digits becomes 182, and (182 + 1) * 2 is 366,
// or 6E 01. Elements of a struct or string list each carry their own 4-byte length, so the one
// card of 11 bytes makes a chunk of 15 (0F). Booleans take one byte each with no length. A map
// entry is a small struct with the key at tag 0 and the value at tag 1. Keyed arrays decode by the
// key field, whatever position or index the element was encoded from: id 9 given at index 1 comes
// back at index 9.
TEST_F(SprotoTest, DeckVectors) {
    Run(kCheckVectors);
    Run(R"(
        local deck = typeOf(DECK, 'Deck')
        checkVectors(deck, {
          { { price = 1.82 }, '02 00 01 00 6E 01' },
          { { ratio = 0.5, blob = '\0\1' },
            '03 00 03 00 00 00 00 00 08 00 00 00 00 00 00 00 00 00 E0 3F 02 00 00 00 00 01' },
          { { cards = { [7] = { id = 7, name = 'x' } } },
            '01 00 00 00 0F 00 00 00 0B 00 00 00 02 00 10 00 00 00 01 00 00 00 78' },
          { { flags = { true, false }, names = { 'a', '' } },
            '03 00 09 00 00 00 00 00 02 00 00 00 01 00 09 00 00 00 01 00 00 00 61 00 00 00 00' },
          { { counts = { a = 1 } }, '02 00 07 00 00 00 0F 00 00 00 0B 00 00 00 02 00 00 00 04 00 01 00 00 00 61' },
        })
        local function dec(h) return core.decode(deck, S.unhex(h)) end
        S.eq(dec('02 00 01 00 6E 01').price, 1.82, 'decimal')
        local c = dec('01 00 00 00 0F 00 00 00 0B 00 00 00 02 00 10 00 00 00 01 00 00 00 78').cards
        S.eq(c[7].name, 'x', 'keyed element')
        S.eq(c[7].id, 7, 'keyed element id')
        local byArray = core.decode(deck, core.encode(deck, { cards = { { id = 9, name = 'y' } } })).cards
        S.eq(byArray[9].name, 'y', 'array form decodes by key')
        S.eq(byArray[1], nil, 'not by position')
        S.eq(dec('02 00 07 00 00 00 0F 00 00 00 0B 00 00 00 02 00 00 00 04 00 01 00 00 00 61').counts.a, 1, 'map')
        local fl = dec('03 00 09 00 00 00 00 00 02 00 00 00 01 00 09 00 00 00 01 00 00 00 61 00 00 00 00')
        assert(fl.flags[1] == true and fl.flags[2] == false and #fl.flags == 2, 'boolean array')
        assert(fl.names[1] == 'a' and fl.names[2] == '' and #fl.names == 2, 'string array')
        S.eq(dec('03 00 03 00 00 00 00 00 08 00 00 00 00 00 00 00 00 00 E0 3F 02 00 00 00 00 01').blob, '\0\1', 'binary')
    )");
}

// The lengths follow from the layout: 2 bytes of count, 2 for the skip over tag 0 and 2 for the
// entry make 6; a chunk adds 4 of length and 4 or 8 of data, giving 14 or 18. The range is that of
// a signed 64-bit integer, so -2^63 fits while 2^63 does not, and NaN and infinity are refused
// too. The skills helper cuts from byte 11, past the 6 header bytes and the chunk length, to show
// the element-size byte. One wide element widens the whole array, so -1 beside 2^31 becomes eight
// FF bytes.
TEST_F(SprotoTest, IntegerWidthsAndLuaJITNumbers) {
    Run(R"(
        local hero = typeOf(HERO, 'Hero')
        -- value, encoded length: inline 6, 4-byte chunk 14, 8-byte chunk 18
        local cases = {
          { 0, 6 }, { 1, 6 }, { 32766, 6 }, { 32767, 14 }, { -1, 14 }, { 2 ^ 31 - 1, 14 }, { -2 ^ 31, 14 },
          { 2 ^ 31, 18 }, { -2 ^ 31 - 1, 18 }, { 2 ^ 32, 18 }, { 2 ^ 53, 18 }, { -2 ^ 53, 18 }, { 2 ^ 53 + 2, 18 },
          { 2 ^ 62, 18 }, { -2 ^ 63, 18 },
        }
        for _, c in ipairs(cases) do
          local bin = core.encode(hero, { level = c[1] })
          S.eq(#bin, c[2], 'length for ' .. string.format('%.0f', c[1]))
          S.eq(core.decode(hero, bin).level, c[1], 'round trip of ' .. string.format('%.0f', c[1]))
        end
        S.eq(S.hex(core.encode(hero, { level = 2 ^ 53 }):sub(-8)), '00 00 00 00 00 00 20 00', '2^53 bits')
        S.eq(S.hex(core.encode(hero, { level = -2 ^ 63 }):sub(-8)), '00 00 00 00 00 00 00 80', '-2^63 bits')
        S.eq(core.decode(hero, core.encode(hero, { level = 1.5 })).level, 1, 'truncated')
        S.eq(core.decode(hero, core.encode(hero, { level = -1.5 })).level, -1, 'truncated toward zero')
        S.eq(core.decode(hero, core.encode(hero, { level = '12' })).level, 12, 'numeric string')
        S.raises('Hero.level[0] is out of the integer range', core.encode, hero, { level = 2 ^ 63 })
        S.raises('Hero.level[0] is out of the integer range', core.encode, hero, { level = -2 ^ 64 })
        S.raises('Hero.level[0] is out of the integer range', core.encode, hero, { level = math.huge })
        S.raises('Hero.level[0] is out of the integer range', core.encode, hero, { level = 0 / 0 })
        -- Arrays: 4 bytes while every element fits an int32, else all 8, sign-extended.
        local function skills(t) return S.hex(core.encode(hero, { skills = t }):sub(11)) end
        S.eq(skills({ -1, 2 ^ 31 - 1 }), '04 FF FF FF FF FF FF FF 7F', 'narrow array')
        S.eq(skills({ -1, 2 ^ 31 }), '08 FF FF FF FF FF FF FF FF 00 00 00 80 00 00 00 00', 'wide array')
        local back = core.decode(hero, core.encode(hero, { skills = { -1, -2 ^ 31, 2 ^ 40, 3 } })).skills
        assert(back[1] == -1 and back[2] == -2 ^ 31 and back[3] == 2 ^ 40 and back[4] == 3 and #back == 4, 'wide round trip')
        back = core.decode(hero, core.encode(hero, { skills = { -7, 0, 5 } })).skills
        assert(back[1] == -7 and back[2] == 0 and back[3] == 5, 'narrow round trip, sign-extended')
    )");
}

// The comparison walks both tables, because the first loop finds only missing or changed values
// and the second finds keys that decoding added. Negative zero equals zero in Lua, so its sign is
// checked by dividing 1 by it, and NaN is recognised by being unequal to itself. The elements of
// items include an empty struct, which must keep its place in the list. For tag 40000 the entry FF
// FF skips 32768 tags and 7F 38 (0x387F) skips 14463 / 2 + 1 = 7232 more, which add up to 40000;
// the value 1 then follows inline as 04 00.
TEST_F(SprotoTest, EveryFieldKindRoundTrips) {
    Run(R"(
        local st = typeOf({
          All = { { 'i', 0, 'integer' }, { 'dec', 1, 'integer(3)' }, { 'b', 2, 'boolean' }, { 's', 3, 'string' },
                  { 'bin', 4, 'binary' }, { 'd', 5, 'double' }, { 'child', 6, 'Item' }, { 'is', 7, 'integer', array = true },
                  { 'decs', 8, 'integer(2)', array = true }, { 'bs', 9, 'boolean', array = true },
                  { 'ss', 10, 'string', array = true }, { 'ds', 11, 'double', array = true },
                  { 'items', 12, 'Item', array = true }, { 'byName', 13, 'Item', array = true, key = 'name' },
                  { 'byId', 14, 'Item', array = true, key = 'id' }, { 'map', 15, 'All.Pair', array = true, map = true },
                  { 'far', 40000, 'integer' } },
          ['All.Pair'] = { { 'k', 0, 'integer' }, { 'v', 1, 'Item' } },
          Item = { { 'id', 0, 'integer' }, { 'name', 1, 'string' }, { 'tags', 2, 'string', array = true } },
        }, 'All')
        local value = {
          i = -123456789012, dec = -2.718, b = false, s = 'text', bin = '\0\255\0', d = -0.0,
          child = { id = 1, name = 'one', tags = { 'a', 'b' } }, is = { 1, -1, 2 ^ 50 }, decs = { 1.25, -0.5 },
          bs = { false, true, true }, ss = { '', 'x\0y' }, ds = { 1e300, -math.huge, 0.1 },
          items = { { id = 2 }, { name = 'n' }, {} }, byName = { a = { name = 'a', id = 3 }, b = { name = 'b' } },
          byId = { [4] = { id = 4, name = 'four' }, [5] = { id = 5 } }, map = { [10] = { name = 'ten' }, [-3] = { id = 0 } },
          far = 7,
        }
        local function same(a, b, path)
          if type(a) ~= 'table' or type(b) ~= 'table' then
            if a ~= b then error(path .. ': ' .. tostring(a) .. ' ~= ' .. tostring(b)) end
            return
          end
          for k, v in pairs(a) do same(v, b[k], path .. '.' .. tostring(k)) end
          for k in pairs(b) do
            if a[k] == nil then error(path .. '.' .. tostring(k) .. ' is extra') end
          end
        end
        local bin = core.encode(st, value)
        local back = core.decode(st, bin)
        same(value, back, 'All')
        S.eq(1 / back.d, -math.huge, 'negative zero kept')
        -- tag 40000 lies past the largest single skip (32768 tags)
        S.eq(S.hex(core.encode(st, { far = 1 })), '03 00 FF FF 7F 38 04 00', 'two skip entries')
        S.eq(core.decode(st, core.encode(st, { far = 1 })).far, 1, 'far tag')
        local nan = core.decode(st, core.encode(st, { d = 0 / 0, ds = { 0 / 0 } }))
        assert(nan.d ~= nan.d and nan.ds[1] ~= nan.ds[1], 'NaN doubles')
    )");
}

// An empty array and an absent one are different on the wire and after decoding: a zero-length
// chunk gives an empty table, no entry gives nil. An integer array holding just its size byte is
// empty too. With a nil at index 2 the chunk is 5 bytes, the size byte and one 4-byte element, so
// the 3 is lost without an error. In the last case five entries cover cards at tag 0, a skip of
// tags 1 to 3 (05 00), then counts, flags and names, and the 16 zero bytes are the four empty
// chunk lengths.
TEST_F(SprotoTest, EmptyAbsentAndShortArrays) {
    Run(R"(
        local hero = typeOf(HERO, 'Hero')
        local t = core.decode(hero, S.unhex('02 00 07 00 00 00 00 00 00 00'))
        S.eq(type(t.skills), 'table', 'empty array decodes to a table')
        S.eq(next(t.skills), nil, 'and it is empty')
        S.eq(core.decode(hero, S.unhex('00 00')).skills, nil, 'absent array')
        S.eq(next(core.decode(hero, S.unhex('02 00 07 00 00 00 01 00 00 00 04')).skills), nil, 'size byte only')
        S.eq(next(core.decode(hero, S.unhex('02 00 07 00 00 00 01 00 00 00 08')).skills), nil, 'wide size byte only')
        -- Reading stops at the first nil.
        S.eq(S.hex(core.encode(hero, { skills = { 1, nil, 3 } })), '02 00 07 00 00 00 05 00 00 00 04 01 00 00 00',
             'elements up to the first nil')
        local deck = typeOf(DECK, 'Deck')
        S.eq(S.hex(core.encode(deck, { flags = {}, names = {}, cards = {}, counts = {} })),
             S.hex(S.unhex('05 00 00 00 05 00 00 00 00 00 00 00') .. string.rep('\0', 16)), 'every kind of empty array')
    )");
}

// The smaller schema knows only tags 1 and 6 of the message, so the decoder has to step over the
// chunks of the other fields by their lengths to reach names. If it missed one, it would read
// another field's data as names, or report too few bytes consumed. The second half decodes into a
// table the caller supplies, which must be returned itself and not a copy. The consumed count
// stops at the end of the message, so a caller can find what follows it in the same buffer.
TEST_F(SprotoTest, DecodeSkipsUnknownTagsAndLeavesTrailingBytes) {
    Run(R"(
        local full = typeOf(DECK, 'Deck')
        local small = typeOf({ Deck = { { 'price', 1, 'integer(2)' }, { 'names', 6, 'string', array = true } } }, 'Deck')
        local bin = core.encode(full, { cards = { { id = 1, name = 'c' } }, price = 3, ratio = 2, blob = 'b',
                                        counts = { k = 2 }, flags = { true }, names = { 'n' } })
        local t, used = core.decode(small, bin)
        S.eq(used, #bin, 'consumed every chunk')
        S.eq(t.price, 3, 'known field')
        S.eq(t.names[1], 'n', 'known field after unknown ones')
        S.eq(t.ratio, nil, 'unknown field skipped')
        local mine = {}
        local got, n = core.decode(full, bin .. 'trailing', mine)
        S.eq(got, mine, 'fills the given table')
        S.eq(n, #bin, 'trailing bytes are not counted')
        S.eq(mine.counts.k, 2, 'filled')
    )");
}

// Each case breaks one length or one pairing of field kind and storage. For the map element, the
// length 04 00 00 80 is 0x80000004 with a single byte behind it, a value that a signed comparison
// could take for negative. The element longer than its struct has length 5, but its struct has no
// entries and ends after 2 bytes; the leftover must raise an error. The string list reads 'A' and
// then finds one byte where a 4-byte length should start. The final loop cuts a message holding
// every Deck field at each position, so every boundary between header, lengths and data is
// covered.
TEST_F(SprotoTest, MalformedMessagesRaiseDecodeError) {
    Run(R"(
        local deck = typeOf(DECK, 'Deck')
        local hero = typeOf(HERO, 'Hero')
        local bad = {
          { hero, '' }, { hero, '00' }, { hero, '01 00' }, { hero, '01 00 00' },
          { hero, '01 00 00 00 05 00 00 00 41' },               -- chunk past the end
          { hero, '02 00 01 00 00 00 03 00 00 00 01 02 03' },   -- 3-byte integer
          { hero, '01 00 04 00' },                              -- inline string
          { hero, '02 00 03 00 00 00 01 00 00 00 01' },         -- boolean as a chunk
          { hero, '02 00 07 00 08 00' },                        -- inline array
          { hero, '02 00 07 00 00 00 02 00 00 00 05 01' },      -- integer array width 5
          { hero, '02 00 07 00 00 00 04 00 00 00 04 01 00 00' },-- misaligned elements
          { deck, '02 00 03 00 04 00' },                        -- inline double
          { deck, '02 00 03 00 00 00 04 00 00 00 00 00 00 00' },-- 4-byte double
          { deck, '02 00 07 00 00 00 05 00 00 00 04 00 00 80 3F' }, -- map element length past its list
          { deck, '01 00 00 00 08 00 00 00 05 00 00 00 02 00 10 00' }, -- element past its list
          { deck, '01 00 00 00 09 00 00 00 05 00 00 00 00 00 10 00 00' }, -- element longer than its struct
          { deck, '02 00 0B 00 00 00 06 00 00 00 01 00 00 00 41 41' },   -- string element past its list
        }
        for _, c in ipairs(bad) do S.raises('decode error', core.decode, c[1], S.unhex(c[2])) end
        -- Every strict prefix of a message is malformed.
        local bin = core.encode(deck, { cards = { { id = 1, name = 'c' } }, price = 3, ratio = 2, blob = 'b',
                                        counts = { k = 2 }, flags = { true }, names = { 'n' } })
        for i = 0, #bin - 1 do S.raises('decode error', core.decode, deck, bin:sub(1, i)) end
    )");
}

// These elements are well-formed structs that lack a field, which the encoder would not normally
// produce, so they are built by hand. A card with only tag 1 has no id to be stored under, and a
// map entry needs both its key at tag 0 and its value at tag 1. The errors name the field of the
// outer message and differ from the plain decode error, since the bytes themselves can be read.
// The last case shows that the same hand-built form decodes once both fields are there.
TEST_F(SprotoTest, KeyedArraysAndMapsNeedTheirKeys) {
    Run(R"(
        local deck = typeOf(DECK, 'Deck')
        local function list(elems, tag)
          local l = {}
          for i, e in ipairs(elems) do l[i] = S.struct(e) end
          return S.struct({ { tag, { chunk = S.list(l) } } })
        end
        S.raises("Can't find main index (tag=0) in [cards]", core.decode, deck, list({ { { 1, { chunk = 'x' } } } }, 0))
        S.raises("Can't find key field in [counts]", core.decode, deck, list({ { { 1, 5 } } }, 4))
        S.raises("Can't find value field in [counts]", core.decode, deck, list({ { { 0, { chunk = 'k' } } } }, 4))
        local t = core.decode(deck, list({ { { 0, { chunk = 'a' } }, { 1, 1 } }, { { 0, { chunk = 'b' } }, { 1, 2 } } }, 4))
        assert(t.counts.a == 1 and t.counts.b == 2, 'map from elements')
    )");
}

// The messages are part of what is checked, so rewording one in the codec breaks this test. A
// scalar field is reported with index 0 and an array element with its position from 1, so the bad
// 'x' in { 1, 'x' } is Hero.skills[2]. A bad map value is reported under the entry type, as
// Deck.Count.value. A nil type is accepted only together with a nil value. In the last case alive
// = false is still written, inline as 02 00, because false is a value and only nil means absent.
TEST_F(SprotoTest, EncodeRejectsValuesOfTheWrongKind) {
    Run(R"(
        local hero = typeOf(HERO, 'Hero')
        local deck = typeOf(DECK, 'Deck')
        S.raises('Hero.level[0] is not an integer (Is a string)', core.encode, hero, { level = 'x' })
        S.raises('Hero.name[0] is not a string (Is a boolean)', core.encode, hero, { name = true })
        S.raises('Hero.alive[0] is not a boolean (Is a number)', core.encode, hero, { alive = 1 })
        S.raises('Hero.skills(1) should be a table or an userdata with metamethods (Is a number)', core.encode, hero,
                 { skills = 1 })
        S.raises('Hero.skills[2] is not an integer (Is a string)', core.encode, hero, { skills = { 1, 'x' } })
        S.raises('Deck.ratio[0] is not a number (Is a table)', core.encode, deck, { ratio = {} })
        S.raises('Deck.flags[1] is not a boolean (Is a number)', core.encode, deck, { flags = { 0 } })
        S.raises('Deck.names[2] is not a string (Is a table)', core.encode, deck, { names = { 'a', {} } })
        S.raises('Deck.cards(1) should be a table or an userdata with metamethods (Is a string)', core.encode, deck,
                 { cards = { 'x' } })
        S.raises('Deck.counts(1) should be a table or an userdata with metamethods (Is a boolean)', core.encode, deck,
                 { counts = true })
        S.raises('Deck.Count.value[0] is not an integer (Is a string)', core.encode, deck, { counts = { k = 'v' } })
        S.raises('bad argument #2', core.encode, hero, 5)
        S.raises('bad argument #2', core.encode, nil, {})
        S.eq(core.encode(nil, nil), '', 'the empty type')
        -- Numbers stand for strings, as the library's older versions allowed.
        S.eq(core.decode(hero, core.encode(hero, { name = 42 })).name, '42', 'number as a string')
        -- Only fields are read; other keys are ignored.
        S.eq(S.hex(core.encode(hero, { [1] = 2, [true] = 3, alive = false })), '02 00 03 00 02 00', 'other keys')
    )");
}

// The limit is 64 levels in both directions, counting the outermost message. The chain is built
// from the inside out with v numbering the levels, so 63 steps down from the top reach v = 64. A
// table that contains itself has no end, and only the limit stops the encoder from following it.
// For decoding, one innermost struct wrapped 64 times makes 65 levels; it is assembled by hand
// because the encoder refuses to write it. The Tree case shows that nesting through array elements
// is counted as well.
TEST_F(SprotoTest, NestingIsLimited) {
    Run(R"(
        local node = typeOf({ Node = { { 'next', 0, 'Node' }, { 'v', 1, 'integer' } } }, 'Node')
        local function chain(n)
          local t = { v = n }
          for i = n - 1, 1, -1 do t = { next = t, v = i } end
          return t
        end
        local ok = core.encode(node, chain(64))
        local back = core.decode(node, ok)
        for _ = 1, 63 do back = back.next end
        S.eq(back.v, 64, 'deepest of 64 levels')
        S.raises('The table is too deep', core.encode, node, chain(65))
        local loop = { v = 1 }
        loop.next = loop
        S.raises('The table is too deep', core.encode, node, loop)
        -- Decoding 65 levels built by hand.
        local bin = S.struct({ { 1, 1 } })
        for _ = 1, 64 do bin = S.struct({ { 0, { chunk = bin } } }) end
        S.raises('The table is too deep', core.decode, node, bin)
        local arrays = typeOf({ Tree = { { 'kids', 0, 'Tree', array = true } } }, 'Tree')
        local t = {}
        for _ = 1, 70 do t = { kids = { t } } end
        S.raises('The table is too deep', core.encode, arrays, t)
    )");
}

// The limit of 16777216 bytes applies to the whole message, not just to the string. A lone name
// costs 8 bytes besides its text: 2 for the count, 2 for the entry and 4 for the chunk length. So
// a string of 16777216 - 8 bytes fills the limit exactly, and one byte more must raise an error.
TEST_F(SprotoTest, LargeObjectsAreRefused) {
    Run(R"(
        local hero = typeOf(HERO, 'Hero')
        local fits = core.encode(hero, { name = string.rep('a', 16777216 - 8) })
        S.eq(#fits, 16777216, 'largest message')
        S.raises('object is too large (>16777216)', core.encode, hero, { name = string.rep('a', 16777216 - 7) })
    )");
}

// Defaults describe the type as well as giving values. A struct field becomes a table that names
// its type in __type. An array, keyed array or map becomes a table whose __array holds either the
// element's type name or the default of a plain element, such as false for booleans and '' for
// strings. The count of 7 covers all the Deck fields, one for each of tags 0 to 6, so a field left
// out or an extra key shows up; it has to change if the DECK schema gains or loses a field.
TEST_F(SprotoTest, DefaultGivesEveryField) {
    Run(R"(
        local sp = load({ Holder = { { 'card', 0, 'Card' }, { 'n', 1, 'integer' } }, Card = DECK.Card })
        local h = core.default(core.querytype(sp, 'Holder'))
        S.eq(h.card.__type, 'Card', 'struct field')
        S.eq(h.n, 0, 'integer')
        local d = core.default(typeOf(DECK, 'Deck'))
        S.eq(d.cards.__array, 'Card', 'keyed array of structs')
        S.eq(d.counts.__array, 'Deck.Count', 'map')
        S.eq(d.flags.__array, false, 'boolean array')
        S.eq(d.names.__array, '', 'string array')
        S.eq(d.price, 0, 'decimal')
        S.eq(d.ratio, 0, 'double')
        S.eq(d.blob, '', 'binary')
        local n = 0
        for _ in pairs(d) do n = n + 1 end
        S.eq(n, 7, 'fields of Deck')
        S.raises('bad argument #1', core.default, nil)
    )");
}

// The proxy table is empty, so a raw read would find no fields and encode to 00 00; equal bytes
// prove that fields are read through __index. In the same way cards has no elements of its own,
// and the one under key 3 can be reached only if the encoder calls __pairs itself. An error raised
// inside a metamethod must reach the caller with its own text.
TEST_F(SprotoTest, ProxiesAndPairsMetamethods) {
    Run(R"(
        local deck = typeOf(DECK, 'Deck')
        local backing = { price = 2, names = { 'p' } }
        local proxy = setmetatable({}, { __index = backing })
        S.eq(S.hex(core.encode(deck, proxy)), S.hex(core.encode(deck, backing)), 'fields through __index')
        local hidden = { [3] = { id = 3, name = 'h' } }
        local cards = setmetatable({}, { __pairs = function() return next, hidden, nil end })
        S.eq(core.decode(deck, core.encode(deck, { cards = cards })).cards[3].name, 'h', 'elements through __pairs')
        local failing = setmetatable({}, { __index = function() error('no such field') end })
        S.raises('no such field', core.encode, deck, failing)
    )");
}

// Data handed over as a pointer and a size (as network buffers are), or as a string
// and how much of it to read.
TEST_F(SprotoTest, DataWithAnExplicitSize) {
    // The length is given because the text holds zero bytes, at which a plain literal would be
    // cut. Lua receives only the raw address, so this string must stay alive and unchanged until
    // the chunk has run. The message is the first 6 bytes and the two z bytes lie outside the size
    // passed. A light userdata has no length of its own, so leaving the size out is an argument
    // error. For a string the size may not exceed its length: 13 is refused for 12 bytes, while 5
    // is in range but cuts the first message short and gives a decode error.
    std::string bytes("\x02\x00\x01\x00\x0c\x00zz", 8);
    lua_pushlightuserdata(vm->L(), bytes.data());
    lua_setglobal(vm->L(), "buf");
    Run(R"(
        local hero = typeOf(HERO, 'Hero')
        local t, n = core.decode(hero, buf, 6)
        S.eq(t.level, 5, 'decoded from a pointer')
        S.eq(n, 6, 'consumed')
        local into = {}
        S.eq(core.decode(hero, buf, 6, into), into, 'fills the table after the size')
        S.eq(S.hex(core.pack(buf, 6)), '15 02 01 0C', 'packs from a pointer')
        S.eq(#core.unpack(buf, 0), 0, 'zero size')
        S.raises('decode error', core.decode, hero, buf, 1)
        S.raises('size out of range', core.decode, hero, buf, -1)
        S.raises('bad argument #3', core.decode, hero, buf)
        -- A string may be followed by how much of it to read.
        local str = S.unhex('02 00 01 00 0C 00 02 00 01 00 0E 00')
        local t2, n2 = core.decode(hero, str, 6, into)
        assert(t2 == into and t2.level == 5 and n2 == 6, 'string with a size')
        S.raises('decode error', core.decode, hero, str, 5)
        S.raises('size out of range', core.decode, hero, str, 13)
        S.eq(S.hex(core.pack(str, 2)), '01 02', 'pack a string prefix')
    )");
}

}  // namespace
}  // namespace mv::test
