/*
 * Looks up a non-static member by name in the type registry, fields before properties, and packs
 * its accessors and value kind for later reads and writes.
 */
#include "engine/anim/MemberAccess.h"

namespace mv {

std::optional<MemberAccess> MemberAccess::Find(const TypeInfo* type, std::string_view name) {
    if (!type) return std::nullopt;
    // An enum is reported as Int, so callers that switch on kind handle it as a number.
    if (const FieldInfo* f = type->FindField(name); f && !f->isStatic)
        return MemberAccess{f->get, f->set, f->kind.type == VType::Enum ? VType::Int : f->kind.type};
    if (const PropertyInfo* p = type->FindProperty(name); p && !p->isStatic)
        return MemberAccess{p->get, p->set, p->kind.type == VType::Enum ? VType::Int : p->kind.type};
    return std::nullopt;
}

std::optional<MemberAccess> MemberAccess::FindOfKind(const TypeInfo* type, std::initializer_list<std::string_view> names,
                                                     VType kind) {
    for (std::string_view n : names)
        if (auto m = Find(type, n); m && m->set && m->kind == kind) return m;
    return std::nullopt;
}

}  // namespace mv
