/*
 * Turns scene and template JSON into objects in two passes. The first grows all objects and
 * components inactive and notes their paths, their ids and the JSON values still to be set. The
 * second converts those values and sets them, so a reference may name an object that stands later
 * in the file. Convert goes by the declared kind of a field, ConvertAny by the shape of the JSON,
 * and both pass references to ConvertRef. Failed checks throw, and Build then destroys what it had
 * made. The lookup tables are members, so a reader handles one document at a time.
 */
#include "engine/scene/SceneReader.h"

#include "engine/core/GameObject.h"
#include "engine/io/Files.h"
#include "engine/scene/Resources.h"
#include "engine/core/Transform.h"

namespace mv {

namespace {

using Json = nlohmann::json;

// Adds the quotes only; quotes inside the text are not escaped.
std::string Quote(std::string_view s) {
    std::string q;
    q.reserve(s.size() + 2);
    return q.append(1, '"').append(s).append(1, '"');
}

std::string Describe(const Json& v) {
    std::string s = v.dump();
    // Text of 41 characters or more is cut to 37 plus "...", so a message shows at most 40.
    if (s.size() > 40) s = s.substr(0, 37) + "...";
    return s;
}

// Each text completes "expected ..., got ..." and so carries its own article. Keep the shapes
// named here in step with what Convert accepts.
const char* KindText(const ValueKind& k) {
    switch (k.type) {
        case VType::Bool: return "a bool";
        case VType::Int: return "an integer";
        case VType::Float: return "a number";
        case VType::String: return "a string";
        case VType::Vector2: return "a vector2 ([x,y] or {\"x\":..,\"y\":..})";
        case VType::Vector3: return "a vector3 ([x,y,z] or {\"x\":..,\"y\":..,\"z\":..})";
        case VType::Color: return "a colour ([r,g,b,a], {\"r\":..} or \"#RRGGBB[AA]\")";
        case VType::Vector4: return "a vector4 ([x,y,z,w] or {\"x\":..,\"y\":..,\"z\":..,\"w\":..})";
        case VType::Quaternion: return "a rotation (euler [x,y,z] or {\"x\",\"y\",\"z\",\"w\"})";
        case VType::Object: return "a reference ({\"ref\": path}, {\"resource\": path} or null)";
        case VType::Array: return "an array";
        case VType::Native: return "an object of the record's fields";
        case VType::Enum: return "an enumeration name or integer";
        default: return "an authorable value";
    }
}

// The enumeration declared for an enum field's kind, found wherever it was declared.
const EnumInfo* FindEnumOf(const ValueKind& kind) {
    if (!kind.objType) return nullptr;
    // The match is by slot and not by name, so enumerations of the same name in two types are not
    // mixed up.
    for (const TypeInfo* t : TypeRegistry::All())
        for (const EnumInfo& e : t->enums)
            if (e.slot == kind.objType) return &e;
    return nullptr;
}

// Reads an array of minCount to keys.size() numbers, or an object using some of the keys. Slots
// the JSON does not mention keep what the caller put there, which is how defaults work: with
// {0,0,0,1} and [0.2,0.4,0.6] the fourth value stays 1. On false, out may be partly written, so
// the caller must not use it.
bool ReadFloats(const Json& v, std::initializer_list<const char*> keys, size_t minCount, float* out,
                size_t* count) {
    size_t n = 0;
    if (v.is_array()) {
        if (v.size() < minCount || v.size() > keys.size()) return false;
        for (const auto& x : v) {
            if (!x.is_number()) return false;
            out[n++] = x.get<float>();
        }
    } else if (v.is_object()) {
        // A misspelt key fails here; otherwise it would silently leave its slot at the default.
        for (auto it = v.begin(); it != v.end(); ++it) {
            bool known = false;
            for (const char* k : keys) known = known || it.key() == k;
            if (!known || !it->is_number()) return false;
        }
        for (const char* k : keys) {
            auto it = v.find(k);
            if (it != v.end()) out[n] = it->get<float>();
            // Advances for absent keys too, so each key has a fixed slot: {"y":2} with the keys x
            // and y writes out[1], and the count is 2.
            ++n;
        }
        // An empty object has no wrong key and passes the loops above, so it is refused here.
        if (v.empty()) return false;
    } else {
        return false;
    }
    *count = n;
    return true;
}

bool ParseHexColor(const std::string& s, Color* c) {
    // Seven characters are '#' and three pairs, nine add a fourth pair for alpha, which otherwise
    // stays 255.
    if (s.size() != 7 && s.size() != 9) return false;
    if (s[0] != '#') return false;
    unsigned vals[4] = {0, 0, 0, 255};
    // Pair i occupies characters 1+2i and 2+2i. With seven characters the loop ends after i = 2,
    // with nine after i = 3.
    for (size_t i = 0; i * 2 + 1 < s.size(); ++i) {
        unsigned v = 0;
        for (size_t j = 1 + i * 2; j < 3 + i * 2; ++j) {
            char ch = s[j];
            // Makes room for the next digit: "8f" gives 8, then 8 * 16 + 15 = 143, which ends as
            // about 0.56.
            v <<= 4;
            if (ch >= '0' && ch <= '9') v |= static_cast<unsigned>(ch - '0');
            else if (ch >= 'a' && ch <= 'f') v |= static_cast<unsigned>(ch - 'a' + 10);
            else if (ch >= 'A' && ch <= 'F') v |= static_cast<unsigned>(ch - 'A' + 10);
            else return false;
        }
        vals[i] = v;
    }
    *c = {vals[0] / 255.0f, vals[1] / 255.0f, vals[2] / 255.0f, vals[3] / 255.0f};
    return true;
}

// BuildObject refuses any key not in this list, so a new object key has to be added here as well
// as read there.
const std::vector<std::string_view> kObjectKeys = {"name",      "id",         "active", "tag", "layer",
                                                   "transform", "components", "children"};

}  // namespace

// The name serves for messages only; nothing is opened.
SceneReader::SceneReader(std::string file) : file_(std::move(file)) {}

Json SceneReader::ParseText(std::string_view text, const std::string& file) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& e) {
        // e.byte counts the bytes read, the offending one included.
        size_t upto = e.byte == 0 ? 0 : std::min<size_t>(e.byte - 1, text.size());
        int line = 1, column = 1;
        for (size_t i = 0; i < upto; ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        // Keep the library's reason, drop its own prefix and position.
        std::string what = e.what();
        // The library puts its prefix and position before the first ": ". If there is none, the
        // whole text is kept.
        auto colon = what.find(": ");
        std::string reason = colon == std::string::npos ? what : what.substr(colon + 2);
        throw SceneLoadError(file, "invalid JSON: " + reason, line, column);
    }
}

