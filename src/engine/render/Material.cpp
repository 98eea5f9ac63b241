/*
 * Stores per-material property values and works out which value a draw sees. Setters turn a name
 * into an id and go through Material::Put, which logs undeclared names, raises the version and
 * hands back a slot in the PropertySet for the caller to fill. ResolveProperty layers a property
 * block over the material and the material over the shader's defaults, and the material's number,
 * vector and colour getters use it with no block. MaterialPropertyBlock writes to the same kind of
 * set directly, so it has neither version nor warnings. Both Declare functions bind these calls
 * for scripts.
 */
#include "engine/render/Material.h"

#include <algorithm>
#include <map>

#include "engine/core/Log.h"

namespace mv {

// --- PropertySet ---

const PropertyValue* PropertySet::Find(int id) const {
    // A linear scan over the entries. The returned pointer goes into the vector, so a later Put of
    // a new id or a Remove can leave it dangling.
    for (const auto& [k, v] : entries_)
        if (k == id) return &v;
    return nullptr;
}

// Finds or creates the entry for an id and returns it for the caller to fill. The reference is
// good only until the set next grows or shrinks, so write through it at once.
PropertyValue& PropertySet::Put(int id, PropertyKind kind) {
    for (auto& [k, v] : entries_)
        if (k == id) {
            // A change of kind drops the old numbers and texture, so a former colour leaves
            // nothing behind in a float's unused components. Scale and offset survive the change;
            // with an unchanged kind the whole value is kept.
            if (v.kind != kind) {
                Vector4 keepSt = v.st;
                v = PropertyValue{};
                v.st = keepSt;
            }
            v.kind = kind;
            return v;
        }
    // New ids go to the end, so entries stay in the order they were first set. Equality of two
    // sets compares in that order: the same values first set in another order compare unequal.
    entries_.emplace_back(id, PropertyValue{});
    entries_.back().second.kind = kind;
    return entries_.back().second;
}

bool PropertySet::Remove(int id) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [id](const auto& e) { return e.first == id; });
    if (it == entries_.end()) return false;
    // Erasing shifts the later entries down and so keeps their order.
    entries_.erase(it);
    return true;
}

// Presence decides, not content: a block entry wins even when its number is zero or its texture is
// null. On false, out is left untouched, so callers must supply their own fallback.
bool ResolveProperty(int id, const Material* m, const PropertySet* block, ResolvedProperty& out) {
    const PropertyValue* v = block ? block->Find(id) : nullptr;
    // Looked up even when the block has the id, because a block's texture borrows this entry's
    // scale and offset. With a material scale of (2, 2) and a block texture left at (1, 1), the
    // draw gets (2, 2).
    const PropertyValue* mv = m ? m->values().Find(id) : nullptr;
    if (!v) v = mv;
    if (v) {
        out.kind = v->kind;
        out.v = v->v;
        out.texture = v->texture.Get();
        // A block's texture keeps the material's scale and offset.
        out.st = (v != mv && mv && v->kind == PropertyKind::Texture) ? mv->st : v->st;
        return true;
    }
    // Neither layer has a value, so the shader's declared default is used, with neutral scale and
    // offset. Without a material there is no shader to ask and the lookup fails.
    const Shader* s = m ? m->shader() : nullptr;
    const ShaderProperty* p = s ? s->FindProperty(id) : nullptr;
    if (!p) return false;
    out.kind = p->kind;
    out.v = p->value;
    out.texture = p->kind == PropertyKind::Texture ? Texture::Builtin(p->texture) : nullptr;
    out.st = {1, 1, 0, 0};
    return true;
}

// --- Material ---

