#pragma once
// Small value types of drawing shared by assets, renderers, the draw list and the
// backends. The numbers of the comparison and stencil enumerations are the ones
// the art side's shader properties carry ("_StencilComp" = 3 is Equal).
#include <cstdint>

#include "engine/math/Math.h"

namespace mv {

enum class FilterMode : uint8_t { Point, Bilinear, Trilinear };
enum class TextureWrapMode : uint8_t { Repeat, Clamp, Mirror };

enum class CompareFunction : uint8_t {
    Disabled = 0, Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always
};
enum class StencilOp : uint8_t { Keep = 0, Zero, Replace, IncrementSaturate, DecrementSaturate, Invert, IncrementWrap, DecrementWrap };
enum class BlendFactor : uint8_t {
    Zero = 0, One, DstColor, SrcColor, OneMinusDstColor, SrcAlpha, OneMinusSrcColor, DstAlpha, OneMinusDstAlpha,
    SrcAlphaSaturate, OneMinusSrcAlpha
};
enum class CullMode : uint8_t { Off = 0, Front, Back };

const char* CompareFunctionName(CompareFunction f);
const char* StencilOpName(StencilOp op);
const char* BlendFactorName(BlendFactor f);
// By name ("Equal", "Replace", "SrcAlpha", case-insensitive) or number; false when unknown.
bool ParseCompareFunction(const char* text, CompareFunction& out);
bool ParseStencilOp(const char* text, StencilOp& out);
bool ParseBlendFactor(const char* text, BlendFactor& out);
bool ParseCullMode(const char* text, CullMode& out);

// The stencil test and write of one draw. `enabled` false leaves the stencil
// buffer alone (the test always passes).
struct StencilState {
    bool enabled = false;
    uint8_t ref = 0;
    uint8_t readMask = 255;
    uint8_t writeMask = 255;
    CompareFunction comp = CompareFunction::Always;
    StencilOp pass = StencilOp::Keep;
    StencilOp fail = StencilOp::Keep;
    StencilOp zFail = StencilOp::Keep;
    friend bool operator==(const StencilState&, const StencilState&) = default;
};

// The fixed-function state of one draw besides the stencil.
struct RenderState {
    bool blend = true;
    BlendFactor src = BlendFactor::SrcAlpha;
    BlendFactor dst = BlendFactor::OneMinusSrcAlpha;
    bool zWrite = false;
    CompareFunction zTest = CompareFunction::Always;
    CullMode cull = CullMode::Off;
    uint8_t colorMask = 15;  // RGBA bits; 0 draws only into the stencil (a hidden mask graphic)
    friend bool operator==(const RenderState&, const RenderState&) = default;
};

// Standard render queues.
namespace RenderQueue {
inline constexpr int Background = 1000;
inline constexpr int Geometry = 2000;
inline constexpr int AlphaTest = 2450;
inline constexpr int Transparent = 3000;
inline constexpr int Overlay = 4000;
}  // namespace RenderQueue

struct RectInt {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(RectInt, RectInt) = default;
};

}  // namespace mv
