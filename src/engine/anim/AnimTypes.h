#pragma once
namespace mv {
// Registers the motion classes (tweens, curves, animators, clips, sprite frames,
// skeletons) under `Engine` and the asset kinds they read.
void RegisterAnimTypes();
}  // namespace mv
