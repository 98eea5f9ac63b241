#pragma once
// A frame as plain data: every draw item with its object path, material, shader,
// every property value it draws with, sorting, stencil, clip and batch. Made from
// a Frame while its objects live (the recording backend keeps the last one;
// `--dump-frame N=FILE.json` writes one), so tests and script authors can ask
// what was shown. Main thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/render/DrawList.h"

namespace mv {

struct RecordedProperty {
    std::string name;
    PropertyKind kind = PropertyKind::Float;
    Vector4 value;          // float/int: x; colour: r, g, b, a; vector
    std::string texture;    // texture name ("" for none)
    Vector4 st{1, 1, 0, 0}; // texture scale and offset
    bool declared = true;   // the shader declares it
};

struct RecordedDraw {
    int pass = 0;
    std::string path;       // "Root/Child/Card" (the owner's scene object)
    std::string material;
    std::string shader;
    std::string mainTexture;
    int slot = 0;
    std::string sortingLayer;
    int sortingLayerID = 0;
    int sortingOrder = 0;
    int renderQueue = 0;
    float depth = 0;
    StencilState stencil;
    bool clipped = false;
    Rect clip;
    int batch = 0;          // draws of the same batch share the number
    std::vector<std::string> keywords;
    std::vector<RecordedProperty> properties;

    const RecordedProperty* Find(std::string_view name) const;
    float Float(std::string_view name, float fallback = 0) const;
};

struct RecordedPass {
    std::string name;
    std::string target;     // "screen" or the render texture's name
    RectInt viewport;
    bool clearColor = false, clearDepth = false;
    Color background;
    int firstDraw = 0, drawCount = 0;
};

struct FrameRecord {
    int64_t frame = 0;
    int screenWidth = 0, screenHeight = 0;
    std::vector<RecordedPass> passes;
    std::vector<RecordedDraw> draws;
    int batches = 0;

    static FrameRecord From(const Frame& f);
    // The draws whose path ends with `path` ("Card" matches "Table/Card").
    std::vector<const RecordedDraw*> DrawsOf(std::string_view path) const;
    nlohmann::json ToJson() const;
};

// "Root/Child/Name" of a scene object or component's object; "" for others.
std::string ObjectPath(const Object* o);
// Batch numbers of a frame's items: consecutive items of a pass that SameBatch
// joins share one.
std::vector<int> BatchNumbers(const Frame& f, int* batchCount);

}  // namespace mv
