#pragma once
// The type registry of "protobuf.c": messages and enums by full name without a
// leading dot ("pkg.Msg"), registered from FileDescriptorSets file by file in
// dependency order. A new environment already holds descriptor.proto's types.
// Types never change once registered (a file seen again is skipped), so the
// readers and writers made from them can hold plain pointers. No Lua here.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace mv::pbc {

struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class T>
using NameMap = std::unordered_map<std::string, T, NameHash, std::equal_to<>>;

// The type codes scripts see through _env_type.
enum Code : int {
    kCodeNone = 0, kCodeInt = 1, kCodeReal = 2, kCodeBool = 3, kCodeEnum = 4, kCodeString = 5,
    kCodeMessage = 6, kCodeFixed64 = 7, kCodeFixed32 = 8, kCodeBytes = 9, kCodeInt64 = 10, kCodeUInt = 11,
    kCodeRepeated = 128,
};

struct Message;

struct Enum {
    std::string name;
    std::vector<std::pair<std::string, int32_t>> values;  // declaration order

    const std::string* NameOf(int32_t number) const;
    bool IdOf(std::string_view valueName, int32_t& number) const;
};

struct Field {
    std::string name;     // an extension's is "<scope>.<name>"
    int32_t number = 0;
    int32_t type = 0;     // FieldDescriptorProto.Type
    bool repeated = false;
    bool required = false;
    bool packed = false;
    const Message* message = nullptr;
    const Enum* enumType = nullptr;
    // The default: explicit default_value, else zero ("" / false / the first enum value).
    uint64_t defInt = 0;
    double defReal = 0;
    std::string defString;

    int TypeCode() const;  // with kCodeRepeated added for repeated fields
    uint32_t WireType() const;
    bool Packable() const;
};

struct Message {
    std::string name;
    std::vector<std::unique_ptr<Field>> fields;  // declaration order, then extensions
    NameMap<const Field*> byName;
    std::unordered_map<int32_t, const Field*> byNumber;

    const Field* FindField(std::string_view n) const;
    const Field* FieldByNumber(int32_t n) const {
        auto it = byNumber.find(n);
        return it == byNumber.end() ? nullptr : it->second;
    }
};

class Env {
public:
    Env();
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;

    // Registers the files of a serialised FileDescriptorSet that are not registered
    // yet. All or nothing: false with LastError() set, and no type added.
    bool Register(std::string_view data);

    const Message* FindMessage(std::string_view name) const;
    const Enum* FindEnum(std::string_view name) const;

    void SetError(std::string e) { error_ = std::move(e); }
    // The last error text ("" when none); reading it clears it.
    std::string TakeError() { return std::exchange(error_, std::string()); }

private:
    NameMap<std::unique_ptr<Message>> messages_;
    NameMap<std::unique_ptr<Enum>> enums_;
    std::unordered_set<std::string> files_;
    std::string error_;
};

}  // namespace mv::pbc
