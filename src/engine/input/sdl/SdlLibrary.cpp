#include "engine/input/sdl/SdlLibrary.h"

#include <mutex>

#include "engine/core/SharedLibrary.h"

namespace mv::sdl {

#define MV_SDL_DEFINE(fn) decltype(&::fn) fn = nullptr;
MV_SDL_FUNCTIONS(MV_SDL_DEFINE)
#undef MV_SDL_DEFINE

bool Load(std::string* why) {
    static std::once_flag once;
    static std::string error;
    std::call_once(once, [] {
        // SDL2 keeps this name across its 2.x releases.
        void* lib = OpenSharedLibrary("libSDL2-2.0.so.0", error);
        if (!lib) return;
        std::string missing;
#define MV_SDL_RESOLVE(fn) ResolveShared(lib, #fn, fn, missing);
        MV_SDL_FUNCTIONS(MV_SDL_RESOLVE)
#undef MV_SDL_RESOLVE
        if (!missing.empty()) error = "SDL functions not found: " + missing;
    });
    if (!error.empty() && why) *why = error;
    return error.empty();
}

}  // namespace mv::sdl
