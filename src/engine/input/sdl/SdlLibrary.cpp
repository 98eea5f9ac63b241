/*
 * Defines the function pointers listed in MV_SDL_FUNCTIONS, all null at first, and has Load fill
 * them by name from the SDL shared library.
 */
#include "engine/input/sdl/SdlLibrary.h"

#include "engine/core/SharedLibrary.h"

namespace mv::sdl {

#define MV_SDL_DEFINE(fn) decltype(&::fn) fn = nullptr;
MV_SDL_FUNCTIONS(MV_SDL_DEFINE)
#undef MV_SDL_DEFINE

bool Load(std::string* why) {
    static LazyLibrary library;
    return library.Load(
        [] {
            // SDL2 keeps this name across its 2.x releases.
            return OpenAndResolve("libSDL2-2.0.so.0", "SDL", [](void* lib, std::string& missing) {
// #fn is the symbol name to look up and fn the pointer that receives it, so a function added to
// the list is both defined and resolved.
#define MV_SDL_RESOLVE(fn) ResolveShared(lib, #fn, fn, missing);
                MV_SDL_FUNCTIONS(MV_SDL_RESOLVE)
#undef MV_SDL_RESOLVE
            });
        },
        why);
}

}  // namespace mv::sdl
