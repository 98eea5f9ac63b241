/*
 * Builds navigation meshes from flat polygons with Recast, stores them as a checked block of
 * bytes, and answers nearest-point and path queries on them with Detour. FromJson reads the
 * polygons, Bake turns them into a header plus Detour tile data, and FromBytes verifies such a
 * block and opens it; the importer chains these steps depending on the file's ending. NavMesh
 * keeps the list of meshes in use and passes a query to the latest added one that covers the
 * point. Map points are converted by To3 on the way in, and x and z are read back on the way out.
 */
#include "engine/nav/NavMeshData.h"

#include <DetourAlloc.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "engine/math/Polygon.h"
#include "engine/scene/AssetImport.h"

namespace mv {

namespace {

constexpr char kMagic[8] = {'M', 'V', 'N', 'A', 'V', 'M', 'S', 'H'};
// Raise this when Header or the baked data changes; FromBytes refuses any other number.
constexpr uint32_t kVersion = 1;
// Sizes the stack arrays of CalculatePath. A route through more polygons is cut off there and
// reported as partial.
constexpr int kMaxPolys = 512;
// The mesh is flat at height 0; this is the room given above and below it when baking and
// searching.
constexpr float kHalfHeight = 1.0f;

// Copied to and from the file byte for byte, so the order and width of the fields are the file
// format.
struct Header {
    char magic[8];
    uint32_t version;
    float agentRadius;
    uint64_t size;
    uint64_t checksum;
};

// Detects damaged files. Bake and FromBytes must compute the same value, so changing a constant
// makes existing baked files unreadable.
uint64_t Fnv1a(const unsigned char* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

// The map's (x, y) is the mesh's (x, z); y is up.
inline void To3(Vector2 p, float* out) {
    out[0] = p.x;
    out[1] = 0;
    out[2] = p.y;
}

}  // namespace

// Fills a local object and moves it to `out` only when everything was valid, so `out` is untouched
// on failure. The `false` makes bad JSON yield a discarded value instead of an exception.
bool NavBakeInput::FromJson(std::string_view text, NavBakeInput& out, std::string& error) {
    using nlohmann::json;
    json doc = json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "not a JSON object";
        return false;
    }
    // Reads one list of polygons. A missing key is an error only when required; a bad entry is
    // named by its place, as in \"walkable[2]\".
    auto polys = [&](const char* key, std::vector<std::vector<Vector2>>& into, bool required) {
        auto it = doc.find(key);
        if (it == doc.end()) {
            if (required) error = std::string("needs \"") + key + "\"";
            return !required;
        }
        if (!it->is_array()) {
            error = std::string("\"") + key + "\" is a list of polygons";
            return false;
        }
        for (size_t i = 0; i < it->size(); ++i) {
            const json& poly = (*it)[i];
            std::string where = std::string(key) + "[" + std::to_string(i) + "]";
            if (!poly.is_array() || poly.size() < 3) {
                error = where + ": a polygon has at least three [x, y] points";
                return false;
            }
            std::vector<Vector2> pts;
            for (const json& p : poly) {
                if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) {
                    error = where + ": a point is [x, y]";
                    return false;
                }
                double x = p[0].get<double>(), y = p[1].get<double>();
                // Checked as double, before narrowing to float.
                if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e5 || std::fabs(y) > 1e5) {
                    error = where + ": a point out of range";
                    return false;
                }
                pts.push_back({static_cast<float>(x), static_cast<float>(y)});
            }
            into.push_back(std::move(pts));
        }
        return true;
    };
    NavBakeInput in;
    if (!polys("walkable", in.walkable, true) || !polys("obstacles", in.obstacles, false)) return false;
    // A missing key keeps the default already in `in`.
    auto num = [&](const char* key, float& v, float lo, float hi) {
        auto it = doc.find(key);
        if (it == doc.end()) return true;
        if (!it->is_number() || !(it->get<double>() >= lo && it->get<double>() <= hi)) {
            error = std::string("\"") + key + "\" must be a number from " + std::to_string(lo) + " to " + std::to_string(hi);
            return false;
        }
        v = static_cast<float>(it->get<double>());
        return true;
    };
    // The lower bound on cellSize matters: Bake divides by it.
    if (!num("cellSize", in.cellSize, 0.01f, 10) || !num("agentRadius", in.agentRadius, 0, 100)) return false;
    out = std::move(in);
    return true;
}

