/*
 * Builds shaders from JSON descriptions and finds them by name. A lookup goes through the cache,
 * then the builtin sources, then the search folder, and FromJson turns the parsed document into
 * properties, states, keywords and source text. Property names become small integer ids in a table
 * shared by the whole process, which lets a state refer to a property instead of a fixed value.
 * Find adds a warning and a fallback on top of FindExact. The id table and the cache are
 * function-local statics without locks.
 */
#include "engine/render/Shader.h"

#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "engine/render/DefaultShaders.h"

namespace mv {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// An id is the index of its name in names, and byName is the way back. Entries are only added, so
// an id stays valid for the whole run, across ResetCache too.
struct Ids {
    std::unordered_map<std::string, int> byName;
    std::vector<std::string> names;
};
Ids& I() {
    static Ids ids;
    return ids;
}

// The entries are handles, so one may outlive its shader; FindExact then gets null from it and
// builds the shader again. The std::less<> comparator lets a string_view be looked up without
// building a string.
struct Cache {
    std::map<std::string, Handle<Shader>, std::less<>> byName;
    std::set<std::string, std::less<>> warned;
    std::string folder;
};
Cache& C() {
    static Cache c;
    return c;
}

// Source text may be one string or a list of lines, each of which gets a newline. Entries that are
// not strings are skipped, and any other JSON value gives empty text.
std::string Text(const json& j) {
    if (j.is_string()) return j.get<std::string>();
    std::string out;
    if (j.is_array())
        for (const auto& line : j)
            if (line.is_string()) out += line.get<std::string>() + "\n";
    return out;
}

bool ReadFile(const fs::path& p, std::string& out) {
    std::optional<std::string> text = Files::ReadAll(p.string());
    if (text) out = std::move(*text);
    return text.has_value();
}

// Matching is case-sensitive: "2d" is a texture but "2D" is refused. "range" is stored as a plain
// float.
bool ParseKind(const std::string& s, PropertyKind& k) {
    static const std::pair<const char*, PropertyKind> kinds[] = {
        {"float", PropertyKind::Float}, {"range", PropertyKind::Float}, {"int", PropertyKind::Int},
        {"color", PropertyKind::Color}, {"colour", PropertyKind::Color}, {"vector", PropertyKind::Vector},
        {"texture", PropertyKind::Texture}, {"2d", PropertyKind::Texture}};
    for (auto& [n, v] : kinds)
        if (s == n) {
            k = v;
            return true;
        }
    return false;
}

// A state value: a number, a name the parser knows, or a property name ("_X").
template <class Parse>
bool ReadState(const json& j, StateSource& out, Parse parse, std::string& error, const char* what) {
    if (j.is_number_integer()) {
        // The second member is a property id, and -1 marks a fixed value. Integers are taken as
        // they are, without a range check.
        out = {j.get<int>(), -1};
        return true;
    }
    if (j.is_boolean()) {
        out = {j.get<bool>() ? 1 : 0, -1};
        return true;
    }
    if (j.is_string()) {
        std::string s = j.get<std::string>();
        // A leading underscore is tested before the parser runs, so "_StencilComp" becomes a
        // reference to that property's id and is never tried as an enumerator name. The property
        // need not be declared in this shader.
        if (!s.empty() && s[0] == '_') {
            out = {0, PropertyToID(s)};
            return true;
        }
        int v = 0;
        if (parse(s.c_str(), v)) {
            out = {v, -1};
            return true;
        }
    }
    // Reached by fractions such as 1.5, null, arrays, objects and names the parser does not know.
    error = std::string("\"") + what + "\": cannot read " + j.dump();
    return false;
}

template <class E, class F>
auto EnumParser(F f) {
    // Wraps a typed enum parser so that ReadState can handle every enumeration as an int. e is
    // read only after f succeeds, since it is uninitialised before that.
    return [f](const char* s, int& v) {
        E e;
        if (!f(s, e)) return false;
        v = static_cast<int>(e);
        return true;
    };
}

// Takes an integer or a queue name with an optional offset: "Transparent+10" gives 3000 + 10 =
// 3010 and "Geometry-5" gives 1995. The sign must touch the digits, as std::stoi throws on "+ 10"
// and the result is then false. q changes only on success.
bool ParseQueue(const json& j, int& q) {
    if (j.is_number_integer()) {
        q = j.get<int>();
        return true;
    }
    if (!j.is_string()) return false;
    std::string s = j.get<std::string>();
    static const std::pair<const char*, int> names[] = {{"Background", RenderQueue::Background},
                                                        {"Geometry", RenderQueue::Geometry},
                                                        {"AlphaTest", RenderQueue::AlphaTest},
                                                        {"Transparent", RenderQueue::Transparent},
                                                        {"Overlay", RenderQueue::Overlay}};
    for (auto& [n, v] : names) {
        std::string name = n;
        if (s.rfind(name, 0) == 0) {
            std::string rest = s.substr(name.size());
            int off = 0;
            if (!rest.empty()) {
                try {
                    off = std::stoi(rest);
                } catch (...) {
                    return false;
                }
            }
            q = v + off;
            return true;
        }
    }
    return false;
}

}  // namespace

