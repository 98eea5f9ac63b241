/*
 * Builds a graph of message and enum types from parsed descriptors and answers lookups on it by
 * name and number. Load parses the bytes and passes the result to Apply, which walks each file's
 * messages, enums and extensions and adds fields and values to their types. A type that is
 * mentioned before it is defined is created by Get and filled in later, so load order does not
 * matter and pointers between types stay valid. The schema owns its types, and each type owns its
 * fields. Whenever a field is added or removed here, Reindex rebuilds the number and name lookups.
 */
#include "lua/libs/pb/PbSchema.h"

#include <algorithm>

#include "lua/libs/pbwire/Wire.h"

namespace mv::pb {

namespace {

// Indexed by the numeric value of FType, so the order must match that enum. Slot 0 is null for
// None, and the lookups below must skip it.
const char* const kTypeNames[] = {
    nullptr, "double", "float", "int64", "uint64", "int32", "fixed64", "fixed32", "bool", "string",
    "group", "message", "bytes", "uint32", "enum", "sfixed32", "sfixed64", "sint32", "sint64",
};

// Above this many unused slots per field, fields are found by binary search.
constexpr uint32_t kDenseSlack = 4;
// Lower bound for the direct table's limit, so that small types still reach field numbers up to 64
// without a search.
constexpr uint32_t kDenseMin = 64;

}  // namespace

const char* FTypeName(FType t) {
    auto i = static_cast<size_t>(t);
    return i > 0 && i < std::size(kTypeNames) ? kTypeNames[i] : "unknown";
}

FType FTypeFromName(std::string_view name) {
    for (size_t i = 1; i < std::size(kTypeNames); ++i) {
        if (name == kTypeNames[i]) return static_cast<FType>(i);
    }
    return FType::None;
}

// Kinds not listed, among them Enum, Bool and None, fall through to varint.
uint32_t WireTypeOf(FType t) {
    switch (t) {
        case FType::Double:
        case FType::Fixed64:
        case FType::SFixed64: return pbwire::kFixed64;
        case FType::Float:
        case FType::Fixed32:
        case FType::SFixed32: return pbwire::kFixed32;
        case FType::String:
        case FType::Bytes:
        case FType::Message: return pbwire::kBytes;
        case FType::Group: return pbwire::kGroupStart;
        default: return pbwire::kVarint;
    }
}

// Packing joins bare values without tags, so kinds that need their own length or end marker are
// excluded.
bool IsPackable(FType t) {
    return t != FType::None && t != FType::String && t != FType::Bytes && t != FType::Message &&
           t != FType::Group;
}

bool IsUnsigned(FType t) {
    return t == FType::UInt64 || t == FType::Fixed64 || t == FType::UInt32 || t == FType::Fixed32;
}

// A concrete declared type wins. For None, Message and Enum the referenced type decides, so the
// answer can change once that type is loaded; until then it is None.
FType Field::Kind() const {
    if (declared != FType::None && declared != FType::Message && declared != FType::Enum) return declared;
    if (!ref) return FType::None;
    switch (ref->kind) {
        case Type::Kind::Message: return FType::Message;
        case Type::Kind::Enum: return FType::Enum;
        default: return FType::None;
    }
}

// An explicit option of 1 packs, -1 follows the proto3 default, and any other value means
// unpacked. An enum field whose type is not yet loaded has kind None and so does not count as
// packed.
bool Field::Packed() const {
    return repeated && IsPackable(Kind()) && (packedOption == 1 || (packedOption == -1 && proto3));
}

bool Field::IsMap() const { return repeated && ref && ref->kind == Type::Kind::Message && ref->isMap; }

const char* Field::LabelName() const { return repeated ? (Packed() ? "packed" : "repeated") : "optional"; }

const EnumValue* Type::ValueByName(std::string_view n) const {
    for (const auto& v : values) {
        if (v.name == n) return &v;
    }
    return nullptr;
}

// Several names may share a number; the earliest one in the list wins.
const EnumValue* Type::ValueByNumber(int32_t n) const {
    for (const auto& v : values) {
        if (v.number == n) return &v;
    }
    return nullptr;
}

// Replaces whatever has the same name or the same number, which can be two fields: adding a=2 to a
// type with a=1 and b=2 removes both. Pointers to the removed fields become invalid.
void Type::AddField(std::unique_ptr<Field> f) {
    std::erase_if(fields, [&](const std::unique_ptr<Field>& o) { return o->name == f->name || o->number == f->number; });
    f->owner = this;
    fields.push_back(std::move(f));
    Reindex();
}

// Matches by address, not by name. After a true result the field has been destroyed and f must not
// be used.
bool Type::RemoveField(const Field* f) {
    size_t before = fields.size();
    std::erase_if(fields, [&](const std::unique_ptr<Field>& o) { return o.get() == f; });
    if (fields.size() == before) return false;
    Reindex();
    return true;
}

// Only the name must be unique, so aliases of one number survive. A redefined value moves to the
// end, which can change the name ValueByNumber picks.
void Type::AddValue(EnumValue v) {
    std::erase_if(values, [&](const EnumValue& o) { return o.name == v.name; });
    values.push_back(std::move(v));
}

// Empties the type but keeps the object, its name and its index, so references from other fields
// stay valid.
void Type::Reset() {
    kind = Kind::Undefined;
    isMap = false;
    proto3 = false;
    fields.clear();
    values.clear();
    Reindex();
}

void Type::Reindex() {
    // The order by number is what SearchByNumber's binary search and the maximum taken from the
    // last field depend on.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const std::unique_ptr<Field>& a, const std::unique_ptr<Field>& b) { return a->number < b->number; });
    byName_.clear();
    dense_.clear();
    sparse_ = false;
    uint32_t maxNumber = fields.empty() ? 0 : static_cast<uint32_t>(fields.back()->number);
    uint32_t limit = std::max<uint32_t>(kDenseMin, static_cast<uint32_t>(fields.size()) * kDenseSlack);
    // Numbers up to the limit get a direct slot. With fields 1, 2 and 1000 the limit is max(64,
    // 3*4) = 64, giving slots 0 to 64; field 1000 falls outside and sets sparse_. With 100 fields
    // the limit would be 400.
    dense_.assign(std::min(maxNumber, limit) + 1, nullptr);
    for (uint32_t i = 0; i < fields.size(); ++i) {
        Field* f = fields[i].get();
        // The position in number order, so it shifts when a field with a lower number is added or
        // removed.
        f->index = i;
        byName_[f->name] = f;
        auto n = static_cast<uint32_t>(f->number);
        if (n < dense_.size())
            dense_[n] = f;
        else
            sparse_ = true;
    }
}

const Field* Type::SearchByNumber(uint32_t n) const {
    auto it = std::lower_bound(fields.begin(), fields.end(), n,
                               [](const std::unique_ptr<Field>& f, uint32_t v) { return static_cast<uint32_t>(f->number) < v; });
    return it != fields.end() && static_cast<uint32_t>((*it)->number) == n ? it->get() : nullptr;
}

// Parses into a local set first, so malformed input leaves the schema unchanged. errorOffset is
// written only on failure.
bool Schema::Load(std::string_view data, size_t& errorOffset) {
    pbwire::DescriptorSet set;
    pbwire::DescriptorError err;
    if (!pbwire::ParseDescriptorSet(data, set, err)) {
        errorOffset = err.offset;
        return false;
    }
    Apply(set);
    return true;
}

void Schema::Apply(const pbwire::DescriptorSet& set) {
    for (const auto& file : set.files) {
        bool proto3 = file.syntax == "proto3";
        // Full names start with a dot: message M in package a.b becomes .a.b.M, and without a
        // package .M.
        std::string scope = file.package.empty() ? std::string() : "." + file.package;
        for (const auto& m : file.messages) LoadMessage(scope, m, proto3);
        for (const auto& e : file.enums) LoadEnum(scope, e);
        for (const auto& x : file.extensions) {
            // The field goes into the extended type, under the syntax of the file that declares
            // the extension.
            if (!x.extendee.empty()) AddField(Get(Qualify(x.extendee)), x, nullptr, proto3);
        }
    }
}

// Accepts names with or without the leading dot, so a.M and .a.M find the same type. Unlike Get,
// it never creates one.
Type* Schema::Find(std::string_view name) const {
    if (name.empty()) return nullptr;
    if (name[0] == '.') {
        auto it = types_.find(name);
        return it == types_.end() ? nullptr : it->second.get();
    }
    std::string key;
    key.reserve(name.size() + 1);
    key.push_back('.');
    key.append(name);
    auto it = types_.find(key);
    return it == types_.end() ? nullptr : it->second.get();
}

// Destroys all types, so any Type or Field pointer taken earlier becomes invalid.
void Schema::Clear() {
    types_.clear();
    all_.clear();
}

// Returns the existing type or registers a new one under its full name. The index is its position
// in all_, and the basename is the part after the last dot.
Type* Schema::Get(const std::string& fullName) {
    auto& slot = types_[fullName];
    if (!slot) {
        slot = std::make_unique<Type>();
        slot->name = fullName;
        size_t dot = fullName.rfind('.');
        slot->basename = dot == std::string::npos ? fullName : fullName.substr(dot + 1);
        slot->index = static_cast<uint32_t>(all_.size());
        all_.push_back(slot.get());
    }
    return slot.get();
}

// A name without a leading dot is taken from the root; enclosing scopes are not searched.
std::string Schema::Qualify(const std::string& name) const {
    return !name.empty() && name[0] == '.' ? name : "." + name;
}

void Schema::LoadMessage(const std::string& scope, const pbwire::MessageDesc& m, bool proto3) {
    std::string name = scope + "." + m.name;
    Type* t = Get(name);
    // Only a change from enum to message wipes the type. Otherwise new fields merge into the old
    // ones, which also keeps extension fields added before the message itself was loaded.
    if (t->kind == Type::Kind::Enum) t->Reset();
    t->kind = Type::Kind::Message;
    t->isMap = m.mapEntry;
    t->proto3 = proto3;
    for (const auto& f : m.fields) AddField(t, f, &m.oneofs, proto3);
    for (const auto& n : m.nested) LoadMessage(name, n, proto3);
    for (const auto& e : m.enums) LoadEnum(name, e);
    for (const auto& x : m.extensions) {
        if (!x.extendee.empty()) AddField(Get(Qualify(x.extendee)), x, nullptr, proto3);
    }
}

void Schema::LoadEnum(const std::string& scope, const pbwire::EnumDesc& e) {
    Type* t = Get(scope + "." + e.name);
    if (t->kind == Type::Kind::Message) t->Reset();
    t->kind = Type::Kind::Enum;
    for (const auto& v : e.values) t->AddValue({v.name, v.number});
}

// Extensions pass null for oneofs, so they never join one.
void Schema::AddField(Type* t, const pbwire::FieldDesc& fd, const std::vector<std::string>* oneofs, bool proto3) {
    auto f = std::make_unique<Field>();
    f->name = fd.name;
    f->number = fd.number;
    if (fd.type >= 1 && fd.type <= 18) f->declared = static_cast<FType>(fd.type);
    // A missing type is allowed along with a type name, since Kind can resolve it through the
    // reference.
    if (!fd.typeName.empty() && (f->declared == FType::None || f->declared == FType::Message ||
                                 f->declared == FType::Enum || f->declared == FType::Group)) {
        f->ref = Get(Qualify(fd.typeName));
    }
    f->hasDefault = fd.hasDefault;
    f->defaultValue = fd.defaultValue;
    f->repeated = fd.label == pbwire::kLabelRepeated;
    f->packedOption = fd.packed;
    f->proto3 = proto3;
    // An index that is negative or past the list leaves the field outside any oneof.
    if (oneofs && fd.oneofIndex >= 0 && static_cast<size_t>(fd.oneofIndex) < oneofs->size()) {
        f->oneof = (*oneofs)[static_cast<size_t>(fd.oneofIndex)];
        f->oneofIndex = fd.oneofIndex;
    }
    t->AddField(std::move(f));
}

}  // namespace mv::pb