// path is what gets opened, file is the name shown in messages.
Json SceneReader::ParseFile(const std::filesystem::path& path, const std::string& file) {
    std::optional<std::string> text = Files::ReadAll(path.string());
    if (!text) throw SceneLoadError(file, "cannot read " + path.string());
    return ParseText(*text, file);
}

// Never returns, so code after a Fail call can rely on the check. No line is passed on, which is
// why the messages name the object and field instead.
void SceneReader::Fail(const std::string& message) const { throw SceneLoadError(file_, message); }

std::vector<SceneReader::Root> SceneReader::BuildScene(const Json& doc) {
    if (!doc.is_object()) Fail("a scene file holds a JSON object with an \"objects\" array");
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (it.key() != "objects") Fail("unknown key " + Quote(it.key()) + " at the top of the scene");
    std::vector<const Json*> roots;
    auto objs = doc.find("objects");
    // A document without "objects" is valid and gives an empty scene.
    if (objs != doc.end()) {
        if (!objs->is_array()) Fail("\"objects\" must be an array of objects");
        // Pointers into doc, not copies; doc has to stay alive and unchanged until Build returns.
        for (const auto& o : *objs) roots.push_back(&o);
    }
    return Build(roots);
}

SceneReader::Root SceneReader::BuildTemplate(const Json& doc) {
    if (!doc.is_object()) Fail("a template file holds one JSON object");
    // Build returns one root per node or throws, so front() has an element.
    return Build({&doc}).front();
}

