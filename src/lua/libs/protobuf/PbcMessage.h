#pragma once
// Message writers and readers of "protobuf.c", and the wire walk they and the
// callback decoder share. A writer writes scalar fields as they come, packed
// fields at the end, then the sub-messages in the order they were made; an
// optional field equal to its default is left out. No Lua here.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lua/libs/protobuf/PbcEnv.h"
#include "lua/libs/pbwire/DescriptorSet.h"
#include "lua/libs/pbwire/Wire.h"

namespace mv::pbc {

// One value off the wire: varints and fixed values in u, length-delimited bytes in s.
struct Raw {
    uint64_t u = 0;
    std::string_view s;
};

// The value as a 64-bit integer (two's complement; bool 0/1, enums their number).
uint64_t AsInteger(const Field& f, const Raw& r);
double AsReal(const Field& f, const Raw& r);

inline bool ReadOne(pbwire::Reader& r, uint32_t wt, Raw& raw) {
    switch (wt) {
        case pbwire::kVarint: return r.Varint(raw.u);
        case pbwire::kFixed64: return r.Fixed64(raw.u);
        case pbwire::kFixed32: {
            uint32_t v = 0;
            bool ok = r.Fixed32(v);
            raw.u = v;
            return ok;
        }
        default: return r.Bytes(raw.s);
    }
}

// Calls on(field, raw) for every value of a known field, packed and unpacked records
// alike; unknown fields and values of another wire type are skipped. False on
// malformed data or a group.
template <class F>
bool Walk(const Message& m, std::string_view data, F&& on) {
    pbwire::Reader r(data);
    for (;;) {
        uint32_t num = 0, wt = 0;
        pbwire::TagResult t = r.Tag(num, wt);
        if (t == pbwire::TagResult::End) return true;
        if (t != pbwire::TagResult::Ok || wt == pbwire::kGroupStart || wt == pbwire::kGroupEnd) return false;
        const Field* f = m.FieldByNumber(static_cast<int32_t>(num));
        uint32_t want = f ? f->WireType() : 0;
        if (!f || (wt != want && !(wt == pbwire::kBytes && f->repeated && f->Packable()))) {
            if (!r.Skip(wt, num)) return false;
            continue;
        }
        auto emit = [&](const Raw& raw) { on(*f, raw); };
        Raw raw;
        if (wt == pbwire::kBytes && want != pbwire::kBytes) {
            std::string_view packed;
            if (!r.Bytes(packed)) return false;
            pbwire::Reader pr(packed);
            while (!pr.AtEnd()) {
                if (!ReadOne(pr, want, raw)) return false;
                emit(raw);
            }
            continue;
        }
        if (!ReadOne(r, wt, raw)) return false;
        emit(raw);
    }
}

class Writer {
public:
    explicit Writer(const Message& m) : msg_(m) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    const Message& Msg() const { return msg_; }
    bool Finished() const { return finished_; }

    // An integer-kind value for any numeric field (a real field takes it as a
    // number). False when the field holds strings or messages.
    bool WriteInteger(const Field& f, uint64_t v);
    bool WriteReal(const Field& f, double v);
    // String and bytes fields; a message field takes its encoded bytes.
    bool WriteBytes(const Field& f, std::string_view s);
    // A sub-message writer, owned by this one; null when f is no message field or
    // the nesting would pass pbwire::kMaxDepth.
    Writer* NewChild(const Field& f);
    const std::vector<std::pair<const Field*, std::unique_ptr<Writer>>>& Children() const { return children_; }

    // The message; the first call closes the writer, later ones return the same bytes.
    std::string_view Finish();

private:
    void Emit(const Field& f, pbwire::Writer& into, uint64_t v);
    pbwire::Writer& Target(const Field& f);

    const Message& msg_;
    pbwire::Writer buf_;
    std::vector<std::pair<const Field*, pbwire::Writer>> packed_;
    std::vector<std::pair<const Field*, std::unique_ptr<Writer>>> children_;
    pbwire::Writer out_;
    bool finished_ = false;
    int depth_ = 0;
};

class Reader {
public:
    explicit Reader(const Message& m) : msg_(m) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Reads a message and, to any depth up to pbwire::kMaxDepth, its sub-messages.
    // `copy` keeps a copy of the bytes (a nested reader points into its parent's).
    bool Parse(std::string_view data, bool copy = true, int depth = 0);

    const Message& Msg() const { return msg_; }
    size_t Count(const Field& f) const;
    const Raw* At(const Field& f, size_t i) const;
    // The sub-message at i, or an empty reader of the field's type when there is none.
    Reader* Child(const Field& f, size_t i);

private:
    const Message& msg_;
    std::string data_;
    std::unordered_map<const Field*, std::vector<Raw>> values_;
    std::unordered_map<const Field*, std::vector<std::unique_ptr<Reader>>> children_;
    std::unordered_map<const Field*, std::unique_ptr<Reader>> empty_;
};

}  // namespace mv::pbc
