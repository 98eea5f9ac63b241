#pragma once
// Reads a serialised google.protobuf.FileDescriptorSet into plain structs: the
// parts of descriptor.proto that the Lua protocol modules build their types from.
// It checks the wire format only; what a name refers to is the caller's business.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mv::pbwire {

// FieldDescriptorProto.Type values.
enum DescType : int32_t {
    kTypeNone = 0, kTypeDouble = 1, kTypeFloat = 2, kTypeInt64 = 3, kTypeUInt64 = 4, kTypeInt32 = 5,
    kTypeFixed64 = 6, kTypeFixed32 = 7, kTypeBool = 8, kTypeString = 9, kTypeGroup = 10, kTypeMessage = 11,
    kTypeBytes = 12, kTypeUInt32 = 13, kTypeEnum = 14, kTypeSFixed32 = 15, kTypeSFixed64 = 16,
    kTypeSInt32 = 17, kTypeSInt64 = 18,
};
enum DescLabel : int32_t { kLabelOptional = 1, kLabelRequired = 2, kLabelRepeated = 3 };

struct FieldDesc {
    std::string name;
    bool hasName = false;
    std::string extendee;
    int32_t number = 0;
    int32_t label = kLabelOptional;
    int32_t type = kTypeNone;
    std::string typeName;
    std::string defaultValue;
    bool hasDefault = false;
    int32_t oneofIndex = -1;
    int packed = -1;  // options.packed: -1 when not given
    bool proto3Optional = false;
};

struct EnumValueDesc {
    std::string name;
    int32_t number = 0;
};

struct EnumDesc {
    std::string name;
    std::vector<EnumValueDesc> values;
};

struct MessageDesc {
    std::string name;
    std::vector<FieldDesc> fields;
    std::vector<MessageDesc> nested;
    std::vector<EnumDesc> enums;
    std::vector<FieldDesc> extensions;
    std::vector<std::string> oneofs;
    bool mapEntry = false;
};

struct FileDesc {
    std::string name;
    std::string package;
    std::vector<std::string> dependencies;
    std::vector<MessageDesc> messages;
    std::vector<EnumDesc> enums;
    std::vector<FieldDesc> extensions;
    std::string syntax;
};

struct DescriptorSet {
    std::vector<FileDesc> files;
};

struct DescriptorError {
    size_t offset = 0;  // 0-based offset in the input where reading stopped
    std::string message;
};

// False on malformed bytes, nesting past pbwire::kMaxDepth, or a field, message,
// enum or enum value without a name, or a field number outside 1..2^29-1.
bool ParseDescriptorSet(std::string_view data, DescriptorSet& out, DescriptorError& error);

// An integer in the width of a field type: the int32 kinds and enums sign-extend
// their low 32 bits, uint32 and fixed32 keep them, bool is 0 or 1.
uint64_t NarrowToType(int32_t type, uint64_t v);

// The bytes of a bytes field's default_value, which protoc writes C-escaped.
std::string UnescapeDefault(std::string_view text);

// descriptor.proto itself (protobuf 3.21) as a serialised FileDescriptorSet.
std::string_view DescriptorProtoSet();

}  // namespace mv::pbwire
