/*
 * Tracks live drawing assets from constructor to destructor and tells one listener when each goes.
 * Both ends work on a single registry created on first use.
 */
#include "engine/render/RenderAsset.h"

#include <algorithm>

namespace mv {

namespace {
struct Registry {
    std::vector<RenderAsset*> live;
    std::function<void(int64_t)> onRelease;
};
Registry& R() {
    static Registry r;
    return r;
}
}  // namespace

void RenderAsset::Declare(TypeBuilder<RenderAsset>& t) { t.Module("Engine").Abstract(); }

RenderAsset::RenderAsset() { R().live.push_back(this); }

RenderAsset::~RenderAsset() {
    auto& live = R().live;
    // Searches from the back, where recent assets sit; next(it).base() turns the reverse iterator
    // into the forward one that erase needs.
    if (auto it = std::find(live.rbegin(), live.rend(), this); it != live.rend()) live.erase(std::next(it).base());
    if (R().onRelease) R().onRelease(GetInstanceID());
}

std::vector<RenderAsset*> RenderAsset::Live() { return R().live; }

void RenderAsset::DestroyAll() {
    // Newest first: materials go before the textures they name.
    std::vector<Handle<Object>> all;
    // Handles are collected first because each destruction edits the live list.
    for (RenderAsset* a : R().live) all.emplace_back(a);
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (Object* o = it->Get()) Object::DestroyImmediate(o);
}

void RenderAsset::SetReleaseListener(std::function<void(int64_t id)> fn) { R().onRelease = std::move(fn); }

}  // namespace mv
