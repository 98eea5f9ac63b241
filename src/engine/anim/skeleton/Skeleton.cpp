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

float Bone::WorldRotation() const { return std::atan2(c, a) * Mathf::Rad2Deg; }
float Bone::WorldScaleX() const { return std::sqrt(a * a + c * c); }
float Bone::WorldScaleY() const { return std::sqrt(b * b + d * d); }

Skeleton::Skeleton(const SkeletonData* data) : data_(const_cast<SkeletonData*>(data)) {
    if (!data) return;
    bones.resize(data->bones.size());
    slots.resize(data->slots.size());
    skin_ = data->FindSkin("default");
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
    drawOrder.resize(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        drawOrder[i] = static_cast<int>(i);
        slots[i].color = d->slots[i].color;
        slots[i].attachment = d->slots[i].attachment.empty() ? nullptr : GetAttachment(static_cast<int>(i), d->slots[i].attachment);
    }
}

void Skeleton::UpdateWorldTransform() {
    const SkeletonData* d = data();
    if (!d) return;
    for (size_t i = 0; i < bones.size(); ++i) {
        Bone& b = bones[i];
        const float r = b.rotation * Mathf::Deg2Rad;
        const float cs = std::cos(r), sn = std::sin(r);
        const float la = cs * b.scaleX, lb = -sn * b.scaleY, lc = sn * b.scaleX, ld = cs * b.scaleY;
        const int p = d->bones[i].parent;
        if (p < 0) {
            b.a = la;
            b.b = lb;
            b.c = lc;
            b.d = ld;
            b.worldX = b.x;
            b.worldY = b.y;
            continue;
        }
        const Bone& P = bones[static_cast<size_t>(p)];
        b.worldX = P.a * b.x + P.b * b.y + P.worldX;
        b.worldY = P.c * b.x + P.d * b.y + P.worldY;
        b.a = P.a * la + P.b * lc;
        b.b = P.a * lb + P.b * ld;
        b.c = P.c * la + P.d * lc;
        b.d = P.c * lb + P.d * ld;
    }
}

bool Skeleton::SetSkin(const std::string& name) {
    const SkeletonData* d = data();
    const Skin* s = d ? d->FindSkin(name) : nullptr;
    if (!s) return false;
    skin_ = s;
    // Shown attachments follow the new skin where it has one of the same name.
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].attachment) slots[i].attachment = GetAttachment(static_cast<int>(i), slots[i].attachment->name);
    return true;
}

const std::string& Skeleton::skinName() const {
    static const std::string none;
    return skin_ ? skin_->name : none;
}

const Attachment* Skeleton::GetAttachment(int slot, const std::string& name) const {
    const SkeletonData* d = data();
    if (!d) return nullptr;
    if (skin_)
        if (const Attachment* a = skin_->Find(slot, name)) return a;
    if (const Skin* def = d->FindSkin("default"); def && def != skin_) return def->Find(slot, name);
    return nullptr;
}

bool Skeleton::SetAttachment(const std::string& slot, const std::string& attachment) {
    const SkeletonData* d = data();
    int s = d ? d->FindSlot(slot) : -1;
    if (s < 0) return false;
    if (attachment.empty()) {
        slots[static_cast<size_t>(s)].attachment = nullptr;
        return true;
    }
    const Attachment* a = GetAttachment(s, attachment);
    if (!a) return false;
    slots[static_cast<size_t>(s)].attachment = a;
    return true;
}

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
        if (!sp.attachment) continue;
        const Attachment& at = *sp.attachment;
        const Bone& b = bones[static_cast<size_t>(d->slots[static_cast<size_t>(si)].bone)];
        // Attachment quad: scale to its size, rotate, offset; then the bone.
        const float r = at.rotation * Mathf::Deg2Rad;
        const float cs = std::cos(r), sn = std::sin(r);
        const float sx = at.scaleX * at.width, sy = at.scaleY * at.height;
        const float qa = cs * sx, qb = -sn * sy, qc = sn * sx, qd = cs * sy;
        SkeletonDrawItem item;
        item.slot = si;
        item.sprite = SkeletonData::ResolveSprite(at);
        item.local = Matrix4x4::Identity();
        item.local.at(0, 0) = b.a * qa + b.b * qc;
        item.local.at(0, 1) = b.a * qb + b.b * qd;
        item.local.at(1, 0) = b.c * qa + b.d * qc;
        item.local.at(1, 1) = b.c * qb + b.d * qd;
        item.local.at(0, 3) = b.a * at.x + b.b * at.y + b.worldX;
        item.local.at(1, 3) = b.c * at.x + b.d * at.y + b.worldY;
        item.world = objectToWorld * item.local;
        item.color = {color.r * sp.color.r, color.g * sp.color.g, color.b * sp.color.b, color.a * sp.color.a};
        item.order = order++;
        out.push_back(item);
    }
}

}  // namespace mv
