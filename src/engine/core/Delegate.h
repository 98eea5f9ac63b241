#pragma once
// A callback slot: either native code or a function handed in by a script.
// Replacing or destroying the holder releases the script function.
#include <functional>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

#include "engine/core/Variant.h"

namespace mv {

// Defined in TypeRegistry.h; converts a native value to a Variant by its registered kind.
template <class T> Variant ToVariant(const T& value);

template <class... Args>
class Delegate {
public:
    Delegate() = default;
    Delegate(std::nullptr_t) {}
    Delegate(std::function<void(Args...)> fn) : native_(std::move(fn)) {}
    // Any native callable taking the arguments (lambdas, function pointers).
    template <class F>
        requires(std::is_invocable_v<F&, Args...> && !std::is_same_v<std::decay_t<F>, Delegate> &&
                 !std::is_same_v<std::decay_t<F>, std::function<void(Args...)>> &&
                 !std::is_null_pointer_v<std::decay_t<F>>)
    Delegate(F fn) : native_(std::move(fn)) {}
    explicit Delegate(std::shared_ptr<ScriptFunction> fn) : script_(std::move(fn)) {}

    explicit operator bool() const { return native_ || script_; }
    const std::shared_ptr<ScriptFunction>& Script() const { return script_; }

    void operator()(Args... args) const {
        if (native_) {
            native_(args...);
        } else if (script_) {
            Variant argv[sizeof...(Args) + 1] = {ToVariant(args)...};
            script_->Call(std::span<const Variant>(argv, sizeof...(Args)));
        }
    }

    // Calls the script function and hands back its results (empty for native code).
    std::vector<Variant> CallScript(Args... args) const {
        if (!script_) {
            (*this)(args...);
            return {};
        }
        Variant argv[sizeof...(Args) + 1] = {ToVariant(args)...};
        return script_->Call(std::span<const Variant>(argv, sizeof...(Args)));
    }

private:
    std::function<void(Args...)> native_;
    std::shared_ptr<ScriptFunction> script_;
};

}  // namespace mv

#include "engine/core/TypeRegistry.h"
