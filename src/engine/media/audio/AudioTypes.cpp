/*
 * Puts the three audio classes in the type registry, then lets AudioClip register the importer for
 * its own assets.
 */
#include "engine/media/audio/AudioTypes.h"

#include "engine/core/GameObject.h"
#include "engine/media/audio/AudioClip.h"
#include "engine/media/audio/AudioSource.h"

namespace mv {

void RegisterAudioTypes() {
    TypeRegistry::Register<AudioClip>();
    TypeRegistry::Register<AudioSource>();
    TypeRegistry::Register<AudioListener>();
    AudioClip::RegisterImporter();
}

}  // namespace mv
