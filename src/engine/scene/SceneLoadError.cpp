/*
 * Builds the one-line text of a load failure and keeps its parts for separate reading.
 */
#include "engine/scene/SceneLoadError.h"

namespace mv {

namespace {
std::string Compose(const std::string& file, const std::string& message, int line, int column) {
    // Appended piece by piece: GCC 12 misreads `":" + std::string` at -O3 (-Wrestrict).
    std::string s = file;
    if (line > 0) {
        s.append(":").append(std::to_string(line));
        if (column > 0) s.append(":").append(std::to_string(column));
    }
    return s.append(": ").append(message);
}
}  // namespace

// The base is initialised first, so Compose reads both strings before they are moved from.
SceneLoadError::SceneLoadError(std::string file, std::string message, int line, int column)
    : std::runtime_error(Compose(file, message, line, column)),
      file_(std::move(file)),
      message_(std::move(message)),
      line_(line),
      column_(column) {}

}  // namespace mv
