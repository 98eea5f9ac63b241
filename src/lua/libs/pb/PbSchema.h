#pragma once
// The types "pb" knows: messages, enums and map entries by full name (".pkg.Msg"),
// loaded leniently from FileDescriptorSets. A name that is referred to but never
// defined is a placeholder type; a later definition of the same name merges into
// the existing type. Type objects live as long as the schema, so fields may point
// at them (a cleared type turns back into a placeholder). No Lua here.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lua/libs/pbwire/DescriptorSet.h"

namespace mv::pb {

// Field types, numbered as FieldDescriptorProto.Type; None while a named type is
// not resolved (its kind decides).
enum class FType : uint8_t {
    None = 0, Double = 1, Float = 2, Int64 = 3, UInt64 = 4, Int32 = 5, Fixed64 = 6, Fixed32 = 7, Bool = 8,
    String = 9, Group = 10, Message = 11, Bytes = 12, UInt32 = 13, Enum = 14, SFixed32 = 15, SFixed64 = 16,
    SInt32 = 17, SInt64 = 18,
};

const char* FTypeName(FType t);  // "int32", ... "message", "enum", "group"
FType FTypeFromName(std::string_view name);  // None for anything else
uint32_t WireTypeOf(FType t);
bool IsPackable(FType t);
bool IsUnsigned(FType t);

struct Type;

struct Field {
    std::string name;
    int32_t number = 0;
    FType declared = FType::None;
    Type* ref = nullptr;  // the named type of a message, enum or unresolved field
    Type* owner = nullptr;
    std::string defaultValue;
    bool hasDefault = false;
    bool repeated = false;
    int packedOption = -1;  // options.packed, -1 when absent
    bool proto3 = false;    // declared in a proto3 file
    std::string oneof;      // the oneof's name, empty when none
    int32_t oneofIndex = -1;
    uint32_t index = 0;     // position in the owner's fields (number order)

    FType Kind() const;     // declared, or the referred type's kind once known
    bool Packed() const;
    bool IsMap() const;
    const char* LabelName() const;  // "optional", "repeated" or "packed"
};

struct EnumValue {
    std::string name;
    int32_t number = 0;
};

struct Type {
    enum class Kind : uint8_t { Undefined, Message, Enum };

    std::string name;      // ".pkg.Msg"
    std::string basename;  // "Msg"
    Kind kind = Kind::Undefined;
    bool isMap = false;
    bool proto3 = false;
    uint32_t index = 0;    // stable slot for per-type Lua values

    std::vector<std::unique_ptr<Field>> fields;  // ascending field number
    std::vector<EnumValue> values;                // declaration order

    const Field* ByNumber(uint32_t n) const {
        if (n < dense_.size()) return dense_[n];
        return sparse_ ? SearchByNumber(n) : nullptr;
    }
    const Field* ByName(std::string_view n) const {
        auto it = byName_.find(n);
        return it == byName_.end() ? nullptr : it->second;
    }
    const EnumValue* ValueByName(std::string_view n) const;
    const EnumValue* ValueByNumber(int32_t n) const;
    bool Defined() const { return kind != Kind::Undefined; }
    const char* KindName() const { return kind == Kind::Enum ? "enum" : (isMap ? "map" : "message"); }

    void AddField(std::unique_ptr<Field> f);   // replaces entries with the same name or number
    bool RemoveField(const Field* f);
    void AddValue(EnumValue v);               // same rule
    void Reset();                             // back to a placeholder

private:
    void Reindex();
    const Field* SearchByNumber(uint32_t n) const;

    std::vector<const Field*> dense_;  // by number, when the numbers are small
    bool sparse_ = false;              // some field is past dense_
    std::unordered_map<std::string_view, const Field*> byName_;
};

class Schema {
public:
    Schema() = default;
    Schema(const Schema&) = delete;
    Schema& operator=(const Schema&) = delete;

    // Adds the types of a descriptor set; false with the 0-based offset where
    // reading stopped. Nothing changes on failure.
    bool Load(std::string_view data, size_t& errorOffset);
    void Apply(const pbwire::DescriptorSet& set);

    // By full name, with or without the leading dot; null when unknown. Find
    // returns placeholders too.
    Type* Find(std::string_view name) const;
    Type* FindDefined(std::string_view name) const {
        Type* t = Find(name);
        return t && t->Defined() ? t : nullptr;
    }
    const std::vector<Type*>& All() const { return all_; }
    void Clear();

    // Encode and decode calls in progress; the schema must not change under them.
    int busy = 0;

private:
    Type* Get(const std::string& fullName);
    void LoadMessage(const std::string& scope, const pbwire::MessageDesc& m, bool proto3);
    void LoadEnum(const std::string& scope, const pbwire::EnumDesc& e);
    void AddField(Type* t, const pbwire::FieldDesc& fd, const std::vector<std::string>* oneofs, bool proto3);
    std::string Qualify(const std::string& name) const;

    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::unique_ptr<Type>, NameHash, std::equal_to<>> types_;
    std::vector<Type*> all_;
};

}  // namespace mv::pb
