/*
 * Keeps the pose of one skeleton and turns it into draw items. Setup values come from SkeletonData
 * into bones and slots, callers change the local values, UpdateWorldTransform composes them down
 * the hierarchy, and CollectDrawItems reads the result. World values are stale after a local edit
 * until UpdateWorldTransform runs again, so the order is pose, update, collect. Bones and slots
 * share their indices with the data's lists, and attachment pointers lead into the data's skins,
 * which must therefore not be rearranged while a Skeleton uses them.
 */
#include "engine/anim/skeleton/Skeleton.h"

#include <cmath>

namespace mv {

void Skeleton::Declare(TypeBuilder<Skeleton>& t) {
    t.Module("Engine")
        .Method("SetToSetupPose", &Skeleton::SetToSetupPose)
        .Method("SetBonesToSetupPose", &Skeleton::SetBonesToSetupPose)
        .Method("SetSlotsToSetupPose", &Skeleton::SetSlotsToSetupPose)
        .Method("UpdateWorldTransform", &Skeleton::UpdateWorldTransform)
        .Method("SetSkin", &Skeleton::SetSkin)
        .Method("SetAttachment", &Skeleton::SetAttachment)
        .Method("BonePosition", &Skeleton::BonePosition)
        .Method("BoneRotation", &Skeleton::BoneRotation)
        .Property("skinName", [](Skeleton& s) { return s.skinName(); })
        .Property("Data", [](Skeleton& s) { return const_cast<SkeletonData*>(s.data()); })
        .Property("color", [](Skeleton& s) { return s.color; }, [](Skeleton& s, Color c) { s.color = c; });
}

// The bone's x axis lands on (a, c), and atan2 gives its angle from -180 to 180: a = 0, c = 1
// yields 90.
float Bone::WorldRotation() const { return std::atan2(c, a) * Mathf::Rad2Deg; }
// Length of the transformed x axis, so the sign is lost: a root with scaleX -2 reports 2.
float Bone::WorldScaleX() const { return std::sqrt(a * a + c * c); }
float Bone::WorldScaleY() const { return std::sqrt(b * b + d * d); }

Skeleton::Skeleton(const SkeletonData* data) : data_(const_cast<SkeletonData*>(data)) {
    if (!data) return;
    bones.resize(data->bones.size());
    slots.resize(data->slots.size());
    // Must precede the setup pose, because GetAttachment searches these two skins. Both are null
    // when the data has no "default" skin, and then no attachment is found.
    skin_ = defaultSkin_ = data->FindSkin("default");
    SetToSetupPose();
    UpdateWorldTransform();
}

void Skeleton::SetToSetupPose() {
    SetBonesToSetupPose();
    SetSlotsToSetupPose();
}

void Skeleton::SetBonesToSetupPose() {
    const SkeletonData* d = data();
    if (!d) return;
    for (size_t i = 0; i < bones.size(); ++i) {
        const BoneData& bd = d->bones[i];
        Bone& b = bones[i];
        b.x = bd.x;
        b.y = bd.y;
        b.rotation = bd.rotation;
        b.scaleX = bd.scaleX;
        b.scaleY = bd.scaleY;
    }
}

void Skeleton::SetSlotsToSetupPose() {
    const SkeletonData* d = data();
    if (!d) return;
    baseAttachments_.resize(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        const std::string& name = d->slots[i].attachment;
        // Resolved through the current skin, so going back to the setup pose keeps the skin that
        // SetSkin chose.
        baseAttachments_[i] = name.empty() ? nullptr : GetAttachment(static_cast<int>(i), name);
    }
    // Reads baseAttachments_ for each slot, so it has to come after the loop that fills them.
    ResetSlots();
}

void Skeleton::ResetSlots() {
    const SkeletonData* d = data();
    if (!d) return;
    drawOrder.resize(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        // Back to slot order: slot 0 is drawn first.
        drawOrder[i] = static_cast<int>(i);
        slots[i].color = d->slots[i].color;
        slots[i].attachment = baseAttachments_[i];
    }
}

// A single pass in list order is enough, because SkeletonData::Read refuses a bone whose parent is
// not listed before it. Each parent is finished by the time its children need it.
void Skeleton::UpdateWorldTransform() {
    const SkeletonData* d = data();
    if (!d) return;
    // The last bone's world values stay in locals: a bone mostly follows its
    // parent in the list (limbs are chains), and reading back what was just
    // stored field by field stalls the load on the store.
    float pa = 1, pb = 0, pc = 0, pd = 1, px = 0, py = 0;
    int last = -1;
    const int n = static_cast<int>(bones.size());
    for (int i = 0; i < n; ++i) {
        Bone& b = bones[static_cast<size_t>(i)];
        const float r = b.rotation * Mathf::Deg2Rad;
        const float cs = std::cos(r), sn = std::sin(r);
        // Rotation times scale. With rotation 90, scaleX 2 and scaleY 1 this gives la = 0, lb =
        // -1, lc = 2, ld = 0.
        const float la = cs * b.scaleX, lb = -sn * b.scaleY, lc = sn * b.scaleX, ld = cs * b.scaleY;
        const int p = d->bones[static_cast<size_t>(i)].parent;
        if (p < 0) {
            pa = la;
            pb = lb;
            pc = lc;
            pd = ld;
            px = b.x;
            py = b.y;
        } else {
            // The locals hold bone i - 1. With parents -1, 0, 1, 0, bones 1 and 2 carry straight
            // on, while bone 3 finds last = 2 and reloads bone 0.
            if (p != last) {
                const Bone& P = bones[static_cast<size_t>(p)];
                pa = P.a;
                pb = P.b;
                pc = P.c;
                pd = P.d;
                px = P.worldX;
                py = P.worldY;
            }
            // Computed before pa to pd are overwritten, as it needs the parent's matrix. A parent
            // at (10, 0) turned by 90 puts a child with local (5, 0) at (10, 5).
            const float wx = pa * b.x + pb * b.y + px, wy = pc * b.x + pd * b.y + py;
            const float a = pa * la + pb * lc, bb = pa * lb + pb * ld, c = pc * la + pd * lc, dd = pc * lb + pd * ld;
            pa = a;
            pb = bb;
            pc = c;
            pd = dd;
            px = wx;
            py = wy;
        }
        b.a = pa;
        b.b = pb;
        b.c = pc;
        b.d = pd;
        b.worldX = px;
        b.worldY = py;
        last = i;
    }
}

bool Skeleton::SetSkin(const std::string& name) {
    const SkeletonData* d = data();
    const Skin* s = d ? d->FindSkin(name) : nullptr;
    // An unknown skin changes nothing; the current one stays in use.
    if (!s) return false;
    skin_ = s;
    // Shown (and chosen) attachments follow the new skin where it has one of the same name.
    auto follow = [&](const Attachment*& a, size_t slot) {
        // skin_ is already the new skin here, so the lookup tries that and then the default skin.
        // When neither has the name the pointer becomes null and the slot is hidden.
        if (a) a = GetAttachment(static_cast<int>(slot), a->name);
    };
    for (size_t i = 0; i < slots.size(); ++i) {
        follow(slots[i].attachment, i);
        follow(baseAttachments_[i], i);
    }
    return true;
}

const std::string& Skeleton::skinName() const {
    // Static, so the returned reference stays valid when there is no skin.
    static const std::string none;
    return skin_ ? skin_->name : none;
}

const Attachment* Skeleton::GetAttachment(int slot, const std::string& name) const {
    const SkeletonData* d = data();
    if (!d) return nullptr;
    if (skin_)
        if (const Attachment* a = skin_->Find(slot, name)) return a;
    // Skipped when the default skin is the current one, since it has just been searched.
    if (defaultSkin_ && defaultSkin_ != skin_) return defaultSkin_->Find(slot, name);
    return nullptr;
}

bool Skeleton::SetAttachment(const std::string& slot, const std::string& attachment) {
    const SkeletonData* d = data();
    int s = d ? d->FindSlot(slot) : -1;
    if (s < 0) return false;
    const Attachment* a = attachment.empty() ? nullptr : GetAttachment(s, attachment);
    // Null is accepted for an empty name, which hides the slot. An unknown name fails before
    // anything is written.
    if (!a && !attachment.empty()) return false;
    // The slot's own pointer shows the choice now; the copy in baseAttachments_ lets it survive
    // ResetSlots.
    slots[static_cast<size_t>(s)].attachment = baseAttachments_[static_cast<size_t>(s)] = a;
    return true;
}

// The pointer leads into bones, so it ends with any resize of that vector.
Bone* Skeleton::FindBone(const std::string& name) {
    const SkeletonData* d = data();
    int i = d ? d->FindBone(name) : -1;
    return i < 0 ? nullptr : &bones[static_cast<size_t>(i)];
}

Vector2 Skeleton::BonePosition(const std::string& name) {
    Bone* b = FindBone(name);
    return b ? Vector2{b->worldX, b->worldY} : Vector2{};
}

float Skeleton::BoneRotation(const std::string& name) {
    Bone* b = FindBone(name);
    return b ? b->WorldRotation() : 0;
}

void Skeleton::CollectDrawItems(const Matrix4x4& objectToWorld, std::vector<SkeletonDrawItem>& out) const {
    out.clear();
    const SkeletonData* d = data();
    if (!d) return;
    int order = 0;
    for (int si : drawOrder) {
        const SlotPose& sp = slots[static_cast<size_t>(si)];
        // Hidden slots take no order number: if slots 0 and 2 of three are shown, they get orders
        // 0 and 1.
        if (!sp.attachment) continue;
        const Attachment& at = *sp.attachment;
        const Bone& b = bones[static_cast<size_t>(d->slots[static_cast<size_t>(si)].bone)];
        // Attachment quad: scale to its size, rotate, offset; then the bone.
        const float r = at.rotation * Mathf::Deg2Rad;
        const float cs = std::cos(r), sn = std::sin(r);
        // Size goes in before rotation. Width 4, height 2, scale 1 and rotation 90 give qa = 0, qb
        // = -2, qc = 4, qd = 0, so the quad's width runs along the bone's y axis.
        const float sx = at.scaleX * at.width, sy = at.scaleY * at.height;
        const float qa = cs * sx, qb = -sn * sy, qc = sn * sx, qd = cs * sy;
        SkeletonDrawItem item;
        item.slot = si;
        item.sprite = d->ResolveSprite(at);
        item.local = Matrix4x4::Identity();
        item.local.at(0, 0) = b.a * qa + b.b * qc;
        item.local.at(0, 1) = b.a * qb + b.b * qd;
        item.local.at(1, 0) = b.c * qa + b.d * qc;
        item.local.at(1, 1) = b.c * qb + b.d * qd;
        // The offset is in the bone's space, so it passes through the bone's matrix but not the
        // attachment's own rotation or scale.
        item.local.at(0, 3) = b.a * at.x + b.b * at.y + b.worldX;
        item.local.at(1, 3) = b.c * at.x + b.d * at.y + b.worldY;
        item.world = objectToWorld * item.local;
        // Tints multiply: a skeleton alpha of 0.5 over a slot alpha of 0.5 gives 0.25.
        item.color = {color.r * sp.color.r, color.g * sp.color.g, color.b * sp.color.b, color.a * sp.color.a};
        item.order = order++;
        out.push_back(item);
    }
}

}  // namespace mv
