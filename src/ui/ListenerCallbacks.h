#pragma once
// What both UI event listeners hold: the callbacks of the pointer and selection
// events, the two values scripts keep on them, and the dispatch rule: nothing
// while the class's switch is off, else the plain callback, else the _P one
// with delegateObject first.
#include <memory>

#include "engine/core/Delegate.h"
#include "engine/core/GameObject.h"
#include "engine/ui/events/EventData.h"

namespace mv {

using VoidDelegate = Delegate<GameObject*>;
using ParamedDelegate = Delegate<Variant, GameObject*>;
using PointerDelegate = Delegate<GameObject*, std::shared_ptr<PointerEventData>>;
using ParamedPointerDelegate = Delegate<Variant, GameObject*, std::shared_ptr<PointerEventData>>;

struct ListenerCallbacks {
    ParamedDelegate onClick_P;
    VoidDelegate onClick;
    VoidDelegate onDown;
    ParamedDelegate onDown_P;
    VoidDelegate onEnter;
    ParamedDelegate onEnter_P;
    VoidDelegate onExit;
    ParamedDelegate onExit_P;
    VoidDelegate onUp;
    ParamedDelegate onUp_P;
    VoidDelegate onSelect;
    VoidDelegate onUpdateSelect;
    ParamedDelegate onLongPress_P;
    VoidDelegate onLongPress;
    Variant parameter;
    Variant delegateObject;

    void Fire(bool enabled, GameObject* go, const VoidDelegate& plain, const ParamedDelegate& paramed) const {
        if (!enabled) return;
        if (plain) plain(go);
        else if (paramed) paramed(delegateObject, go);
    }
};

// Releases a value a listener holds for scripts: a Lua table is dropped (true);
// anything else is only forgotten (false). Nil counts as nothing held.
bool ReleaseScriptValue(Variant& v);

}  // namespace mv
