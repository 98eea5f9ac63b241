/*
 * Sets up software rendering, reads the drawn screen into a texture and compares textures with
 * reference PNGs. A comparison counts the pixels beyond the tolerance while painting a difference
 * image, and writes images to disk only when it fails.
 */
#include "support/Snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/render/Graphics.h"
#include "engine/render/Texture.h"
#include "engine/render/gl/GlDevice.h"

namespace mv::test {

std::shared_ptr<GlDevice> HeadlessGl(int width, int height, std::string& error) {
    // Mesa reads these variables while EGL and the driver start, so they are set before the device
    // is created, replacing values already in the environment.
    setenv("EGL_PLATFORM", "surfaceless", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    return GlDevice::CreateHeadless(width, height, error);
}

void Screenshot(Texture& out) {
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    EXPECT_TRUE(Graphics::ReadScreen(px, w, h));
    out.SetPixels(w, h, std::move(px));
}

void ExpectMatchesReference(const Texture& actual, const std::filesystem::path& dir, const std::string& name,
                            int tolerance) {
    auto refPath = dir / (name + ".png");
    auto actualPath = dir / (name + ".actual.png");
    auto diffPath = dir / (name + ".diff.png");
    auto save = [&](const std::filesystem::path& p, const Texture& t) {
        std::ofstream out(p, std::ios::binary);
        std::string png = t.EncodeToPNG();
        out.write(png.data(), static_cast<std::streamsize>(png.size()));
    };
    std::ifstream in(refPath, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    Texture ref;
    // A missing file reads as empty bytes and takes the same path as an undecodable one. FAIL
    // returns here, so no difference image is made.
    if (bytes.empty() || !ref.LoadImage(bytes)) {
        save(actualPath, actual);
        FAIL() << "no reference image " << refPath << "; the actual image is " << actualPath;
    }
    ASSERT_EQ(ref.width(), actual.width());
    ASSERT_EQ(ref.height(), actual.height());
    Texture diff(actual.width(), actual.height());
    int bad = 0;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) {
            uint32_t a = actual.GetPixel32(x, y), b = ref.GetPixel32(x, y);
            int worst = 0;
            // A pixel is judged by its worst channel, alpha included.
            for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int((a >> (8 * c)) & 255) - int((b >> (8 * c)) & 255)));
            if (worst > tolerance) ++bad;
            // Red marks pixels beyond the tolerance; the others get a grey as bright as their
            // difference, so 10 gives a nearly black 10/255.
            diff.SetPixel(x, y, worst > tolerance ? Color{1, 0, 0, 1} : Color{worst / 255.0f, worst / 255.0f, worst / 255.0f, 1});
        }
    // A 640 x 480 image may have 307200 / 200 = 1536 bad pixels and fails at 1537; below 200
    // pixels the division gives 0 and a single one fails.
    if (bad > actual.width() * actual.height() / 200) {
        save(actualPath, actual);
        save(diffPath, diff);
        ADD_FAILURE() << bad << " pixels differ from " << refPath << "; actual: " << actualPath << ", difference: " << diffPath;
    } else {
        // Removes images left by an earlier failure, so those present belong to a mismatch.
        std::filesystem::remove(actualPath);
        std::filesystem::remove(diffPath);
    }
}

}  // namespace mv::test