std::vector<SceneReader::Root> SceneReader::Build(const std::vector<const Json*>& nodes) {
    // A reader can be used again, and references must find only objects of the document being
    // built.
    byPath_.clear();
    byId_.clear();
    pathCount_.clear();
    pending_.clear();
    created_.clear();
    std::vector<Root> roots;
    try {
        for (size_t i = 0; i < nodes.size(); ++i) {
            const Json& n = *nodes[i];
            if (!n.is_object()) Fail("object #" + std::to_string(i + 1) + " is not a JSON object");
            GameObject* go = BuildObject(n, nullptr, "");
            bool active = true;
            // BuildObject has already checked that the value is a bool. The root itself stays
            // inactive; the flag goes to the caller, who decides when to wake it.
            if (auto a = n.find("active"); a != n.end()) active = a->get<bool>();
            roots.push_back({go, active});
        }
        // Runs between the passes: the objects and components exist, but the values waiting in
        // pending_ are not set yet. If it throws, the cleanup below applies too.
        if (onStructure_) onStructure_(roots);
        for (const Pending& p : pending_) FillComponent(p);
    } catch (...) {
        // created_ lists only objects without a parent; the others hang below one of these.
        for (GameObject* go : created_) Object::DestroyImmediate(go);
        created_.clear();
        pending_.clear();
        throw;
    }
    // The entries point into the caller's JSON and the roots now belong to the caller, so neither
    // list may carry over.
    pending_.clear();
    created_.clear();
    return roots;
}

GameObject* SceneReader::BuildObject(const Json& node, GameObject* parent, const std::string& parentPath) {
    std::string name = "GameObject";
    if (auto n = node.find("name"); n != node.end()) {
        if (!n->is_string()) Fail("an object's \"name\" must be a string (under " + Quote(parentPath) + ")");
        name = n->get<std::string>();
    }
    // A child "Hand" of a root "Player" gets the path "Player/Hand", the form that "ref" uses.
    const std::string path = parentPath.empty() ? name : parentPath + "/" + name;
    const std::string where = "object " + Quote(path);
    for (auto it = node.begin(); it != node.end(); ++it) {
        bool known = false;
        for (auto k : kObjectKeys) known = known || it.key() == k;
        if (!known) Fail("unknown key " + Quote(it.key()) + " on " + where);
    }
    // The types of these values are checked before the object is made, so the get calls further
    // down meet the type they ask for.
    auto expect = [&](const char* key, bool ok, const char* what) {
        if (!ok) Fail(where + ": " + Quote(key) + " must be " + what);
    };
    auto active = node.find("active");
    if (active != node.end()) expect("active", active->is_boolean(), "a bool");
    auto tag = node.find("tag");
    if (tag != node.end()) expect("tag", tag->is_string(), "a string");
    auto layer = node.find("layer");
    if (layer != node.end()) expect("layer", layer->is_number_integer(), "an integer");
    auto transform = node.find("transform");
    if (transform != node.end()) expect("transform", transform->is_object(), "an object");
    auto comps = node.find("components");
    if (comps != node.end()) expect("components", comps->is_array(), "an array");
    auto children = node.find("children");
    if (children != node.end()) expect("children", children->is_array(), "an array");

    // Children start inactive too, so nothing wakes while the tree grows.
    GameObject* go = new GameObject(name, false);
    // A child is attached to its parent at once and a root is noted in created_, so the cleanup in
    // Build can reach the object whatever fails next.
    if (parent) go->transform()->SetParent(parent->transform(), false);
    else created_.push_back(go);
    if (tag != node.end()) go->set_tag(tag->get<std::string>());
    if (layer != node.end()) go->set_layer(layer->get<int>());

    // Siblings may share a name. byPath_ then holds the latest of them, and the count lets
    // ConvertRef refuse the path as ambiguous.
    ++pathCount_[path];
    byPath_[path] = go;
    if (auto id = node.find("id"); id != node.end()) {
        expect("id", id->is_string(), "a string");
        std::string key = id->get<std::string>();
        // emplace does not replace an entry, so false means that an earlier object of this
        // document has the id.
        if (!byId_.emplace(key, go).second) Fail(where + ": id " + Quote(key) + " is used twice");
    }

    // Values are set in the order they are queued: an object's transform, then its components,
    // then its children.
    if (transform != node.end())
        pending_.push_back({go->transform(), TypeRegistry::Of<Transform>(), &*transform, true,
                            "the transform of " + where});

    if (comps != node.end()) {
        for (const auto& c : *comps) {
            if (!c.is_object()) Fail(where + ": each component must be a JSON object");
            auto t = c.find("type");
            if (t == c.end() || !t->is_string()) Fail(where + ": a component has no \"type\"");
            const std::string typeName = t->get<std::string>();
            const TypeInfo* type = TypeRegistry::Find(typeName);
            if (!type || !type->isComponent)
                Fail("unknown component type " + Quote(typeName) + " on " + where);
            // The object has its transform already, so one listed among the components fills that
            // one and adds none.
            if (type == TypeRegistry::Of<Transform>()) {
                pending_.push_back({go->transform(), type, &c, true, "the transform of " + where});
                continue;
            }
            if (!type->addComponent)
                Fail("component type " + Quote(typeName) + " on " + where + " cannot be added (abstract)");
            Component* comp = go->AddComponent(type);
            if (!comp) Fail("component type " + Quote(typeName) + " could not be added to " + where);
            pending_.push_back({comp, type, &c, false, "component " + typeName + " on " + where});
        }
    }

    if (children != node.end()) {
        for (const auto& ch : *children) {
            if (!ch.is_object()) Fail(where + ": each child must be a JSON object");
            // Depth first: the whole subtree of this child exists before the next sibling is
            // begun.
            GameObject* child = BuildObject(ch, go, path);
            bool childActive = true;
            if (auto a = ch.find("active"); a != ch.end()) childActive = a->get<bool>();
            // Below an inactive root nothing wakes, so the flag can be set as authored.
            child->activeSelf_ = childActive;
        }
    }
    return go;
}

