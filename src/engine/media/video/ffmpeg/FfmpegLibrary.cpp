/*
 * Opens the five FFmpeg libraries at run time and points this namespace's function pointers at
 * their symbols. Load hands OpenAll to a static loader; OpenAll returns an empty string on success
 * and the reason otherwise.
 */
#include "engine/media/video/ffmpeg/FfmpegLibrary.h"

#include "engine/core/SharedLibrary.h"

namespace mv::ffmpeg {

#define MV_FFMPEG_DEFINE(lib, fn) decltype(&::fn) fn = nullptr;
MV_FFMPEG_FUNCTIONS(MV_FFMPEG_DEFINE)
#undef MV_FFMPEG_DEFINE

namespace {

// The ABI the headers were compiled against.
std::string Soname(const char* name, int major) { return std::string("lib") + name + ".so." + std::to_string(major); }

std::string OpenAll() {
    std::string error;
    // avutil comes first because the others depend on it. Each library is tried only if the one
    // before it opened, so `error` describes the first failure.
    void* avutil = OpenSharedLibrary(Soname("avutil", LIBAVUTIL_VERSION_MAJOR), error);
    void* avcodec = avutil ? OpenSharedLibrary(Soname("avcodec", LIBAVCODEC_VERSION_MAJOR), error) : nullptr;
    void* avformat = avcodec ? OpenSharedLibrary(Soname("avformat", LIBAVFORMAT_VERSION_MAJOR), error) : nullptr;
    void* swscale = avformat ? OpenSharedLibrary(Soname("swscale", LIBSWSCALE_VERSION_MAJOR), error) : nullptr;
    void* swresample = swscale ? OpenSharedLibrary(Soname("swresample", LIBSWRESAMPLE_VERSION_MAJOR), error) : nullptr;
    if (!swresample) return error;
    std::string missing;
// `lib` becomes one of the local variables above, so the library names in the function list must
// match theirs.
#define MV_FFMPEG_RESOLVE(lib, fn) ResolveShared(lib, #fn, fn, missing);
    MV_FFMPEG_FUNCTIONS(MV_FFMPEG_RESOLVE)
#undef MV_FFMPEG_RESOLVE
    return missing.empty() ? std::string() : "FFmpeg functions not found: " + missing;
}

}  // namespace

bool Load(std::string* why) {
    static LazyLibrary libraries;
    return libraries.Load(OpenAll, why);
}

}  // namespace mv::ffmpeg
