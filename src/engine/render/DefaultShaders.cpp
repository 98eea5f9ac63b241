/*
 * Holds the builtin shaders as JSON texts and finds one by its name. Each text is joined at
 * compile time from raw string literals and the macros, so shared properties, blend states and the
 * vertex stage are written once. That one vertex stage feeds every fragment stage, which is why
 * they all take the same three inputs. State entries that name a property, such as the stencil's,
 * get their numbers per draw, through StateValue in DrawList.cpp.
 */
#include "engine/render/DefaultShaders.h"

namespace mv {

namespace {

// The pieces the builtins share, spliced into their descriptions.
// The texture and the tint every builtin declares first.
#define MV_TEX_AND_COLOR \
    R"({"name": "_MainTex", "kind": "texture", "default": "white"}, {"name": "_Color", "kind": "color", "default": [1, 1, 1, 1]})"
// The stencil a mask or a card face sets through its values, and the masks UI adds.
#define MV_STENCIL_PROPS                                                                   \
    R"({"name": "_Stencil", "kind": "int", "default": 0},)"                                \
    R"({"name": "_StencilComp", "kind": "int", "default": 8},)"                            \
    R"({"name": "_StencilOp", "kind": "int", "default": 0})"
// Both masks default to 255, so all eight stencil bits are read and written until a material
// narrows them.
#define MV_STENCIL_MASK_PROPS                                                              \
    R"({"name": "_StencilReadMask", "kind": "int", "default": 255},)"                      \
    R"({"name": "_StencilWriteMask", "kind": "int", "default": 255})"
// The values are property names rather than numbers, so each material or property block can set
// its own stencil while sharing the shader. A shader using this must also declare both property
// macros above.
#define MV_UI_STENCIL                                                                      \
    R"("stencil": {"ref": "_Stencil", "comp": "_StencilComp", "pass": "_StencilOp",)"      \
    R"( "readMask": "_StencilReadMask", "writeMask": "_StencilWriteMask"})"
// Alpha blended, no depth, both faces (sprites, UI, lines); or a plain copy.
#define MV_ALPHA_BLENDED R"("blend": ["SrcAlpha", "OneMinusSrcAlpha"], "zWrite": false, "zTest": "Always", "cull": "Off")"
// With blending off the source replaces the target's pixels, alpha included.
#define MV_NOT_BLENDED R"("blend": "off", "zWrite": false, "zTest": "Always", "cull": "Off")"

// Every builtin draws world-space vertices with the pass's view-projection.
#define MV_STD_VERTEX                                                \
    R"("vertex": [)"                                                 \
    R"("out vec2 v_uv; out vec2 v_uv1; out vec4 v_color;",)"         \
    R"("void main() {",)"                                            \
    R"("  v_uv = mv_UV * _MainTex_ST.xy + _MainTex_ST.zw;",)"        \
    R"("  v_uv1 = mv_UV1;",)"                                        \
    R"("  v_color = mv_Color * _Color;",)"                           \
    R"("  gl_Position = mv_MatrixVP * vec4(mv_Position, 1.0);",)"    \
    R"("}"])"
// ...and its fragment stage receives what that vertex stage writes.
#define MV_STD_FRAGMENT_IN R"("in vec2 v_uv; in vec2 v_uv1; in vec4 v_color;",)"

// Mind the commas when splicing: the property macros end without one, so the text after them
// supplies it, while MV_STD_FRAGMENT_IN ends with one and needs another line after it. _Grey is a
// switch at 0.5, applied after the tint; its weights add up to 1, so white stays white and pure
// red turns into 0.299 grey. Alpha is untouched.
const char* kSprite = R"({
  "name": "Sprites/Default", "queue": "Transparent",
  "properties": [)" MV_TEX_AND_COLOR R"(,
    {"name": "_Grey", "kind": "float", "default": 0},)" MV_STENCIL_PROPS R"(
  ],)" MV_ALPHA_BLENDED R"(,
  "stencil": {"ref": "_Stencil", "comp": "_StencilComp", "pass": "_StencilOp"},
  "glsl": {)" MV_STD_VERTEX R"(,
    "fragment": [)" MV_STD_FRAGMENT_IN R"(
      "void main() {",
      "  vec4 c = texture(_MainTex, v_uv) * v_color;",
      "  if (_Grey > 0.5) c.rgb = vec3(dot(c.rgb, vec3(0.299, 0.587, 0.114)));",
      "  mv_FragColor = c;",
      "}"]}
})";

