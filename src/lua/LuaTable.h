#pragma once
// Reading and writing fields of a Lua table the engine holds (a LuaRef inside a
// Variant), for shell code that hands tables to scripts. Main thread only.
#include <string>

#include "engine/core/Variant.h"

namespace mv {

class LuaTable {
public:
    // table[key] = value; false when `table` is no table of an open machine.
    static bool Set(const Variant& table, const Variant& key, const Variant& value);
    // table[key] (nil when absent or when `table` is no table).
    static Variant Get(const Variant& table, const Variant& key);
    // Whether the value is a Lua table.
    static bool IsTable(const Variant& v);
};

}  // namespace mv
