#pragma once
// Test helpers for the protocol modules: a plain Lua state with the shell's
// native libraries, and .proto text compiled by libprotobuf (the reference
// the wire is held against) into a descriptor set and dynamic messages.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

struct lua_State;

namespace mv::test {

// .proto text compiled by libprotobuf's own parser and descriptor pool.
class CompiledProto {
public:
    CompiledProto(const std::string& fileName, const std::string& text);
    // The serialised FileDescriptorSet of the one file.
    const std::string& Set() const { return set_; }
    const google::protobuf::FileDescriptorProto& File() const { return file_; }
    // A new dynamic message of a type by full name (no leading dot).
    std::unique_ptr<google::protobuf::Message> New(const std::string& type);
    const google::protobuf::Descriptor* Find(const std::string& type) const;

private:
    google::protobuf::DescriptorPool pool_;
    google::protobuf::DynamicMessageFactory factory_;
    google::protobuf::FileDescriptorProto file_;
    std::string set_;
};

// A FileDescriptorSet of hand-built files (no checks: for the lenient-load cases).
std::string SetOf(std::initializer_list<google::protobuf::FileDescriptorProto> files);

std::string Hex(std::string_view bytes);       // "08 96 01"
std::string FromHex(std::string_view hex);     // spaces ignored

// A fresh lua_State with the standard and native libraries opened as the shell does.
class LuaLibTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs a chunk; the test fails on a Lua error (the message is shown).
    void Run(const std::string& code);
    // Runs a chunk that must fail; its error text.
    std::string Fails(const std::string& code);
    // The string result of an expression ("" with a failure if it is no string).
    std::string Str(const std::string& expr);
    void SetString(const char* global, std::string_view bytes);

    lua_State* L = nullptr;
};

}  // namespace mv::test
