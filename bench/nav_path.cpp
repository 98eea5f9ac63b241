// A path query on a navigation mesh of about 200 polygons: the agent's query
// (NavMeshData::CalculatePath) against the same Detour calls made directly.
#include <benchmark/benchmark.h>

#include "support/Ratio.h"

#include <DetourNavMeshQuery.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/nav/NavMeshData.h"

namespace {

// A 40 x 40 yard with rows of pillars: many polygons, paths that weave.
std::unique_ptr<mv::NavMeshData> Yard() {
    mv::NavBakeInput in;
    in.cellSize = 0.1f;
    in.agentRadius = 0.2f;
    in.walkable.push_back({{0, 0}, {40, 0}, {40, 40}, {0, 40}});
    for (int x = 0; x < 7; ++x)
        for (int y = 0; y < 7; ++y) {
            // Pillar corners fall at 3, 8.5 and so on up to 36 on each axis, giving 49 squares of
            // side 1.5. The last ends at 37.5, inside the 40 yard, and the gaps of 4 are wide for
            // an agent of radius 0.2.
            float cx = 3 + x * 5.5f, cy = 3 + y * 5.5f;
            in.obstacles.push_back({{cx, cy}, {cx + 1.5f, cy}, {cx + 1.5f, cy + 1.5f}, {cx, cy + 1.5f}});
        }
    std::string err;
    std::string bytes = mv::NavMeshData::Bake(in, err);
    return mv::NavMeshData::FromBytes(bytes, err);
}

mv::NavMeshData& Mesh() {
    static std::unique_ptr<mv::NavMeshData> m = Yard();
    return *m;
}

// Both points lie in the clear border, before the first pillar at 3 and past the last at 37.5, so
// the path crosses the whole grid.
const mv::Vector2 kFrom{1, 1}, kTo{39, 38.5f};

void BM_DetourOwnQuery(benchmark::State& state) {
    dtNavMeshQuery* q = Mesh().query();
    dtQueryFilter filter;
    const float ext[3] = {2, 2, 2};
    // Detour takes y as height, so the 2D y goes into the third component and the height is 0.
    float s[3] = {kFrom.x, 0, kFrom.y}, e[3] = {kTo.x, 0, kTo.y}, sn[3], en[3];
    dtPolyRef polys[512], sref, eref;
    float pts[512 * 3];
    for (auto _ : state) {
        int np = 0, npts = 0;
        // The order matters: the snapped points and polygon refs feed findPath, whose polygon
        // corridor findStraightPath then turns into corners.
        q->findNearestPoly(s, ext, &filter, &sref, sn);
        q->findNearestPoly(e, ext, &filter, &eref, en);
        q->findPath(sref, eref, sn, en, &filter, polys, &np, 512);
        q->findStraightPath(sn, en, polys, np, pts, nullptr, nullptr, &npts, 512);
        benchmark::DoNotOptimize(npts);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DetourOwnQuery);

void BM_NavMeshPathQuery(benchmark::State& state) {
    std::vector<mv::Vector2> corners;
    for (auto _ : state) {
        Mesh().CalculatePath(kFrom, kTo, corners);
        benchmark::DoNotOptimize(corners.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NavMeshPathQuery);

}  // namespace

int main(int argc, char** argv) {
    // Asking for the count builds the static mesh here, so the bake happens before a benchmark
    // starts.
    std::printf("mesh: %d polygons\n", Mesh().polygonCount());
    return mv::bench::RunWithTargets(argc, argv, {{"BM_NavMeshPathQuery", "BM_DetourOwnQuery", mv::bench::AtMost(1.2),
                                                   "a path query across the yard"}});
}