// Follows Recast's fixed order: triangles, height field, compact field, regions, contours,
// polygons, detail, then Detour data. An empty string means failure, with the reason in `error`.
std::string NavMeshData::Bake(const NavBakeInput& in, std::string& error) {
    // The walkable area as triangles, facing up.
    std::vector<float> verts;
    std::vector<int> tris;
    for (size_t pi = 0; pi < in.walkable.size(); ++pi) {
        const auto& poly = in.walkable[pi];
        auto t = Polygon::Triangulate(poly);
        if (t.empty()) {
            error = "walkable[" + std::to_string(pi) + "] is not a simple polygon";
            return {};
        }
        // Triangle indices count within their own polygon, so they are shifted by the vertices
        // already stored. After a first polygon of 4 points, triangle (0, 1, 2) of the second
        // becomes 4, 6, 5.
        int base = static_cast<int>(verts.size() / 3);
        for (Vector2 p : poly) {
            float v[3];
            To3(p, v);
            verts.insert(verts.end(), v, v + 3);
        }
        for (auto& tri : t) {
            // Counter-clockwise on the map is clockwise seen from above the mesh.
            tris.push_back(base + tri[0]);
            tris.push_back(base + tri[2]);
            tris.push_back(base + tri[1]);
        }
    }
    if (tris.empty()) {
        error = "no walkable polygon";
        return {};
    }
    const int nv = static_cast<int>(verts.size() / 3), nt = static_cast<int>(tris.size() / 3);

    // Recast takes several of these limits in cells, not map units. With ch 0.1, a walkableHeight
    // of 10 is 1 unit.
    rcConfig cfg{};
    cfg.cs = in.cellSize;
    cfg.ch = 0.1f;
    cfg.walkableSlopeAngle = 45;
    cfg.walkableHeight = 10;
    cfg.walkableClimb = 1;
    // Rounded up so the agent keeps at least its radius from the edges: radius 0.6 with cells of
    // 0.25 is 2.4, so 3 cells.
    cfg.walkableRadius = static_cast<int>(std::ceil(in.agentRadius / cfg.cs));
    cfg.maxEdgeLen = static_cast<int>(12 / cfg.cs);
    cfg.maxSimplificationError = 1.3f;
    cfg.minRegionArea = 4;
    cfg.mergeRegionArea = 20;
    // 6 is the most vertices Detour allows in a polygon.
    cfg.maxVertsPerPoly = 6;
    cfg.detailSampleDist = cfg.cs * 6;
    cfg.detailSampleMaxError = cfg.ch;
    rcCalcBounds(verts.data(), nv, cfg.bmin, cfg.bmax);
    // Flat input has the same lowest and highest y, so the box is given some height.
    cfg.bmin[1] -= kHalfHeight;
    cfg.bmax[1] += kHalfHeight;
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
    // Multiplied in 64 bits, as the product could overflow an int. The limit is reached at 4000 x
    // 4000 cells, which is 1000 x 1000 units with cells of 0.25.
    if (static_cast<int64_t>(cfg.width) * cfg.height > 16'000'000) {
        error = "the map is too large for this cell size";
        return {};
    }

    rcContext ctx(false);
    // Owns the intermediate results, so the early returns below free whatever was made so far. The
    // free functions accept null.
    struct Frees {
        rcHeightfield* hf = nullptr;
        rcCompactHeightfield* chf = nullptr;
        rcContourSet* cset = nullptr;
        rcPolyMesh* pmesh = nullptr;
        rcPolyMeshDetail* dmesh = nullptr;
        ~Frees() {
            rcFreeHeightField(hf);
            rcFreeCompactHeightfield(chf);
            rcFreeContourSet(cset);
            rcFreePolyMesh(pmesh);
            rcFreePolyMeshDetail(dmesh);
        }
    } m;
    m.hf = rcAllocHeightfield();
    if (!m.hf || !rcCreateHeightfield(&ctx, *m.hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch)) {
        error = "cannot make the height field";
        return {};
    }
    std::vector<unsigned char> areas(static_cast<size_t>(nt), 0);
    // Marks triangles by the slope of their upward normal. One wound the other way faces down and
    // would stay unwalkable, hence the swapped indices above.
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts.data(), nv, tris.data(), nt, areas.data());
    if (!rcRasterizeTriangles(&ctx, verts.data(), nv, tris.data(), areas.data(), nt, *m.hf, cfg.walkableClimb)) {
        error = "cannot rasterize the walkable area";
        return {};
    }
    m.chf = rcAllocCompactHeightfield();
    if (!m.chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *m.hf, *m.chf)) {
        error = "cannot compact the height field";
        return {};
    }
    // Obstacles first, so eroding keeps the agent's radius away from them too.
    for (const auto& ob : in.obstacles)
        for (auto& tri : Polygon::Triangulate(ob)) {
            // Recast marks convex shapes only, so an obstacle is cut into triangles and these are
            // blocked one by one.
            float pv[9];
            for (int k = 0; k < 3; ++k) To3(ob[static_cast<size_t>(tri[k])], pv + 3 * k);
            rcMarkConvexPolyArea(&ctx, pv, 3, -kHalfHeight, kHalfHeight, RC_NULL_AREA, *m.chf);
        }
    // The distance field is measured on the eroded area, and the regions are grown from it, so
    // these three can't change places.
    if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *m.chf) || !rcBuildDistanceField(&ctx, *m.chf) ||
        !rcBuildRegions(&ctx, *m.chf, 0, cfg.minRegionArea, cfg.mergeRegionArea)) {
        error = "cannot build the regions";
        return {};
    }
    m.cset = rcAllocContourSet();
    if (!m.cset || !rcBuildContours(&ctx, *m.chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *m.cset)) {
        error = "cannot trace the contours";
        return {};
    }
    m.pmesh = rcAllocPolyMesh();
    // Eroding may leave no walkable cell at all; that shows here as zero polygons.
    if (!m.pmesh || !rcBuildPolyMesh(&ctx, *m.cset, cfg.maxVertsPerPoly, *m.pmesh) || m.pmesh->npolys == 0) {
        error = "nothing walkable is left (is the agent radius wider than the paths?)";
        return {};
    }
    m.dmesh = rcAllocPolyMeshDetail();
    if (!m.dmesh || !rcBuildPolyMeshDetail(&ctx, *m.pmesh, *m.chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *m.dmesh)) {
        error = "cannot build the detail mesh";
        return {};
    }
    // Detour's default filter passes only polygons with at least one flag bit set. With 0 the
    // queries would find nothing.
    for (int i = 0; i < m.pmesh->npolys; ++i) m.pmesh->flags[i] = 1;

    dtNavMeshCreateParams p{};
    p.verts = m.pmesh->verts;
    p.vertCount = m.pmesh->nverts;
    p.polys = m.pmesh->polys;
    p.polyAreas = m.pmesh->areas;
    p.polyFlags = m.pmesh->flags;
    p.polyCount = m.pmesh->npolys;
    p.nvp = m.pmesh->nvp;
    p.detailMeshes = m.dmesh->meshes;
    p.detailVerts = m.dmesh->verts;
    p.detailVertsCount = m.dmesh->nverts;
    p.detailTris = m.dmesh->tris;
    p.detailTriCount = m.dmesh->ntris;
    // Detour wants map units, so the cell counts are multiplied back: 10 * 0.1 = 1. The radius is
    // passed as given, not rounded to cells.
    p.walkableHeight = cfg.walkableHeight * cfg.ch;
    p.walkableRadius = in.agentRadius;
    p.walkableClimb = cfg.walkableClimb * cfg.ch;
    rcVcopy(p.bmin, m.pmesh->bmin);
    rcVcopy(p.bmax, m.pmesh->bmax);
    p.cs = cfg.cs;
    p.ch = cfg.ch;
    // The tree lets Detour find the polygons near a point without testing each one.
    p.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&p, &data, &size)) {
        error = "cannot make the Detour data (too many vertices?)";
        return {};
    }
    Header h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.version = kVersion;
    h.agentRadius = in.agentRadius;
    h.size = static_cast<uint64_t>(size);
    // Covers the Detour data only; the header's fields are checked separately on loading.
    h.checksum = Fnv1a(data, static_cast<size_t>(size));
    std::string out(reinterpret_cast<const char*>(&h), sizeof h);
    out.append(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    // Detour allocated this block, so it goes back through dtFree once copied.
    dtFree(data);
    return out;
}

