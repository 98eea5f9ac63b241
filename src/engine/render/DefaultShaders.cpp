#include "engine/render/DefaultShaders.h"

namespace mv {

namespace {

// Every builtin draws world-space vertices with the pass's view-projection.
#define MV_STD_VERTEX                                              \
    "\"vertex\": ["                                                 \
    "\"out vec2 v_uv; out vec2 v_uv1; out vec4 v_color;\","         \
    "\"void main() {\","                                            \
    "\"  v_uv = mv_UV * _MainTex_ST.xy + _MainTex_ST.zw;\","        \
    "\"  v_uv1 = mv_UV1;\","                                        \
    "\"  v_color = mv_Color * _Color;\","                           \
    "\"  gl_Position = mv_MatrixVP * vec4(mv_Position, 1.0);\","    \
    "\"}\"]"

const char* kSprite = R"({
  "name": "Sprites/Default", "queue": "Transparent",
  "properties": [
    {"name": "_MainTex", "kind": "texture", "default": "white"},
    {"name": "_Color", "kind": "color", "default": [1, 1, 1, 1]},
    {"name": "_Grey", "kind": "float", "default": 0},
    {"name": "_Stencil", "kind": "int", "default": 0},
    {"name": "_StencilComp", "kind": "int", "default": 8},
    {"name": "_StencilOp", "kind": "int", "default": 0}
  ],
  "blend": ["SrcAlpha", "OneMinusSrcAlpha"], "zWrite": false, "zTest": "Always", "cull": "Off",
  "stencil": {"ref": "_Stencil", "comp": "_StencilComp", "pass": "_StencilOp"},
  "glsl": {)" MV_STD_VERTEX R"(,
    "fragment": [
      "in vec2 v_uv; in vec2 v_uv1; in vec4 v_color;",
      "void main() {",
      "  vec4 c = texture(_MainTex, v_uv) * v_color;",
      "  if (_Grey > 0.5) c.rgb = vec3(dot(c.rgb, vec3(0.299, 0.587, 0.114)));",
      "  mv_FragColor = c;",
      "}"]}
})";

const char* kUI = R"({
  "name": "UI/Default", "queue": "Transparent",
  "properties": [
    {"name": "_MainTex", "kind": "texture", "default": "white"},
    {"name": "_Color", "kind": "color", "default": [1, 1, 1, 1]},
    {"name": "_Grey", "kind": "float", "default": 0},
    {"name": "_FillMethod", "kind": "int", "default": 0},
    {"name": "_FillAmount", "kind": "float", "default": 1},
    {"name": "_FillOrigin", "kind": "int", "default": 0},
    {"name": "_FillClockwise", "kind": "float", "default": 1},
    {"name": "_Stencil", "kind": "int", "default": 0},
    {"name": "_StencilComp", "kind": "int", "default": 8},
    {"name": "_StencilOp", "kind": "int", "default": 0},
    {"name": "_StencilReadMask", "kind": "int", "default": 255},
    {"name": "_StencilWriteMask", "kind": "int", "default": 255},
    {"name": "_ColorMask", "kind": "int", "default": 15}
  ],
  "blend": ["SrcAlpha", "OneMinusSrcAlpha"], "zWrite": false, "zTest": "Always", "cull": "Off",
  "colorMask": "_ColorMask",
  "stencil": {"ref": "_Stencil", "comp": "_StencilComp", "pass": "_StencilOp",
              "readMask": "_StencilReadMask", "writeMask": "_StencilWriteMask"},
  "glsl": {)" MV_STD_VERTEX R"(,
    "fragment": [
      "in vec2 v_uv; in vec2 v_uv1; in vec4 v_color;",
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

const char* kText = R"({
  "name": "UI/Text", "queue": "Transparent",
  "properties": [
    {"name": "_MainTex", "kind": "texture", "default": "white"},
    {"name": "_Color", "kind": "color", "default": [1, 1, 1, 1]},
    {"name": "_Stencil", "kind": "int", "default": 0},
    {"name": "_StencilComp", "kind": "int", "default": 8},
    {"name": "_StencilOp", "kind": "int", "default": 0},
    {"name": "_StencilReadMask", "kind": "int", "default": 255},
    {"name": "_StencilWriteMask", "kind": "int", "default": 255}
  ],
  "blend": ["SrcAlpha", "OneMinusSrcAlpha"], "zWrite": false, "zTest": "Always", "cull": "Off",
  "stencil": {"ref": "_Stencil", "comp": "_StencilComp", "pass": "_StencilOp",
              "readMask": "_StencilReadMask", "writeMask": "_StencilWriteMask"},
  "glsl": {)" MV_STD_VERTEX R"(,
    "fragment": [
      "in vec2 v_uv; in vec2 v_uv1; in vec4 v_color;",
      "void main() {",
      "  float coverage = texture(_MainTex, v_uv).a;",
      "  mv_FragColor = vec4(v_color.rgb, v_color.a * coverage);",
      "}"]}
})";

const char* kLine = R"({
  "name": "Lines/Default", "queue": "Transparent",
  "properties": [
    {"name": "_MainTex", "kind": "texture", "default": "white"},
    {"name": "_Color", "kind": "color", "default": [1, 1, 1, 1]}
  ],
  "blend": ["SrcAlpha", "OneMinusSrcAlpha"], "zWrite": false, "zTest": "Always", "cull": "Off",
  "glsl": {)" MV_STD_VERTEX R"(,
    "fragment": [
      "in vec2 v_uv; in vec2 v_uv1; in vec4 v_color;",
      "void main() { mv_FragColor = texture(_MainTex, v_uv) * v_color; }"]}
})";

const char* kBlit = R"({
  "name": "Hidden/BlitCopy", "queue": "Overlay",
  "properties": [
    {"name": "_MainTex", "kind": "texture", "default": "white"},
    {"name": "_Color", "kind": "color", "default": [1, 1, 1, 1]}
  ],
  "blend": "off", "zWrite": false, "zTest": "Always", "cull": "Off",
  "glsl": {)" MV_STD_VERTEX R"(,
    "fragment": [
      "in vec2 v_uv; in vec2 v_uv1; in vec4 v_color;",
      "void main() { mv_FragColor = texture(_MainTex, v_uv); }"]}
})";

const char* kGreyscale = R"({
  "name": "ImageEffects/Greyscale", "queue": "Overlay",
  "properties": [
    {"name": "_MainTex", "kind": "texture", "default": "white"},
    {"name": "_Color", "kind": "color", "default": [1, 1, 1, 1]},
    {"name": "_Amount", "kind": "float", "default": 1}
  ],
  "blend": "off", "zWrite": false, "zTest": "Always", "cull": "Off",
  "glsl": {)" MV_STD_VERTEX R"(,
    "fragment": [
      "in vec2 v_uv; in vec2 v_uv1; in vec4 v_color;",
      "void main() {",
      "  vec4 c = texture(_MainTex, v_uv);",
      "  vec3 g = vec3(dot(c.rgb, vec3(0.299, 0.587, 0.114)));",
      "  mv_FragColor = vec4(mix(c.rgb, g, _Amount), c.a);",
      "}"]}
})";

}  // namespace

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
