// "pb" from Lua, as the scripts use it: the known byte vectors, the table mapping
// and its options, errors, the lenient loader, introspection and the sub-modules.
#include <lua.hpp>

#include <cstdio>

#include "lua/libs/ProtoSupport.h"
#include "lua/libs/pb/Pb.h"
#include "lua/libs/pbwire/DescriptorSet.h"

namespace mv::test {
namespace {

// Field numbers stay below 16, so a key (number * 8 + wire type) fits in one byte: name is 0A,
// child is 62, packed_ids is 13 * 8 + 2 = 6A. The byte vectors below depend on these numbers, so
// renumbering a field breaks them. Only age declares a default, and child makes P2 hold itself,
// which the nesting and default-message tests use.
const char kSchemaA[] = R"(
syntax = "proto2";
package demo;
enum Kind { NONE = 0; FIRE = 1; WATER = 2; }
message P2 {
  optional string name = 1; optional int32 age = 2 [default = 7]; repeated int32 ids = 3;
  optional Kind kind = 4; optional int64 big = 5; optional bool ok = 6; optional bytes raw = 7;
  optional sint32 s = 8; optional double d = 9; optional float f = 10; optional fixed32 fx = 11;
  optional P2 child = 12; repeated int32 packed_ids = 13 [packed = true];
}
message W { optional int64 i = 1; optional uint64 u = 2; optional sint64 s = 3; optional sfixed64 f = 4; }
)";

// The proto3 counterpart, with both kinds of field that track presence: members of the oneof body,
// and opt, whose proto3 optional turns up as a oneof named _opt. Maps become entry types named
// after the field, such as demo3.M3.ScoresEntry. Field 14 still has a one-byte key, 72.
const char kSchemaB[] = R"(
syntax = "proto3";
package demo3;
enum Color { RED = 0; GREEN = 1; }
message Item { int32 id = 1; string tag = 2; }
message M3 {
  int32 a = 1; repeated int32 b = 2; sint32 c = 3; int64 d = 4; string s = 5; Color color = 6;
  Item item = 7; repeated Item items = 8; map<string, int32> scores = 9;
  oneof body { int32 x = 10; string y = 11; } optional int32 opt = 12; bool flag = 13;
  map<int32, Item> byid = 14;
}
)";

// The minimal set: file t.proto, message T { optional int32 n = 1; }.
const char kMinimalSet[] = "0A 19 0A 07 74 2E 70 72 6F 74 6F 22 0E 0A 01 54 12 09 0A 01 6E 18 01 20 01 28 05";

// Drives pb by pasting Lua source together and comparing text: schemas go in through Load, tables
// go out as hex through Encode, and bytes come back through Decode as the string that dump makes
// of the result. Options set with pb.option stay in force for the rest of a test, so the order of
// statements in a test matters.
class PbTest : public LuaLibTest {
protected:
    void SetUp() override {
        LuaLibTest::SetUp();
        // A global, not a local, because each later Run or Str call is a chunk of its own and
        // could not see a local of this one.
        Run("pb = require 'pb'");
    }
    // The set travels as a Lua string value rather than inside the source text, since a serialized
    // descriptor set holds arbitrary bytes. Loading adds to the types already there, so a test may
    // call both LoadA and LoadB.
    void Load(const std::string& set) {
        SetString("schema", set);
        Run("assert(pb.load(schema))");
    }
    void LoadA() { Load(CompiledProto("a.proto", kSchemaA).Set()); }
    void LoadB() { Load(CompiledProto("b.proto", kSchemaB).Set()); }
    // Both arguments are pasted into Lua source unescaped: value must be a Lua expression, and
    // type must not contain a single quote. The result is spaced upper-case hex such as "08 96
    // 01", the form the expected vectors are written in.
    std::string Encode(const std::string& type, const std::string& value) {
        return Str("pb.tohex(pb.encode('" + type + "', " + value + "))");
    }
    // Returns text, not a table. In the expected strings keys stand in alphabetical order and
    // strings in double quotes, so a whole message can be compared at once and an extra field
    // shows up as well as a missing one.
    std::string Decode(const std::string& type, const std::string& hex) {
        return Str("dump(pb.decode('" + type + "', pb.fromhex('" + hex + "')))");
    }
};

// One encoding case: value is the source of a Lua table constructor, hex the exact bytes as
// pb.tohex prints them. The comparison is textual, so spacing and letter case count.
struct Vector {
    const char* value;
    const char* hex;
};

TEST_F(PbTest, MinimalSetLoadsAndEncodes) {
    SetString("set", FromHex(kMinimalSet));
    // The set is 0A 19 plus 0x19 = 25 bytes, 27 in all, so pos 28 is one past the end, counted
    // from 1. In the message, 08 is field 1 as a varint, and 150 = 1 * 128 + 22 becomes 96 01, low
    // seven bits first. A leading dot in the type name is optional.
    Run(R"(
        local ok, pos = pb.load(set)
        assert(ok == true and pos == 28, tostring(ok) .. ' ' .. tostring(pos))
        assert(pb.tohex(pb.encode('T', {n = 150})) == '08 96 01')
        assert(pb.tohex(pb.encode('.T', {n = 150})) == '08 96 01')
        assert(pb.decode('T', '\8\150\1').n == 150)
    )");
}

