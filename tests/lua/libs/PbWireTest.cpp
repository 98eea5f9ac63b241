// "pb" against libprotobuf on the wire: messages libprotobuf serialises decode to
// the expected tables, and what "pb" encodes parses back to the same message (byte
// for byte where both write fields in number order).
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>

#include "lua/libs/ProtoSupport.h"

namespace mv::test {
namespace {

// proto2 tracks presence for singular fields, so a zero that is set still goes on the wire.
// r_int32, r_string, r_msg, r_enum and r_uint64 write one record per element, while the fields
// marked packed write a single length-delimited record, so both layouts are compared.
const char kAllKinds[] = R"(
syntax = "proto2";
package k;
enum E { ZERO = 0; ONE = 1; NEG = -1; }
message Sub { optional int32 v = 1; }
message All {
  optional double f_double = 1; optional float f_float = 2; optional int64 f_int64 = 3;
  optional uint64 f_uint64 = 4; optional int32 f_int32 = 5; optional fixed64 f_fixed64 = 6;
  optional fixed32 f_fixed32 = 7; optional bool f_bool = 8; optional string f_string = 9;
  optional Sub f_msg = 11; optional bytes f_bytes = 12; optional uint32 f_uint32 = 13;
  optional E f_enum = 14; optional sfixed32 f_sfixed32 = 15; optional sfixed64 f_sfixed64 = 16;
  optional sint32 f_sint32 = 17; optional sint64 f_sint64 = 18;
  repeated int32 r_int32 = 21; repeated string r_string = 22; repeated Sub r_msg = 23;
  repeated sint64 r_sint64 = 24 [packed = true]; repeated double r_double = 25 [packed = true];
  repeated E r_enum = 26; repeated fixed32 r_fixed32 = 27 [packed = true];
  repeated float r_float = 28 [packed = true]; repeated uint64 r_uint64 = 29;
}
)";

// proto3 leaves out singular zeros unless the field tracks presence, as opt and the members of
// body do, and packs repeated scalars by default. This schema and kProto3Old both define k3.M, so
// a Lua state that plays the old version must load kProto3Old alone.
const char kProto3[] = R"(
syntax = "proto3";
package k3;
message Item { int32 id = 1; string tag = 2; }
message M {
  int32 a = 1; repeated int32 b = 2; repeated Item items = 3; map<string, int32> scores = 4;
  map<int32, Item> byid = 5; oneof body { int32 x = 6; string y = 7; } optional int32 opt = 8;
  uint64 big = 9; repeated double ds = 10; bytes raw = 11; map<int64, string> names = 12;
  repeated sfixed32 sf = 13; sint64 neg = 14; float fl = 15;
}
)";

// The same message with one field only: everything else is unknown to it.
const char kProto3Old[] = R"(
syntax = "proto3";
package k3;
message M { int32 a = 1; }
)";

struct Case {
    const char* text;  // libprotobuf text format
    const char* lua;   // the same message as "pb" takes it (int64_as_string)
};

// With int64_as_string a 64-bit field decodes to a plain number while the value fits 32 bits, and
// to a string with a leading '#' beyond that. The limit is pinned from both sides: uint64
// 4294967295 stays a number, 4294967296 becomes '#4294967296'. Byte escapes are octal in text
// format but decimal in Lua, so \303\251 on one side is \195\169 on the other.
const Case kAllKindsCases[] = {
    {R"(f_double: 1.5 f_float: -2.25 f_int64: -9223372036854775808 f_uint64: 18446744073709551615
        f_int32: -2147483648 f_fixed64: 18446744073709551615 f_fixed32: 4294967295 f_bool: true
        f_string: "h\303\251llo" f_msg { v: 7 } f_bytes: "\000\001\377" f_uint32: 4294967295 f_enum: NEG
        f_sfixed32: -2147483648 f_sfixed64: -9223372036854775808 f_sint32: -2147483648
        f_sint64: -9223372036854775808 r_int32: [1, -1, 2147483647] r_string: ["a", ""] r_msg { v: 1 }
        r_msg { } r_sint64: [-1, 1, 9223372036854775807] r_double: [0.5, 1e300] r_enum: [ONE, ZERO, NEG]
        r_fixed32: [1, 2, 3] r_float: [1, 2, 0.125] r_uint64: [9223372036854775808, 4294967296])",
     R"({f_double=1.5, f_float=-2.25, f_int64='#-9223372036854775808', f_uint64='#18446744073709551615',
        f_int32=-2147483648, f_fixed64='#18446744073709551615', f_fixed32=4294967295, f_bool=true,
        f_string='h\195\169llo', f_msg={v=7}, f_bytes='\0\1\255', f_uint32=4294967295, f_enum='NEG',
        f_sfixed32=-2147483648, f_sfixed64='#-9223372036854775808', f_sint32=-2147483648,
        f_sint64='#-9223372036854775808', r_int32={1,-1,2147483647}, r_string={'a',''}, r_msg={{v=1},{}},
        r_sint64={-1,1,'#9223372036854775807'}, r_double={0.5,1e300}, r_enum={'ONE','ZERO','NEG'},
        r_fixed32={1,2,3}, r_float={1,2,0.125}, r_uint64={'#9223372036854775808','#4294967296'}})"},
    // proto2 writes what is present, zeros included.
    {R"(f_double: 0 f_float: 0 f_int64: 0 f_uint64: 0 f_int32: 0 f_fixed64: 0 f_fixed32: 0 f_bool: false
        f_string: "" f_msg { } f_bytes: "" f_uint32: 0 f_enum: ZERO f_sfixed32: 0 f_sfixed64: 0 f_sint32: 0
        f_sint64: 0)",
     R"({f_double=0, f_float=0, f_int64=0, f_uint64=0, f_int32=0, f_fixed64=0, f_fixed32=0, f_bool=false,
        f_string='', f_msg={}, f_bytes='', f_uint32=0, f_enum='ZERO', f_sfixed32=0, f_sfixed64=0, f_sint32=0,
        f_sint64=0})"},
    {R"(f_int64: 2147483647 f_uint64: 4294967295 f_sint64: -2147483648 f_fixed64: 1)",
     R"({f_int64=2147483647, f_uint64=4294967295, f_sint64=-2147483648, f_fixed64=1})"},
};

