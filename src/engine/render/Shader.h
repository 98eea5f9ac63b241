#pragma once
// Shaders are found by name. A game describes its own in "Shaders/<name>.json" of
// the game folder (or ships them as ".shader" files in Resources or bundles); the
// engine has defaults for sprites, UI graphics, lines, text and image effects.
// An unknown name gives the default sprite shader and logs a warning once.
//
// A description lists the properties (name, kind, default) — the names are the
// contract with materials and with the code that sets them —, the render queue,
// the blend, depth, cull and stencil state (a state may name a property, as
// "_Stencil" or "_StencilComp", so materials drive it), the keywords, and GLSL ES
// 3.0 bodies for the OpenGL backend. docs/game-folder.md documents the format.
// Main thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/math/Math.h"
#include "engine/render/RenderAsset.h"
#include "engine/render/RenderTypes.h"

namespace mv {

enum class PropertyKind : uint8_t { Float, Int, Color, Vector, Texture };
const char* PropertyKindName(PropertyKind k);

// Property names as small numbers, the same for every shader and material.
int PropertyToID(std::string_view name);
const std::string& PropertyName(int id);

struct ShaderProperty {
    std::string name;
    int id = -1;
    PropertyKind kind = PropertyKind::Float;
    Vector4 value;                  // default of floats (x), ints (x), colours and vectors
    std::string texture = "white";  // default of textures: a builtin texture name
};

// A state value: a constant, or the value of a material property.
struct StateSource {
    int literal = 0;
    int property = -1;  // property id, or -1 for the literal
};

class Shader : public RenderAsset {
public:
    MV_CLASS(Shader, RenderAsset)

    // The shader of this name: already loaded, a builtin, or "Shaders/<name>.json"
    // of the game folder; the default sprite shader (with a warning, once per
    // name) when there is none or its description is broken.
    static Shader* Find(std::string_view name);
    // The same, null when there is no such shader.
    static Shader* FindExact(std::string_view name);
    static Shader* Default();  // "Sprites/Default"
    // Where Find looks for descriptions (the game folder + "/Shaders").
    static void SetSearchFolder(std::string folder);
    // Reads a description; null with `error` when it is broken.
    static Shader* FromJson(const nlohmann::json& doc, std::string_view fallbackName, std::string& error);
    // Makes a shader (read from a ".shader" asset) the one Find gives for its name.
    static void Remember(Shader* s);
    // Forgets every shader (tests).
    static void ResetCache();

    const std::vector<ShaderProperty>& properties() const { return properties_; }
    const ShaderProperty* FindProperty(int id) const;
    bool HasProperty(int id) const { return FindProperty(id) != nullptr; }
    int renderQueue() const { return renderQueue_; }
    const std::vector<std::string>& keywords() const { return keywords_; }
    const std::string& vertexSource() const { return vertex_; }
    const std::string& fragmentSource() const { return fragment_; }
    bool isSupported() const { return true; }

    // Fixed-function state, with the property each value may name.
    struct States {
        bool blend = true;
        StateSource src{static_cast<int>(BlendFactor::SrcAlpha)};
        StateSource dst{static_cast<int>(BlendFactor::OneMinusSrcAlpha)};
        StateSource zWrite{0};
        StateSource zTest{static_cast<int>(CompareFunction::Always)};
        StateSource cull{static_cast<int>(CullMode::Off)};
        StateSource colorMask{15};
        bool stencil = false;
        StateSource stencilRef{0};
        StateSource stencilComp{static_cast<int>(CompareFunction::Always)};
        StateSource stencilPass{static_cast<int>(StencilOp::Keep)};
        StateSource stencilFail{static_cast<int>(StencilOp::Keep)};
        StateSource stencilZFail{static_cast<int>(StencilOp::Keep)};
        StateSource readMask{255};
        StateSource writeMask{255};
    };
    const States& states() const { return states_; }

private:
    std::vector<ShaderProperty> properties_;
    int renderQueue_ = RenderQueue::Transparent;
    std::vector<std::string> keywords_;
    std::string vertex_, fragment_;
    States states_;
};

}  // namespace mv
