#pragma once
// The runtime's own Lua support scripts (src/lua/support/*.lua), embedded in the
// binary at build time.
#include <cstddef>
#include <string_view>

namespace mv {

struct SupportScript {
    const char* name;  // file name without ".lua"
    const char* data;
    size_t size;
    std::string_view Text() const { return {data, size}; }
};

extern const SupportScript kSupportScripts[];
extern const size_t kSupportScriptCount;

// The script of that name, or null.
const SupportScript* FindSupportScript(std::string_view name);

}  // namespace mv
