/*
 * Two kinds of test support: .proto text compiled in memory into descriptors and dynamic messages,
 * and a Lua state in which test chunks run. A CompiledProto does its parsing and pool building
 * once, in the constructor, and the later lookups read what that left behind. The Lua fixture
 * keeps one state in L from SetUp to TearDown; its helpers turn Lua errors into test failures and
 * leave the stack as they found it. Hex and FromHex convert between bytes and readable dumps.
 */
#include "lua/libs/ProtoSupport.h"

#include <google/protobuf/compiler/parser.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <lua.hpp>

#include "lua/NativeLibs.h"

namespace mv::test {

namespace {

class FailOnError : public google::protobuf::io::ErrorCollector {
public:
    void AddError(int line, int column, const std::string& message) override {
        // The tokenizer counts lines and columns from zero, so an error at 0, 4 is shown as 1:5.
        ADD_FAILURE() << "proto line " << line + 1 << ":" << column + 1 << ": " << message;
    }
};

}  // namespace

// The factory is built on the pool, so pool_ has to be declared before factory_ and outlive it.
// Failures are recorded without stopping: if the pool refuses the file, set_ still gets the file
// as it was parsed.
CompiledProto::CompiledProto(const std::string& fileName, const std::string& text)
    : factory_(&pool_) {
    google::protobuf::io::ArrayInputStream in(text.data(), static_cast<int>(text.size()));
    FailOnError errors;
    google::protobuf::io::Tokenizer tokens(&in, &errors);
    google::protobuf::compiler::Parser parser;
    parser.RecordErrorsTo(&errors);
    EXPECT_TRUE(parser.Parse(&tokens, &file_));
    file_.set_name(fileName);
    const google::protobuf::FileDescriptor* built = pool_.BuildFile(file_);
    EXPECT_NE(built, nullptr) << "descriptor pool refused " << fileName;
    // What protoc writes: names resolved to full ones, options interpreted.
    if (built) {
        file_.Clear();
        built->CopyTo(&file_);
    }
    google::protobuf::FileDescriptorSet set;
    *set.add_file() = file_;
    set_ = set.SerializeAsString();
}

const google::protobuf::Descriptor* CompiledProto::Find(const std::string& type) const {
    return pool_.FindMessageTypeByName(type);
}

// The factory owns the prototype behind the new message, so the message must not outlive this
// object. An unknown type fails the test and gives null.
std::unique_ptr<google::protobuf::Message> CompiledProto::New(const std::string& type) {
    const auto* d = Find(type);
    EXPECT_NE(d, nullptr) << type;
    if (!d) return nullptr;
    return std::unique_ptr<google::protobuf::Message>(factory_.GetPrototype(d)->New());
}

std::string SetOf(std::initializer_list<google::protobuf::FileDescriptorProto> files) {
    google::protobuf::FileDescriptorSet set;
    for (const auto& f : files) *set.add_file() = f;
    return set.SerializeAsString();
}

std::string Hex(std::string_view bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) out.push_back(' ');
        // Without the cast a byte such as 0x96 could be negative as a char, and the shift would
        // index outside the digit table.
        auto c = static_cast<unsigned char>(bytes[i]);
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

std::string FromHex(std::string_view hex) {
    std::string out;
    // The pending high digit, or -1 between bytes. It survives skipped characters, so "0 C" reads
    // as the byte 0C, and a lone last digit is dropped.
    int hi = -1;
    for (char c : hex) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) continue;
        if (hi < 0) {
            hi = d;
        } else {
            out.push_back(static_cast<char>(hi << 4 | d));
            hi = -1;
        }
    }
    return out;
}

void LuaLibTest::SetUp() {
    L = luaL_newstate();
    luaL_openlibs(L);
    NativeLibs::Open(L);
    // dump(v): a canonical text of a value, tables with sorted keys, to compare whole results.
    Run(R"(
        function dump(v)
            if type(v) == 'string' then return string.format('%q', v) end
            if type(v) ~= 'table' then return tostring(v) end
            local keys = {}
            for k in pairs(v) do keys[#keys + 1] = k end
            table.sort(keys, function(a, b)
                if type(a) == type(b) then return a < b end
                return type(a) < type(b)
            end)
            local out = {}
            for _, k in ipairs(keys) do
                local ks = type(k) == 'string' and k or '[' .. tostring(k) .. ']'
                out[#out + 1] = ks .. '=' .. dump(v[k])
            end
            return '{' .. table.concat(out, ',') .. '}'
        end
    )");
}

void LuaLibTest::TearDown() {
    lua_close(L);
    L = nullptr;
}

void LuaLibTest::Run(const std::string& code) {
    // The call runs only if the chunk compiled. Either failure leaves one error value on the
    // stack, so a single pop balances both.
    if (luaL_loadbuffer(L, code.data(), code.size(), "=test") || lua_pcall(L, 0, 0, 0)) {
        ADD_FAILURE() << lua_tostring(L, -1);
        lua_pop(L, 1);
    }
}

std::string LuaLibTest::Fails(const std::string& code) {
    if (luaL_loadbuffer(L, code.data(), code.size(), "=test")) {
        std::string e = lua_tostring(L, -1);
        lua_pop(L, 1);
        ADD_FAILURE() << "does not compile: " << e;
        return e;
    }
    // Success is the failure case here; nothing is popped because no results were asked for.
    if (lua_pcall(L, 0, 0, 0) == 0) {
        ADD_FAILURE() << "ran without error: " << code;
        return "";
    }
    std::string e = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(non-string error)";
    lua_pop(L, 1);
    return e;
}

std::string LuaLibTest::Str(const std::string& expr) {
    std::string code = "return " + expr;
    if (luaL_loadbuffer(L, code.data(), code.size(), "=test") || lua_pcall(L, 0, 1, 0)) {
        ADD_FAILURE() << lua_tostring(L, -1);
        lua_pop(L, 1);
        return "";
    }
    size_t n = 0;
    // The type is checked first because lua_tolstring would also convert a number, letting an
    // expression that gives 5 pass as "5". The length keeps embedded zero bytes.
    const char* s = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &n) : nullptr;
    if (!s) ADD_FAILURE() << expr << " gave a " << luaL_typename(L, -1);
    std::string out = s ? std::string(s, n) : std::string();
    lua_pop(L, 1);
    return out;
}

void LuaLibTest::SetString(const char* global, std::string_view bytes) {
    lua_pushlstring(L, bytes.data(), bytes.size());
    lua_setglobal(L, global);
}

}  // namespace mv::test