void Material::Declare(TypeBuilder<Material>& t) {
    // The setters and getters by name are wrapped in lambdas that take an owned std::string, which
    // stays alive while the call uses it as a string_view. For overloaded names such as SetFloat
    // the wrapper also settles which overload is meant.
    t.Module("Engine")
        .Property("shader", &Material::shader, &Material::set_shader)
        .Property("renderQueue", &Material::renderQueue, &Material::set_renderQueue)
        .Property("color", &Material::color, &Material::set_color)
        .Property("mainTexture", &Material::mainTexture, &Material::set_mainTexture)
        .Property("shaderKeywords", [](Material& m) { return m.keywords(); })
        .Method("SetFloat", [](Material& m, std::string n, float v) { m.SetFloat(n, v); })
        .Method("SetInt", [](Material& m, std::string n, int v) { m.SetInt(n, v); })
        .Method("SetColor", [](Material& m, std::string n, Color c) { m.SetColor(n, c); })
        .Method("SetVector", [](Material& m, std::string n, Vector4 v) { m.SetVector(n, v); })
        .Method("SetTexture", [](Material& m, std::string n, Texture* tex) { m.SetTexture(n, tex); })
        .Method("SetTextureOffset", [](Material& m, std::string n, Vector2 v) { m.SetTextureOffset(n, v); })
        .Method("SetTextureScale", [](Material& m, std::string n, Vector2 v) { m.SetTextureScale(n, v); })
        .Method("GetFloat", [](Material& m, std::string n) { return m.GetFloat(n); })
        .Method("GetInt", [](Material& m, std::string n) { return m.GetInt(n); })
        .Method("GetColor", [](Material& m, std::string n) { return m.GetColor(n); })
        .Method("GetVector", [](Material& m, std::string n) { return m.GetVector(n); })
        .Method("GetTexture", [](Material& m, std::string n) { return m.GetTexture(n); })
        .Method("GetTextureOffset", [](Material& m, std::string n) { return m.GetTextureOffset(n); })
        .Method("GetTextureScale", [](Material& m, std::string n) { return m.GetTextureScale(n); })
        .Method("HasProperty", [](Material& m, std::string n) { return m.HasProperty(n); })
        .Method("EnableKeyword", &Material::EnableKeyword)
        .Method("DisableKeyword", &Material::DisableKeyword)
        .Method("IsKeywordEnabled", &Material::IsKeywordEnabled)
        .Method("CopyPropertiesFromMaterial", [](Material& m, Material* other) {
            // A null source leaves the material as it was.
            if (other) m.CopyPropertiesFromMaterial(*other);
        });
    // `Engine.Material(shaderOrMaterial)`: a new material, or a copy of one.
    t.Info().construct = [](std::span<const Variant> args) -> Variant {
        // The argument is tried as a material, then as a shader, then as a shader name. No
        // argument, a null object or another type gets past all three tests and throws.
        Object* o = args.empty() ? nullptr : args[0].AsObject();
        if (auto* m = dynamic_cast<Material*>(o)) return Variant(static_cast<Object*>(new Material(*m)));
        if (auto* s = dynamic_cast<Shader*>(o)) return Variant(static_cast<Object*>(new Material(s)));
        if (!args.empty() && args[0].type() == VType::String)
            return Variant(static_cast<Object*>(new Material(Shader::Find(args[0].AsString()))));
        throw BindError("Material(shader) takes a shader, a material or a shader name");
    };
}

// A null shader is replaced by the default one, and the material takes its name from the shader it
// ends up with.
Material::Material(Shader* shader) : shader_(shader ? shader : Shader::Default()) {
    if (Shader* s = shader_.Get()) name_ = s->name();
}

// The base is default-constructed rather than copied, and that constructor enters the copy in the
// list of live assets. The version starts again at 1 and the record of logged names starts empty,
// so a version number means something only together with its own material.
Material::Material(const Material& other)
    : RenderAsset(), shader_(other.shader_), renderQueue_(other.renderQueue_), values_(other.values_),
      keywords_(other.keywords_) {
    name_ = other.name();
}

Shader* Material::shader() const { return shader_.Get(); }

void Material::set_shader(Shader* s) {
    shader_ = s ? s : Shader::Default();
    // Names already logged were judged against the old shader; clearing them lets each be checked
    // once against the new one. The stored values stay.
    warned_.clear();
    ++version_;
}

int Material::renderQueue() const {
    // Any queue of zero or more is the material's own; a negative one defers to the shader, and to
    // Geometry when there is no shader.
    if (renderQueue_ >= 0) return renderQueue_;
    const Shader* s = shader();
    return s ? s->renderQueue() : RenderQueue::Geometry;
}

// The path of every Set call on a material. The version rises before the caller writes the value,
// and also when the same value is set again.
PropertyValue& Material::Put(int id, PropertyKind kind) {
    const Shader* s = shader();
    // insert reports true only the first time an id is added, so a property set every frame is
    // logged once. The test comes last in the condition, so declared ids are not recorded.
    if (s && !s->HasProperty(id) && warned_.insert(id).second)
        LogWarning("Material " + name() + ": shader " + s->name() + " has no property " + PropertyName(id) +
                   " (the value is kept)");
    ++version_;
    return values_.Put(id, kind);
}

