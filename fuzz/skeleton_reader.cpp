// Skeleton files come from the game folder and downloaded bundles: the reader
// must turn any bytes into a skeleton or one FormatError, and whatever it
// accepts must pose and play without fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/anim/skeleton/SkeletonState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<mv::SkeletonData> d;
    try {
        d = mv::SkeletonData::FromText(text);
    } catch (const mv::json::FormatError&) {
        return 0;
    }
    mv::Skeleton sk(d.get());
    mv::SkeletonState st(d.get());
    for (const auto& a : d->animations) {
        st.SetAnimation(0, a.name, true);
        st.AddAnimation(1, a.name, false, 0);
        for (float dt : {0.0f, 0.1f, 0.37f, 2.5f}) {
            st.Update(dt);
            st.Apply(sk);
            sk.UpdateWorldTransform();
        }
    }
    for (const auto& s : d->skins) sk.SetSkin(s.name);
    std::vector<mv::SkeletonDrawItem> items;
    mv::SkeletonData::SetSpriteResolver([](const std::string&) { return nullptr; });
    sk.CollectDrawItems(mv::Matrix4x4::Identity(), items);
    return 0;
}