namespace {
// A named string, so that FillComponent can bind its key reference to this or to the JSON key
// without making a copy.
const std::string kTypeField = "type";
}  // namespace

// Sets the values of one component or transform. An unknown key is an error, so a misspelt field
// does not go unnoticed.
void SceneReader::FillComponent(const Pending& p) {
    void* self = static_cast<void*>(p.target);
    const Json& values = *p.values;
    // nlohmann::json keeps object keys sorted, so setters run in key order and not in the order
    // written in the file. A setter must not rely on another having run because it stands first
    // there.
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.key() == "type") continue;
        // "type" names the component, so a field of that name is written "_type".
        const std::string& key = it.key() == "_type" ? kTypeField : it.key();
        // Fields are tried before properties of the same name; a static field is passed over.
        if (const FieldInfo* f = p.type->FindField(key); f && !f->isStatic) {
            if (!f->set) Fail(p.where + ": field " + Quote(key) + " is read-only");
            f->set(self, Convert(*it, f->kind, p.where + ": field " + Quote(key)));
            continue;
        }
        // A property without a setter ends in the "unknown field" message, while a field without
        // one is reported as read-only above.
        if (const PropertyInfo* pr = p.type->FindProperty(key); pr && !pr->isStatic && pr->set) {
            pr->set(self, Convert(*it, pr->kind, p.where + ": " + Quote(key)));
            continue;
        }
        Fail("unknown field " + Quote(key) + " of " + p.type->name + " (" + p.where + ")");
    }
}

