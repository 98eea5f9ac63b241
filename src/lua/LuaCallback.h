#pragma once
// A Lua function handed to the engine as a callback. Calls are protected: an
// error is logged with its traceback and the call returns no results.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/Variant.h"
#include "lua/LuaAnchor.h"

namespace mv {

class LuaCallback : public ScriptFunction {
public:
    // Takes the function at `idx` of L.
    LuaCallback(std::shared_ptr<LuaAnchor> anchor, lua_State* L, int idx);
    ~LuaCallback() override;
    LuaCallback(const LuaCallback&) = delete;
    LuaCallback& operator=(const LuaCallback&) = delete;

    std::vector<Variant> Call(std::span<const Variant> args) override;
    void CallEvent(std::string_view name, const Variant& sender, std::span<const Variant> args) override;
    // As coroutine.start(fn, ...) with `owner` in place of the runner.
    Variant StartTask(Component* owner, std::span<const Variant> args) override;
    // Same, handing back the error text (with traceback) when the call fails.
    bool TryCall(std::span<const Variant> args, std::vector<Variant>& results, std::string* error = nullptr);

    bool Push(lua_State* L) const;
    bool Alive() const { return anchor_ && anchor_->L; }
    bool SameValue(const ScriptRef& other) const override;
    const std::shared_ptr<LuaAnchor>& anchor() const { return anchor_; }

private:
    std::shared_ptr<LuaAnchor> anchor_;
    int ref_;
};

}  // namespace mv
