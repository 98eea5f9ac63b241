#pragma once
// The notification dot of a window or item: its image (found when it wakes),
// the notifications it follows (ListenList, read by the Lua side), and showing
// or hiding its object.
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/ui/Image.h"

namespace mv {

class RedDot : public Component {
public:
    MV_CLASS(RedDot, Component)

    Handle<Image> red_dot_img;
    std::vector<std::string> ListenList;

    void SetVisible(bool flag);
    void Awake() override;
};

// Whether a window's animation is at rest: the current state of layer 0 of the
// object's animation state machine is named "UINormal". Without one it is not.
class LuaUIState : public Component {
public:
    MV_CLASS(LuaUIState, Component)

    Handle<Component> _animator;

    bool IsNormal() const;
    void Awake() override;
};

}  // namespace mv