// Turns JSON into a Variant of the kind asked for or throws. The text in where grows with the
// nesting, so a wrong third element is reported as field "points"[2].
Variant SceneReader::Convert(const Json& v, const ValueKind& kind, const std::string& where) {
    // Fail throws, so nothing is really returned; the return type just lets the cases below write
    // "return bad()".
    auto bad = [&]() -> Variant {
        Fail(where + ": expected " + KindText(kind) + ", got " + Describe(v));
    };
    switch (kind.type) {
        case VType::Bool:
            if (!v.is_boolean()) return bad();
            return v.get<bool>();
        case VType::Int:
            if (v.is_number_integer()) return v.get<int64_t>();
            // A number written with a decimal point is accepted if it is whole: 3.0 gives 3, while
            // 3.5 becomes 3 in the cast, differs from the original and is refused.
            if (v.is_number_float()) {
                double d = v.get<double>();
                if (d == static_cast<double>(static_cast<int64_t>(d))) return static_cast<int64_t>(d);
            }
            return bad();
        case VType::Float:
            // Integers count as numbers too, so 2 and 2.0 are both accepted.
            if (!v.is_number()) return bad();
            return v.get<double>();
        case VType::String:
            if (!v.is_string()) return bad();
            return v.get<std::string>();
        case VType::Vector2: {
            float f[2] = {0, 0};
            size_t n = 0;
            // An array needs exactly two numbers, but an object may leave one out: {"x":5} gives
            // (5, 0).
            if (!ReadFloats(v, {"x", "y"}, 2, f, &n)) return bad();
            return Vector2{f[0], f[1]};
        }
        case VType::Vector3: {
            float f[3] = {0, 0, 0};
            size_t n = 0;
            if (!ReadFloats(v, {"x", "y", "z"}, 3, f, &n)) return bad();
            return Vector3{f[0], f[1], f[2]};
        }
        case VType::Color: {
            Color c;
            // Hex text is scaled to the range 0 to 1, numbers are taken as written: "#FF0000"
            // equals [1,0,0], not [255,0,0].
            if (v.is_string()) {
                if (!ParseHexColor(v.get<std::string>(), &c)) return bad();
                return c;
            }
            float f[4] = {0, 0, 0, 1};
            size_t n = 0;
            if (!ReadFloats(v, {"r", "g", "b", "a"}, 3, f, &n)) return bad();
            return Color{f[0], f[1], f[2], f[3]};
        }
        case VType::Vector4: {
            float f[4] = {0, 0, 0, 0};
            size_t n = 0;
            if (!ReadFloats(v, {"x", "y", "z", "w"}, 4, f, &n)) return bad();
            return Vector4{f[0], f[1], f[2], f[3]};
        }
        case VType::Quaternion: {
            float f[4] = {0, 0, 0, 1};
            size_t n = 0;
            // Three numbers in an array are Euler angles. The object form holds raw quaternion
            // parts, so {"x":..,"y":..,"z":..} is not read as angles; its missing w stays 1.
            if (v.is_array() && v.size() == 3) {
                if (!ReadFloats(v, {"x", "y", "z"}, 3, f, &n)) return bad();
                return Quaternion::Euler(f[0], f[1], f[2]);
            }
            if (!ReadFloats(v, {"x", "y", "z", "w"}, 4, f, &n)) return bad();
            return Quaternion{f[0], f[1], f[2], f[3]};
        }
        case VType::Enum: {
            // An integer is taken as it is, without a look at the declared values. A name has to
            // match one of them exactly, including case.
            if (v.is_number_integer()) return v.get<int64_t>();
            if (v.is_string()) {
                const std::string s = v.get<std::string>();
                if (const EnumInfo* e = FindEnumOf(kind))
                    for (const auto& [n, val] : e->values)
                        if (n == s) return val;
                Fail(where + ": " + Quote(s) + " is not a value of the enumeration");
            }
            return bad();
        }
        case VType::Object:
            // null means no object, so none of the reference checks apply.
            if (v.is_null()) return Variant();
            return ConvertRef(v, kind, where);
        case VType::Array: {
            if (!v.is_array()) return bad();
            // The element kind keeps objType, so each entry of an array of references or
            // enumerations is checked against the declared type.
            ValueKind elem{kind.elem, VType::Nil, kind.objType};
            Variant::Array out;
            out.reserve(v.size());
            for (size_t i = 0; i < v.size(); ++i)
                out.push_back(Convert(v[i], elem, where + "[" + std::to_string(i) + "]"));
            return Variant(std::move(out));
        }
        case VType::Any:
            return ConvertAny(v, where);
        case VType::Native: {
            // A value record: a JSON object of its declared fields.
            const TypeInfo* rec = kind.ObjType();
            if (!rec || !rec->isRecord || !rec->makeRecord)
                Fail(where + ": a value of this kind (" + VTypeName(kind.type) + ") cannot be written in a file");
            if (!v.is_object()) Fail(where + ": expected " + rec->name + " (an object of its fields), got " + Describe(v));
            Variant out = rec->makeRecord();
            // Points into the record that out holds, so the setters below fill it in place. Fields
            // missing from the JSON keep what makeRecord gave them.
            void* self = out.AsNative()->ptr.get();
            for (auto it = v.begin(); it != v.end(); ++it) {
                // Within a record "type" is an ordinary field name; the "_type" spelling applies
                // to components only.
                const FieldInfo* f = rec->FindField(it.key());
                if (!f || f->isStatic || !f->set)
                    Fail(where + ": unknown field " + Quote(it.key()) + " of " + rec->name);
                f->set(self, Convert(*it, f->kind, where + "." + it.key()));
            }
            return out;
        }
        case VType::Nil:
            if (!v.is_null()) return bad();
            return Variant();
        default:
            Fail(where + ": a value of this kind (" + VTypeName(kind.type) + ") cannot be written in a file");
    }
}

