/*
 * Stores type descriptions for the life of the program and answers lookups on them. Registration
 * hands each finished description to Add, which takes ownership and records its order; name
 * searches then scan that order. Member lookups instead climb from one type through its bases, so
 * they need no registry access.
 */
#include "engine/core/TypeRegistry.h"

namespace mv {

namespace {
struct Registry {
    // Held by pointer so that growth of this vector never moves a TypeInfo that others point to.
    std::vector<std::unique_ptr<TypeInfo>> owned;
    std::vector<const TypeInfo*> order;
};
Registry& R() {
    // Built on first use, so registration during static initialization in another source file
    // still finds it ready.
    static Registry r;
    return r;
}
}  // namespace

const Overload* MethodInfo::Pick(int argc) const {
    const Overload* larger = nullptr;
    const Overload* largest = nullptr;
    for (const auto& o : overloads) {
        // A negative arity takes any count, so declared first it wins even over a later exact
        // match.
        if (o.arity == argc || o.arity < 0) return &o;
        if (o.arity > argc && (!larger || o.arity < larger->arity)) larger = &o;
        if (!largest || o.arity > largest->arity) largest = &o;
    }
    // With arities 1 and 3, two arguments pick 3 and so do four; null means there are no
    // overloads.
    return larger ? larger : largest;
}

bool TypeInfo::IsA(const TypeInfo* other) const {
    if (!other) return false;
    // Starts at this type, so a type is its own kind; an unregistered base ends the walk.
    for (const TypeInfo* t = this; t; t = t->Base())
        if (t == other) return true;
    return false;
}

const FieldInfo* TypeInfo::FindField(std::string_view n) const {
    for (const TypeInfo* t = this; t; t = t->Base())
        for (const auto& f : t->fields)
            if (f.name == n) return &f;
    return nullptr;
}

const PropertyInfo* TypeInfo::FindProperty(std::string_view n) const {
    for (const TypeInfo* t = this; t; t = t->Base())
        for (const auto& p : t->properties)
            if (p.name == n) return &p;
    return nullptr;
}

const MethodInfo* TypeInfo::FindMethod(std::string_view n) const {
    for (const TypeInfo* t = this; t; t = t->Base())
        for (const auto& m : t->methods)
            if (m.name == n) return &m;
    return nullptr;
}

const EnumInfo* TypeInfo::FindEnum(std::string_view n) const {
    for (const TypeInfo* t = this; t; t = t->Base())
        for (const auto& e : t->enums)
            if (e.name == n) return &e;
    return nullptr;
}

std::vector<const FieldInfo*> TypeInfo::AllFields() const {
    std::vector<const TypeInfo*> chain;
    for (const TypeInfo* t = this; t; t = t->Base()) chain.push_back(t);
    std::vector<const FieldInfo*> out;
    // The chain was gathered derived-first, so it is read backwards. A name redeclared in a
    // derived type appears twice.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (const auto& f : (*it)->fields)
            if (!f.isStatic) out.push_back(&f);
    return out;
}

const TypeInfo* TypeRegistry::Find(std::string_view name) {
    const TypeInfo* plain = nullptr;
    for (const TypeInfo* t : R().order) {
        if (t->name == name) {
            // The earliest registration keeps a plain name, but the scan continues because a later
            // full-name match outranks it.
            if (!plain) plain = t;
        } else if (!t->module.empty() && name.size() == t->module.size() + 1 + t->name.size() &&
                   name.substr(0, t->module.size()) == t->module && name[t->module.size()] == '.' &&
                   name.substr(t->module.size() + 1) == t->name) {
            return t;  // a full name is unambiguous
        }
    }
    return plain;
}

const std::vector<const TypeInfo*>& TypeRegistry::All() { return R().order; }

TypeInfo* TypeRegistry::Add(std::unique_ptr<TypeInfo> info) {
    // Taken before the move, which leaves info null.
    TypeInfo* raw = info.get();
    R().owned.push_back(std::move(info));
    R().order.push_back(raw);
    return raw;
}

}  // namespace mv
