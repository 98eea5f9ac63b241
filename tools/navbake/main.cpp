// mv-navbake IN.navpoly OUT.navmesh: bakes a navigation mesh from walkable and
// obstacle polygons (docs/navigation.md), so maps load it without baking.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/nav/NavMeshData.h"

int main(int argc, char** argv) {
    // Exit status 2 stands for a wrong command line or a file that cannot be read or written, 1
    // for input that cannot be parsed or baked.
    if (argc != 3) {
        std::fprintf(stderr, "usage: mv-navbake IN.navpoly OUT.navmesh\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "mv-navbake: cannot read %s\n", argv[1]);
        return 2;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    mv::NavBakeInput input;
    std::string error;
    if (!mv::NavBakeInput::FromJson(ss.str(), input, error)) {
        std::fprintf(stderr, "mv-navbake: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::string mesh = mv::NavMeshData::Bake(input, error);
    // An empty string is how Bake reports failure; the reason is in error.
    if (mesh.empty()) {
        std::fprintf(stderr, "mv-navbake: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // Read back only to count the polygons for the closing message; the file gets the baked bytes
    // themselves.
    auto data = mv::NavMeshData::FromBytes(mesh, error);
    std::ofstream out(argv[2], std::ios::binary);
    // One test covers both a failed open and a failed write.
    if (!out || !out.write(mesh.data(), static_cast<std::streamsize>(mesh.size()))) {
        std::fprintf(stderr, "mv-navbake: cannot write %s\n", argv[2]);
        return 2;
    }
    std::printf("%s: %d polygons, %zu bytes\n", argv[2], data ? data->polygonCount() : 0, mesh.size());
    return 0;
}
