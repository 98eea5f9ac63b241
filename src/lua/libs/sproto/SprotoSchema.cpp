#include "lua/libs/sproto/SprotoSchema.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "lua/libs/sproto/SprotoWire.h"

namespace mv::sproto {

namespace {

constexpr int kMaxDecimalDigits = 18;  // 10^18 is the largest power of ten in an int64

bool IntegerOf(const Entry& e, int64_t& out) {
    if (e.isInline) {
        out = e.value;
        return true;
    }
    return ChunkInteger(e.data, e.size, out);
}

bool BooleanOf(const Entry& e, bool& out) {
    if (!e.isInline) return false;
    out = e.value != 0;
    return true;
}

bool StringOf(const Entry& e, std::string& out) {
    if (e.isInline) return false;
    out.assign(reinterpret_cast<const char*>(e.data), e.size);
    return true;
}

bool TagOf(const Entry& e, int32_t& out) {
    int64_t v = 0;
    if (!IntegerOf(e, v) || v < 0 || v > std::numeric_limits<int32_t>::max()) return false;
    out = static_cast<int32_t>(v);
    return true;
}

// Calls fn(data, size) for each struct of a chunk holding an array of structs
// (u32 length plus bytes each); each struct must span exactly its length.
template <class Fn>
bool ForEachStruct(const Entry& e, Fn&& fn) {
    if (e.isInline) return false;
    const uint8_t* p = e.data;
    size_t left = e.size;
    while (left > 0) {
        if (left < 4) return false;
        uint32_t len = ReadU32(p);
        if (left - 4 < len) return false;
        if (!fn(p + 4, static_cast<size_t>(len))) return false;
        p += 4 + static_cast<size_t>(len);
        left -= 4 + static_cast<size_t>(len);
    }
    return true;
}

struct RawField {
    std::string name;
    bool hasName = false;
    std::optional<int64_t> buildin, type, key;
    int32_t tag = -1;
    bool array = false, map = false;
};

struct RawType {
    std::string name;
    bool hasName = false;
    std::vector<RawField> fields;
};

struct RawProtocol {
    std::string name;
    bool hasName = false;
    int32_t tag = -1;
    std::optional<int64_t> request, response;
    bool confirm = false;
};

bool ParseField(const uint8_t* p, size_t n, RawField& f) {
    int64_t spans = ReadStruct(p, n, [&](const Entry& e) {
        int64_t v = 0;
        switch (e.tag) {
            case 0: return f.hasName = StringOf(e, f.name);
            case 1: return IntegerOf(e, v) && (f.buildin = v, true);
            case 2: return IntegerOf(e, v) && (f.type = v, true);
            case 3: return TagOf(e, f.tag);
            case 4: return BooleanOf(e, f.array);
            case 5: return IntegerOf(e, v) && (f.key = v, true);
            case 6: return BooleanOf(e, f.map);
            default: return false;
        }
    });
    return spans == static_cast<int64_t>(n) && f.hasName && f.tag >= 0 && (f.buildin || f.type);
}

bool ParseType(const uint8_t* p, size_t n, RawType& t) {
    int64_t spans = ReadStruct(p, n, [&](const Entry& e) {
        switch (e.tag) {
            case 0: return t.hasName = StringOf(e, t.name);
            case 1:
                return ForEachStruct(e, [&](const uint8_t* fp, size_t fn) {
                    RawField f;
                    if (!ParseField(fp, fn, f)) return false;
                    // Fields come in strictly ascending tag order.
                    if (!t.fields.empty() && t.fields.back().tag >= f.tag) return false;
                    t.fields.push_back(std::move(f));
                    return true;
                });
            default: return false;
        }
    });
    return spans == static_cast<int64_t>(n) && t.hasName;
}

bool ParseProtocol(const uint8_t* p, size_t n, RawProtocol& r) {
    int64_t spans = ReadStruct(p, n, [&](const Entry& e) {
        int64_t v = 0;
        switch (e.tag) {
            case 0: return r.hasName = StringOf(e, r.name);
            case 1: return TagOf(e, r.tag);
            case 2: return IntegerOf(e, v) && (r.request = v, true);
            case 3: return IntegerOf(e, v) && (r.response = v, true);
            case 4: return BooleanOf(e, r.confirm);
            default: return false;
        }
    });
    return spans == static_cast<int64_t>(n) && r.hasName && r.tag >= 0;
}

const Field* FieldWithTag(const Type& t, int64_t tag) {
    auto it = std::lower_bound(t.fields.begin(), t.fields.end(), tag,
                               [](const Field& f, int64_t want) { return f.tag < want; });
    return it != t.fields.end() && it->tag == tag ? &*it : nullptr;
}

// Fills f from raw, all but the key; element types must already exist.
bool BuildField(const RawField& raw, const std::vector<Type>& types, Field& f) {
    f.name = raw.name;
    f.tag = raw.tag;
    f.array = raw.array;
    if (!raw.buildin) {
        if (*raw.type < 0 || *raw.type >= static_cast<int64_t>(types.size())) return false;
        f.kind = Kind::Struct;
        f.type = &types[static_cast<size_t>(*raw.type)];
    } else {
        switch (*raw.buildin) {
            case 0:
                f.kind = Kind::Integer;
                if (raw.type) {
                    if (*raw.type < 0 || *raw.type > kMaxDecimalDigits) return false;
                    f.scale = 1;
                    for (int64_t i = 0; i < *raw.type; ++i) f.scale *= 10;
                }
                break;
            case 1: f.kind = Kind::Boolean; break;
            case 2:
                f.kind = Kind::String;
                if (raw.type) {
                    if (*raw.type != 0 && *raw.type != 1) return false;
                    f.binary = *raw.type == 1;
                }
                break;
            case 3: f.kind = Kind::Double; break;
            default: return false;
        }
        if (raw.type && f.kind != Kind::Integer && f.kind != Kind::String) return false;
    }
    return true;
}

// The key (and map value) of f, once every field of every type is built.
bool ResolveKey(const RawField& raw, Field& f) {
    if (!raw.key && !raw.map) return true;
    // A key or a map only makes sense on an array of structs.
    if (!f.array || f.kind != Kind::Struct) return false;
    const Type& elem = *f.type;
    if (raw.key) {
        f.key = FieldWithTag(elem, *raw.key);
    } else if (!elem.fields.empty()) {
        f.key = &elem.fields.front();
    }
    if (!f.key || f.key->array || f.key->kind == Kind::Struct) return false;
    if (raw.map) {
        f.map = true;
        for (const Field& other : elem.fields) {
            if (&other != f.key) {
                f.mapValue = &other;
                break;
            }
        }
        if (!f.mapValue) return false;
    }
    return true;
}

}  // namespace

const Field* Type::FindTag(int64_t tag, size_t& from) const {
    while (from < fields.size() && fields[from].tag < tag) ++from;
    return from < fields.size() && fields[from].tag == tag ? &fields[from] : nullptr;
}

std::unique_ptr<Schema> Schema::Load(const uint8_t* data, size_t size) {
    std::vector<RawType> rawTypes;
    std::vector<RawProtocol> rawProtocols;
    int64_t spans = ReadStruct(data, size, [&](const Entry& e) {
        switch (e.tag) {
            case 0:
                return ForEachStruct(e, [&](const uint8_t* p, size_t n) {
                    return ParseType(p, n, rawTypes.emplace_back());
                });
            case 1:
                return ForEachStruct(e, [&](const uint8_t* p, size_t n) {
                    return ParseProtocol(p, n, rawProtocols.emplace_back());
                });
            default: return false;
        }
    });
    if (spans != static_cast<int64_t>(size)) return nullptr;

    auto schema = std::make_unique<Schema>();
    auto& types = schema->types_;
    // Sized once: fields and protocols point into this vector.
    types.resize(rawTypes.size());
    for (size_t i = 0; i < rawTypes.size(); ++i) {
        types[i].name = std::move(rawTypes[i].name);
        types[i].fields.resize(rawTypes[i].fields.size());
    }
    for (size_t i = 0; i < rawTypes.size(); ++i) {
        for (size_t j = 0; j < rawTypes[i].fields.size(); ++j) {
            if (!BuildField(rawTypes[i].fields[j], types, types[i].fields[j])) return nullptr;
        }
    }
    // Keys refer to fields of other types, so every field is built first.
    for (size_t i = 0; i < rawTypes.size(); ++i) {
        for (size_t j = 0; j < rawTypes[i].fields.size(); ++j) {
            if (!ResolveKey(rawTypes[i].fields[j], types[i].fields[j])) return nullptr;
        }
    }
    for (Type& t : types) {
        int64_t last = -1;
        for (const Field& f : t.fields) {
            int64_t gap = f.tag - last - 1;
            t.maxEntries += 1 + static_cast<size_t>((gap + kMaxSkip - 1) / kMaxSkip);
            last = f.tag;
        }
        schema->byName_.emplace(t.name, &t);
    }

    auto typeAt = [&](const std::optional<int64_t>& index, const Type*& out) {
        if (!index) return true;
        if (*index < 0 || *index >= static_cast<int64_t>(types.size())) return false;
        out = &types[static_cast<size_t>(*index)];
        return true;
    };
    for (const RawProtocol& raw : rawProtocols) {
        Protocol& p = schema->protocols_.emplace_back();
        p.name = raw.name;
        p.tag = raw.tag;
        p.confirm = raw.confirm;
        if (!typeAt(raw.request, p.request) || !typeAt(raw.response, p.response)) return nullptr;
    }
    std::stable_sort(schema->protocols_.begin(), schema->protocols_.end(),
                     [](const Protocol& a, const Protocol& b) { return a.tag < b.tag; });
    return schema;
}

const Type* Schema::FindType(std::string_view name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

const Protocol* Schema::FindProtocol(int64_t tag) const {
    auto it = std::lower_bound(protocols_.begin(), protocols_.end(), tag,
                               [](const Protocol& p, int64_t want) { return p.tag < want; });
    return it != protocols_.end() && it->tag == tag ? &*it : nullptr;
}

const Protocol* Schema::FindProtocol(std::string_view name) const {
    for (const Protocol& p : protocols_) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

bool Schema::OwnsType(const void* p) const {
    if (types_.empty()) return false;
    auto at = reinterpret_cast<uintptr_t>(p);
    auto first = reinterpret_cast<uintptr_t>(types_.data());
    if (at < first) return false;
    uintptr_t offset = at - first;
    return offset % sizeof(Type) == 0 && offset / sizeof(Type) < types_.size();
}

}  // namespace mv::sproto