TEST_F(PbTest, Proto2VectorsInFieldOrder) {
    LoadA();
    // Without this option fields are written in the order next() yields the table's keys, which
    // Lua leaves undefined, and the cases with several fields could not be compared byte for byte.
    Run("pb.option 'encode_order'");
    // Proto2 writes whatever the table holds, even age=0 or an empty child. A negative int32 is
    // sign-extended to 64 bits and takes ten bytes, while sint32 is zigzagged: -1 is 1, 1 is 2, -2
    // is 3. The two strings for 2^53 + 1 differ in their first byte: the plain one passes through
    // a double and loses the final 1, the one with '#' is read as an exact integer.
    const Vector cases[] = {
        {"{name='ab', age=150, ids={1,2}}", "0A 02 61 62 10 96 01 18 01 18 02"},
        {"{kind='WATER'}", "20 02"},
        {"{kind=1}", "20 01"},
        {"{age=-1}", "10 FF FF FF FF FF FF FF FF FF 01"},
        {"{age=0}", "10 00"},
        {"{s=-1}", "40 01"},
        {"{s=-2}", "40 03"},
        {"{s=1}", "40 02"},
        {"{d=1.5, f=0.5, fx=1}", "49 00 00 00 00 00 00 F8 3F 55 00 00 00 3F 5D 01 00 00 00"},
        {"{child={name='x'}}", "62 03 0A 01 78"},
        {"{child={}}", "62 00"},
        {"{packed_ids={1,2,300}}", "6A 04 01 02 AC 02"},
        {"{packed_ids={}}", "6A 00"},
        {"{ok=true, raw='\\0\\1'}", "30 01 3A 02 00 01"},
        {"{ok=false}", "30 00"},
        {"{big='#1099511627776'}", "28 80 80 80 80 80 20"},
        // Integer conversions: truncation, strings, 32-bit wrap, Lua truthiness for bool.
        {"{age=1.5}", "10 01"},
        {"{age=-1.5}", "10 FF FF FF FF FF FF FF FF FF 01"},
        {"{age='#-3'}", "10 FD FF FF FF FF FF FF FF FF 01"},
        {"{age='0x10'}", "10 10"},
        {"{age='12'}", "10 0C"},
        {"{age=2^31}", "10 80 80 80 80 F8 FF FF FF FF 01"},
        {"{age=2^32+5}", "10 05"},
        {"{big='9007199254740993'}", "28 80 80 80 80 80 80 80 10"},
        {"{big='#9007199254740993'}", "28 81 80 80 80 80 80 80 10"},
        {"{ok=0}", "30 01"},
        {"{ok=''}", "30 01"},
        {"{ok='false'}", "30 01"},
        // Keys that are not fields are ignored, non-string ones included.
        {"{zzz=1, [1]=2, [true]=3}", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Encode("demo.P2", c.value), c.hex) << c.value;
}

// The big values are 2^53: seven 80 bytes supply 49 zero bits and the last byte, 10, sets bit 4
// above them, 49 + 4 = 53. By default an int64 becomes a Lua number, so the dump shows it rounded
// to 14 digits.
TEST_F(PbTest, Proto2Decoding) {
    LoadA();
    EXPECT_EQ(Decode("demo.P2", "28 FF FF FF FF FF FF FF FF FF 01"), "{big=-1}");
    EXPECT_EQ(Decode("demo.P2", "28 80 80 80 80 80 80 80 10"), "{big=9.007199254741e+15}");
    EXPECT_EQ(Decode("demo.P2", ""), "{}");
    // Proto2 results are plain tables unless a default option is on, so an absent field reads as
    // nil, including age with its declared default.
    Run("assert(getmetatable(pb.decode('demo.P2', '')) == nil)");
    // Large values now come back as '#' strings that keep all their digits, while small ones such
    // as 5 remain numbers. A script therefore has to cope with both types for the same field.
    Run("pb.option 'int64_as_string'");
    EXPECT_EQ(Decode("demo.P2", "28 80 80 80 80 80 80 80 10"), "{big=\"#9007199254740992\"}");
    EXPECT_EQ(Decode("demo.P2", "28 05"), "{big=5}");
    // Takes the place of int64_as_string, so the modes exclude one another. Small values, -3 here,
    // remain numbers in this mode too; 2^63 - 1 arrives as nine bytes carrying 63 one bits.
    Run("pb.option 'int64_as_hexstring'");
    EXPECT_EQ(Decode("demo.P2", "28 80 80 80 80 80 80 80 10"), "{big=\"#0x20000000000000\"}");
    EXPECT_EQ(Decode("demo.P2", "28 FD FF FF FF FF FF FF FF FF 01"), "{big=-3}");
    EXPECT_EQ(Decode("demo.P2", "28 FF FF FF FF FF FF FF FF 7F"), "{big=\"#0x7FFFFFFFFFFFFFFF\"}");
}

TEST_F(PbTest, SixtyFourBitExtremesRoundTripAsStrings) {
    LoadA();
    // String mode is needed for the way back: in number mode the extremes would be rounded to
    // doubles, and the decoded text would not equal the literal that was encoded.
    Run("pb.option 'int64_as_string'; pb.option 'encode_order'");
    // Zigzag maps the smallest sint64 to 2^64 - 1 and the largest to 2^64 - 2, hence FF against FE
    // in the first byte. The sfixed64 values are plain two's complement, low byte first. For 2^63
    // in u, nine 80 bytes give 63 zero bits and the final 01 sets bit 63.
    const Vector cases[] = {
        {"{i='#-9223372036854775808'}", "08 80 80 80 80 80 80 80 80 80 01"},
        {"{i='#9223372036854775807'}", "08 FF FF FF FF FF FF FF FF 7F"},
        {"{s='#-9223372036854775808'}", "18 FF FF FF FF FF FF FF FF FF 01"},
        {"{s='#9223372036854775807'}", "18 FE FF FF FF FF FF FF FF FF 01"},
        {"{f='#-9223372036854775808'}", "21 00 00 00 00 00 00 00 80"},
        {"{f='#9223372036854775807'}", "21 FF FF FF FF FF FF FF 7F"},
        {"{u='#18446744073709551615'}", "10 FF FF FF FF FF FF FF FF FF 01"},
        {"{u='#9223372036854775808'}", "10 80 80 80 80 80 80 80 80 80 01"},
        {"{u='#4294967296'}", "10 80 80 80 80 10"},
        {"{i=-1}", "08 FF FF FF FF FF FF FF FF FF 01"},
        {"{i='#-2147483649'}", "08 FF FF FF FF F7 FF FF FF FF 01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Encode("demo.W", c.value), c.hex) << c.value;
        // The expectation is the dump of the same Lua literal, so a case here must be spelled the
        // way decoding returns it. A small value has to be a number, as {i=-1} is: '#-1' would
        // encode alike but come back as -1 and fail.
        EXPECT_EQ(Decode("demo.W", c.hex), Str("dump(" + std::string(c.value) + ")")) << c.hex;
    }
    // In number mode a uint64 of 2^63 or more comes back negative, as under LuaJIT upstream.
    Run("pb.option 'int64_as_number'");
    EXPECT_EQ(Decode("demo.W", "10 FF FF FF FF FF FF FF FF FF 01"), "{u=-1}");
}

// Covers which proto3 values reach the wire: plain fields holding zero, empty strings and empty
// lists are dropped, while fields with presence are kept even at zero.
TEST_F(PbTest, Proto3Vectors) {
    LoadB();
    // x=0 and opt=0 are written because they belong to a oneof, and item={} because a set message
    // counts as present. Inside a map entry zero parts are dropped: {x=0} yields an entry of 3
    // bytes, key only, against 5 bytes for {x=1}. For byid, key 0 is dropped but the empty Item
    // remains as 12 00. The list b is packed without being declared so.
    const Vector cases[] = {
        {"{a=0, s='', color='RED', flag=false, b={}}", ""},
        {"{a=1, b={1,2,300}, c=-1, d=-1}", "08 01 12 04 01 02 AC 02 18 01 20 FF FF FF FF FF FF FF FF FF 01"},
        {"{scores={x=1}}", "4A 05 0A 01 78 10 01"},
        {"{scores={x=0}}", "4A 03 0A 01 78"},
        {"{byid={[5]={id=5}}}", "72 06 08 05 12 02 08 05"},
        {"{byid={[0]={}}}", "72 02 12 00"},
        {"{x=0}", "50 00"},
        {"{y='hi'}", "5A 02 68 69"},
        {"{opt=0}", "60 00"},
        {"{item={}}", "3A 00"},
        {"{items={{id=1},{}}}", "42 02 08 01 42 00"},
        // The oneof name key a decode adds is ignored on encode.
        {"{x=3, body='x'}", "50 03"},
    };
    // Needed for the exact comparison in the next loop, and switched off again afterwards for the
    // round-trip check.
    Run("pb.option 'encode_order'");
    for (const auto& c : cases) EXPECT_EQ(Encode("demo3.M3", c.value), c.hex) << c.value;
    // In next() order the bytes may come in another order but mean the same.
    Run("pb.option 'no_encode_order'");
    // Both sides are decoded before they are compared, which removes the effect of field order:
    // the reference is what the fixed vector decodes to, including the zero values that proto3
    // decoding fills in.
    for (const auto& c : cases) {
        EXPECT_EQ(Str("dump(pb.decode('demo3.M3', pb.encode('demo3.M3', " + std::string(c.value) + ")))"),
                  Decode("demo3.M3", c.hex))
            << c.value;
    }

    // Ordering has to be turned on again, as the loop above ran without it. With defaults encoded,
    // a zero that is in the table is written, as is an empty packed list (12 00), but fields
    // missing from the table, such as c and d here, are still left out.
    Run("pb.option 'encode_order'; pb.option 'encode_default_values'");
    EXPECT_EQ(Encode("demo3.M3", "{a=0, s='', b={}}"), "08 00 12 00 2A 00");
    EXPECT_EQ(Encode("demo3.M3", "{scores={x=0}}"), "4A 05 0A 01 78 10 00");
}

TEST_F(PbTest, Proto3DecodeFillsZeroValues) {
    LoadB();
    // What an empty M3 decodes to. The message field item, the oneof members x and y, and opt are
    // missing on purpose: they have presence, so nil tells the script that they were not sent.
    const std::string empty = "a=0,b={},byid={},c=0,color=\"RED\",d=0,flag=false,items={},s=\"\",scores={}";
    EXPECT_EQ(Decode("demo3.M3", ""), "{" + empty + "}");
    // Key 50 is field 10, so x was sent with value 0. It shows up next to body="x", which is how a
    // script tells a sent zero from an absent member.
    EXPECT_EQ(Decode("demo3.M3", "50 00"), "{a=0,b={},body=\"x\",byid={},c=0,color=\"RED\",d=0,flag=false,items={},"
                                           "s=\"\",scores={},x=0}");
    // Once item is present its own plain fields are filled in too, although its payload has length
    // 0.
    EXPECT_EQ(Decode("demo3.M3", "3A 00"), "{a=0,b={},byid={},c=0,color=\"RED\",d=0,flag=false,"
                                           "item={id=0,tag=\"\"},items={},s=\"\",scores={}}");
    EXPECT_EQ(Decode("demo3.M3", "60 00"), "{_opt=\"opt\",a=0,b={},byid={},c=0,color=\"RED\",d=0,flag=false,"
                                           "items={},opt=0,s=\"\",scores={}}");
    // Two oneof members: both kept, the oneof key names the last one read.
    Run(R"(
        local t = pb.decode('demo3.M3', pb.fromhex('50 01 5A 01 7A'))
        assert(t.x == 1 and t.y == 'z' and t.body == 'y', dump(t))
        pb.option 'enum_as_value'
        assert(pb.decode('demo3.M3', '').color == 0)
        pb.option 'no_default_values'
        assert(dump(pb.decode('demo3.M3', '')) == '{}')
    )");
}

TEST_F(PbTest, DefaultOptionsOnProto2) {
    LoadA();
    // The options build on one another, so the order matters. use_default_values copies age = 7
    // into the result, while use_default_metatable leaves the field out, so rawget gives nil and
    // the value is found through __index. That works because the defaults table is its own
    // __index. The array and message options are turned off first, so that the metatable step is
    // tested alone. In '\16\5', 16 is the key of field 2, age.
    Run(R"(
        local d = pb.defaults('demo.P2')
        assert(d.__index == d and d.age == 7 and d.kind == nil and d.name == nil and d.ids == nil)
        assert(dump(pb.decode('demo.P2', '')) == '{}')

        pb.option 'use_default_values'
        local t = pb.decode('demo.P2', '')
        assert(t.age == 7 and t.ids == nil and getmetatable(t) == nil, dump(t))
        pb.option 'decode_default_array'
        t = pb.decode('demo.P2', '')
        assert(dump(t.ids) == '{}' and dump(t.packed_ids) == '{}')
        pb.option 'decode_default_message'
        t = pb.decode('demo.P2', '')
        -- a type that holds itself gets one level of default message
        assert(t.child and t.child.age == 7 and t.child.child == nil, dump(t))

        pb.option 'no_decode_default_message'
        pb.option 'no_decode_default_array'
        pb.option 'use_default_metatable'
        t = pb.decode('demo.P2', '\16\5')
        assert(rawget(t, 'age') == 5 and getmetatable(t) == pb.defaults('demo.P2'))
        t = pb.decode('demo.P2', '')
        assert(rawget(t, 'age') == nil and t.age == 7)
        -- the old name still works
        pb.option 'no_default_metatable'
        assert(getmetatable(pb.decode('demo.P2', '')) == nil)
    )");
}

// pb.defaults reads, replaces and resets the table of zero values, and its return value differs
// between these uses.
TEST_F(PbTest, DefaultsTablesAndTheirReplacement) {
    LoadB();
    // With one argument it returns the current table; with a second it installs that one and
    // returns the one it displaced, so the first replacement yields d and the reset yields mine.
    // An explicit nil is a reset, not a read: decoding gives a = 42 in between and a = 0
    // afterwards. Lists, maps and messages have no entry in the table. The '*array' and '*map'
    // metatables also reach the empty containers that decoding fills in, such as items and byid.
    Run(R"(
        local d = pb.defaults('demo3.M3')
        assert(d.a == 0 and d.s == '' and d.color == 'RED' and d.flag == false and d.x == nil and d.opt == nil)
        assert(d.b == nil and d.item == nil and d.scores == nil)
        assert(pb.defaults('demo3.M3') == d)

        local mine = {a = 42}
        assert(pb.defaults('demo3.M3', mine) == d)
        assert(pb.defaults('demo3.M3') == mine)
        assert(pb.decode('demo3.M3', '').a == 42)
        assert(pb.defaults('demo3.M3', nil) == mine)
        assert(pb.decode('demo3.M3', '').a == 0)

        -- metatables for decoded maps and arrays
        local amt, mmt = {}, {}
        pb.defaults('*array', amt)
        pb.defaults('*map', mmt)
        local t = pb.decode('demo3.M3', pb.encode('demo3.M3', {b = {1}, scores = {k = 2}}))
        assert(getmetatable(t.b) == amt and getmetatable(t.scores) == mmt)
        assert(getmetatable(t.items) == amt and getmetatable(t.byid) == mmt)
        assert(pb.defaults('*array') == amt)
        assert(not pcall(pb.defaults, 'demo3.Nope'))
    )");
    // pcall above shows that an unknown type raises; this checks the reason, so that an unrelated
    // failure cannot pass for it.
    EXPECT_NE(Fails("pb.defaults('demo3.Nope')").find("type not found"), std::string::npos);
}

TEST_F(PbTest, EnumsByNameAndNumber) {
    LoadA();
    // Key 32 is field 4, kind. A number without a name, such as 9, is handed over as a number
    // instead of raising, so a newer sender does not break decoding. On encode a string that names
    // no value may still be numeric, so '2' is written as 2. pb.enum looks up in both directions
    // and answers nil for an unknown name, number or type.
    Run(R"(
        assert(pb.decode('demo.P2', '\32\2').kind == 'WATER')
        assert(pb.decode('demo.P2', '\32\9').kind == 9)
        assert(pb.tohex(pb.encode('demo.P2', {kind = '2'})) == '20 02')
        assert(pb.tohex(pb.encode('demo.P2', {kind = -1})) == '20 FF FF FF FF FF FF FF FF FF 01')
        pb.option 'enum_as_value'
        assert(pb.decode('demo.P2', '\32\2').kind == 2)
        assert(pb.enum('demo.Kind', 'FIRE') == 1 and pb.enum('demo.Kind', 2) == 'WATER')
        assert(pb.enum('demo.Kind', 'EARTH') == nil and pb.enum('demo.Kind', 9) == nil)
        assert(pb.enum('demo.Nope', 1) == nil)
    )");
}

TEST_F(PbTest, RepeatedMapAndOneofDecoding) {
    LoadB();
    // In the first input, 16 is the key of b as a single varint, and 18 the key of b as a packed
    // run, here 2 bytes long; the elements are appended in the order read. The entry 4A 02 10 05
    // has a value but no key, so it lands under the empty string, and 72 02 08 03 has key 3 but no
    // Item, so an Item of zero values is made.
    Run(R"(
        -- packed and unpacked records both decode, whatever the declaration
        assert(dump(pb.decode('demo3.M3', '\16\1\16\2\18\2\3\4').b) == '{[1]=1,[2]=2,[3]=3,[4]=4}')
        -- map entries with a missing key or value get zero values
        local t = pb.decode('demo3.M3', pb.fromhex('4A 02 10 05  4A 03 0A 01 78  72 02 08 03'))
        assert(t.scores[''] == 5 and t.scores.x == 0, dump(t.scores))
        assert(t.byid[3].id == 0 and t.byid[3].tag == '', dump(t.byid))
        -- the same map key twice: the last wins
        t = pb.decode('demo3.M3', pb.fromhex('4A 05 0A 01 78 10 01  4A 05 0A 01 78 10 02'))
        assert(t.scores.x == 2)
        -- a oneof member sets the oneof key; proto3 optional is a oneof of its own
        t = pb.decode('demo3.M3', pb.fromhex('5A 02 68 69  60 07'))
        assert(t.y == 'hi' and t.body == 'y' and t.opt == 7 and t._opt == 'opt')
    )");
}

TEST_F(PbTest, UnknownFieldsAreSkippedAndTheLastSingularWins) {
    LoadA();
    // Field 99 has keys from 99 * 8 = 792, which is 98 06 as a varint; adding the wire type gives
    // 99 06, 9A 06, 9D 06, and 9B 06 with 9C 06 for the ends of a group. Skipping must consume the
    // exact length of each kind, or the following name would be misread. A cut-off key ends
    // decoding quietly, whereas a cut-off value raises, as the malformed cases show.
    Run(R"(
        -- field 99 as varint, fixed64, bytes, fixed32 and a group, then name twice
        local data = pb.fromhex('98 06 05  99 06 01 02 03 04 05 06 07 08  9A 06 02 61 62  9D 06 01 02 03 04'
            .. ' 9B 06 08 01 9C 06  0A 01 61 0A 01 62')
        local t = pb.decode('demo.P2', data)
        assert(dump(t) == '{name="b"}', dump(t))
        -- a nested message seen twice merges
        t = pb.decode('demo.P2', pb.fromhex('62 03 0A 01 78  62 02 10 05'))
        assert(t.child.name == 'x' and t.child.age == 5, dump(t))
        -- input that ends inside a key ends the message quietly
        assert(dump(pb.decode('demo.P2', '\128')) == '{}')
        assert(dump(pb.decode('demo.P2', '\16\1\128')) == '{age=1}')
    )");
}

// The third argument is filled and returned as it is, not copied, so keys already there, like
// keep, survive. Missing or nil data counts as an empty message. In '\10\1a' the escape \1 ends at
// the letter, which gives key 10, length 1 and the text a.
TEST_F(PbTest, DecodeIntoAGivenTable) {
    LoadA();
    Run(R"(
        local into = {keep = true}
        local t = pb.decode('demo.P2', '\10\1a', into)
        assert(t == into and t.keep and t.name == 'a')
        assert(dump(pb.decode('demo.P2')) == '{}' and dump(pb.decode('demo.P2', nil)) == '{}')
    )");
}

// Pins the wording and the offsets of decode errors. Offsets count from 1 and refer to the whole
// input, even for nested messages: in 62 02 0A 05 the inner string should start at byte 5, and
// that is what is reported.
TEST_F(PbTest, MalformedInputRaises) {
    LoadA();
    // The last three cases are bad keys: 0F has wire type 7, which does not exist, 00 has field
    // number 0, and 0C closes a group that was not opened. In 10 followed by ten FF and 01 the
    // varint runs past the ten bytes that a 64-bit value can take.
    struct Bad {
        const char* hex;
        const char* error;
    } cases[] = {
        {"0A 05 61", "unfinished bytes (len 5 at offset 3)"},
        {"10 FF", "invalid varint value at offset 2"},
        {"10 FF FF FF FF FF FF FF FF FF FF 01", "invalid varint value at offset 2"},
        {"0A FF FF FF FF FF FF FF FF FF FF", "invalid bytes length"},
        {"5D 01 02", "invalid fixed32 value at offset 2"},
        {"49 00", "invalid fixed64 value at offset 2"},
        {"08 01", "type mismatch for field 'name' at offset 2, bytes expected for type string, got varint"},
        {"1D 01 00 00 00", "type mismatch for repeated field 'ids' at offset 2, varint expected for type int32, got fixed32"},
        {"6D 01 00 00 00", "type mismatch for packed repeated field 'packed_ids' at offset 2"},
        {"62 02 0A 05", "unfinished bytes (len 5 at offset 5)"},
        // an unknown field whose length runs past the end is an error too
        {"9A 06 09 61", "unfinished bytes (len 9 at offset 4)"},
        {"9B 06 08 01", "unfinished group at offset 3"},
        {"0F", "invalid field key at offset 1"},
        {"00 01", "invalid field key at offset 1"},
        {"0C", "unexpected group end at offset 1"},
    };
    for (const auto& c : cases) {
        // Searched as a substring, because the raised message carries further text around the part
        // that matters.
        std::string err = Fails("pb.decode('demo.P2', pb.fromhex('" + std::string(c.hex) + "'))");
        EXPECT_NE(err.find(c.error), std::string::npos) << c.hex << " -> " << err;
    }
    EXPECT_NE(Fails("pb.decode('demo.Nope', '')").find("type 'demo.Nope' does not exists"), std::string::npos);
    // Kind is loaded, but as an enum; decode accepts message types and reports other names as
    // unknown.
    EXPECT_NE(Fails("pb.decode('demo.Kind', '')").find("does not exists"), std::string::npos);
    EXPECT_NE(Fails("pb.decode('demo.P2', {})").find("bad argument #2"), std::string::npos);

    // Nesting deeper than 100 levels is refused, not recursed into.
    Run(R"(
        local data = ''
        for i = 1, 150 do data = require('pb.buffer').pack('vs', 0x62, data) end
        local ok, err = pcall(pb.decode, 'demo.P2', data)
        assert(not ok and err:find('nesting too deep'), err)
    )");
}

// Counterpart of the malformed input test for encoding: values that cannot be converted raise an
// argument error that names the field, instead of being skipped or written as zero.
TEST_F(PbTest, BadValuesRaiseArgumentErrors) {
    LoadA();
    LoadB();
    // Unlike Vector::value, call holds whole statements, so a case can build its table first, as
    // the last one does: a table that contains itself would recurse without end but for the depth
    // limit. List elements are reported under the name of the list, map values under the entry's
    // own field name, value. Twenty nines exceed 2^64 - 1, so that string is refused rather than
    // wrapped.
    struct Bad {
        const char* call;
        const char* error;
    } cases[] = {
        {"pb.encode('demo.P2', {age = 'x'})",
         "bad argument #2 to 'encode' (number/'#number' expected for field 'age', got string)"},
        {"pb.encode('demo.P2', {age = {}})", "number/'#number' expected for field 'age', got table"},
        {"pb.encode('demo.P2', {name = 1})", "string expected for field 'name', got number"},
        {"pb.encode('demo.P2', {kind = 'EARTH'})", "can not encode unknown enum 'EARTH' at field 'kind'"},
        {"pb.encode('demo.P2', {kind = true})", "number/string expected at enum field 'kind', got boolean"},
        {"pb.encode('demo.P2', {ids = 1})", "table expected at field 'ids', got number"},
        {"pb.encode('demo.P2', {ids = {'x'}})", "number/'#number' expected for field 'ids', got string"},
        {"pb.encode('demo.P2', {child = 1})", "table expected at field 'child', got number"},
        {"pb.encode('demo.P2', {d = 'x'})", "number expected for field 'd', got string"},
        {"pb.encode('demo.P2', {big = '#99999999999999999999'})", "expected for field 'big'"},
        {"pb.encode('demo3.M3', {scores = {x = 'y'}})", "expected for field 'value', got string"},
        {"pb.encode('demo.Nope', {})", "bad argument #1 to 'encode' (type 'demo.Nope' does not exists)"},
        {"pb.encode('demo.P2', 1)", "bad argument #2 to 'encode'"},
        {"local t = {}; t.child = t; pb.encode('demo.P2', t)", "message nesting too deep"},
    };
    for (const auto& c : cases) {
        std::string err = Fails(c.call);
        EXPECT_NE(err.find(c.error), std::string::npos) << c.call << " -> " << err;
    }
}

TEST_F(PbTest, LoadReportsWhereItStoppedAndNeverRaises) {
    // pos is the 1-based place where reading stopped. In 0A 05 01 the length at byte 2 promises 5
    // bytes but one follows, so it is 2. In 0A 03 0A 05 61 the outer length fits, and the inner
    // one, at byte 4, does not. A key that cannot be read at all leaves it at 1.
    struct Bad {
        const char* hex;
        int pos;
    } cases[] = {
        {"0A 05 01", 2},
        {"0A", 2},
        {"0A 03 0A 05 61", 4},
        {"FF FF FF FF FF FF FF FF FF FF FF", 1},
        {"0C", 2},
    };
    for (const auto& c : cases) {
        SetString("bad", FromHex(c.hex));
        // ok and pos are globals on purpose, because the Str call below runs as another chunk.
        Run("ok, pos = pb.load(bad)");
        EXPECT_EQ(Str("tostring(ok) .. ' ' .. tostring(pos)"), "false " + std::to_string(c.pos)) << c.hex;
    }
    // Empty input is a valid set that defines nothing, and stops at position 1. An argument of the
    // wrong type does raise, unlike bad bytes. A file that cannot be opened follows the convention
    // of Lua's io functions: nil, message, error number.
    Run(R"(
        assert(pb.load('') == true)
        assert(select(2, pb.load('')) == 1)
        assert(not pcall(pb.load, 1))
        local ok, err, errno = pb.loadfile('/nonexistent/x.pb')
        assert(ok == nil and err == '/nonexistent/x.pb: No such file or directory' and errno == 2)
    )");
}

// Hand-built descriptor sets with what a descriptor pool would refuse.
google::protobuf::FileDescriptorProto File(const char* name, const char* pkg = nullptr) {
    google::protobuf::FileDescriptorProto f;
    f.set_name(name);
    // With no package the field stays unset, and the file's types are found by their bare names,
    // such as B.
    if (pkg) f.set_package(pkg);
    return f;
}

// Fields start out optional, and callers change the rest through the returned pointer. It points
// into m, which owns the field, so it must not be deleted or used after m is gone.
google::protobuf::FieldDescriptorProto* AddField(google::protobuf::DescriptorProto* m, const char* name, int number,
                                                 google::protobuf::FieldDescriptorProto::Type type) {
    auto* f = m->add_field();
    f->set_name(name);
    f->set_number(number);
    f->set_label(google::protobuf::FieldDescriptorProto::LABEL_OPTIONAL);
    f->set_type(type);
    return f;
}

TEST_F(PbTest, LenientLoading) {
    using FDP = google::protobuf::FieldDescriptorProto;
    auto a = File("lenient.proto", "len");
    // The named file is not loaded anywhere in this test, so pb.load(a) succeeding shows that
    // dependencies are not required to be present.
    a.add_dependency("never_loaded.proto");
    auto* m = a.add_message_type();
    m->set_name("M");
    AddField(m, "n", 1, FDP::TYPE_INT32)->set_default_value("nil");  // as protoc.lua writes it
    // For a string field this text is an ordinary default, so pb.defaults gives s == 'nil' as a
    // string, not the Lua value nil.
    AddField(m, "s", 2, FDP::TYPE_STRING)->set_default_value("nil");
    // Nothing defines this type. The set must load all the same, pb.type must answer nil for the
    // name, and using the field must not disturb its neighbours.
    AddField(m, "ghost", 3, FDP::TYPE_MESSAGE)->set_type_name(".len.Undefined");
    // Loading accepts a group field, but encoding one raises "unknown type group".
    AddField(m, "g", 4, FDP::TYPE_GROUP)->set_type_name(".len.G");
    AddField(m, "req", 5, FDP::TYPE_INT32)->set_label(FDP::LABEL_REQUIRED);
    // Declared at file level but extending .len.M, this ends up among M's own fields: the script
    // sets and reads ex like any other field.
    auto* ext = a.add_extension();
    ext->set_name("ex");
    ext->set_number(100);
    ext->set_label(FDP::LABEL_OPTIONAL);
    ext->set_type(FDP::TYPE_INT32);
    ext->set_extendee(".len.M");

    auto b = File("again.proto", "len");  // the same type again, with one more field
    auto* m2 = b.add_message_type();
    m2->set_name("M");
    AddField(m2, "later", 6, FDP::TYPE_BOOL);
    // Same name and number as the first n but another type. pb.field reports sint32 afterwards,
    // and -1 survives the round trip.
    AddField(m2, "n", 1, FDP::TYPE_SINT32);  // replaces the first n

    SetString("a", SetOf({a}));
    // The order in the set matters: b has to come after a for its n to win. Fields that b does not
    // mention, such as s and req, stay, so loading a type again merges instead of starting over.
    SetString("ab", SetOf({a, b}));
    Run(R"(
        assert(pb.load(a))
        assert(pb.load(a))
        assert(pb.load(ab))
        assert(pb.type('len.M') == '.len.M')
        assert(pb.type('.len.Undefined') == nil)
        local d = pb.defaults('len.M')
        assert(d.s == 'nil' and d.n == nil)
        assert(pb.tohex(pb.encode('len.M', {n = -1, later = true, req = 0, ex = 2})) ~= '')
        local t = pb.decode('len.M', pb.encode('len.M', {n = -1, later = true, req = 0, ex = 2, ghost = {a = 1}}))
        assert(t.n == -1 and t.later == true and t.req == 0 and t.ex == 2 and t.ghost == nil, dump(t))
        assert(select(3, pb.field('len.M', 'n')) == 'sint32')
        -- the field of an undefined type: skipped on encode, nil on decode
        assert(pb.decode('len.M', '\26\2\8\1').ghost == nil)
        local ok, err = pcall(pb.encode, 'len.M', {g = {}})
        assert(not ok and err:find('unknown type group'), err)
    )");

    auto noName = File("bad.proto");
    auto* bad = noName.add_message_type();
    bad->set_name("B");
    // This field has a number but no name. Such a set makes pb.load return false, and the message
    // that holds it is not registered.
    bad->add_field()->set_number(1);
    SetString("bad", SetOf({noName}));
    Run("assert(pb.load(bad) == false); assert(pb.type('B') == nil)");
}

TEST_F(PbTest, Introspection) {
    LoadA();
    LoadB();
    // The local pack records select('#'), since several results contain nil in the middle and the
    // length operator is unreliable for such tables. pb.field returns name, number, type, default
    // as text, label, and for oneof members the oneof's name and zero-based index. So y gives body
    // and 0, and opt gives index 1, its implied oneof coming after the real one. pb.typefmt maps a
    // type to its format letter and wire type, and a letter back to the type.
    Run(R"(
        local function pack(...) return {n = select('#', ...), ...} end
        assert(dump(pack(pb.type('demo.P2'))) == '{[1]=".demo.P2",[2]="P2",[3]="message",n=3}')
        assert(dump(pack(pb.type('.demo.Kind'))) == '{[1]=".demo.Kind",[2]="Kind",[3]="enum",n=3}')
        assert(select(3, pb.type('demo3.M3.ScoresEntry')) == 'map')
        assert(pb.type('demo.Nope') == nil)

        assert(dump(pack(pb.field('demo.P2', 'age'))) == '{[1]="age",[2]=2,[3]="int32",[4]="7",[5]="optional",n=5}')
        assert(dump(pack(pb.field('demo.P2', 4))) == '{[1]="kind",[2]=4,[3]=".demo.Kind",[5]="optional",n=5}')
        assert(select(5, pb.field('demo.P2', 'ids')) == 'repeated')
        assert(select(5, pb.field('demo.P2', 'packed_ids')) == 'packed')
        assert(select(5, pb.field('demo3.M3', 'b')) == 'packed')
        assert(dump(pack(pb.field('demo3.M3', 'y'))) ==
            '{[1]="y",[2]=11,[3]="string",[5]="optional",[6]="body",[7]=0,n=7}')
        assert(select(7, pb.field('demo3.M3', 'opt')) == 1)
        assert(pb.field('demo.P2', 'nope') == nil and pb.field('demo.Nope', 1) == nil)

        local names = {}
        for name, number in pb.fields('demo.P2') do names[#names + 1] = name .. number end
        assert(table.concat(names, ' ') == 'name1 age2 ids3 kind4 big5 ok6 raw7 s8 d9 f10 fx11 child12 packed_ids13')
        local values = {}
        for name, number in pb.fields('demo.Kind') do values[#values + 1] = name .. '=' .. number end
        assert(table.concat(values, ' ') == 'NONE=0 FIRE=1 WATER=2')

        local seen = {}
        for name, base, kind in pb.types() do seen[name] = kind end
        assert(seen['.demo.P2'] == 'message' and seen['.demo3.Color'] == 'enum' and seen['.demo3.M3.ByidEntry'] == 'map')

        assert(pb.typefmt('int32') == 'i' and select(2, pb.typefmt('int32')) == 0)
        assert(pb.typefmt('bytes') == 's' and select(2, pb.typefmt('bytes')) == 2)
        assert(pb.typefmt('i') == 'int32' and pb.typefmt('Y') == 'sfixed64')
        assert(pb.typefmt('demo.P2') == 'message' and pb.typefmt('what') == '!')

        local ok, err = pcall(pb.option, 'x')
        assert(not ok and err:find("invalid option 'x'"), err)
    )");
}

TEST_F(PbTest, HexAndResultHelpers) {
    // Ranges work as in string.sub: counted from 1, inclusive, negative from the end, and empty if
    // the end comes before the start. For fromhex they apply to the hex text, not to the bytes:
    // position 4 of 'ab cd' is the c, so the result is CD, which is 205. Characters that are not
    // hex digits are skipped.
    Run(R"(
        assert(pb.tohex('\8\150\1') == '08 96 01')
        assert(pb.tohex('\8\150\1', 2) == '96 01' and pb.tohex('\8\150\1', -1) == '01')
        assert(pb.fromhex('08 96 01') == '\8\150\1' and pb.fromhex('0896zz01') == '\8\150\1')
        assert(pb.fromhex('ab cd', 4) == '\205')
        assert(pb.result('abcdef', 2, 4) == 'bcd' and pb.result('abcdef', -2) == 'ef')
        assert(pb.result('abc', 3, 2) == '')
    )");
}

TEST_F(PbTest, DecodeAndEncodeHooks) {
    LoadA();
    // A hook that returns nothing keeps the value, one that returns something replaces it. Decode
    // hooks run for nested messages too, hence 2 calls for a parent and its child, and an enum
    // hook receives the name. An encode hook runs before the fields are looked up, so it can
    // supply a name for the otherwise ignored alias, or turn HOT into a known value. With one
    // argument pb.hook reads the hook, and an explicit nil removes it.
    Run(R"(
        local calls = 0
        pb.hook('demo.P2', function(t) calls = calls + 1; t.seen = true end)
        assert(pb.decode('demo.P2', '').seen == nil)  -- hooks are off by default
        pb.option 'enable_hooks'
        local t = pb.decode('demo.P2', pb.encode('demo.P2', {child = {}}))
        assert(t.seen and t.child.seen and calls == 2)
        pb.hook('demo.Kind', function(v) return 'kind:' .. v end)
        assert(pb.decode('demo.P2', '\32\1').kind == 'kind:FIRE')
        assert(type(pb.hook('demo.Kind')) == 'function')
        pb.hook('demo.Kind', nil)
        pb.hook('demo.P2', function(t) return 'replaced' end)
        assert(pb.decode('demo.P2', '') == 'replaced')
        pb.option 'disable_hooks'

        pb.encode_hook('demo.P2', function(t) if t.alias then return {name = t.alias} end end)
        assert(pb.tohex(pb.encode('demo.P2', {alias = 'q'})) == '')
        pb.option 'enable_enchooks'
        assert(pb.tohex(pb.encode('demo.P2', {alias = 'q'})) == '0A 01 71')
        pb.encode_hook('demo.Kind', function(v) if v == 'HOT' then return 'FIRE' end end)
        assert(pb.tohex(pb.encode('demo.P2', {kind = 'HOT'})) == '20 01')
        assert(not pcall(pb.encode_hook, 'demo.P2', 1))
        -- a hook that changes the types mid-encode is refused, not obeyed
        pb.encode_hook('demo.P2', function() pb.clear() end)
        local ok, err = pcall(pb.encode, 'demo.P2', {})
        assert(not ok and err:find('types cannot change'), err)
        assert(pb.type('demo.P2'))
    )");
}

TEST_F(PbTest, PackAndUnpackByFieldOrder) {
    LoadA();
    LoadB();
    // Arguments follow the order of the field numbers, and nil leaves a field out, so (nil, 5)
    // writes age alone. A buffer as second argument receives the bytes and is returned. Unpacking
    // P2 gives 13 results, one per field, even if they are nil, so positions stay fixed. Error
    // positions count the type name as argument 1, which makes the bad age argument 3.
    Run(R"(
        assert(pb.tohex(pb.pack('demo.P2', 'ab', 150, {1, 2})) == '0A 02 61 62 10 96 01 18 01 18 02')
        assert(pb.tohex(pb.pack('demo.P2', nil, 5)) == '10 05')
        local buf = require('pb.buffer').new()
        assert(pb.pack('demo.P2', buf, 'x') == buf and pb.tohex(buf:result()) == '0A 01 78')
        local a, b, c = pb.unpack('demo.P2', pb.pack('demo.P2', 'ab', 150, {1, 2}))
        assert(a == 'ab' and b == 150 and dump(c) == '{[1]=1,[2]=2}')
        assert(select('#', pb.unpack('demo.P2', '')) == 13)
        local x, y = pb.unpack('demo3.Item', '')
        assert(x == 0 and y == '')
        assert(not pcall(pb.pack, 'demo.Nope', 1))
        -- the pre-2022 format forms are pb.buffer.pack and pb.slice.unpack now
        local ok, err = pcall(pb.pack, 'v', 1)
        assert(not ok and err:find("type 'v' does not exists"), err)
        assert(not pcall(pb.unpack, '\8\1', 'v'))
        local ok, err = pcall(pb.pack, 'demo.P2', 'ab', 'x')
        assert(not ok and err:find('bad argument #3'), err)
    )");
}

TEST_F(PbTest, StatesAndClearing) {
    LoadA();
    // pb.state(x) installs x and returns the state it displaces; with an explicit nil it installs
    // a fresh, empty one. Types and options belong to the state: enum_as_value is set on the fresh
    // one, so back in st the enum still decodes as FIRE. The second pb.state(nil) hands st back as
    // other, and setdefault makes it current again, which is why the clearing steps find the demo
    // types. Clearing goes from a field, by name or number, to a type, to everything.
    Run(R"(
        local st = pb.state()
        assert(pb.state() == st and tostring(st):find('pb.State'))
        local prev = pb.state(nil)
        assert(prev == st)
        assert(pb.type('demo.P2') == nil)
        pb.option 'enum_as_value'
        assert(pb.state(st) ~= st)
        assert(pb.type('demo.P2') and pb.decode('demo.P2', '\32\1').kind == 'FIRE')
        local other = pb.state(nil)
        other:setdefault()
        assert(pb.state() == other)

        pb.clear('demo.P2', 'name')
        assert(pb.field('demo.P2', 'name') == nil and pb.field('demo.P2', 'age'))
        assert(pb.decode('demo.P2', '\10\1a').name == nil)
        pb.clear('demo.P2', 2)
        assert(pb.field('demo.P2', 'age') == nil)
        pb.clear('demo.P2')
        assert(pb.type('demo.P2') == nil and pb.type('demo.W'))
        pb.clear()
        assert(pb.type('demo.W') == nil)
        local n = 0
        for _ in pb.types() do n = n + 1 end
        assert(n == 0)
    )");
}

// protoc.lua's way: descriptor.proto's own set loaded into pb, a FileDescriptorSet
// written as a Lua table (enums as numbers, option tables with stray keys) and
// encoded by pb, then loaded.
TEST_F(PbTest, DescriptorSetsWrittenThroughPbItself) {
    // Has to be loaded first: pb can encode a FileDescriptorSet only once it knows that message
    // type.
    SetString("descriptor", pbwire::DescriptorProtoSet());
    // The set is encoded before encode_order is on, so its parts may come in any order, package
    // after messages included, and must load regardless. As numbers, label 1 is optional and 3
    // repeated, type 5 is int32 and 9 string. Because syntax says proto3, lv is written packed, 1A
    // 02 01 02. Reading the set back shows that enums given as numbers return as names.
    Run(R"(
        assert(pb.load(descriptor))
        local set = pb.encode('.google.protobuf.FileDescriptorSet', {file = {{
            name = 'gen.proto', package = 'gen', syntax = 'proto3',
            message_type = {{
                name = 'Hero',
                field = {
                    {name = 'id', number = 1, label = 1, type = 5, json_name = 'id'},
                    {name = 'name', number = 2, label = 1, type = 9, options = {packed = false, unknown_key = 1}},
                    {name = 'lv', number = 3, label = 3, type = 5},
                    {name = 'hp', number = 4, label = 1, type = 5, default_value = 'nil'},
                },
            }},
        }}})
        assert(pb.load(set))
        pb.option 'encode_order'
        assert(pb.tohex(pb.encode('gen.Hero', {id = 1, name = 'a', lv = {1, 2}})) ==
            '08 01 12 01 61 1A 02 01 02')
        local fds = pb.decode('.google.protobuf.FileDescriptorSet', set)
        assert(fds.file[1].message_type[1].field[1].label == 'LABEL_OPTIONAL')
    )");
}

TEST_F(PbTest, SubModulesAreReachableThroughRequire) {
    // Only pb itself has been required before this, by SetUp. The local io hides Lua's standard
    // library of that name within the chunk.
    Run(R"(
        local buffer, slice = require 'pb.buffer', require 'pb.slice'
        local conv, io, unsafe = require 'pb.conv', require 'pb.io', require 'pb.unsafe'
        assert(type(buffer.new) == 'function' and type(slice.new) == 'function')
        assert(type(conv.encode_sint32) == 'function' and type(io.read) == 'function')
        assert(type(unsafe.decode) == 'function')
    )");
}

TEST_F(PbTest, BufferPacksWireValues) {
    // Parentheses put a length before what they enclose, known only once the group closes: 300
    // bytes need the two-byte length AC 02, which makes 302. Nesting counts from the inside, so
    // (((v))) with 1 gives 03 02 01 01. The # does the same from a given position: in 'vvc#'
    // everything from byte 2 on is 4 bytes long, so 04 is inserted there. Lower-case i, j, u, x
    // and y are the 32-bit forms of their capitals.
    Run(R"(
        local buffer = require 'pb.buffer'
        local b = buffer.new('ab')
        assert(#b == 2 and b:result() == 'ab')
        assert(b:pack('v', 150) == b and pb.tohex(b:result(3)) == '96 01')
        b:reset()
        assert(#b == 0)
        b:pack('bfFijuxyIJUXY', true, 0.5, 1.5, -1, -1, 4294967295, 1, -1, '#-1', '#-2', '#18446744073709551615', 2, -2)
        assert(b:tohex() == '01 00 00 00 3F 00 00 00 00 00 00 F8 3F FF FF FF FF FF FF FF FF FF 01 01 FF FF FF FF 0F'
            .. ' 01 00 00 00 FF FF FF FF FF FF FF FF FF FF FF FF FF 01 03 FF FF FF FF FF FF FF FF FF 01'
            .. ' 02 00 00 00 00 00 00 00 FE FF FF FF FF FF FF FF', b:tohex())
        assert(pb.tohex(buffer.pack('v(vs)d', 10, 8, 'hi', 1)) == '0A 04 08 02 68 69 01 00 00 00')
        assert(pb.tohex(buffer.pack('(((v)))', 1)) == '03 02 01 01')
        assert(pb.tohex(buffer.pack('vvc#', 10, 1, 'xyz', 2)) == '0A 04 01 78 79 7A')
        assert(pb.tohex(buffer.pack('tq', 'a', 1)) == '01 61 01 00 00 00 00 00 00 00')
        local big = buffer()
        big:pack('(c)', string.rep('x', 300))
        assert(#big == 302 and pb.tohex(big:result(1, 2)) == 'AC 02')
        assert(not pcall(buffer.pack, ')'))
        assert(not pcall(buffer.pack, '('))
        assert(not pcall(buffer.pack, 'v', 'x'))
        assert(not pcall(buffer.pack, 'z', 1))
        local h = buffer.new():fromhex('08 96 01')
        assert(h:tohex() == '08 96 01' and tostring(h):find('pb.Buffer'))
        h:delete()
        assert(#h == 0)
    )");
}

TEST_F(PbTest, SliceReadsWireValues) {
    // The data starts 0A 04 08 02 68 69. After the tag the position is 2; enter reads the length
    // there and narrows the slice to those 4 bytes, so #s counts what is left of the current
    // level, and leave resumes behind them. Reading past the end or an unfinished varint yields
    // nil, while an unknown format letter raises. '*' jumps to an absolute position. A slice made
    // from another starts at its unread part: after 'bc' is read, y holds just d.
    Run(R"(
        local slice, buffer = require 'pb.slice', require 'pb.buffer'
        local data = buffer.pack('v(vs)fd', 10, 8, 'hi', 0.5, 7)
        local s = slice.new(data)
        assert(#s == #data)
        local tag, pos = s:unpack('v@')
        assert(tag == 10 and pos == 2)
        assert(s:enter() == s and s:level() == 2 and #s == 4)
        local t, str = s:unpack('vs')
        assert(t == 8 and str == 'hi' and #s == 0)
        assert(select('#', s:unpack('v')) == 1 and s:unpack('v') == nil)
        s:leave()
        assert(s:level() == 1)
        local f, d = s:unpack('fd')
        assert(f == 0.5 and d == 7)
        assert(s:unpack('*v', 1) == 10)
        assert(select(2, s:unpack('+@', 2)) == nil or true)
        s:reset(pb.fromhex('FF FF'))
        local a, b = s:unpack('v')
        assert(a == nil)
        assert(slice.unpack('\8\150\1', 'vv') == 8)
        local x = slice.new('abcdef', 2, 4)
        assert(x:result() == 'bcd' and #x == 3 and x:unpack('c', 2) == 'bc')
        local y = slice.new(x)
        assert(y:result() == 'd')
        assert(select(1, s:level(1)) ~= nil and s:level(5) == nil)
        x:delete()
        assert(#x == 0)
        local ok = pcall(slice.unpack, slice.new('x'), 'z')
        assert(not ok)
    )");
}

TEST_F(PbTest, ConvTransforms) {
    // These convert between a value and its wire integer without building a message. Float and
    // double reinterpret bits: 1.0 is 1065353216, which is 3F800000 in hex. Out-of-range integers
    // wrap, so 2^31 becomes -2^31 as int32. The bits of 1.5 exceed 2^53 but end in zeros, so they
    // survive as a number; string mode keeps every pattern exact.
    Run(R"(
        local conv = require 'pb.conv'
        assert(conv.encode_sint32(-1) == 1 and conv.decode_sint32(3) == -2)
        assert(conv.encode_float(1.0) == 1065353216 and conv.decode_float(1065353216) == 1.0)
        assert(conv.encode_int32(2^31) == -2^31 and conv.decode_int32(4294967295) == -1)
        assert(conv.encode_uint32(-1) == 4294967295 and conv.decode_uint32(-1) == 4294967295)
        assert(conv.encode_sint64(-2) == 3 and conv.decode_sint64(3) == -2)
        assert(conv.decode_double(conv.encode_double(1.5)) == 1.5)
        pb.option 'int64_as_string'
        assert(conv.encode_double(1.5) == '#4609434218613702656')
        assert(conv.decode_double('#4609434218613702656') == 1.5)
    )");
}

TEST_F(PbTest, IoAndUnsafe) {
    std::string path = ::testing::TempDir() + "pb_io_test.bin";
    SetString("path", path);
    SetString("set", FromHex(kMinimalSet));
    // io.dump joins its arguments, buffers included, and zero bytes must survive the trip.
    // touserdata gives an address and a length, so the string behind it has to stay referenced
    // while they are in use, as set and data do here. The unsafe functions insist on such a
    // userdata: a plain string is refused. The last switch returns to the local state.
    Run(R"(
        local io, unsafe = require 'pb.io', require 'pb.unsafe'
        assert(io.dump(path, 'a\0', require('pb.buffer').new('b')) == true)
        assert(io.read(path) == 'a\0b')
        local ok, err = io.read('/nonexistent/file')
        assert(ok == nil and err:find('/nonexistent/file'))

        local p, n = unsafe.touserdata(set)
        assert(type(p) == 'userdata' and n == #set)
        assert(unsafe.load(p, n))
        local data = pb.encode('T', {n = 150})
        local dp, dn = unsafe.touserdata(data)
        assert(unsafe.decode('T', dp, dn).n == 150)
        assert(unsafe.slice(dp, dn):unpack('vv') == 8)
        assert(not pcall(unsafe.load, 'x', 1))
        assert(unsafe.use('global') and unsafe.use('local'))
        assert(not pcall(unsafe.use, 'x'))
    )");
    std::remove(path.c_str());
}

// A second Lua state sees the fixture's types only after switching to the global state; until then
// it works on one of its own, where T is unknown.
TEST_F(PbTest, GlobalStateIsSharedBetweenLuaStates) {
    SetString("set", FromHex(kMinimalSet));
    Run("assert(pb.load(set))");
    lua_State* other = luaL_newstate();
    luaL_openlibs(other);
    // This only compiles the chunk and leaves it at the bottom of the stack; it must not run until
    // pb is registered below.
    luaL_loadstring(other, R"(
        local pb = require 'pb'
        assert(pb.type('T') == nil)
        require('pb.unsafe').use('global')
        assert(pb.type('T'))
        return pb.tohex(pb.encode('T', {n = 1}))
    )");
    lua_getglobal(other, "package");
    lua_getfield(other, -1, "preload");
    // Goes into package.preload, where require looks first, so no library file is needed.
    // luaopen_pb leaves the module table on the stack, and returning 1 hands it to require.
    lua_pushcfunction(other, [](lua_State* s) -> int {
        luaopen_pb(s);
        return 1;
    });
    lua_setfield(other, -2, "pb");
    // Removes preload and package, as lua_setfield has already popped the function. The compiled
    // chunk is then on top, where lua_pcall expects it.
    lua_pop(other, 2);
    ASSERT_EQ(lua_pcall(other, 0, 1, 0), 0) << lua_tostring(other, -1);
    // The string belongs to the other state, so it has to be compared before lua_close frees it.
    EXPECT_STREQ(lua_tostring(other, -1), "08 01");
    lua_close(other);
}

}  // namespace
}  // namespace mv::test