NavMeshData::NavMeshData() = default;

// Leaves the active list first, so NavMesh stops offering this mesh. The query works on the mesh
// and is freed before it.
NavMeshData::~NavMeshData() {
    NavMesh::RemoveNavMeshData(this);
    dtFreeNavMeshQuery(query_);
    dtFreeNavMesh(mesh_);
}

// Length, magic, version, size and checksum are checked before Detour is given the data. Null with
// a reason in `error` on failure; what was built so far goes with `d`.
std::unique_ptr<NavMeshData> NavMeshData::FromBytes(std::string_view bytes, std::string& error) {
    Header h{};
    if (bytes.size() < sizeof h) {
        error = "too short for a navigation mesh";
        return nullptr;
    }
    // Copied out because the bytes may not be aligned for Header.
    std::memcpy(&h, bytes.data(), sizeof h);
    if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0) {
        error = "not a navigation mesh (bake one with mv-navbake)";
        return nullptr;
    }
    if (h.version != kVersion) {
        error = "navigation mesh version " + std::to_string(h.version) + " (this build reads " + std::to_string(kVersion) + ")";
        return nullptr;
    }
    // The size must match exactly. The upper bound keeps the cast to int below from overflowing.
    if (h.size != bytes.size() - sizeof h || h.size > (1u << 30)) {
        error = "the navigation mesh is truncated or has trailing bytes";
        return nullptr;
    }
    const auto* body = reinterpret_cast<const unsigned char*>(bytes.data() + sizeof h);
    if (Fnv1a(body, static_cast<size_t>(h.size)) != h.checksum) {
        error = "the navigation mesh is corrupt (checksum mismatch)";
        return nullptr;
    }
    auto d = std::make_unique<NavMeshData>();
    // DT_TILE_FREE_DATA makes the mesh release this block itself with dtFree, so it must be a copy
    // that came from dtAlloc.
    auto* copy = static_cast<unsigned char*>(dtAlloc(static_cast<size_t>(h.size), DT_ALLOC_PERM));
    std::memcpy(copy, body, static_cast<size_t>(h.size));
    d->mesh_ = dtAllocNavMesh();
    if (dtStatusFailed(d->mesh_->init(copy, static_cast<int>(h.size), DT_TILE_FREE_DATA))) {
        dtFree(copy);  // init leaves the data with us when it fails
        error = "Detour refused the navigation mesh";
        return nullptr;
    }
    d->query_ = dtAllocNavMeshQuery();
    // 2048 is the number of nodes one path search may use.
    if (dtStatusFailed(d->query_->init(d->mesh_, 2048))) {
        error = "cannot make a query for the navigation mesh";
        return nullptr;
    }
    d->agentRadius_ = h.agentRadius;
    return d;
}

