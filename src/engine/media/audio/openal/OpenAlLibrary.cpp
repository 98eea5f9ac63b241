#include "engine/media/audio/openal/OpenAlLibrary.h"

#include <mutex>

#include "engine/core/SharedLibrary.h"

namespace mv::openal {

#define MV_OPENAL_DEFINE(fn) decltype(&::fn) fn = nullptr;
MV_OPENAL_FUNCTIONS(MV_OPENAL_DEFINE)
#undef MV_OPENAL_DEFINE

bool Load(std::string* why) {
    static std::once_flag once;
    static std::string error;
    std::call_once(once, [] {
        void* lib = OpenSharedLibrary("libopenal.so.1", error);
        if (!lib) return;
        std::string missing;
#define MV_OPENAL_RESOLVE(fn) ResolveShared(lib, #fn, fn, missing);
        MV_OPENAL_FUNCTIONS(MV_OPENAL_RESOLVE)
#undef MV_OPENAL_RESOLVE
        if (!missing.empty()) error = "OpenAL functions not found: " + missing;
    });
    if (!error.empty() && why) *why = error;
    return error.empty();
}

}  // namespace mv::openal