class PbWireTest : public LuaLibTest {
protected:
    void SetUp() override {
        LuaLibTest::SetUp();
        // int64_as_string keeps 64-bit values that a double would round. encode_order makes pb
        // write fields in number order; without it the byte comparison with libprotobuf would
        // depend on the order in which Lua walks the table.
        Run("pb = require 'pb'; pb.option 'int64_as_string'; pb.option 'encode_order'");
    }

    void Load(CompiledProto& proto) {
        SetString("schema", proto.Set());
        Run("assert(pb.load(schema))");
    }

    std::unique_ptr<google::protobuf::Message> Parse(CompiledProto& proto, const std::string& type,
                                                     const std::string& text) {
        auto m = proto.New(type);
        // A text that does not parse is reported, but the possibly incomplete message is still
        // returned, so later comparisons in the same test may fail as a consequence.
        EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, m.get())) << text;
        return m;
    }

    // What "pb" encodes from a Lua expression.
    std::string PbEncode(const std::string& type, const std::string& lua) {
        // Both arguments become Lua source: type sits between single quotes and must not contain
        // one, while lua may be a table constructor or the name of a global.
        return Str("pb.encode('" + type + "', " + lua + ")");
    }
};

TEST_F(PbWireTest, EveryFieldKindAgreesWithLibprotobuf) {
    CompiledProto proto("all.proto", kAllKinds);
    Load(proto);
    for (const auto& c : kAllKindsCases) {
        auto expected = Parse(proto, "k.All", c.text);
        std::string bytes = expected->SerializeAsString();

        // libprotobuf -> pb
        SetString("bytes", bytes);
        // Both tables go through dump in the same Lua state, so keys and numbers are formatted
        // alike and the strings can be compared directly.
        EXPECT_EQ(Str("dump(pb.decode('k.All', bytes))"), Str("dump(" + std::string(c.lua) + ")")) << c.text;

        // pb -> libprotobuf: the same bytes, and they parse to the same message
        std::string ours = PbEncode("k.All", c.lua);
        // Equal bytes can be asked for here because the schema has no maps and both encoders go by
        // field number. The proto3 test has maps, whose entry order is not fixed, and compares
        // parsed messages instead.
        EXPECT_EQ(Hex(ours), Hex(bytes)) << c.text;
        auto back = proto.New("k.All");
        ASSERT_TRUE(back->ParseFromString(ours)) << c.text;
        EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*expected, *back))
            << expected->DebugString() << "\nvs\n" << back->DebugString();
    }
}

