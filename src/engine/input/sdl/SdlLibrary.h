#pragma once
// SDL2 and what it pulls in cost a few milliseconds at every process start, and
// only a run with a window uses it. So it is not linked: the window opens it, and
// the calls go through the pointers below, named as the functions they point at
// (`sdl::SDL_PollEvent(...)`).
#include <SDL.h>

#include <string>

#define MV_SDL_FUNCTIONS(X)                                                                       \
    X(SDL_Init) X(SDL_Quit) X(SDL_GetError) X(SDL_free) X(SDL_PollEvent) X(SDL_CreateWindow)      \
    X(SDL_DestroyWindow) X(SDL_GL_SetAttribute) X(SDL_GL_CreateContext) X(SDL_GL_DeleteContext)   \
    X(SDL_GL_GetDrawableSize) X(SDL_GL_SetSwapInterval) X(SDL_GL_SwapWindow) X(SDL_SetClipboardText) \
    X(SDL_GetClipboardText) X(SDL_OpenURL)

namespace mv::sdl {

// Opens the library once; false, with the reason in `why`, when it is missing.
// Nothing below may be called before it returned true.
bool Load(std::string* why);

#define MV_SDL_DECLARE(fn) extern decltype(&::fn) fn;
MV_SDL_FUNCTIONS(MV_SDL_DECLARE)
#undef MV_SDL_DECLARE

}  // namespace mv::sdl