const char* kUI = R"({
  "name": "UI/Default", "queue": "Transparent",
  "properties": [)" MV_TEX_AND_COLOR R"(,
    {"name": "_Grey", "kind": "float", "default": 0},
    {"name": "_FillMethod", "kind": "int", "default": 0},
    {"name": "_FillAmount", "kind": "float", "default": 1},
    {"name": "_FillOrigin", "kind": "int", "default": 0},
    {"name": "_FillClockwise", "kind": "float", "default": 1},)" MV_STENCIL_PROPS "," MV_STENCIL_MASK_PROPS R"(,
    {"name": "_ColorMask", "kind": "int", "default": 15}
  ],)" MV_ALPHA_BLENDED R"(,
  "colorMask": "_ColorMask",)" MV_UI_STENCIL R"(,
  "glsl": {)" MV_STD_VERTEX R"(,
    "fragment": [)" MV_STD_FRAGMENT_IN R"(
      "const float TAU = 6.28318530718;",
      "void main() {",
      "  // Fill: 1 horizontal, 2 vertical, 3 radial from the top; uv1 is the graphic's 0..1 position.",
      "  if (_FillMethod == 1) {",
      "    float t = _FillOrigin == 1 ? 1.0 - v_uv1.x : v_uv1.x;",
      "    if (t > _FillAmount) discard;",
      "  } else if (_FillMethod == 2) {",
      "    float t = _FillOrigin == 1 ? 1.0 - v_uv1.y : v_uv1.y;",
      "    if (t > _FillAmount) discard;",
      "  } else if (_FillMethod == 3) {",
      "    vec2 d = v_uv1 - vec2(0.5);",
      "    float a = atan(d.x, d.y);",
      "    if (a < 0.0) a += TAU;",
      "    float t = a / TAU;",
      "    if (_FillClockwise < 0.5) t = 1.0 - t;",
      "    if (t > _FillAmount) discard;",
      "  }",
      "  vec4 c = texture(_MainTex, v_uv) * v_color;",
      "  if (_Grey > 0.5) c.rgb = vec3(dot(c.rgb, vec3(0.299, 0.587, 0.114)));",
      "  if (_ColorMask == 0 && c.a < 0.01) discard;",
      "  mv_FragColor = c;",
      "}"]}
})";

// Only the atlas's alpha is read; the colour comes wholly from the vertices and the tint. A half
// covered pixel of text with alpha 0.5 ends at alpha 0.25.
const char* kText = R"({
  "name": "UI/Text", "queue": "Transparent",
  "properties": [)" MV_TEX_AND_COLOR "," MV_STENCIL_PROPS "," MV_STENCIL_MASK_PROPS R"(
  ],)" MV_ALPHA_BLENDED R"(,)" MV_UI_STENCIL R"(,
  "glsl": {)" MV_STD_VERTEX R"(,
    "fragment": [)" MV_STD_FRAGMENT_IN R"(
      "void main() {",
      "  float coverage = texture(_MainTex, v_uv).a;",
      "  mv_FragColor = vec4(v_color.rgb, v_color.a * coverage);",
      "}"]}
})";

// Declares no stencil, so ResolveStencil leaves it disabled and masks do not cut lines unless the
// item sets a stencil itself.
const char* kLine = R"({
  "name": "Lines/Default", "queue": "Transparent",
  "properties": [)" MV_TEX_AND_COLOR R"(],)" MV_ALPHA_BLENDED R"(,
  "glsl": {)" MV_STD_VERTEX R"(,
    "fragment": [)" MV_STD_FRAGMENT_IN R"(
      "void main() { mv_FragColor = texture(_MainTex, v_uv) * v_color; }"]}
})";

// The fragment stage ignores v_color, so neither vertex colours nor _Color alter the copy. _Color
// is still declared because the shared vertex stage multiplies by it.
const char* kBlit = R"({
  "name": "Hidden/BlitCopy", "queue": "Overlay",
  "properties": [)" MV_TEX_AND_COLOR R"(],)" MV_NOT_BLENDED R"(,
  "glsl": {)" MV_STD_VERTEX R"(,
    "fragment": [)" MV_STD_FRAGMENT_IN R"(
      "void main() { mv_FragColor = texture(_MainTex, v_uv); }"]}
})";

// _Amount blends from the source colour at 0 to full grey at 1. At 0.5, pure red becomes about
// (0.65, 0.15, 0.15). Alpha passes through.
const char* kGreyscale = R"({
  "name": "ImageEffects/Greyscale", "queue": "Overlay",
  "properties": [)" MV_TEX_AND_COLOR R"(,
    {"name": "_Amount", "kind": "float", "default": 1}
  ],)" MV_NOT_BLENDED R"(,
  "glsl": {)" MV_STD_VERTEX R"(,
    "fragment": [)" MV_STD_FRAGMENT_IN R"(
      "void main() {",
      "  vec4 c = texture(_MainTex, v_uv);",
      "  vec3 g = vec3(dot(c.rgb, vec3(0.299, 0.587, 0.114)));",
      "  mv_FragColor = vec4(mix(c.rgb, g, _Amount), c.a);",
      "}"]}
})";

}  // namespace

// The match is exact and case-sensitive, and each name here must equal the "name" entry inside its
// text. The returned pointers are string literals, so they stay valid for the whole run and must
// not be freed.
const char* BuiltinShaderSource(std::string_view name) {
    if (name == "Sprites/Default") return kSprite;
    if (name == "UI/Default") return kUI;
    if (name == "UI/Text") return kText;
    if (name == "Lines/Default") return kLine;
    if (name == "Hidden/BlitCopy") return kBlit;
    if (name == "ImageEffects/Greyscale") return kGreyscale;
    return nullptr;
}

}  // namespace mv