const char* PropertyKindName(PropertyKind k) {
    switch (k) {
        case PropertyKind::Float: return "float";
        case PropertyKind::Int: return "int";
        case PropertyKind::Color: return "color";
        case PropertyKind::Vector: return "vector";
        case PropertyKind::Texture: return "texture";
    }
    return "?";
}

int PropertyToID(std::string_view name) {
    Ids& ids = I();
    std::string key(name);
    if (auto it = ids.byName.find(key); it != ids.byName.end()) return it->second;
    int id = static_cast<int>(ids.names.size());
    // The name is copied into the list before the same string is moved into the map; the other
    // order would store a moved-from name.
    ids.names.push_back(key);
    ids.byName.emplace(std::move(key), id);
    return id;
}

// An unknown id gives a reference to a static empty string. A known one gives a reference into the
// names vector, which may move when PropertyToID adds a name, so copy the string if it has to last
// longer.
const std::string& PropertyName(int id) {
    static const std::string none;
    return id >= 0 && static_cast<size_t>(id) < I().names.size() ? I().names[static_cast<size_t>(id)] : none;
}

void Shader::Declare(TypeBuilder<Shader>& t) {
    t.Module("Engine")
        .Static("Find", [](std::string name) { return Shader::Find(name); })
        .Static("PropertyToID", [](std::string name) { return PropertyToID(name); })
        .Property("renderQueue", &Shader::renderQueue)
        .Property("isSupported", &Shader::isSupported)
        .Property("propertyCount", [](Shader& s) { return static_cast<int>(s.properties().size()); })
        .Method("GetPropertyName", [](Shader& s, int i) {
            return i >= 0 && static_cast<size_t>(i) < s.properties().size() ? s.properties()[static_cast<size_t>(i)].name
                                                                             : std::string();
        })
        .Method("FindPropertyIndex", [](Shader& s, std::string name) {
            // The result is a position in this shader's list, as GetPropertyName takes it, not the
            // process-wide id from PropertyToID.
            for (size_t i = 0; i < s.properties().size(); ++i)
                if (s.properties()[i].name == name) return static_cast<int>(i);
            return -1;
        });
}

// A linear search, so if a description repeats a name the first entry wins. The pointer leads into
// the shader's own list.
const ShaderProperty* Shader::FindProperty(int id) const {
    for (const auto& p : properties_)
        if (p.id == id) return &p;
    return nullptr;
}

void Shader::SetSearchFolder(std::string folder) { C().folder = std::move(folder); }

// Puts s in the cache under its name, replacing an earlier entry. As FindExact asks the cache
// first, a remembered shader takes precedence over a builtin or a file of the same name.
void Shader::Remember(Shader* s) {
    if (s) C().byName[s->name()] = s;
}

// The search folder stays set. Later lookups build their shaders anew, and a missing name can be
// warned about once more.
void Shader::ResetCache() {
    Cache& c = C();
    c.byName.clear();
    c.warned.clear();
}

