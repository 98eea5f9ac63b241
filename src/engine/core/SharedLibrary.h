#pragma once
// Libraries that many runs never use (video decoding, windows) are opened when
// first needed instead of linked: every linked library adds to each process
// start, and the tests and tools start the shell hundreds of times.
#include <string>

namespace mv {

// Opened for the rest of the process; null, with the loader's reason in `error`.
void* OpenSharedLibrary(const std::string& soname, std::string& error);

// Points `fn` at the library's function `name`; a missing one is added to `missing`.
void* FindSharedSymbol(void* library, const char* name, std::string& missing);
template <class F>
void ResolveShared(void* library, const char* name, F*& fn, std::string& missing) {
    fn = reinterpret_cast<F*>(FindSharedSymbol(library, name, missing));
}

}  // namespace mv
