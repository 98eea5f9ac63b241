/*
 * Keeps a registry of protobuf messages and enums by full name, filled from serialised descriptor
 * sets. Register parses a set, orders its files by dependency, then drives a Staging object: every
 * name is declared first, then fields and extensions are resolved against staged and registered
 * types, and only then is the result committed. A failure before the commit leaves the registry as
 * it was and a text in error_. Fields hold plain pointers to Message and Enum objects owned by the
 * maps, so those objects must keep their addresses.
 */
#include "lua/libs/protobuf/PbcEnv.h"

#include <cstdlib>
#include <utility>

#include "lua/libs/pbwire/DescriptorSet.h"
#include "lua/libs/pbwire/Wire.h"

namespace mv::pbc {

using namespace pbwire;

// Several names may share a number; the one declared first wins.
const std::string* Enum::NameOf(int32_t number) const {
    for (const auto& [n, v] : values) {
        if (v == number) return &n;
    }
    return nullptr;
}

// Leaves number untouched when the name is unknown.
bool Enum::IdOf(std::string_view valueName, int32_t& number) const {
    for (const auto& [n, v] : values) {
        if (n == valueName) {
            number = v;
            return true;
        }
    }
    return false;
}

int Field::TypeCode() const {
    int code = kCodeNone;
    switch (type) {
        case kTypeInt32:
        case kTypeSInt32: code = kCodeInt; break;
        case kTypeFloat:
        case kTypeDouble: code = kCodeReal; break;
        case kTypeBool: code = kCodeBool; break;
        case kTypeEnum: code = kCodeEnum; break;
        case kTypeString: code = kCodeString; break;
        case kTypeBytes: code = kCodeBytes; break;
        case kTypeMessage: code = kCodeMessage; break;
        case kTypeFixed64:
        case kTypeSFixed64: code = kCodeFixed64; break;
        case kTypeFixed32:
        case kTypeSFixed32: code = kCodeFixed32; break;
        case kTypeInt64:
        case kTypeSInt64: code = kCodeInt64; break;
        case kTypeUInt32:
        case kTypeUInt64: code = kCodeUInt; break;
        default: return kCodeNone;  // groups
    }
    // The repeated flag is added on top of the base code; groups have already returned without it.
    return repeated ? code + kCodeRepeated : code;
}

// Gives the wire type of a single value. The packed flag is not consulted, so a packed int32 field
// still answers kVarint here.
uint32_t Field::WireType() const {
    switch (type) {
        case kTypeDouble:
        case kTypeFixed64:
        case kTypeSFixed64: return kFixed64;
        case kTypeFloat:
        case kTypeFixed32:
        case kTypeSFixed32: return kFixed32;
        case kTypeString:
        case kTypeBytes:
        case kTypeMessage: return kBytes;
        case kTypeGroup: return kGroupStart;
        default: return kVarint;
    }
}

// Build uses this to ignore a packed option on types that carry their own length or group markers.
bool Field::Packable() const {
    return type != kTypeString && type != kTypeBytes && type != kTypeMessage && type != kTypeGroup;
}

// Extensions are stored under their full scoped name, so they must be looked up that way, not by
// their short name.
const Field* Message::FindField(std::string_view n) const {
    auto it = byName.find(n);
    return it == byName.end() ? nullptr : it->second;
}

namespace {

// Type references in descriptors may be written fully qualified with a leading dot, while the
// registry keys have none: ".a.B" becomes "a.B".
std::string Strip(const std::string& name) { return !name.empty() && name[0] == '.' ? name.substr(1) : name; }

std::string Join(const std::string& scope, const std::string& name) { return scope.empty() ? name : scope + "." + name; }


// One registration, staged: nothing reaches the environment until all of it resolved.
class Staging {
public:
    Staging(const NameMap<std::unique_ptr<Message>>& messages,
            const NameMap<std::unique_ptr<Enum>>& enums)
        : envMessages_(messages), envEnums_(enums) {}

    // Has to run for every file before Fields does, since a field may refer to its own message or
    // to a type declared later.
    void Declare(const std::string& scope, const MessageDesc& m) {
        std::string name = Join(scope, m.name);
        // A taken name, whether message or enum, keeps its first definition and gets no target.
        // The nested types are still walked below, so new ones among them are added.
        if (!FindMessage(name) && !FindEnum(name)) {
            auto msg = std::make_unique<Message>();
            msg->name = name;
            // Pairs the descriptor's address with its new message. The descriptor set must
            // therefore stay alive and unmoved until Fields is done; the Message itself stays put
            // when its unique_ptr moves.
            targets_.emplace_back(&m, msg.get());
            messages_[name] = std::move(msg);
        }
        for (const auto& n : m.nested) Declare(name, n);
        for (const auto& e : m.enums) Declare(name, e);
    }

