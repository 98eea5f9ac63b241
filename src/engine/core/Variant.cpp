/*
 * Reads, names, compares and prints the values that engine code and scripts exchange. type() turns
 * the index of the held alternative into a VType, and ToString() branches on that tag before it
 * reads the value through the As readers or Get. On a mismatch the As readers do not throw: they
 * give a fallback, null or a shared empty string. The ScriptFunction defaults at the top build on
 * Call or refuse, so a subclass has to supply only Call.
 */
#include "engine/core/Variant.h"

#include <cstdio>
#include <initializer_list>
#include <stdexcept>

#include "engine/core/TypeRegistry.h"

namespace mv {

void ScriptFunction::CallEvent(std::string_view name, const Variant& sender, std::span<const Variant> args) {
    std::vector<Variant> all;
    // Two places more than args, so 3 arguments make a single allocation of 5: name, sender, then
    // the arguments in their order.
    all.reserve(args.size() + 2);
    all.emplace_back(name);
    all.push_back(sender);
    all.insert(all.end(), args.begin(), args.end());
    Call(all);
}

// The default refuses by throwing; a subclass that can run tasks overrides it.
Variant ScriptFunction::StartTask(Component*, std::span<const Variant>) {
    throw std::runtime_error("this function cannot run as a task");
}

// Also names Enum, Callback and Any, which describe fields and which type() never returns. The
// switch has no default, so a compiler can warn when a new VType lacks a name.
const char* VTypeName(VType t) {
    switch (t) {
        case VType::Nil: return "nil";
        case VType::Bool: return "bool";
        case VType::Int: return "int";
        case VType::Float: return "float";
        case VType::String: return "string";
        case VType::Vector2: return "Vector2";
        case VType::Vector3: return "Vector3";
        case VType::Color: return "Color";
        case VType::Quaternion: return "Quaternion";
        case VType::Vector4: return "Vector4";
        case VType::Object: return "object";
        case VType::Native: return "native";
        case VType::Script: return "script";
        case VType::Array: return "array";
        case VType::Enum: return "enum";
        case VType::Callback: return "callback";
        case VType::Any: return "any";
    }
    return "?";
}

// Rows follow the order of Storage, not of VType. Index 9 holds a Handle and must give Object,
// while the enumerator with value 9 is Vector4, so casting the index would be wrong.
VType Variant::type() const {
    static constexpr VType kByIndex[] = {VType::Nil,     VType::Bool,    VType::Int,    VType::Float,
                                         VType::String,  VType::Vector2, VType::Vector3, VType::Color,
                                         VType::Quaternion, VType::Object, VType::Native, VType::Script,
                                         VType::Array, VType::Vector4};
    // Catches a missing row, but not two rows in the wrong order.
    static_assert(std::size(kByIndex) == std::variant_size_v<Storage>);
    return kByIndex[v_.index()];
}

// No truthiness: a number, even 1, gives the fallback.
bool Variant::AsBool(bool fallback) const {
    if (auto* b = std::get_if<bool>(&v_)) return *b;
    return fallback;
}

// Floats lose their fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
int64_t Variant::AsInt(int64_t fallback) const {
    if (auto* i = std::get_if<int64_t>(&v_)) return *i;
    if (auto* d = std::get_if<double>(&v_)) {
        // Out-of-range and NaN would be undefined as a cast.
        if (!(*d >= -9.2e18 && *d <= 9.2e18)) return fallback;
        return static_cast<int64_t>(*d);
    }
    return fallback;
}

// Integers beyond 2^53 may round, since a double has no room for all their digits.
double Variant::AsFloat(double fallback) const {
    if (auto* d = std::get_if<double>(&v_)) return *d;
    if (auto* i = std::get_if<int64_t>(&v_)) return static_cast<double>(*i);
    return fallback;
}

// The reference points into this Variant, so it lasts only until the value changes or dies.
// Numbers are not converted; ToString() does that.
const std::string& Variant::AsString() const {
    static const std::string empty;
    if (auto* s = std::get_if<std::string>(&v_)) return *s;
    return empty;
}

Object* Variant::AsObject() const {
    if (auto* h = std::get_if<Handle<Object>>(&v_)) return h->Get();
    return nullptr;
}

// Tells a destroyed object from a value of another kind, where AsObject gives null for both.
const Handle<Object>* Variant::AsHandle() const { return std::get_if<Handle<Object>>(&v_); }

// Identity is tried first, so two null references are equal whatever their types. Distinct
// instances are equal only when both share a type that has a sameValue function and it agrees.
bool operator==(const NativeRef& a, const NativeRef& b) {
    if (a.ptr == b.ptr) return true;
    return a.ptr && b.ptr && a.type && a.type == b.type && a.type->sameValue &&
           a.type->sameValue(a.ptr.get(), b.ptr.get());
}

const NativeRef* Variant::AsNative() const { return std::get_if<NativeRef>(&v_); }

std::shared_ptr<ScriptRef> Variant::AsScript() const {
    if (auto* s = std::get_if<std::shared_ptr<ScriptRef>>(&v_)) return *s;
    return nullptr;
}

// Null also for a script value that is not a function. The pointer is borrowed; use AsScript to
// keep the value alive.
ScriptFunction* Variant::AsFunction() const {
    if (auto* s = std::get_if<std::shared_ptr<ScriptRef>>(&v_)) return dynamic_cast<ScriptFunction*>(s->get());
    return nullptr;
}

const Variant::Array* Variant::AsArray() const {
    if (auto* a = std::get_if<std::shared_ptr<Array>>(&v_)) return a->get();
    return nullptr;
}

namespace {
// Nine significant digits are enough to tell any two floats apart. A whole number prints without a
// point, so 1.0 gives "1", just like an Int.
std::string Num(double d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", d);
    return buf;
}
std::string Tuple(const char* open, std::initializer_list<float> xs) {
    std::string out(open);
    bool first = true;
    for (float x : xs) {
        if (!first) out.append(", ");
        first = false;
        out.append(Num(x));
    }
    out.push_back(')');
    return out;
}
}  // namespace

std::string Variant::ToString() const {
    switch (type()) {
        case VType::Nil: return "nil";
        case VType::Bool: return AsBool() ? "true" : "false";
        case VType::Int: return std::to_string(AsInt());
        case VType::Float: return Num(AsFloat());
        case VType::String: return AsString();
        // Built by appending: GCC 12 at -O3 warns falsely on "(" + std::string.
        case VType::Vector2: {
            auto v = *Get<Vector2>();
            return Tuple("(", {v.x, v.y});
        }
        case VType::Vector3: {
            auto v = *Get<Vector3>();
            return Tuple("(", {v.x, v.y, v.z});
        }
        case VType::Color: {
            auto c = *Get<Color>();
            return Tuple("RGBA(", {c.r, c.g, c.b, c.a});
        }
        case VType::Quaternion: {
            auto q = *Get<Quaternion>();
            return Tuple("(", {q.x, q.y, q.z, q.w});
        }
        case VType::Vector4: {
            auto q = *Get<Vector4>();
            return Tuple("(", {q.x, q.y, q.z, q.w});
        }
        case VType::Object: {
            Object* o = AsObject();
            if (!o) return "null";
            const TypeInfo* t = o->Type();
            std::string out = o->name();
            out.append(" (").append(t ? t->name : std::string("Object")).append(")");
            return out;
        }
        case VType::Native: {
            // The type is checked before its fields: fields are read only for a record that has an
            // instance.
            const NativeRef* n = AsNative();
            if (!n->type) return "native";
            if (!n->type->isRecord || !n->ptr) return n->type->name;
            std::string out = n->type->name + "(";
            bool first = true;
            for (const FieldInfo* f : n->type->AllFields()) {
                // Fields without a getter are skipped, so a flag and not the loop position decides
                // where a comma goes.
                if (!f->get) continue;
                if (!first) out += ", ";
                first = false;
                out += f->name + "=" + f->get(n->ptr.get()).ToString();
            }
            return out + ")";
        }
        case VType::Script: return AsFunction() ? "function" : "table";
        case VType::Array: {
            std::string out = "[";
            const Array* a = AsArray();
            for (size_t i = 0; a && i < a->size(); ++i) {
                if (i) out += ", ";
                out += (*a)[i].ToString();
            }
            return out + "]";
        }
        default: return "?";
    }
}

}  // namespace mv
