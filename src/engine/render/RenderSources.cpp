/*
 * Keeps three process-wide lists of raw pointers in one function-local static and hands them out
 * by const reference. Renderers carry their own list position, so one leaves in constant time but
 * the order changes; cameras and canvases are searched for linearly and keep their order. A
 * pointer stays listed until it is removed or Reset runs, so an object has to leave before it
 * dies.
 */
#include "engine/render/RenderSources.h"

#include <algorithm>

#include "engine/render/Renderer.h"

namespace mv {

namespace {
struct Lists {
    std::vector<Renderer*> renderers;
    std::vector<Camera*> cameras;
    std::vector<CanvasDrawSource*> canvases;
};
Lists& L() {
    static Lists l;
    return l;
}
template <class T>
void Erase(std::vector<T*>& v, T* x) {
    auto it = std::find(v.begin(), v.end(), x);
    if (it != v.end()) v.erase(it);
}
}  // namespace

// Renderers leave by swapping with the last, so joining and leaving cost the same
// whatever the count.
void RenderSources::AddRenderer(Renderer* r) {
    if (!r || r->listIndex >= 0) return;
    r->listIndex = static_cast<int>(L().renderers.size());
    L().renderers.push_back(r);
}

void RenderSources::RemoveRenderer(Renderer* r) {
    auto& v = L().renderers;
    // The slot must hold r itself; otherwise nothing changes.
    if (!r || r->listIndex < 0 || static_cast<size_t>(r->listIndex) >= v.size() || v[static_cast<size_t>(r->listIndex)] != r) return;
    // Removing A from [A, B, C] gives [C, B], with C's position now 0. When r is itself the last,
    // these writes land on r, so its -1 has to come after them.
    Renderer* last = v.back();
    v[static_cast<size_t>(r->listIndex)] = last;
    last->listIndex = r->listIndex;
    v.pop_back();
    r->listIndex = -1;
}

const std::vector<Renderer*>& RenderSources::Renderers() { return L().renderers; }

void RenderSources::AddCamera(Camera* c) {
    if (std::find(L().cameras.begin(), L().cameras.end(), c) == L().cameras.end()) L().cameras.push_back(c);
}
void RenderSources::RemoveCamera(Camera* c) { Erase(L().cameras, c); }
const std::vector<Camera*>& RenderSources::Cameras() { return L().cameras; }

void RenderSources::AddCanvas(CanvasDrawSource* c) {
    if (std::find(L().canvases.begin(), L().canvases.end(), c) == L().canvases.end()) L().canvases.push_back(c);
}
void RenderSources::RemoveCanvas(CanvasDrawSource* c) { Erase(L().canvases, c); }
const std::vector<CanvasDrawSource*>& RenderSources::Canvases() { return L().canvases; }

void RenderSources::Reset() {
    // Positions left behind would make AddRenderer refuse these renderers later.
    for (Renderer* r : L().renderers) r->listIndex = -1;
    L() = Lists{};
}

}  // namespace mv
