#pragma once
// A Lua value (usually a table) kept alive from C++ through a registry slot.
// Released when the last holder lets go; main thread only.
#include <memory>

#include "engine/core/Variant.h"
#include "lua/LuaAnchor.h"

namespace mv {

class LuaRef : public ScriptRef {
public:
    // Takes the value at `idx` of L (L must belong to the anchor's machine).
    LuaRef(std::shared_ptr<LuaAnchor> anchor, lua_State* L, int idx);
    ~LuaRef() override;
    LuaRef(const LuaRef&) = delete;
    LuaRef& operator=(const LuaRef&) = delete;

    // Pushes the value onto L; pushes nil (and returns false) when the machine is
    // closed or L belongs to another machine.
    bool Push(lua_State* L) const;
    bool Alive() const { return anchor_ && anchor_->L; }
    bool SameValue(const ScriptRef& other) const override;
    int ref() const { return ref_; }
    const std::shared_ptr<LuaAnchor>& anchor() const { return anchor_; }

private:
    std::shared_ptr<LuaAnchor> anchor_;
    int ref_;
};

}  // namespace mv