TEST_F(PbWireTest, Proto3MapsOneofsAndPackingAgreeWithLibprotobuf) {
    CompiledProto proto("p3.proto", kProto3);
    Load(proto);
    // The values sit on the edges of proto3: the second item has no id, scores.y and opt are 0,
    // byid has key 0 with an empty message, and one names key is the lowest int64, which the Lua
    // side has to spell as a '#' string key.
    const char* text = R"(a: 5 b: [1, 2, 3] items { id: 1 } items { tag: "t" } scores { key: "x" value: 1 }
        scores { key: "y" value: 0 } byid { key: 3 value { id: 3 } } byid { key: 0 value { } } y: "why" opt: 0
        big: 18446744073709551615 ds: [1.5, 2.5] raw: "\001" names { key: -5 value: "neg" }
        names { key: -9223372036854775808 value: "" } sf: [-1, 2] neg: -3 fl: 0.5)";
    const char* lua = R"({a=5, b={1,2,3}, items={{id=1},{tag='t'}}, scores={x=1, y=0}, byid={[3]={id=3}, [0]={}},
        y='why', opt=0, big='#18446744073709551615', ds={1.5,2.5}, raw='\1',
        names={[-5]='neg', ['#-9223372036854775808']=''}, sf={-1,2}, neg=-3, fl=0.5})";
    auto expected = Parse(proto, "k3.M", text);

    // pb -> libprotobuf
    std::string ours = PbEncode("k3.M", lua);
    auto back = proto.New("k3.M");
    ASSERT_TRUE(back->ParseFromString(ours));
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*expected, *back))
        << expected->DebugString() << "\nvs\n" << back->DebugString();

    // libprotobuf -> pb, and pb's re-encoding parses to the original again
    SetString("bytes", expected->SerializeAsString());
    // The second item's id reads 0 although nothing was sent for it, while the unset oneof member
    // x stays nil. The decoder also sets t.body to 'y' and t._opt to 'opt', naming the member that
    // is present. The table goes back into pb.encode with these extra keys, so the encoder must
    // pass over names that are not fields.
    Run(R"(
        local t = pb.decode('k3.M', bytes)
        assert(t.a == 5 and dump(t.b) == '{[1]=1,[2]=2,[3]=3}' and t.items[2].tag == 't' and t.items[2].id == 0)
        assert(t.scores.x == 1 and t.scores.y == 0 and t.byid[3].id == 3 and t.byid[0].id == 0)
        assert(t.y == 'why' and t.body == 'y' and t.x == nil and t.opt == 0 and t._opt == 'opt')
        assert(t.big == '#18446744073709551615' and t.ds[2] == 2.5 and t.raw == '\1')
        assert(t.names[-5] == 'neg' and t.names['#-9223372036854775808'] == '' and t.sf[1] == -1)
        assert(t.neg == -3 and t.fl == 0.5)
        again = pb.encode('k3.M', t)
    )");
    auto again = proto.New("k3.M");
    ASSERT_TRUE(again->ParseFromString(Str("again")));
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*expected, *again)) << again->DebugString();

    // Unpacked records of a field proto3 packs are accepted too.
    auto* field = expected->GetDescriptor()->FindFieldByName("b");
    std::string unpacked;
    for (int i = 0; i < expected->GetReflection()->FieldSize(*expected, field); ++i) {
        // 0x10 is the tag of field 2 with wire type 0 (2 << 3 | 0). The value is added as one
        // byte, which is a complete varint for 0 to 127 only; b holds 1, 2, 3, giving 10 01 10 02
        // 10 03.
        unpacked += '\x10';
        unpacked += static_cast<char>(expected->GetReflection()->GetRepeatedInt32(*expected, field, i));
    }
    SetString("unpacked", unpacked);
    Run("assert(dump(pb.decode('k3.M', unpacked).b) == '{[1]=1,[2]=2,[3]=3}')");
}

TEST_F(PbWireTest, UnknownFieldsBetweenSchemaVersions) {
    CompiledProto full("p3.proto", kProto3);
    CompiledProto old("old.proto", kProto3Old);
    auto msg = Parse(full, "k3.M", R"(a: 7 b: [1] items { id: 1 } scores { key: "x" value: 1 } y: "z"
        big: 1 ds: [1] raw: "r" names { key: 1 value: "v" } sf: [1] neg: 1 fl: 1)");
    SetString("bytes", msg->SerializeAsString());
    SetString("old", old.Set());
    // The unknown records include varints, length-delimited data and a 32-bit float, and the
    // decoder has to step over each by its wire type to reach the end. In the other direction the
    // key b is not in the old schema and is left out of the output without an error.
    Run(R"(
        assert(pb.load(old))
        local t = pb.decode('k3.M', bytes)
        assert(dump(t) == '{a=7}', dump(t))
        small = pb.encode('k3.M', {a = 7, b = {1}})
    )");
    auto parsed = full.New("k3.M");
    ASSERT_TRUE(parsed->ParseFromString(Str("small")));
    EXPECT_EQ(parsed->ShortDebugString(), "a: 7");
}

}  // namespace
}  // namespace mv::test
