/*
 * Converts the drawing enumerations to and from text through one name table per enumeration. A
 * table's index is the enumerator's number, so the tables must keep the exact order of the enums
 * in the header. The parsers share one template that tries a whole number first and then the
 * names.
 */
#include "engine/render/RenderTypes.h"

#include <cstdlib>
#include <iterator>
#include <strings.h>

namespace mv {

namespace {

template <size_t N, class E>
bool ParseNamed(const char* text, const char* const (&names)[N], E& out) {
    // On any false return, out keeps its earlier value.
    if (!text || !*text) return false;
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    // Only text that is a number to its end counts as one: for kCompare "3" gives Equal, while "9"
    // is refused because N is 9. "2x" falls through to the names and fails there.
    if (end && *end == '\0') {
        if (n < 0 || n >= static_cast<long>(N)) return false;
        out = static_cast<E>(n);
        return true;
    }
    for (size_t i = 0; i < N; ++i)
        if (strcasecmp(text, names[i]) == 0) {
            out = static_cast<E>(i);
            return true;
        }
    return false;
}

const char* const kCompare[] = {"Disabled", "Never", "Less", "Equal", "LessEqual", "Greater", "NotEqual", "GreaterEqual", "Always"};
const char* const kStencilOp[] = {"Keep", "Zero", "Replace", "IncrementSaturate", "DecrementSaturate", "Invert", "IncrementWrap", "DecrementWrap"};
const char* const kBlend[] = {"Zero", "One", "DstColor", "SrcColor", "OneMinusDstColor", "SrcAlpha", "OneMinusSrcColor", "DstAlpha", "OneMinusDstAlpha", "SrcAlphaSaturate", "OneMinusSrcAlpha"};
const char* const kCull[] = {"Off", "Front", "Back"};

}  // namespace

const char* CompareFunctionName(CompareFunction f) {
    auto i = static_cast<size_t>(f);
    // A value cast from a number beyond the table yields "?" instead of reading past its end.
    return i < std::size(kCompare) ? kCompare[i] : "?";
}
const char* StencilOpName(StencilOp op) {
    auto i = static_cast<size_t>(op);
    return i < std::size(kStencilOp) ? kStencilOp[i] : "?";
}
const char* BlendFactorName(BlendFactor f) {
    auto i = static_cast<size_t>(f);
    return i < std::size(kBlend) ? kBlend[i] : "?";
}
bool ParseCompareFunction(const char* text, CompareFunction& out) { return ParseNamed(text, kCompare, out); }
bool ParseStencilOp(const char* text, StencilOp& out) { return ParseNamed(text, kStencilOp, out); }
bool ParseBlendFactor(const char* text, BlendFactor& out) { return ParseNamed(text, kBlend, out); }
bool ParseCullMode(const char* text, CullMode& out) { return ParseNamed(text, kCull, out); }

}  // namespace mv
