#pragma once
// Simple-polygon helpers shared by colliders and the navigation bake: signed
// area, convexity, point containment, and ear-clipping triangulation.
#include <array>
#include <vector>

#include "engine/math/Math.h"

namespace mv::Polygon {

// Positive for counter-clockwise points.
float SignedArea(const std::vector<Vector2>& pts);
bool IsConvex(const std::vector<Vector2>& pts);
bool Contains(const std::vector<Vector2>& pts, Vector2 p);
// Triangles (indices into `pts`, counter-clockwise) of a simple polygon in
// either winding; empty when it has fewer than three points or is degenerate
// or self-intersecting beyond what ear clipping can resolve.
std::vector<std::array<int, 3>> Triangulate(const std::vector<Vector2>& pts);

}  // namespace mv::Polygon
