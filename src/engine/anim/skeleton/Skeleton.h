#pragma once
// One posed instance of SkeletonData: local and world transforms of every bone
// (world meaning the skeleton's own space; the object's transform places it),
// slot colours and attachments, a skin and the draw order. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/skeleton/SkeletonData.h"
#include "engine/core/TypeRegistry.h"

namespace mv {

struct Bone {
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;  // local
    // Local to skeleton space: (x', y') = (a x + b y + worldX, c x + d y + worldY).
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
    float WorldRotation() const;  // degrees
    float WorldScaleX() const;
    float WorldScaleY() const;
};

struct SlotPose {
    Color color{1, 1, 1, 1};
    const Attachment* attachment = nullptr;
};

// What one visible slot draws: the attachment's sprite with its quad's placement.
struct SkeletonDrawItem {
    int slot = 0;
    const Sprite* sprite = nullptr;  // null when the attachment's sprite is missing
    // The sprite quad's unit square (centred) to skeleton space, and to the world.
    Matrix4x4 local;
    Matrix4x4 world;
    Color color;
    int order = 0;  // position in the draw order
};

class Skeleton {
public:
    MV_CLASS(Skeleton, void)
    explicit Skeleton(const SkeletonData* data = nullptr);

    const SkeletonData* data() const { return data_.Get(); }
    std::vector<Bone> bones;
    std::vector<SlotPose> slots;
    std::vector<int> drawOrder;
    Color color{1, 1, 1, 1};

    void SetToSetupPose();
    void SetBonesToSetupPose();
    // Setup colours and attachments; forgets the attachments SetAttachment chose.
    void SetSlotsToSetupPose();
    // Setup colours, and each slot's setup attachment or the one SetAttachment
    // chose for it: where an animation's pose starts, so a script's choice shows
    // on every slot no playing animation keys.
    void ResetSlots();
    void UpdateWorldTransform();

    // A skin's attachments replace the default skin's of the same name.
    bool SetSkin(const std::string& name);
    const std::string& skinName() const;
    const Attachment* GetAttachment(int slot, const std::string& name) const;
    // Shows an attachment ("" hides the slot) until SetSlotsToSetupPose; an
    // animation keying the slot shows its own while it plays.
    bool SetAttachment(const std::string& slot, const std::string& attachment);

    Bone* FindBone(const std::string& name);
    // The posed bone in skeleton space; (0, 0) for an unknown name.
    Vector2 BonePosition(const std::string& name);
    float BoneRotation(const std::string& name);

    // Visible slots in draw order, placed by `objectToWorld`.
    void CollectDrawItems(const Matrix4x4& objectToWorld, std::vector<SkeletonDrawItem>& out) const;

private:
    Handle<SkeletonData> data_;
    const Skin* skin_ = nullptr;
    const Skin* defaultSkin_ = nullptr;
    std::vector<const Attachment*> baseAttachments_;  // per slot, in the current skin
};

}  // namespace mv
