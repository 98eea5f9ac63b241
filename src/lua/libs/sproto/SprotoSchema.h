#pragma once
// A loaded sproto schema: its types (in the order of the binary, which is sorted
// by full name) with their fields in ascending tag order, and its protocols
// sorted by tag. Loaded from the binary the schema compiler emits, itself a
// message of this meta-schema:
//
//   .type     { .field { name 0 : string  buildin 1 : integer  type 2 : integer
//                        tag 3 : integer  array 4 : boolean  key 5 : integer
//                        map 6 : boolean }
//               name 0 : string  fields 1 : *field }
//   .protocol { name 0 : string  tag 1 : integer  request 2 : integer
//               response 3 : integer  confirm 4 : boolean }
//   .group    { type 0 : *type  protocol 1 : *protocol }
//
// Entries are read by tag, so any layout the compiler may choose for skipped
// fields is accepted. No Lua here: the Lua glue holds pointers into a Schema.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mv::sproto {

enum class Kind : uint8_t { Integer, Boolean, String, Double, Struct };

struct Type;

struct Field {
    std::string name;
    int32_t tag = -1;
    Kind kind = Kind::Integer;
    bool array = false;
    bool binary = false;
    int64_t scale = 0;            // integer(N): 10^N; 0 for a plain integer
    const Type* type = nullptr;   // Kind::Struct: the element or value type
    // *T(key): the element's field that indexes the decoded table.
    const Field* key = nullptr;
    // *T(): the element's two fields, key and value.
    bool map = false;
    const Field* mapValue = nullptr;
};

struct Type {
    std::string name;
    std::vector<Field> fields;  // ascending tags
    size_t maxEntries = 0;      // field-part entries an encoding may need, skips included
    // The field with this tag, searching forward from `from` (fields are ordered).
    const Field* FindTag(int64_t tag, size_t& from) const;
};

struct Protocol {
    std::string name;
    int32_t tag = 0;
    const Type* request = nullptr;
    const Type* response = nullptr;
    bool confirm = false;  // `response nil`: a reply without body
};

class Schema {
public:
    Schema() = default;
    Schema(const Schema&) = delete;
    Schema& operator=(const Schema&) = delete;

    // Null when the bytes are not a valid schema.
    static std::unique_ptr<Schema> Load(const uint8_t* data, size_t size);

    const Type* FindType(std::string_view name) const;
    const Protocol* FindProtocol(int64_t tag) const;
    const Protocol* FindProtocol(std::string_view name) const;
    // Whether p is the address of one of this schema's types.
    bool OwnsType(const void* p) const;

    const std::vector<Type>& Types() const { return types_; }
    const std::vector<Protocol>& Protocols() const { return protocols_; }

private:
    std::vector<Type> types_;
    std::vector<Protocol> protocols_;
    std::unordered_map<std::string_view, const Type*> byName_;
};

}  // namespace mv::sproto