void Material::SetFloat(int id, float v) { Put(id, PropertyKind::Float).v = {v, 0, 0, 0}; }
// Kept as a float, which is exact for whole numbers up to 16777216; 16777217 would be stored as
// 16777216.
void Material::SetInt(int id, int v) { Put(id, PropertyKind::Int).v = {static_cast<float>(v), 0, 0, 0}; }
void Material::SetColor(int id, Color c) { Put(id, PropertyKind::Color).v = c.ToVector4(); }
void Material::SetVector(int id, Vector4 v) { Put(id, PropertyKind::Vector).v = v; }
void Material::SetTexture(int id, Texture* t) { Put(id, PropertyKind::Texture).texture = t; }

void Material::SetTextureOffset(std::string_view name, Vector2 o) {
    int id = PropertyToID(name);
    const PropertyValue* cur = values_.Find(id);
    Texture* keep = cur ? cur->texture.Get() : nullptr;
    PropertyValue& v = Put(id, PropertyKind::Texture);
    if (!v.texture) v.texture = keep;
    // Offset lives in z and w, scale in x and y, so the two setters can run in either order
    // without undoing each other.
    v.st.z = o.x;
    v.st.w = o.y;
}

void Material::SetTextureScale(std::string_view name, Vector2 s) {
    // Creates a texture entry if there is none yet, so a scale can be set before the texture.
    PropertyValue& v = Put(PropertyToID(name), PropertyKind::Texture);
    v.st.x = s.x;
    v.st.y = s.y;
}

float Material::GetFloat(int id) const {
    ResolvedProperty r;
    // The kind is not checked: asked for a colour property, this returns its red component.
    return ResolveProperty(id, this, nullptr, r) ? r.v.x : 0.0f;
}
// The cast drops the fraction towards zero: 2.7 gives 2 and -2.7 gives -2.
int Material::GetInt(std::string_view name) const { return static_cast<int>(GetFloat(PropertyToID(name))); }

Color Material::GetColor(std::string_view name) const {
    ResolvedProperty r;
    if (!ResolveProperty(PropertyToID(name), this, nullptr, r)) return Color::Clear();
    return {r.v.x, r.v.y, r.v.z, r.v.w};
}

Vector4 Material::GetVector(std::string_view name) const {
    ResolvedProperty r;
    return ResolveProperty(PropertyToID(name), this, nullptr, r) ? r.v : Vector4{};
}

Texture* Material::GetTexture(std::string_view name) const {
    // Looks only at the values set on this material; the shader's default texture is not
    // consulted.
    const PropertyValue* v = values_.Find(PropertyToID(name));
    return v ? v->texture.Get() : nullptr;
}

Vector2 Material::GetTextureOffset(std::string_view name) const {
    const PropertyValue* v = values_.Find(PropertyToID(name));
    return v ? Vector2{v->st.z, v->st.w} : Vector2{};
}

Vector2 Material::GetTextureScale(std::string_view name) const {
    const PropertyValue* v = values_.Find(PropertyToID(name));
    // With no entry the scale is (1, 1), the same as a fresh PropertyValue holds.
    return v ? Vector2{v->st.x, v->st.y} : Vector2{1, 1};
}

bool Material::HasProperty(std::string_view name) const {
    const Shader* s = shader();
    return s && s->HasProperty(PropertyToID(name));
}

void Material::EnableKeyword(const std::string& k) {
    // The list holds no duplicates and stays sorted, so enabling B then A gives the same list as A
    // then B. Enabling a keyword twice changes nothing, the version included.
    if (!IsKeywordEnabled(k)) {
        keywords_.push_back(k);
        std::sort(keywords_.begin(), keywords_.end());
        ++version_;
    }
}

void Material::DisableKeyword(const std::string& k) {
    auto it = std::find(keywords_.begin(), keywords_.end(), k);
    if (it != keywords_.end()) {
        // Erasing one element leaves the rest sorted, so no new sort is needed.
        keywords_.erase(it);
        ++version_;
    }
}

bool Material::IsKeywordEnabled(const std::string& k) const {
    return std::find(keywords_.begin(), keywords_.end(), k) != keywords_.end();
}

// Replaces all values and keywords rather than merging them. Shader, queue and name stay, and
// values that this shader does not declare arrive without a log line because Put is not involved.
void Material::CopyPropertiesFromMaterial(const Material& other) {
    values_ = other.values_;
    keywords_ = other.keywords_;
    ++version_;
}