int NavMeshData::polygonCount() const {
    if (!mesh_) return 0;
    // Bake makes a single tile, so tile 0 is the whole mesh. The cast selects the const overload,
    // the public one.
    const dtMeshTile* t = static_cast<const dtNavMesh*>(mesh_)->getTile(0);
    return t && t->header ? t->header->polyCount : 0;
}

namespace {
// Half sizes of the search box: a point up to 2 units off the mesh in x or y still finds it.
const float kExtents[3] = {2.0f, kHalfHeight * 2, 2.0f};
}

bool NavMeshData::SamplePosition(Vector2 p, float maxDistance, Vector2& out) {
    if (!query_) return false;
    dtQueryFilter filter;
    float c[3], ext[3] = {maxDistance, kHalfHeight * 2, maxDistance}, near[3];
    To3(p, c);
    dtPolyRef ref = 0;
    if (dtStatusFailed(query_->findNearestPoly(c, ext, &filter, &ref, near)) || !ref) return false;
    out = {near[0], near[2]};
    // The search box is square, the limit is a circle: with maxDistance 1, a point 0.8 away on
    // both axes is 1.13 off and refused. `out` is already written by then, so use it only after
    // true.
    return Vector2::Distance(out, p) <= maxDistance;
}

// Finds the chain of polygons from start to goal, then pulls it tight into corners. The first
// corner is the start moved onto the mesh, the last is the goal or the nearest point reached.
// False leaves `corners` empty.
bool NavMeshData::CalculatePath(Vector2 from, Vector2 to, std::vector<Vector2>& corners, bool* partial) {
    corners.clear();
    if (partial) *partial = false;
    if (!query_) return false;
    dtQueryFilter filter;
    float s[3], e[3], sn[3], en[3];
    To3(from, s);
    To3(to, e);
    dtPolyRef sref = 0, eref = 0;
    query_->findNearestPoly(s, kExtents, &filter, &sref, sn);
    if (!sref) return false;
    // A goal off the mesh: the nearest point on it, searched wider.
    const float wide[3] = {50, kHalfHeight * 2, 50};
    // The small box is tried first; the wide one, 50 units each way, only when that finds nothing.
    // The start gets no second try.
    query_->findNearestPoly(e, kExtents, &filter, &eref, en);
    if (!eref) query_->findNearestPoly(e, wide, &filter, &eref, en);
    if (!eref) return false;
    dtPolyRef polys[kMaxPolys];
    int npolys = 0;
    dtStatus st = query_->findPath(sref, eref, sn, en, &filter, polys, &npolys, kMaxPolys);
    if (dtStatusFailed(st) || npolys == 0) return false;
    float goal[3];
    rcVcopy(goal, en);
    // Detour still succeeds when the goal can't be reached and returns the way to the closest
    // polygon, so the last entry has to be compared.
    if (polys[npolys - 1] != eref) {
        // Unreachable: go as near as the last polygon reached allows.
        query_->closestPointOnPoly(polys[npolys - 1], en, goal, nullptr);
        if (partial) *partial = true;
    }
    float pts[kMaxPolys * 3];
    int npts = 0;
    // Writes x, y, z for each corner; the map's y is the third value.
    query_->findStraightPath(sn, goal, polys, npolys, pts, nullptr, nullptr, &npts, kMaxPolys);
    corners.reserve(static_cast<size_t>(npts));
    for (int i = 0; i < npts; ++i) corners.push_back({pts[3 * i], pts[3 * i + 2]});
    return !corners.empty();
}