// Returns a new shader, or null with error set at the first value it cannot accept. Keys it does
// not know are ignored. Until the final release the shader belongs to a unique_ptr, so each early
// return frees it.
Shader* Shader::FromJson(const json& doc, std::string_view fallbackName, std::string& error) {
    if (!doc.is_object()) {
        error = "a shader description is a JSON object";
        return nullptr;
    }
    auto s = std::make_unique<Shader>();
    s->set_name(doc.contains("name") && doc["name"].is_string() ? doc["name"].get<std::string>() : std::string(fallbackName));
    if (doc.contains("queue") && !ParseQueue(doc["queue"], s->renderQueue_)) {
        error = "\"queue\": cannot read " + doc["queue"].dump();
        return nullptr;
    }
    if (doc.contains("properties")) {
        const json& props = doc["properties"];
        if (!props.is_array()) {
            error = "\"properties\" is a list of {\"name\", \"kind\", \"default\"}";
            return nullptr;
        }
        for (const json& p : props) {
            ShaderProperty sp;
            if (!p.is_object() || !p.contains("name") || !p["name"].is_string() || !p.contains("kind") ||
                !p["kind"].is_string() || !ParseKind(p["kind"].get<std::string>(), sp.kind)) {
                error = "property " + p.dump() + ": needs a \"name\" and a \"kind\" (float, int, color, vector, texture)";
                return nullptr;
            }
            sp.name = p["name"].get<std::string>();
            sp.id = PropertyToID(sp.name);
            // A colour without a default is opaque white.
            if (sp.kind == PropertyKind::Color) sp.value = {1, 1, 1, 1};
            if (p.contains("default")) {
                const json& d = p["default"];
                if (sp.kind == PropertyKind::Texture) {
                    if (!d.is_string()) {
                        error = "property " + sp.name + ": a texture's default is a name (white, black, grey, bump)";
                        return nullptr;
                    }
                    sp.texture = d.get<std::string>();
                } else if (d.is_number()) {
                    // A single number fills only x, which is where a float or int property has its
                    // value.
                    sp.value.x = d.get<float>();
                } else if (d.is_array() && d.size() <= 4) {
                    // Components left out are 0, except a colour's alpha, which is 1: [0.5, 0.2]
                    // becomes (0.5, 0.2, 0, 1) for a colour and (0.5, 0.2, 0, 0) for a vector.
                    float f[4] = {0, 0, 0, sp.kind == PropertyKind::Color ? 1.0f : 0.0f};
                    for (size_t i = 0; i < d.size(); ++i) {
                        if (!d[i].is_number()) {
                            error = "property " + sp.name + ": default " + d.dump() + " is not numbers";
                            return nullptr;
                        }
                        f[i] = d[i].get<float>();
                    }
                    sp.value = {f[0], f[1], f[2], f[3]};
                } else {
                    error = "property " + sp.name + ": cannot read default " + d.dump();
                    return nullptr;
                }
            }
            s->properties_.push_back(std::move(sp));
        }
    }
    // States start from the defaults of the States type, and each key below overrides only its own
    // entry; a missing key leaves the default.
    States& st = s->states_;
    auto blend = EnumParser<BlendFactor>(ParseBlendFactor);
    auto compare = EnumParser<CompareFunction>(ParseCompareFunction);
    auto op = EnumParser<StencilOp>(ParseStencilOp);
    auto cull = EnumParser<CullMode>(ParseCullMode);
    // Refuses every name, so the stencil reference, the masks and colorMask accept only a number,
    // a boolean or a property reference.
    auto number = [](const char*, int&) { return false; };
    auto boolean = [](const char* s, int& v) {
        std::string x = s;
        if (x == "On" || x == "on" || x == "true") v = 1;
        else if (x == "Off" || x == "off" || x == "false") v = 0;
        else return false;
        return true;
    };
    if (doc.contains("blend")) {
        const json& b = doc["blend"];
        if (b.is_string() && (b == "off" || b == "Off")) {
            // Only the flag changes here; the source and destination factors keep their defaults.
            st.blend = false;
        } else if (b.is_array() && b.size() == 2) {
            // The two factors are read independently, so one may be fixed and the other a
            // property, as in ["SrcAlpha", "_DstBlend"].
            if (!ReadState(b[0], st.src, blend, error, "blend") || !ReadState(b[1], st.dst, blend, error, "blend"))
                return nullptr;
        } else {
            error = "\"blend\" is \"off\" or [source, destination]";
            return nullptr;
        }
    }
    if (doc.contains("zWrite") && !ReadState(doc["zWrite"], st.zWrite, boolean, error, "zWrite")) return nullptr;
    if (doc.contains("zTest") && !ReadState(doc["zTest"], st.zTest, compare, error, "zTest")) return nullptr;
    if (doc.contains("cull") && !ReadState(doc["cull"], st.cull, cull, error, "cull")) return nullptr;
    if (doc.contains("colorMask") && !ReadState(doc["colorMask"], st.colorMask, number, error, "colorMask")) return nullptr;
    if (doc.contains("stencil")) {
        const json& sj = doc["stencil"];
        if (!sj.is_object()) {
            error = "\"stencil\" is an object {ref, comp, pass, fail, zFail, readMask, writeMask}";
            return nullptr;
        }
        // The presence of the object turns the stencil on, even when it is empty and all its
        // values stay at their defaults.
        st.stencil = true;
        struct F {
            const char* key;
            StateSource* dst;
            int kind;  // 0 number, 1 compare, 2 op
        };
        // Each row ties a JSON key to its destination and to the kind of parser it needs, so a new
        // stencil key takes one more row.
        for (const F& f : {F{"ref", &st.stencilRef, 0}, F{"comp", &st.stencilComp, 1}, F{"pass", &st.stencilPass, 2},
                           F{"fail", &st.stencilFail, 2}, F{"zFail", &st.stencilZFail, 2}, F{"readMask", &st.readMask, 0},
                           F{"writeMask", &st.writeMask, 0}}) {
            if (!sj.contains(f.key)) continue;
            bool ok = f.kind == 0   ? ReadState(sj[f.key], *f.dst, number, error, f.key)
                      : f.kind == 1 ? ReadState(sj[f.key], *f.dst, compare, error, f.key)
                                    : ReadState(sj[f.key], *f.dst, op, error, f.key);
            if (!ok) return nullptr;
        }
    }
    // Keywords are lenient: a value that is not a list, or an entry that is not a string, is
    // passed over without an error.
    if (doc.contains("keywords") && doc["keywords"].is_array())
        for (const auto& k : doc["keywords"])
            if (k.is_string()) s->keywords_.push_back(k.get<std::string>());
    // The block is optional, but once present it needs both stages; without it the two source
    // texts stay as constructed.
    if (doc.contains("glsl")) {
        const json& g = doc["glsl"];
        if (!g.is_object() || !g.contains("vertex") || !g.contains("fragment")) {
            error = "\"glsl\" needs \"vertex\" and \"fragment\"";
            return nullptr;
        }
        s->vertex_ = Text(g["vertex"]);
        s->fragment_ = Text(g["fragment"]);
    }
    return s.release();
}

