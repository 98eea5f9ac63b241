#pragma once
// Libraries that many runs never use (video decoding, windows, the sound card)
// are opened when first needed instead of linked: every linked library adds to
// each process start, and the tests and tools start the shell hundreds of times.
#include <functional>
#include <mutex>
#include <string>

namespace mv {

// Opened for the rest of the process; null, with the loader's reason in `error`.
void* OpenSharedLibrary(const std::string& soname, std::string& error);

// The library's function `name`, or null with the name added to `missing`.
void* FindSharedSymbol(void* library, const char* name, std::string& missing);
// The same, into a function pointer of its own type.
template <class F>
void ResolveShared(void* library, const char* name, F*& fn, std::string& missing) {
    fn = reinterpret_cast<F*>(FindSharedSymbol(library, name, missing));
}

// Opens `soname` and has `resolve` point the caller's functions into it; the
// reason it failed ("<what> functions not found: ..." for missing ones), or "".
std::string OpenAndResolve(const std::string& soname, const char* what,
                           const std::function<void(void* library, std::string& missing)>& resolve);

// A library opened once, from any thread; every caller learns how it went.
class LazyLibrary {
public:
    // `open` returns the reason it failed, or "".
    bool Load(const std::function<std::string()>& open, std::string* why) {
        std::call_once(once_, [&] { error_ = open(); });
        if (!error_.empty() && why) *why = error_;
        return error_.empty();
    }

private:
    std::once_flag once_;
    std::string error_;
};

}  // namespace mv
