#pragma once
// Pictures drawn by the OpenGL ES backend on EGL without a display (Mesa's
// software rasteriser), and their comparison with committed reference images.
#include <filesystem>
#include <memory>
#include <string>

namespace mv {
class GlDevice;
class Texture;
}  // namespace mv

namespace mv::test {

// A headless GL backend of width x height pixels (surfaceless EGL, llvmpipe:
// no display or GPU here or in CI); null with `error` when it cannot be made.
std::shared_ptr<GlDevice> HeadlessGl(int width, int height, std::string& error);

// The screen of the last frame as a texture.
void Screenshot(Texture& out);

// Compares `actual` with `dir`/<name>.png: every channel within `tolerance`, at
// most 0.5% of the pixels beyond it. A failure (or a missing reference) saves the
// actual image and a difference image beside the reference and fails the test.
void ExpectMatchesReference(const Texture& actual, const std::filesystem::path& dir, const std::string& name,
                            int tolerance = 10);

}  // namespace mv::test
