#pragma once
// pb.Buffer (a growable byte buffer scripts write wire data into) and pb.Slice (a
// read cursor with nested levels over bytes it keeps alive), and their modules.
#include <cstddef>
#include <string_view>
#include <vector>

#include "lua/libs/pbwire/Wire.h"

struct lua_State;

namespace mv::pb {

inline constexpr char kBufferMeta[] = "pb.Buffer";
inline constexpr char kSliceMeta[] = "pb.Slice";

struct Buffer {
    pbwire::Writer w;
};

// Positions are byte offsets into `data`; [pos, end) is what the current level has left.
struct Slice {
    struct Level {
        size_t start, pos, end;
    };
    const char* data = nullptr;  // bytes of the Lua string held in the userdata's environment
    size_t size = 0;
    std::vector<Level> levels;   // levels.back() is the current one; never empty once made

    Level& Cur() { return levels.back(); }
    std::string_view Left() const {
        const Level& l = levels.back();
        return std::string_view(data + l.pos, l.end - l.pos);
    }
};

Buffer* TestBuffer(lua_State* L, int idx);
Slice* TestSlice(lua_State* L, int idx);
// A new buffer on the stack.
Buffer* PushBuffer(lua_State* L);
// A new slice over a copy-free view of the string at `strIdx` (kept alive), range [i, j).
Slice* PushSlice(lua_State* L, int strIdx, size_t i, size_t j);

}  // namespace mv::pb

extern "C" {
int luaopen_pb_buffer(lua_State* L);
int luaopen_pb_slice(lua_State* L);
}