    void Declare(const std::string& scope, const EnumDesc& e) {
        std::string name = Join(scope, e.name);
        if (FindMessage(name) || FindEnum(name)) return;
        auto en = std::make_unique<Enum>();
        en->name = name;
        for (const auto& v : e.values) en->values.emplace_back(v.name, v.number);
        enums_[name] = std::move(en);
    }

    // Without a target the message's own fields are left out, but its extensions and nested
    // messages are still processed.
    bool Fields(const std::string& scope, const MessageDesc& m, std::string& error) {
        std::string name = Join(scope, m.name);
        Message* target = Target(&m);
        if (target) {
            for (const auto& fd : m.fields) {
                auto f = Build(fd, fd.name, error);
                if (!f) return false;
                Add(*target, std::move(f));
            }
        }
        for (const auto& x : m.extensions)
            if (!Extension(name, x, error)) return false;
        for (const auto& n : m.nested)
            if (!Fields(name, n, error)) return false;
        return true;
    }

    // The scope is the enclosing message or the package, so "bar" declared in package "foo" is
    // keyed "foo.bar".
    bool Extension(const std::string& scope, const FieldDesc& x, std::string& error) {
        const Message* target = FindMessage(Strip(x.extendee));
        if (!target) {
            error = "register extendee '" + Strip(x.extendee) + "' not found for '" + Join(scope, x.name) + "'";
            return false;
        }
        auto f = Build(x, Join(scope, x.name), error);
        if (!f) return false;
        // Queued rather than added at once: the target may be a message already in the
        // environment, which must not change if a later step fails.
        extensions_.emplace_back(const_cast<Message*>(target), std::move(f));
        return true;
    }

    // Call once, after everything has resolved, as it empties the staged maps. Only ownership
    // moves, so pointers held by fields and by queued extensions stay good.
    void Commit(NameMap<std::unique_ptr<Message>>& messages,
                NameMap<std::unique_ptr<Enum>>& enums) {
        for (auto& [n, m] : messages_) messages[n] = std::move(m);
        for (auto& [n, e] : enums_) enums[n] = std::move(e);
        for (auto& [target, f] : extensions_) Add(*target, std::move(f));
    }

private:
    // Staged types and registered ones are both visible, which lets a new file use types from
    // earlier registrations. Declare refuses taken names, so the two maps never share one.
    const Message* FindMessage(const std::string& n) const {
        auto it = messages_.find(n);
        if (it != messages_.end()) return it->second.get();
        auto jt = envMessages_.find(n);
        return jt == envMessages_.end() ? nullptr : jt->second.get();
    }
    const Enum* FindEnum(const std::string& n) const {
        auto it = enums_.find(n);
        if (it != enums_.end()) return it->second.get();
        auto jt = envEnums_.find(n);
        return jt == envEnums_.end() ? nullptr : jt->second.get();
    }
    // Matches by descriptor address, not name, so a second definition of the same name does not
    // add its fields to the first.
    Message* Target(const MessageDesc* m) const {
        for (const auto& [d, msg] : targets_)
            if (d == m) return msg;
        return nullptr;  // a name registered before: the first definition stays
    }

    // A clash on either name or number drops the newcomer silently, which also applies to
    // extensions at commit.
    static void Add(Message& m, std::unique_ptr<Field> f) {
        if (m.byName.count(f->name) || m.byNumber.count(f->number)) return;
        // Both indexes take the raw pointer before the move below empties f.
        m.byName[f->name] = f.get();
        m.byNumber[f->number] = f.get();
        m.fields.push_back(std::move(f));
    }

