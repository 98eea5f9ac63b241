/*
 * Wraps the dynamic loader and collects absent function names, so one message can report them all.
 */
#include "engine/core/SharedLibrary.h"

#include <dlfcn.h>

namespace mv {

void* OpenSharedLibrary(const std::string& soname, std::string& error) {
    void* lib = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    // dlerror is read straight after the failure, before another loader call can replace its text.
    if (!lib) error = dlerror();
    return lib;
}

void* FindSharedSymbol(void* library, const char* name, std::string& missing) {
    void* fn = library ? dlsym(library, name) : nullptr;
    // Names are joined as they fail: "a" and then "b" give "a, b". A null library counts as a
    // missing function.
    if (!fn) missing += (missing.empty() ? "" : ", ") + std::string(name);
    return fn;
}

std::string OpenAndResolve(const std::string& soname, const char* what,
                           const std::function<void(void* library, std::string& missing)>& resolve) {
    std::string error, missing;
    void* lib = OpenSharedLibrary(soname, error);
    if (!lib) return error;
    resolve(lib, missing);
    return missing.empty() ? std::string() : std::string(what) + " functions not found: " + missing;
}

}  // namespace mv
