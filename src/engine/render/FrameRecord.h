#pragma once
// A frame as plain data: every draw item with its object path, material, shader,
// every property value it draws with, sorting, stencil, clip and batch. Made from
// a Frame while its objects live (the recording backend keeps the last one;
// `--dump-frame N=FILE.json` writes one), so tests and script authors can ask
// what was shown. Draws with the same material state share one recorded look,
// and a LookCache carries the looks from frame to frame while their material,
// block and textures stay as they were. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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

// What a draw looks like: its material, shader and every value it sees.
struct RecordedLook {
    std::string material;
    std::string shader;
    std::string mainTexture;
    std::vector<std::string> keywords;
    std::vector<RecordedProperty> properties;
};

struct RecordedDraw {
    int pass = 0;
    std::string path;       // "Root/Child/Card" (the owner's scene object)
    std::shared_ptr<const RecordedLook> look;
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

    const std::string& material() const { return look->material; }
    const std::string& shader() const { return look->shader; }
    const std::string& mainTexture() const { return look->mainTexture; }
    const std::vector<std::string>& keywords() const { return look->keywords; }
    const std::vector<RecordedProperty>& properties() const { return look->properties; }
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

// The looks of the frames recorded through it, kept while they are used: a look
// is made again only when its material (its version, shader, name), the
// values laid over it or a texture it shows changed.
class LookCache {
public:
    std::shared_ptr<const RecordedLook> Get(const DrawItem& item);
    // Drops the looks the frame since the last call did not use.
    void EndFrame();
    size_t size() const { return entries_.size(); }

private:
    struct Shown {
        int property;  // place in the look's properties
        int id;        // property id
        int64_t texture;
    };
    struct Entry {
        int64_t material = 0, shader = 0, mainTexture = 0;
        uint64_t version = 0;
        PropertySet block;
        std::vector<Shown> textures;  // the texture properties and what they showed
        bool mainFromItem = false;    // no "_MainTex" property: the item's texture names it
        std::shared_ptr<const RecordedLook> look;
        uint64_t used = 0;
    };
    static RecordedLook Make(const DrawItem& item, std::vector<Shown>& textures);
    bool Holds(const Entry& e, const DrawItem& item) const;
    std::unordered_multimap<uint64_t, Entry> entries_;
    uint64_t frame_ = 1;
};

struct FrameRecord {
    int64_t frame = 0;
    int screenWidth = 0, screenHeight = 0;
    std::vector<RecordedPass> passes;
    std::vector<RecordedDraw> draws;
    int batches = 0;

    // `looks` carries looks between frames (null: shared within this frame only).
    static FrameRecord From(const Frame& f, LookCache* looks = nullptr);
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
