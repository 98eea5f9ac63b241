#pragma once
// The notifications of widgets (a button's click, a slider's new value): lists of
// callbacks, native or script functions, called in the order added. Scripts use
// `btn.onClick:AddListener(fn)`. A callback removed or added while the list is
// being called takes effect from the next call.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Delegate.h"
#include "engine/core/TypeRegistry.h"
#include "engine/math/Math.h"

namespace mv {

template <class... A>
class UIEventList {
public:
    void AddListener(Delegate<A...> d) {
        if (d) listeners_.push_back(std::move(d));
    }
    // Removes every entry of that script function (native callbacks cannot be
    // told apart; RemoveAllListeners drops them).
    void RemoveListener(const Delegate<A...>& d) {
        const auto& fn = d.Script();
        if (!fn) return;
        std::erase_if(listeners_, [&](const Delegate<A...>& x) { return x.Script() && x.Script()->SameValue(*fn); });
    }
    void RemoveAllListeners() { listeners_.clear(); }
    void Invoke(A... args) {
        auto copy = listeners_;
        for (const auto& d : copy) d(args...);
    }
    int listenerCount() const { return static_cast<int>(listeners_.size()); }

    template <class T>
    static void DeclareOn(TypeBuilder<T>& t) {
        t.Module("Engine")
            .Method("AddListener", [](T& e, Delegate<A...> d) { e.AddListener(std::move(d)); })
            .Method("RemoveListener", [](T& e, Delegate<A...> d) { e.RemoveListener(d); })
            .Method("RemoveAllListeners", [](T& e) { e.RemoveAllListeners(); })
            .Method("Invoke", [](T& e, A... args) { e.Invoke(args...); })
            .Property("listenerCount", [](T& e) { return e.listenerCount(); });
    }

private:
    std::vector<Delegate<A...>> listeners_;
};

#define MV_UI_EVENT(Name, ...)                              \
    class Name : public UIEventList<__VA_ARGS__> {          \
    public:                                                 \
        MV_CLASS(Name, void)                                \
    };

MV_UI_EVENT(UIEvent, )
MV_UI_EVENT(UIEventBool, bool)
MV_UI_EVENT(UIEventFloat, float)
MV_UI_EVENT(UIEventString, std::string)
MV_UI_EVENT(UIEventVector2, Vector2)
#undef MV_UI_EVENT

}  // namespace mv