void NavMeshData::Declare(TypeBuilder<NavMeshData>& t) {
    t.Module("Engine")
        .Property("polygonCount", &NavMeshData::polygonCount)
        .Property("agentRadius", &NavMeshData::agentRadius);
}

// Polygon files are baked while loading, finished meshes are opened directly; both then pass the
// checks of FromBytes.
void NavMeshData::RegisterImporter() {
    AssetImporters::Register(
        "navmesh",
        [](const AssetSource& src, std::string& error) -> Object* {
            std::string bytes = src.bytes, why;
            if (src.fileName.size() > 8 && src.fileName.compare(src.fileName.size() - 8, 8, ".navpoly") == 0) {
                NavBakeInput in;
                if (!NavBakeInput::FromJson(src.bytes, in, why)) {
                    error = "navigation polygons: " + why;
                    return nullptr;
                }
                bytes = Bake(in, why);
                if (bytes.empty()) {
                    error = "navigation polygons: " + why;
                    return nullptr;
                }
            }
            auto d = FromBytes(bytes, why);
            if (!d) {
                error = "navigation mesh: " + why;
                return nullptr;
            }
            // Without a slash find_last_of gives npos, and adding 1 wraps to 0, which keeps the
            // whole name. The name then ends at its first dot: \"maps/town.v2.navmesh\" becomes
            // \"town\".
            std::string name = src.fileName.substr(src.fileName.find_last_of('/') + 1);
            d->set_name(name.substr(0, name.find('.')));
            // Ownership passes to the caller of the importer.
            return d.release();
        },
        {".navmesh", ".navpoly"});
}

