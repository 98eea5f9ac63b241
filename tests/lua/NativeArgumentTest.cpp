// Handing a script function a native of a derived class (the pointer data of UI
// events) must leave every other reference the engine holds intact.
#include <gtest/gtest.h>

#include "LuaFixture.h"
#include "engine/ui/events/EventData.h"

namespace mv::test {
namespace {

class NativeArgumentTest : public LuaTest {};

TEST_F(NativeArgumentTest, AFunctionTakingPointerDataLeavesOtherReferencesAlone) {
    Run("function keep(x) kept = x end\nfunction take(go, e) seen = e.position.x end");
    auto keep = vm->GetFunction("keep");
    auto take = vm->GetFunction("take");
    ASSERT_TRUE(keep && take);
    Delegate<GameObject*, std::shared_ptr<PointerEventData>> d(std::static_pointer_cast<ScriptFunction>(take));
    auto data = std::make_shared<PointerEventData>();
    data->position = {740, 1};
    GameObject* go = GameObject::Create("g");
    for (int i = 0; i < 3; ++i) d(go, data);
    vm->FullGC();
    Variant one(1);
    std::vector<Variant> results;
    std::string error;
    EXPECT_TRUE(keep->TryCall(std::span<const Variant>(&one, 1), results, &error)) << error;
    Run("assert(kept == 1 and seen == 740)");
}

}  // namespace
}  // namespace mv::test