// Used where no kind is declared, so the JSON itself has to show what it is.
Variant SceneReader::ConvertAny(const Json& v, const std::string& where) {
    switch (v.type()) {
        case Json::value_t::null: return Variant();
        case Json::value_t::boolean: return v.get<bool>();
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return v.get<int64_t>();
        case Json::value_t::number_float: return v.get<double>();
        case Json::value_t::string: return v.get<std::string>();
        // An array stays an array here: [1,2,3] becomes three integers and not a vector.
        case Json::value_t::array: {
            Variant::Array out;
            for (size_t i = 0; i < v.size(); ++i)
                out.push_back(ConvertAny(v[i], where + "[" + std::to_string(i) + "]"));
            return Variant(std::move(out));
        }
        case Json::value_t::object:
            if (v.contains("ref") || v.contains("resource") || v.contains("asset"))
                return ConvertRef(v, {VType::Object}, where);
            // The order matters, as the larger shapes contain the keys of the smaller ones:
            // {"x","y","z","w"} must be caught by "w" before "z" is tried. It becomes a Vector4,
            // not a rotation. Convert then refuses keys that do not belong to the shape chosen.
            if (v.contains("r")) return Convert(v, {VType::Color}, where);
            if (v.contains("w")) return Convert(v, {VType::Vector4}, where);
            if (v.contains("z")) return Convert(v, {VType::Vector3}, where);
            if (v.contains("x")) return Convert(v, {VType::Vector2}, where);
            break;
        default: break;
    }
    Fail(where + ": cannot tell what " + Describe(v) + " is");
}