// ---------------------------------------------------------------------------

namespace {
// Order matters: Find searches from the back, so a later mesh takes precedence where two overlap.
std::vector<Handle<NavMeshData>>& Active() {
    static std::vector<Handle<NavMeshData>> a;
    return a;
}
}  // namespace

void NavMesh::AddNavMeshData(NavMeshData* d) {
    if (!d) return;
    // Adding a mesh again moves it to the end instead of listing it twice.
    RemoveNavMeshData(d);
    Active().emplace_back(d);
}

void NavMesh::RemoveNavMeshData(NavMeshData* d) {
    // Clears out handles that have become empty as well.
    std::erase_if(Active(), [d](const Handle<NavMeshData>& h) { return !h || h.Get() == d; });
}

void NavMesh::RemoveAllNavMeshData() { Active().clear(); }

// Null when no active mesh has a point within maxDistance of p.
NavMeshData* NavMesh::Find(Vector2 p, float maxDistance) {
    auto& a = Active();
    for (auto it = a.rbegin(); it != a.rend(); ++it) {
        Vector2 near;
        if (NavMeshData* d = it->Get(); d && d->SamplePosition(p, maxDistance, near)) return d;
    }
    return nullptr;
}

// Empty when the start is off the mesh or there is no way. The corners take the z of `from`, not
// of `to`.
std::vector<Vector3> NavMesh::CalculatePath(Vector3 from, Vector3 to) {
    std::vector<Vector3> out;
    NavMeshData* d = Find({from.x, from.y});
    std::vector<Vector2> c;
    if (d && d->CalculatePath({from.x, from.y}, {to.x, to.y}, c))
        for (Vector2 p : c) out.push_back({p.x, p.y, from.z});
    return out;
}

bool NavMesh::SamplePosition(Vector3 p, float maxDistance, Vector3& out) {
    // Find only tells which mesh matches, so the point is sampled once more on it.
    NavMeshData* d = Find({p.x, p.y}, maxDistance);
    Vector2 near;
    if (!d || !d->SamplePosition({p.x, p.y}, maxDistance, near)) return false;
    out = {near.x, near.y, p.z};
    return true;
}

void NavMesh::Declare(TypeBuilder<NavMesh>& t) {
    t.Module("Engine")
        .Static("AddNavMeshData", &NavMesh::AddNavMeshData)
        .Static("RemoveNavMeshData", &NavMesh::RemoveNavMeshData)
        .Static("RemoveAllNavMeshData", &NavMesh::RemoveAllNavMeshData)
        .Static("CalculatePath", &NavMesh::CalculatePath)
        .Static("SamplePosition", [](Vector3 p, float maxDistance) -> Variant {
            Vector3 out;
            return SamplePosition(p, maxDistance, out) ? Variant(out) : Variant();
        });
}

}  // namespace mv