    // Turns one descriptor into a Field with its type resolved and its default decoded. On failure
    // it returns null with error set, and it changes neither map.
    std::unique_ptr<Field> Build(const FieldDesc& fd, const std::string& key, std::string& error) {
        auto f = std::make_unique<Field>();
        f->name = key;
        f->number = fd.number;
        f->type = fd.type;
        f->repeated = fd.label == kLabelRepeated;
        f->required = fd.label == kLabelRequired;
        // With no type given, the name decides: both kinds are searched, and the field becomes a
        // message or an enum by what is found. A declared type searches only its own kind.
        if (f->type == kTypeMessage || f->type == kTypeEnum || f->type == kTypeGroup || f->type == kTypeNone) {
            std::string ref = Strip(fd.typeName);
            const Message* m = f->type == kTypeEnum ? nullptr : FindMessage(ref);
            const Enum* e = f->type == kTypeMessage || f->type == kTypeGroup ? nullptr : FindEnum(ref);
            if (!m && !e) {
                error = "register type '" + ref + "' not found for field '" + key + "'";
                return nullptr;
            }
            if (f->type == kTypeNone) f->type = m ? kTypeMessage : kTypeEnum;
            f->message = m;
            f->enumType = e;
        } else if (f->type < kTypeDouble || f->type > kTypeSInt64) {
            error = "register field '" + key + "' has an unknown type";
            return nullptr;
        }
        // An option that is absent (-1) counts as not packed.
        f->packed = f->repeated && fd.packed == 1 && f->Packable();
        const std::string& d = fd.defaultValue;
        switch (f->type) {
            case kTypeString: f->defString = d; break;
            case kTypeBytes: f->defString = UnescapeDefault(d); break;
            case kTypeBool: f->defInt = d == "true"; break;
            case kTypeFloat:
            case kTypeDouble: f->defReal = fd.hasDefault ? std::strtod(d.c_str(), nullptr) : 0.0; break;
            case kTypeEnum: {
                int32_t n = 0;
                // Enum defaults are written as value names. If none is given or the name is
                // unknown, the first declared value is used; an enum without values leaves 0 and
                // an empty string.
                if (fd.hasDefault && f->enumType->IdOf(d, n)) {
                    f->defString = d;
                } else if (!f->enumType->values.empty()) {
                    f->defString = f->enumType->values.front().first;
                    n = f->enumType->values.front().second;
                }
                // Widened through int64_t so negatives sign-extend: -1 sets all 64 bits.
                f->defInt = static_cast<uint64_t>(static_cast<int64_t>(n));
                break;
            }
            case kTypeMessage:
            case kTypeGroup: break;
            default: {
                uint64_t v = 0;
                // ParseInteger yields 64-bit two's complement, which is then cut to the field's
                // width; text that does not parse leaves defInt alone.
                if (fd.hasDefault && ParseInteger(d, v)) f->defInt = NarrowToType(f->type, v);
            }
        }
        return f;
    }

    const NameMap<std::unique_ptr<Message>>& envMessages_;
    const NameMap<std::unique_ptr<Enum>>& envEnums_;
    NameMap<std::unique_ptr<Message>> messages_;
    NameMap<std::unique_ptr<Enum>> enums_;
    std::vector<std::pair<const MessageDesc*, Message*>> targets_;
    std::vector<std::pair<Message*, std::unique_ptr<Field>>> extensions_;
};

}  // namespace

// Loads descriptor.proto first, so later sets can refer to the google.protobuf types.
Env::Env() {
    bool ok = Register(DescriptorProtoSet());
    (void)ok;  // the built-in set always registers
    error_.clear();
}

// All or nothing up to the commit. error_ is written on failure and not cleared on success, so
// read it only after a false result.
bool Env::Register(std::string_view data) {
    DescriptorSet set;
    DescriptorError err;
    if (!ParseDescriptorSet(data, set, err)) {
        error_ = "register open google.protobuf.FileDescriptorSet fail";
        return false;
    }
    if (set.files.empty()) {
        error_ = "register empty";
        return false;
    }
    // Files in rounds: each once every file it depends on is there.
    std::unordered_set<std::string> known = files_;
    std::vector<const FileDesc*> pending, order;
    for (const auto& f : set.files) {
        // A file name already registered, or repeated within the set, is skipped without an error;
        // a set of nothing but known files succeeds and adds nothing.
        bool dup = known.count(f.name) > 0;
        for (const FileDesc* p : pending) dup = dup || p->name == f.name;
        if (!dup) pending.push_back(&f);
    }
    while (!pending.empty()) {
        size_t before = pending.size();
        // A file placed here counts at once for those after it. If a needs b and the list is a, b,
        // the first round takes b and the second takes a.
        std::erase_if(pending, [&](const FileDesc* f) {
            for (const auto& d : f->dependencies)
                if (!known.count(d)) return false;
            known.insert(f->name);
            order.push_back(f);
            return true;
        });
        // A round that places nothing means a dependency is missing or circular, and would
        // otherwise loop forever.
        if (pending.size() == before) {
            error_ = "register dependency error";
            return false;
        }
    }

    Staging st(messages_, enums_);
    for (const FileDesc* f : order) {
        for (const auto& m : f->messages) st.Declare(f->package, m);
        for (const auto& e : f->enums) st.Declare(f->package, e);
    }
    std::string error;
    for (const FileDesc* f : order) {
        for (const auto& m : f->messages)
            if (!st.Fields(f->package, m, error)) {
                error_ = error;
                return false;
            }
        for (const auto& x : f->extensions)
            if (!st.Extension(f->package, x, error)) {
                error_ = error;
                return false;
            }
    }
    st.Commit(messages_, enums_);
    // Names are recorded only now, so a set that failed can be registered again.
    for (const FileDesc* f : order) files_.insert(f->name);
    return true;
}

// Takes the full name without a leading dot. Registered names are never replaced, so the pointer
// outlives later registrations, though extensions may add fields to the message.
const Message* Env::FindMessage(std::string_view name) const {
    auto it = messages_.find(name);
    return it == messages_.end() ? nullptr : it->second.get();
}

const Enum* Env::FindEnum(std::string_view name) const {
    auto it = enums_.find(name);
    return it == enums_.end() ? nullptr : it->second.get();
}

}  // namespace mv::pbc
