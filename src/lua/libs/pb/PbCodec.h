#pragma once
// Lua tables to wire bytes and back for "pb", per the state's options. One Codec
// per call; it keeps the schema alive and marked busy while it runs, so a hook
// cannot free the types under it. Errors are raised as Lua errors: encode value
// errors as argument errors of `argIdx`, decode errors with their offset.
#include <memory>
#include <string_view>

#include "lua/libs/pb/PbState.h"
#include "lua/libs/pbwire/Wire.h"

struct lua_State;

namespace mv::pb {

class Codec {
public:
    // envIdx: the state's environment table on the stack (PushEnv).
    Codec(lua_State* L, State& st, int envIdx, int argIdx);
    ~Codec();
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;

    // Appends the message table at idx.
    void Encode(const Type& t, int idx, pbwire::Writer& w);
    // Appends one field with the value at idx, by the same rules as a table entry.
    void EncodeField(const Field& f, int idx, pbwire::Writer& w);

    // Decodes a message and pushes the resulting table. With `into` (a stack index
    // of a table) the fields go into that table instead; what is pushed is that
    // table, or what a hook returned in its place.
    void Decode(const Type& t, std::string_view data, int into = 0);

    void SetArg(int argIdx) { arg_ = argIdx; }

private:
    struct Scalar {
        uint64_t u = 0;
        std::string_view s;
    };

    void EncodeMessage(const Type& t, int idx, pbwire::Writer& w, int depth);
    void EncodeValue(const Field& f, int idx, pbwire::Writer& w, int depth);
    void EncodeRepeated(const Field& f, FType k, int idx, pbwire::Writer& w, int depth);
    void EncodeMap(const Field& f, int idx, pbwire::Writer& w, int depth);
    void EncodeEntryPart(const Field& f, int idx, pbwire::Writer& w, int depth);
    void EncodeSubMessage(const Field& f, int idx, pbwire::Writer& w, int depth);
    Scalar ToScalar(const Field& f, FType k, int idx);
    void WriteScalar(FType k, const Scalar& v, pbwire::Writer& w);
    bool CallHook(int slot, const Type* t, int idx);

    void DecodeMessage(const Type& t, pbwire::Reader r, int depth, int into);
    void DecodeField(const Field& f, FType k, uint32_t wt, pbwire::Reader& r, int tidx, int depth);
    void ReadScalar(const Field& f, FType k, pbwire::Reader& r, int depth);
    void DecodeMapEntry(const Field& f, pbwire::Reader r, int mapIdx, int depth);
    void PushZero(const Field& f, int depth);
    void PushEnum(const Type* e, int32_t n);
    void FillDefaults(const Type& t, int tidx, const uint64_t* seen, bool intoGiven, int depth);
    void PushFieldTable(const Field& f, int tidx, int metaSlot);
    [[noreturn]] void ValueError(pbwire::Reader& r, uint32_t wt, size_t at);
    [[noreturn]] void Mismatch(const Field& f, FType k, uint32_t wt, size_t at);

    lua_State* L_;
    State& st_;
    const Options& opt_;
    std::shared_ptr<Schema> schema_;
    int env_;
    int arg_;
    // Types whose default message is being built (a type refers to itself).
    std::vector<const Type*> defaulting_;
};

}  // namespace mv::pb
