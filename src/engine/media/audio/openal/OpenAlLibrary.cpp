/*
 * Defines one pointer per name in the function list, null at first, and fills them by symbol name
 * on loading.
 */
#include "engine/media/audio/openal/OpenAlLibrary.h"

#include "engine/core/SharedLibrary.h"

namespace mv::openal {

// The pointer types come from the AL headers, so they match the declared signatures.
#define MV_OPENAL_DEFINE(fn) decltype(&::fn) fn = nullptr;
MV_OPENAL_FUNCTIONS(MV_OPENAL_DEFINE)
#undef MV_OPENAL_DEFINE

bool Load(std::string* why) {
    static LazyLibrary library;
    return library.Load(
        [] {
            return OpenAndResolve("libopenal.so.1", "OpenAL", [](void* lib, std::string& missing) {
#define MV_OPENAL_RESOLVE(fn) ResolveShared(lib, #fn, fn, missing);
                MV_OPENAL_FUNCTIONS(MV_OPENAL_RESOLVE)
#undef MV_OPENAL_RESOLVE
            });
        },
        why);
}

}  // namespace mv::openal
