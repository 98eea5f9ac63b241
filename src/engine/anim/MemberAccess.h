#pragma once
// Reaches a declared field or property of an engine object by name, through the
// type registry: tweens and animation clips animate members of classes they know
// nothing of at compile time (an image's colour, a canvas group's alpha, a
// shader value a component declares). Main thread only.
#include <optional>
#include <string_view>

#include "engine/core/TypeRegistry.h"

namespace mv {

struct MemberAccess {
    Getter get;  // may be null (write-only)
    Setter set;  // may be null (read-only)
    VType kind = VType::Any;

    // The field or property `name` of `type` (or a base); nullopt when neither exists.
    static std::optional<MemberAccess> Find(const TypeInfo* type, std::string_view name);
    // The first of `names` that `type` has with a setter of `kind`.
    static std::optional<MemberAccess> FindOfKind(const TypeInfo* type, std::initializer_list<std::string_view> names,
                                                  VType kind);

    static void* Self(Object* o) { return static_cast<void*>(o); }
    Variant Get(Object* o) const { return get ? get(Self(o)) : Variant(); }
    void Set(Object* o, const Variant& v) const {
        if (set) set(Self(o), v);
    }
};

}  // namespace mv
