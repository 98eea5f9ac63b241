#pragma once
// OpenAL Soft and the sound-server libraries under it cost about a millisecond at
// every process start, and only a run that plays to the sound card uses them. So
// they are not linked: the device output opens the library, and the calls go
// through the pointers below, named as the functions they point at
// (`openal::alSourcePlay(...)`).
#include <AL/al.h>
#include <AL/alc.h>

#include <string>

#define MV_OPENAL_FUNCTIONS(X)                                                                            \
    X(alcOpenDevice) X(alcCloseDevice) X(alcCreateContext) X(alcDestroyContext) X(alcMakeContextCurrent) \
    X(alGetError) X(alGenSources) X(alDeleteSources) X(alGenBuffers) X(alDeleteBuffers) X(alBufferData)  \
    X(alSourceQueueBuffers) X(alSourceUnqueueBuffers) X(alSourcePlay) X(alSourceStop) X(alGetSourcei)

namespace mv::openal {

// Opens the library once; false, with the reason in `why`, when it is missing.
// Nothing below may be called before it returned true.
bool Load(std::string* why);

#define MV_OPENAL_DECLARE(fn) extern decltype(&::fn) fn;
MV_OPENAL_FUNCTIONS(MV_OPENAL_DECLARE)
#undef MV_OPENAL_DECLARE

}  // namespace mv::openal