Material* Material::Builtin(std::string_view name) {
    // The transparent comparator std::less<> lets find take the string_view without building a
    // string.
    static std::map<std::string, Handle<Material>, std::less<>> cache;
    // The cache holds handles, so an entry whose handle gives null falls through, and a new
    // material is made and takes its place.
    if (auto it = cache.find(name); it != cache.end())
        if (Material* m = it->second.Get()) return m;
    // Any name not listed, "Sprites-Default" among them, gets the sprite shader and is then cached
    // under the name asked for.
    const char* shader = name == "UI-Default"      ? "UI/Default"
                         : name == "Lines-Default" ? "Lines/Default"
                         : name == "Text-Default"  ? "UI/Text"
                         : name == "Blit-Copy"     ? "Hidden/BlitCopy"
                                                   : "Sprites/Default";
    auto* m = new Material(Shader::Find(shader));
    m->set_name(std::string(name));
    cache[std::string(name)] = m;
    return m;
}

// --- MaterialPropertyBlock ---

void MaterialPropertyBlock::Declare(TypeBuilder<MaterialPropertyBlock>& t) {
    // The block's methods take std::string and have no overloads, so they can be bound directly
    // without wrappers.
    t.Module("Engine")
        .Constructor<>()
        .Method("SetFloat", &MaterialPropertyBlock::SetFloat)
        .Method("SetInt", &MaterialPropertyBlock::SetInt)
        .Method("SetColor", &MaterialPropertyBlock::SetColor)
        .Method("SetVector", &MaterialPropertyBlock::SetVector)
        .Method("SetTexture", &MaterialPropertyBlock::SetTexture)
        .Method("GetFloat", &MaterialPropertyBlock::GetFloat)
        .Method("GetInt", &MaterialPropertyBlock::GetInt)
        .Method("GetColor", &MaterialPropertyBlock::GetColor)
        .Method("GetVector", &MaterialPropertyBlock::GetVector)
        .Method("GetTexture", &MaterialPropertyBlock::GetTexture)
        .Method("HasProperty", &MaterialPropertyBlock::HasProperty)
        .Method("Clear", &MaterialPropertyBlock::Clear)
        .Property("isEmpty", &MaterialPropertyBlock::isEmpty);
}

void MaterialPropertyBlock::SetFloat(const std::string& n, float v) { set.Put(PropertyToID(n), PropertyKind::Float).v = {v, 0, 0, 0}; }
void MaterialPropertyBlock::SetInt(const std::string& n, int v) {
    // Shares the float slot, with the same limit on exact whole numbers as Material::SetInt.
    set.Put(PropertyToID(n), PropertyKind::Int).v = {static_cast<float>(v), 0, 0, 0};
}
void MaterialPropertyBlock::SetColor(const std::string& n, Color c) { set.Put(PropertyToID(n), PropertyKind::Color).v = c.ToVector4(); }
void MaterialPropertyBlock::SetVector(const std::string& n, Vector4 v) { set.Put(PropertyToID(n), PropertyKind::Vector).v = v; }
void MaterialPropertyBlock::SetTexture(const std::string& n, Texture* t) {
    set.Put(PropertyToID(n), PropertyKind::Texture).texture = t;
}
// The getters see the block alone, never the material beneath it. A missing value and a stored
// zero both read as 0 here; HasProperty tells them apart.
float MaterialPropertyBlock::GetFloat(const std::string& n) const {
    const PropertyValue* v = set.Find(PropertyToID(n));
    return v ? v->v.x : 0.0f;
}
int MaterialPropertyBlock::GetInt(const std::string& n) const { return static_cast<int>(GetFloat(n)); }
Color MaterialPropertyBlock::GetColor(const std::string& n) const {
    const PropertyValue* v = set.Find(PropertyToID(n));
    return v ? Color{v->v.x, v->v.y, v->v.z, v->v.w} : Color::Clear();
}
Vector4 MaterialPropertyBlock::GetVector(const std::string& n) const {
    const PropertyValue* v = set.Find(PropertyToID(n));
    return v ? v->v : Vector4{};
}
Texture* MaterialPropertyBlock::GetTexture(const std::string& n) const {
    const PropertyValue* v = set.Find(PropertyToID(n));
    return v ? v->texture.Get() : nullptr;
}
// Asks whether the block holds a value, whereas Material::HasProperty asks whether the shader
// declares one.
bool MaterialPropertyBlock::HasProperty(const std::string& n) const { return set.Find(PropertyToID(n)) != nullptr; }

}  // namespace mv
