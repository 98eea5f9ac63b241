#pragma once
// A Lua machine with "sproto.core" as `core`, the schema builder as `S`, and the
// example schemas as Lua tables: HERO (Hero), DECK (Card, Deck, Deck.Count) and
// RPC (DECK plus package, play 3 and ping 5).
#include <string>

#include "lua/LuaFixture.h"

namespace mv::test {

class SprotoTest : public LuaTest {
protected:
    void SetUp() override;
};

}  // namespace mv::test