// Gives the shader of exactly this name, or null, with no fallback. Problems in a description are
// logged here, while a name that is simply absent is left for the caller to report.
Shader* Shader::FindExact(std::string_view name) {
    Cache& c = C();
    if (auto it = c.byName.find(name); it != c.byName.end())
        if (Shader* s = it->second.Get()) return s;
    std::string error;
    Shader* made = nullptr;
    // Builtins come before the folder, so a file with a builtin's name is not read, not even when
    // the builtin fails to build.
    if (const char* builtin = BuiltinShaderSource(name)) {
        made = FromJson(json::parse(builtin), name, error);
        if (!made) LogError("Shader " + std::string(name) + ": builtin description broken: " + error);
    } else if (!c.folder.empty() && name.find("..") == std::string_view::npos && !name.empty() && name[0] != '/') {
        // The name doubles as a relative path: "Sprites/Glow" reads Sprites/Glow.json under the
        // folder. Empty names, names starting with a slash and names containing ".." do not get
        // this far.
        fs::path file = fs::path(c.folder) / (std::string(name) + ".json");
        std::string text;
        if (ReadFile(file, text)) {
            // With false as the last argument the parser reports bad JSON as a discarded value
            // instead of throwing.
            json doc = json::parse(text, nullptr, false);
            if (doc.is_discarded()) {
                LogError("Shaders/" + std::string(name) + ".json: invalid JSON");
            } else {
                // Sources may sit beside the description.
                for (const char* key : {"vertexFile", "fragmentFile"}) {
                    if (!doc.contains(key) || !doc[key].is_string()) continue;
                    std::string src;
                    std::string rel = doc[key].get<std::string>();
                    // Only beside it: an absolute path would replace the folder.
                    if (rel.find("..") == std::string::npos && !fs::path(rel).has_root_path() &&
                        ReadFile(file.parent_path() / rel, src)) {
                        // A source file that was read replaces inline text for the same stage. One
                        // that could not be read is passed over, and if that leaves "glsl" with a
                        // single stage, FromJson reports it.
                        if (!doc.contains("glsl")) doc["glsl"] = json::object();
                        doc["glsl"][key[0] == 'v' ? "vertex" : "fragment"] = src;
                    }
                }
                made = FromJson(doc, name, error);
                if (!made) LogError("Shaders/" + std::string(name) + ".json: " + error);
            }
        }
    }
    if (!made) return nullptr;
    // The requested name overrides any "name" in the description, so the shader's name and its
    // cache key agree.
    made->set_name(std::string(name));
    // Only successes are cached; after a failure the next lookup tries the source again.
    c.byName[std::string(name)] = made;
    return made;
}

Shader* Shader::Find(std::string_view name) {
    if (Shader* s = FindExact(name)) return s;
    Cache& c = C();
    // insert reports whether the name is new, which limits the warning to one per name until
    // ResetCache.
    if (c.warned.insert(std::string(name)).second)
        LogWarning("Shader.Find: no shader \"" + std::string(name) + "\"; using Sprites/Default");
    return Default();
}

// Goes through FindExact because Find falls back to this function: if the default could not be
// built, the two would call each other without end. In that case the result is null.
Shader* Shader::Default() { return FindExact("Sprites/Default"); }

}  // namespace mv
