#pragma once
// A mesh on an object (MeshFilter) and its drawing (MeshRenderer): sub-mesh i
// draws with material slot i; slots beyond the sub-meshes draw the last
// sub-mesh again (a card's optional back in slot 1 over a one-piece mesh).
// Main thread only.
#include "engine/render/Mesh.h"
#include "engine/render/Renderer.h"

namespace mv {

class MeshFilter : public Component {
public:
    MV_CLASS(MeshFilter, Component)
    Handle<Mesh> mesh;
};

class MeshRenderer : public Renderer {
public:
    MV_CLASS(MeshRenderer, Renderer)
    Bounds bounds() const override;
    void CollectDraws(DrawCollector& out) override;
};

}  // namespace mv
