// Rect as scripts and data files see it: a value record with its corners and tests.
#include "engine/core/TypeRegistry.h"
#include "engine/math/Math.h"

namespace mv {

void Rect::Declare(TypeBuilder<Rect>& t) {
    t.Module("Engine")
        .Field("x", &Rect::x)
        .Field("y", &Rect::y)
        .Field("width", &Rect::width)
        .Field("height", &Rect::height)
        .Property("xMin", &Rect::xMin)
        .Property("yMin", &Rect::yMin)
        .Property("xMax", &Rect::xMax)
        .Property("yMax", &Rect::yMax)
        .Property("center", &Rect::center)
        .Property("size", &Rect::size)
        .Property("min", &Rect::min)
        .Property("max", &Rect::max)
        .Method("Contains", [](Rect& r, Vector2 p) { return r.Contains(p); })
        .Method("Overlaps", [](Rect& r, Rect o) { return r.Overlaps(o); });
    // `Engine.Rect(x, y, width, height)`; missing numbers are 0.
    t.Info().construct = [](std::span<const Variant> args) -> Variant {
        auto at = [&](size_t i) { return i < args.size() ? static_cast<float>(args[i].AsFloat()) : 0.0f; };
        return ToVariant(Rect{at(0), at(1), at(2), at(3)});
    };
}

}  // namespace mv
