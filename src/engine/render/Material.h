#pragma once
// Materials and property blocks. A material is a shader plus property values
// (float, int, colour, vector, texture with its offset and scale), a render
// queue and keywords; `Material(other)` copies one, which is how a renderer makes
// its own instance. A property block holds values a renderer lays over its
// materials without copying them (per-renderer clip bounds, tints).
//
// Values are kept for any name: a property the shader does not declare is still
// stored (and logged once per material and name), because the property names are
// the contract with the art side and a later shader may declare it. Main thread
// only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/math/Math.h"
#include "engine/render/RenderAsset.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture.h"

namespace mv {

struct PropertyValue {
    PropertyKind kind = PropertyKind::Float;
    Vector4 v;                    // float: x; int: x (whole); colour: r, g, b, a; vector
    Handle<Texture> texture;      // texture kind
    Vector4 st{1, 1, 0, 0};       // texture scale (x, y) and offset (z, w)
    friend bool operator==(const PropertyValue&, const PropertyValue&) = default;
};

// An ordered list of (property id, value): materials and property blocks share it.
class PropertySet {
public:
    const PropertyValue* Find(int id) const;
    PropertyValue& Put(int id, PropertyKind kind);
    bool Remove(int id);
    void Clear() { entries_.clear(); }
    bool empty() const { return entries_.empty(); }
    const std::vector<std::pair<int, PropertyValue>>& entries() const { return entries_; }
    friend bool operator==(const PropertySet&, const PropertySet&) = default;

private:
    std::vector<std::pair<int, PropertyValue>> entries_;
};

class Material : public RenderAsset {
public:
    MV_CLASS(Material, RenderAsset)
    Material() = default;
    explicit Material(Shader* shader);
    // A copy: same shader, values, queue and keywords; named as the original.
    explicit Material(const Material& other);

    Shader* shader() const;
    void set_shader(Shader* s);
    // The material's own queue, or the shader's when -1.
    int renderQueue() const;
    void set_renderQueue(int q) { renderQueue_ = q; }
    int rawRenderQueue() const { return renderQueue_; }

    void SetFloat(std::string_view name, float v) { SetFloat(PropertyToID(name), v); }
    void SetFloat(int id, float v);
    void SetInt(std::string_view name, int v) { SetInt(PropertyToID(name), v); }
    void SetInt(int id, int v);
    void SetColor(std::string_view name, Color c) { SetColor(PropertyToID(name), c); }
    void SetColor(int id, Color c);
    void SetVector(std::string_view name, Vector4 v) { SetVector(PropertyToID(name), v); }
    void SetVector(int id, Vector4 v);
    void SetTexture(std::string_view name, Texture* t) { SetTexture(PropertyToID(name), t); }
    void SetTexture(int id, Texture* t);
    void SetTextureOffset(std::string_view name, Vector2 offset);
    void SetTextureScale(std::string_view name, Vector2 scale);

    // The material's value, else the shader's default, else zero / null.
    float GetFloat(std::string_view name) const { return GetFloat(PropertyToID(name)); }
    float GetFloat(int id) const;
    int GetInt(std::string_view name) const;
    Color GetColor(std::string_view name) const;
    Vector4 GetVector(std::string_view name) const;
    Texture* GetTexture(std::string_view name) const;
    Vector2 GetTextureOffset(std::string_view name) const;
    Vector2 GetTextureScale(std::string_view name) const;
    // Whether the shader declares the property.
    bool HasProperty(std::string_view name) const;
    // Whether a value was set on this material (declared or not).
    bool HasValue(std::string_view name) const { return values_.Find(PropertyToID(name)) != nullptr; }

    // "_Color" and "_MainTex", as scripts of such engines reach them.
    Color color() const { return GetColor("_Color"); }
    void set_color(Color c) { SetColor("_Color", c); }
    Texture* mainTexture() const { return GetTexture("_MainTex"); }
    void set_mainTexture(Texture* t) { SetTexture("_MainTex", t); }

    void EnableKeyword(const std::string& k);
    void DisableKeyword(const std::string& k);
    bool IsKeywordEnabled(const std::string& k) const;
    const std::vector<std::string>& keywords() const { return keywords_; }

    void CopyPropertiesFromMaterial(const Material& other);

    const PropertySet& values() const { return values_; }
    // Grows with every change (backends cache uniform uploads by it).
    uint64_t version() const { return version_; }

    // The engine's shared default materials ("Sprites-Default", "UI-Default",
    // "Lines-Default", "Text-Default"); never destroyed by a renderer.
    static Material* Builtin(std::string_view name);

private:
    PropertyValue& Put(int id, PropertyKind kind);
    Handle<Shader> shader_;
    int renderQueue_ = -1;
    PropertySet values_;
    std::vector<std::string> keywords_;
    std::unordered_set<int> warned_;
    uint64_t version_ = 1;
};

class MaterialPropertyBlock {
public:
    MV_CLASS(MaterialPropertyBlock, void)

    void SetFloat(const std::string& name, float v);
    void SetInt(const std::string& name, int v);
    void SetColor(const std::string& name, Color c);
    void SetVector(const std::string& name, Vector4 v);
    void SetTexture(const std::string& name, Texture* t);
    float GetFloat(const std::string& name) const;
    int GetInt(const std::string& name) const;
    Color GetColor(const std::string& name) const;
    Vector4 GetVector(const std::string& name) const;
    Texture* GetTexture(const std::string& name) const;
    bool HasProperty(const std::string& name) const;
    void Clear() { set.Clear(); }
    bool isEmpty() const { return set.empty(); }

    PropertySet set;
};

// The value a draw sees for `id`: the block's, else the material's, else the
// shader's default; null when none of them has it.
struct ResolvedProperty {
    PropertyKind kind = PropertyKind::Float;
    Vector4 v;
    const Texture* texture = nullptr;
    Vector4 st{1, 1, 0, 0};
};
bool ResolveProperty(int id, const Material* m, const PropertySet* block, ResolvedProperty& out);

}  // namespace mv
