#pragma once
// A 2D skeleton's shared data: bones in a hierarchy with setup transforms, slots
// (draw order, setup colour and attachment), skins of sprite attachments, named
// events and animations (rotate, translate, scale, colour and attachment
// timelines, events, a duration). Read from a ".skel" JSON file; the format is
// documented in docs/skeleton.md. Read-only once loaded; main thread only.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/JsonRead.h"
#include "engine/core/Object.h"
#include "engine/core/TypeRegistry.h"
#include "engine/math/Math.h"
#include "engine/render/Sprite.h"

namespace mv {

struct BoneData {
    std::string name;
    int parent = -1;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, length = 0;
};

struct SlotData {
    std::string name;
    int bone = 0;
    std::string attachment;  // setup attachment; "" for none
    Color color{1, 1, 1, 1};
};

struct Attachment {
    std::string name;
    std::string sprite;  // the sprite's path (see SetSpriteSource)
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 1, height = 1;
    mutable Handle<Sprite> spriteObject;  // resolved on first use
    mutable bool resolved = false;
};

struct Skin {
    std::string name;
    std::vector<std::map<std::string, Attachment, std::less<>>> bySlot;  // per slot: attachment name -> attachment
    const Attachment* Find(int slot, std::string_view name) const;
};

struct EventData {
    std::string name;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

// How a key eases into the next one.
struct KeyCurve {
    enum Type : uint8_t { Linear, Stepped, Bezier } type = Linear;
    float cx1 = 0, cy1 = 0, cx2 = 1, cy2 = 1;
    // Eased fraction for a fraction p of the segment (inline: most keys are linear).
    float Apply(float p) const { return type == Linear ? p : type == Stepped ? 0 : Eased(p); }
    float Eased(float p) const;
};

struct ValueKey {
    float time = 0;
    float a = 0, b = 0;  // angle, or x and y
    KeyCurve curve;
};
struct ColorKey {
    float time = 0;
    Color color;
    KeyCurve curve;
};
struct AttachmentKey {
    float time = 0;
    std::string name;  // "" hides the slot's attachment
};
struct EventKey {
    float time = 0;
    int event = 0;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

struct BoneTimelines {
    int bone = 0;
    std::vector<ValueKey> rotate, translate, scale;
};
struct SlotTimelines {
    int slot = 0;
    std::vector<ColorKey> color;
    std::vector<AttachmentKey> attachment;
};

struct SkeletonAnimationData {
    std::string name;
    float duration = 0;
    std::vector<BoneTimelines> bones;
    std::vector<SlotTimelines> slots;
    std::vector<EventKey> events;  // by time
};

class SkeletonData : public Object {
public:
    MV_CLASS(SkeletonData, Object)

    std::vector<BoneData> bones;  // parents before children
    std::vector<SlotData> slots;  // setup draw order
    std::vector<Skin> skins;
    std::vector<EventData> events;
    std::vector<SkeletonAnimationData> animations;

    int FindBone(std::string_view name) const;
    int FindSlot(std::string_view name) const;
    const Skin* FindSkin(std::string_view name) const;
    const SkeletonAnimationData* FindAnimation(std::string_view name) const;
    // The animation's duration in seconds, 0 when there is none of that name.
    float Duration(std::string_view animation) const;
    std::vector<std::string> AnimationNames() const;

    // Reads a document; throws json::FormatError naming the faulty place.
    static std::unique_ptr<SkeletonData> Read(const json::Json& doc);
    static std::unique_ptr<SkeletonData> FromText(std::string_view text);
    // Registers the "skeleton" asset kind (".skel").
    static void RegisterImporter();

    // Where this skeleton's attachment sprites come from: set by the import to
    // the assets beside the file (the game folder's resources, or the bundle the
    // skeleton came from, where "Sheet/Sprite" names a sprite of a sheet).
    void SetSpriteSource(std::function<Object*(std::string_view path)> source) { spriteSource_ = std::move(source); }
    // How attachments' sprite paths become sprites for data with no source of its
    // own (default: Resources::Load).
    static void SetSpriteResolver(std::function<Object*(const std::string& path)> resolver);
    // The attachment's sprite, resolved on first use (a miss is logged once).
    const Sprite* ResolveSprite(const Attachment& a) const;

private:
    std::function<Object*(std::string_view path)> spriteSource_;
};

}  // namespace mv
