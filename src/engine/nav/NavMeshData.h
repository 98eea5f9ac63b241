#pragma once
// A navigation mesh for the 2D maps: built with Recast from walkable polygons
// (minus obstacles, kept an agent radius away), queried with Detour. The map's
// x and y are the mesh's ground plane. Files: ".navpoly" (the polygons, JSON,
// baked as they load) and ".navmesh" (baked ahead by mv-navbake: a small
// checked header, then Detour's tile data). docs/navigation.md has both
// formats. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/TypeRegistry.h"
#include "engine/math/Math.h"

class dtNavMesh;
class dtNavMeshQuery;

namespace mv {

struct NavBakeInput {
    std::vector<std::vector<Vector2>> walkable;
    std::vector<std::vector<Vector2>> obstacles;
    float cellSize = 0.1f;
    float agentRadius = 0.25f;

    // Reads the ".navpoly" JSON; false with `error` on any fault.
    static bool FromJson(std::string_view text, NavBakeInput& out, std::string& error);
};

class NavMeshData : public Object {
public:
    MV_CLASS(NavMeshData, Object)
    NavMeshData();
    ~NavMeshData() override;

    // Builds the mesh; the ".navmesh" bytes on success, empty with `error` otherwise.
    static std::string Bake(const NavBakeInput& input, std::string& error);
    // From ".navmesh" bytes; null with `error` when they are not a sound mesh.
    static std::unique_ptr<NavMeshData> FromBytes(std::string_view bytes, std::string& error);
    // Registers the "navmesh" asset kind (".navmesh" baked, ".navpoly" baked on load).
    static void RegisterImporter();

    // The straight path from `from` to `to` over the mesh (corners, both ends
    // included); `to` off the mesh goes to the nearest point on it; an
    // unreachable goal gives the path to the nearest reachable point (partial).
    // Empty when `from` is not on the mesh.
    bool CalculatePath(Vector2 from, Vector2 to, std::vector<Vector2>& corners, bool* partial = nullptr);
    // The nearest point of the mesh within `maxDistance`; false when none.
    bool SamplePosition(Vector2 p, float maxDistance, Vector2& out);
    int polygonCount() const;
    float agentRadius() const { return agentRadius_; }

    dtNavMesh* mesh() const { return mesh_; }
    dtNavMeshQuery* query() const { return query_; }

private:
    dtNavMesh* mesh_ = nullptr;
    dtNavMeshQuery* query_ = nullptr;
    float agentRadius_ = 0;
};

// The meshes agents walk on; the last one added that holds a point is used.
class NavMesh {
public:
    MV_CLASS(NavMesh, void)
    static void AddNavMeshData(NavMeshData* data);
    static void RemoveNavMeshData(NavMeshData* data);
    static void RemoveAllNavMeshData();
    // The mesh under `p` (within `maxDistance`), or null.
    static NavMeshData* Find(Vector2 p, float maxDistance = 1.0f);
    static std::vector<Vector3> CalculatePath(Vector3 from, Vector3 to);
    static bool SamplePosition(Vector3 p, float maxDistance, Vector3& out);
};

}  // namespace mv