// Finds the target in one of three places: the asset resolver, the objects of this document, or
// Resources. MatchTarget then picks the component and checks the type.
Variant SceneReader::ConvertRef(const Json& v, const ValueKind& kind, const std::string& where) {
    if (!v.is_object()) Fail(where + ": expected " + KindText(kind) + ", got " + Describe(v));
    for (auto it = v.begin(); it != v.end(); ++it)
        if (it.key() != "ref" && it.key() != "resource" && it.key() != "component" && it.key() != "asset" &&
            it.key() != "bundle")
            Fail(where + ": unknown key " + Quote(it.key()) + " in a reference");
    auto ref = v.find("ref");
    auto res = v.find("resource");
    auto assetRef = v.find("asset");
    // The comparisons add up as 0 or 1 each, so none of the three keys fails just as two of them
    // do.
    if ((ref != v.end()) + (res != v.end()) + (assetRef != v.end()) != 1)
        Fail(where + ": a reference has exactly one of \"ref\", \"resource\" and \"asset\"");
    const TypeInfo* want = kind.ObjType();
    if (auto bundle = v.find("bundle"); bundle != v.end() && (assetRef == v.end() || !bundle->is_string()))
        Fail(where + ": \"bundle\" is a string beside \"asset\"");
    if (assetRef != v.end()) {
        if (!assetRef->is_string()) Fail(where + ": \"asset\" must be a string");
        if (!assetResolver_) Fail(where + ": asset references are only possible in a bundle");
        const std::string name = assetRef->get<std::string>();
        const std::string bundle = v.value("bundle", std::string());
        std::string error;
        // On failure the resolver returns null and leaves the reason in error.
        Object* found = assetResolver_(name, bundle, error);
        if (!found) Fail(where + ": asset " + Quote(name) + ": " + error);
        return Variant(MatchTarget(found, want, v, "asset " + Quote(name), where));
    }
    if (ref != v.end()) {
        if (!ref->is_string()) Fail(where + ": \"ref\" must be a string");
        const std::string target = ref->get<std::string>();
        GameObject* go = nullptr;
        // "#boss" looks up the id "boss"; anything else is a path from a root, such as
        // "Player/Hand". A root whose name begins with '#' can therefore be referred to only by
        // its id.
        if (!target.empty() && target[0] == '#') {
            auto it = byId_.find(std::string_view(target).substr(1));
            if (it == byId_.end()) Fail(where + ": no object with id " + Quote(target.substr(1)) + " in this file");
            go = it->second;
        } else {
            auto it = byPath_.find(target);
            if (it == byPath_.end()) Fail(where + ": no object " + Quote(target) + " in this file");
            if (pathCount_[target] > 1)
                Fail(where + ": " + Quote(target) + " names more than one object; give the target an \"id\"");
            go = it->second;
        }
        return Variant(MatchTarget(go, want, v, "object " + Quote(target), where));
    }
    // Exactly one key is present and the other two have been dealt with, so res is valid here.
    if (!res->is_string()) Fail(where + ": \"resource\" must be a string");
    const std::string path = res->get<std::string>();
    Object* asset = nullptr;
    // Thrown again under this file's name, so the message shows both where the reference stands
    // and what went wrong in the resource.
    try {
        asset = Resources::LoadObject(path);
    } catch (const SceneLoadError& e) {
        Fail(where + ": resource " + Quote(path) + " failed to load: " + e.what());
    }
    if (!asset) Fail(where + ": no resource " + Quote(path));
    return Variant(MatchTarget(asset, want, v, "resource " + Quote(path), where));
}

// An explicit "component" decides what to pick. Without it a declared component type does, so for
// a field of type Light {"ref":"Lamp"} gives the Light on Lamp. In other cases the object itself
// is the result.
Object* SceneReader::MatchTarget(Object* found, const TypeInfo* want, const Json& v, const std::string& desc,
                                 const std::string& where) {
    const TypeInfo* pick = nullptr;
    if (auto c = v.find("component"); c != v.end()) {
        if (!c->is_string()) Fail(where + ": \"component\" must be a type name");
        pick = TypeRegistry::Find(c->get<std::string>());
        if (!pick || !pick->isComponent)
            Fail(where + ": unknown component type " + Quote(c->get<std::string>()));
    } else if (want && want->isComponent) {
        pick = want;
    }
    Object* result = found;
    if (pick) {
        // A target that is not a GameObject gives null here and ends in the same "has no ...
        // component" message.
        auto* go = dynamic_cast<GameObject*>(found);
        Component* comp = go ? go->GetComponent(pick) : nullptr;
        if (!comp) Fail(where + ": " + desc + " has no " + pick->name + " component");
        result = comp;
    }
    if (want) {
        // Needed after an explicit "component" too: that type may derive from the declared one,
        // but an unrelated one must not reach the setter.
        const TypeInfo* got = result->Type();
        if (!got || !got->IsA(want)) Fail(where + ": " + desc + " is not a " + want->name);
    }
    return result;
}

}  // namespace mv
