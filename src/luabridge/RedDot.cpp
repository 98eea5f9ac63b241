#include "luabridge/RedDot.h"

#include "engine/core/GameObject.h"
#include "engine/core/TypeRegistry.h"

namespace mv {

void RedDot::Declare(TypeBuilder<RedDot>& t) {
    t.Module("Mistvale")
        .Field("ListenList", &RedDot::ListenList)
        .Method("SetVisible", &RedDot::SetVisible);
}

void RedDot::SetVisible(bool flag) { gameObject()->SetActive(flag); }

void RedDot::Awake() { red_dot_img = GetComponent<Image>(); }

void LuaUIState::Declare(TypeBuilder<LuaUIState>& t) { t.Module("Mistvale").Method("IsNormal", &LuaUIState::IsNormal); }

void LuaUIState::Awake() { _animator = gameObject()->GetComponent("Animator"); }

namespace {
// A declared method called by name, when the type has one taking `args`.
bool CallDeclared(const TypeInfo* type, void* self, const char* name, std::span<const Variant> args, Variant& out) {
    const MethodInfo* m = type ? type->FindMethod(name) : nullptr;
    const Overload* o = m ? m->Pick(static_cast<int>(args.size())) : nullptr;
    if (!o) return false;
    try {
        out = o->call(self, args);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}
}  // namespace

bool LuaUIState::IsNormal() const {
    // The state machine is read through its declaration (the animation layer's
    // Animator), so nothing here depends on how it is built.
    Component* a = _animator.Get();
    if (!a) return false;
    Variant info;
    Variant layer(0);
    if (!CallDeclared(a->Type(), static_cast<Object*>(a), "GetCurrentAnimatorStateInfo", std::span<const Variant>(&layer, 1), info))
        return false;
    const NativeRef* n = info.AsNative();
    if (!n || !n->ptr) return false;
    Variant name("UINormal"), result;
    if (!CallDeclared(n->type, n->ptr.get(), "IsName", std::span<const Variant>(&name, 1), result)) return false;
    return result.AsBool();
}

}  // namespace mv
