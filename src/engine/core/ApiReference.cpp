/*
 * Turns the type registry's descriptions into plain strings, then into text. Collect picks the
 * scripted types and passes each to Describe, which gets its type names from KindName. Format
 * needs only the collected strings and never goes back to the registry, so a caller can also
 * compare or filter the list before printing it.
 */
#include "engine/core/ApiReference.h"

#include "engine/core/TypeRegistry.h"

namespace mv {

namespace {

std::string Params(const std::vector<ValueKind>& params) {
    std::string s = "(";
    for (size_t i = 0; i < params.size(); ++i) s += (i ? ", " : "") + ApiReference::KindName(params[i]);
    return s + ")";
}

// The component flag is tested before the object flag, so a type carrying both is called a
// component.
std::string What(const TypeInfo& t) {
    std::string w = t.isAbstract ? "abstract " : "";
    if (t.isComponent) return w + "component";
    if (t.isObject) return w + "object";
    return w + "class";
}

ApiClass Describe(const TypeInfo& t) {
    ApiClass c;
    c.fullName = t.FullName();
    if (const TypeInfo* b = t.Base()) c.base = b->FullName();
    c.what = What(t);
    for (const FieldInfo& f : t.fields) {
        // Constant is tested first, so a constant that is also static still reads "constant". A
        // static field counts as read-only when it has no setter, an instance field when its
        // readOnly flag is set.
        std::string kind = f.isConstant ? "constant"
                           : f.isStatic ? (f.set ? "static field" : "read-only static field")
                           : f.readOnly ? "read-only field"
                                        : "field";
        std::string sig = ": " + ApiReference::KindName(f.kind);
        if (kind == "constant") sig += " = " + f.defaultValue.ToString();
        c.members.push_back({f.name, kind, sig});
    }
    for (const PropertyInfo& p : t.properties) {
        std::string access = p.get && p.set ? "" : p.get ? " (read-only)" : " (write-only)";
        c.members.push_back({p.name, p.isStatic ? "static property" : "property",
                             ": " + ApiReference::KindName(p.kind) + access});
    }
    for (const MethodInfo& m : t.methods) {
        std::string sig;
        // Overloads share one member line, such as "(int) -> bool | (...)". A negative arity
        // prints as "(...)" without looking at the parameters, and a Nil return adds no arrow.
        for (const Overload& o : m.overloads) {
            if (!sig.empty()) sig += " | ";
            sig += o.arity < 0 ? std::string("(...)") : Params(o.params);
            if (o.ret.type != VType::Nil) sig += " -> " + ApiReference::KindName(o.ret);
        }
        c.members.push_back({m.name, m.isStatic ? "static method" : "method", sig});
    }
    for (const EnumInfo& e : t.enums) {
        std::string sig = "{ ";
        for (size_t i = 0; i < e.values.size(); ++i)
            sig += (i ? ", " : "") + e.values[i].first + " = " + std::to_string(e.values[i].second);
        c.members.push_back({e.name, "enum", sig + " }"});
    }
    for (const CallbackTypeInfo& cb : t.callbacks) {
        std::string sig = "(";
        for (size_t i = 0; i < cb.params.size(); ++i) sig += (i ? ", " : "") + cb.params[i];
        c.members.push_back({cb.name, "callback type", sig + ")"});
    }
    return c;
}

}  // namespace

std::string ApiReference::KindName(const ValueKind& k) {
    switch (k.type) {
        case VType::Object:
        case VType::Native:
        case VType::Enum:
            // Without a registered type behind the kind, the generic word below is used.
            if (const TypeInfo* t = k.ObjType()) return t->name;
            return k.type == VType::Enum ? "enum" : "object";
        case VType::Array: {
            // An array keeps its element's type in elem and the element's class in objType.
            // Rebuilding a plain kind from the two lets the recursion name it, so an array of
            // GameObject objects becomes "GameObject[]".
            ValueKind elem{k.elem, VType::Nil, k.objType};
            return KindName(elem) + "[]";
        }
        case VType::Callback: return "function";
        case VType::Script: return "table";
        case VType::Nil: return "nil";
        default: return VTypeName(k.type);
    }
}

std::vector<ApiClass> ApiReference::Collect() {
    std::vector<ApiClass> out;
    // Two passes over the same list split it into groups without disturbing the registry's order
    // inside either one.
    for (const TypeInfo* t : TypeRegistry::All())
        if (t->scripted && t->module == "Engine") out.push_back(Describe(*t));
    for (const TypeInfo* t : TypeRegistry::All())
        if (t->scripted && t->module != "Engine") out.push_back(Describe(*t));
    return out;
}

std::string ApiReference::Format(const std::vector<ApiClass>& classes) {
    std::string s;
    for (const ApiClass& c : classes) {
        s += c.what + " " + c.fullName;
        if (!c.base.empty()) s += " : " + c.base;
        s += "\n";
        // The signature brings its own punctuation, so no space is put before it: "field", "speed"
        // and ": float" give "  field speed: float".
        for (const ApiMember& m : c.members) s += "  " + m.kind + " " + m.name + m.signature + "\n";
    }
    return s;
}

}  // namespace mv
