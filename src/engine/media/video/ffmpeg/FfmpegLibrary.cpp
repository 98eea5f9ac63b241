#include "engine/media/video/ffmpeg/FfmpegLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace mv::ffmpeg {

#define MV_FFMPEG_DEFINE(lib, fn) decltype(&::fn) fn = nullptr;
MV_FFMPEG_FUNCTIONS(MV_FFMPEG_DEFINE)
#undef MV_FFMPEG_DEFINE

namespace {

// The ABI the headers were compiled against.
#define MV_SONAME(name, major) ("lib" #name ".so." + std::to_string(major))

struct Libraries {
    void* avformat = nullptr;
    void* avcodec = nullptr;
    void* avutil = nullptr;
    void* swscale = nullptr;
    void* swresample = nullptr;
};

std::string OpenAll() {
    Libraries libs;
    const std::pair<void**, std::string> wanted[] = {
        {&libs.avutil, MV_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR)},
        {&libs.avcodec, MV_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR)},
        {&libs.avformat, MV_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR)},
        {&libs.swscale, MV_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR)},
        {&libs.swresample, MV_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR)},
    };
    // Kept open for the process: decoders come and go, the libraries stay.
    for (auto& [handle, soname] : wanted) {
        *handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!*handle) return dlerror();
    }
    std::string missing;
#define MV_FFMPEG_RESOLVE(lib, fn)                                     \
    fn = reinterpret_cast<decltype(&::fn)>(dlsym(libs.lib, #fn));      \
    if (!fn) missing += (missing.empty() ? "" : ", ") + std::string(#fn);
    MV_FFMPEG_FUNCTIONS(MV_FFMPEG_RESOLVE)
#undef MV_FFMPEG_RESOLVE
    return missing.empty() ? std::string() : "FFmpeg functions not found: " + missing;
}

#undef MV_SONAME

}  // namespace

bool Load(std::string* why) {
    static std::once_flag once;
    static std::string error;
    std::call_once(once, [] { error = OpenAll(); });
    if (!error.empty() && why) *why = error;
    return error.empty();
}

}  // namespace mv::ffmpeg
