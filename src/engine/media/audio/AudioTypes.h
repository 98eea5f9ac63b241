#pragma once
namespace mv {
// Registers the audio classes under `Engine` and the "audioclip" asset kind.
void RegisterAudioTypes();
}  // namespace mv
