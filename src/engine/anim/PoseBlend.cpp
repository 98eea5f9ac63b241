/*
 * Blends sampled clip curves into a weighted sum per animated member and writes the result to the
 * objects under the root. The first Add of a clip resolves its curves to slots through BindingsOf
 * and SlotFor, and later calls reuse the cached indices. Add only accumulates in the slots; End
 * turns the sums into values, reading the current one where the weight is partial, and writes each
 * live target once. Begin, Add and End must run in that order, because the touched flags raised by
 * Add are lowered in End.
 */
#include "engine/anim/PoseBlend.h"

#include <cmath>

#include "engine/anim/AnimationClip.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"

namespace mv {

void PoseBlend::SetRoot(GameObject* root) {
    // The same root keeps its bindings, so after changing the hierarchy under it call Rebind
    // directly.
    if (root == root_) return;
    root_ = root;
    Rebind();
}

// Drops the resolved slots together with the indices that point into them: byClip_, slotIndex_ and
// touched_ hold positions in slots_, so clearing one without the others would leave indices to the
// wrong slot. Curves are resolved again on the next Add, which also retries the ones that found no
// target.
void PoseBlend::Rebind() {
    slots_.clear();
    slotIndex_.clear();
    byClip_.clear();
    touched_.clear();
}

float PoseBlend::LocalTime(const AnimationClip* clip, float seconds, bool loop) {
    // A missing or zero-length clip samples at 0, which also keeps fmod from dividing by zero.
    if (!clip || clip->length <= 0) return 0;
    if (loop) {
        // fmod keeps the sign of its first argument, so negative times are shifted up: with a
        // length of 2, -0.5 stays -0.5 and then becomes 1.5, while 4.5 gives 0.5.
        float t = std::fmod(seconds, clip->length);
        return t < 0 ? t + clip->length : t;
    }
    return std::clamp(seconds, 0.0f, clip->length);
}

int PoseBlend::SlotFor(const ClipCurve& c) {
    // The channel is left out of the key, so the x, y and z curves of one localPosition share a
    // slot and end in a single write.
    auto key = std::make_tuple(c.path, c.component, c.member, c.shader);
    if (auto it = slotIndex_.find(key); it != slotIndex_.end()) return it->second;
    int index = -1;
    GameObject* go = root_;
    if (go && !c.path.empty()) {
        Transform* t = go->transform()->Find(c.path);
        go = t ? t->gameObject() : nullptr;
    }
    Slot s;
    std::string missing;
    if (!go) {
        missing = "no object \"" + c.path + "\"";
    } else if (c.component == "GameObject") {
        if (c.member == "active") {
            s.kind = Kind::Active;
            s.target = Handle<Object>(go);
            s.vkind = VType::Bool;
        } else {
            missing = "GameObject has only \"active\" to animate";
        }
    } else if (c.component == "Transform" && !c.shader &&
               (c.member == "localPosition" || c.member == "localScale" || c.member == "localEulerAngles")) {
        s.kind = c.member == "localPosition" ? Kind::LocalPosition
                 : c.member == "localScale"  ? Kind::LocalScale
                                             : Kind::LocalEuler;
        s.target = Handle<Object>(go->transform());
        s.vkind = VType::Vector3;
    } else {
        const TypeInfo* type = TypeRegistry::Find(c.component);
        Component* comp = type ? go->GetComponent(type) : nullptr;
        if (!comp) {
            missing = "no " + c.component + " component";
        } else if (c.shader) {
            // A shader value goes through what the component declares: its own
            // SetFloat(name, value), or its per-renderer property block.
            const TypeInfo* ct = comp->Type();
            const MethodInfo* m = ct ? ct->FindMethod("SetFloat") : nullptr;
            const MethodInfo* gb = ct ? ct->FindMethod("GetPropertyBlock") : nullptr;
            const MethodInfo* sb = ct ? ct->FindMethod("SetPropertyBlock") : nullptr;
            const TypeInfo* bt = TypeRegistry::Find("MaterialPropertyBlock");
            const MethodInfo* bf = bt ? bt->FindMethod("SetFloat") : nullptr;
            s.kind = Kind::Shader;
            s.shaderName = c.member;
            s.target = Handle<Object>(comp);
            // A component's own two-argument SetFloat wins. The block route needs the getter, the
            // setter, a constructible block and the block's SetFloat all together, since Write
            // calls them in turn.
            if (m && m->Pick(2)) {
                s.method = m;
            } else if (gb && gb->Pick(1) && sb && sb->Pick(1) && bt && bt->construct && bf && bf->Pick(2)) {
                s.getBlock = gb;
                s.setBlock = sb;
                s.blockSetFloat = bf;
                // One block is made per slot and reused for its later writes.
                s.block = bt->construct({});
            } else {
                missing = c.component + " declares neither SetFloat(name, value) nor a property block for shader values";
            }
        } else if (auto m = MemberAccess::Find(comp->Type(), c.member); m && m->set) {
            if (m->kind == VType::Float || m->kind == VType::Int || m->kind == VType::Bool ||
                m->kind == VType::Vector2 || m->kind == VType::Vector3 || m->kind == VType::Color) {
                s.kind = Kind::Member;
                s.member = *m;
                s.vkind = m->kind;
                s.target = Handle<Object>(comp);
            } else {
                missing = c.component + "." + c.member + " is not a number, vector or colour";
            }
        } else {
            missing = c.component + " has no writable member \"" + c.member + "\"";
        }
    }
    if (missing.empty()) {
        index = static_cast<int>(slots_.size());
        slots_.push_back(std::move(s));
    } else {
        LogWarning("Animation on \"" + (root_ ? root_->name() : std::string()) + "\": " + missing +
                   " (the curve is skipped)");
    }
    // A failure is cached as -1 too, so the warning appears once per member and an object added
    // later stays unbound until Rebind.
    slotIndex_[key] = index;
    return index;
}

const std::vector<int>& PoseBlend::BindingsOf(const AnimationClip* clip) {
    auto it = byClip_.find(clip->GetInstanceID());
    if (it != byClip_.end()) return it->second;
    std::vector<int> b;
    b.reserve(clip->curves.size());
    // One entry per curve, in curve order, because Add pairs b[i] with curves[i]; changing a
    // clip's curves after this needs a Rebind.
    for (const ClipCurve& c : clip->curves) b.push_back(SlotFor(c));
    return byClip_.emplace(clip->GetInstanceID(), std::move(b)).first->second;
}

void PoseBlend::Begin() { touched_.clear(); }

void PoseBlend::Add(const AnimationClip* clip, float time, float weight) {
    if (!clip || !root_ || weight <= 0) return;
    const std::vector<int>& b = BindingsOf(clip);
    for (size_t i = 0; i < b.size(); ++i) {
        if (b[i] < 0) continue;
        Slot& s = slots_[static_cast<size_t>(b[i])];
        // The first contribution in a pass resets the sums; later clips add to them.
        if (!s.touched) {
            s.touched = true;
            s.acc = {};
            s.weight[0] = s.weight[1] = s.weight[2] = s.weight[3] = 0;
            touched_.push_back(b[i]);
        }
        const ClipCurve& c = clip->curves[i];
        int ch = c.channel < 0 ? 0 : c.channel;
        float v = c.curve.Evaluate(time);
        (&s.acc.x)[ch] += v * weight;
        s.weight[ch] += weight;
    }
}

Vector4 PoseBlend::Read(Slot& s) const {
    Object* o = s.target.Get();
    switch (s.kind) {
        case Kind::LocalPosition: {
            Vector3 v = static_cast<Transform*>(o)->localPosition();
            return {v.x, v.y, v.z, 0};
        }
        case Kind::LocalScale: {
            Vector3 v = static_cast<Transform*>(o)->localScale();
            return {v.x, v.y, v.z, 0};
        }
        case Kind::LocalEuler: {
            Vector3 v = static_cast<Transform*>(o)->localEulerAngles();
            return {v.x, v.y, v.z, 0};
        }
        case Kind::Active: return {static_cast<GameObject*>(o)->activeSelf() ? 1.f : 0.f, 0, 0, 0};
        case Kind::Shader: return {};
        case Kind::Member: {
            Variant v = s.member.Get(o);
            if (v.type() == VType::Bool) return {v.AsBool() ? 1.f : 0.f, 0, 0, 0};
            if (v.IsNumber()) return {static_cast<float>(v.AsFloat()), 0, 0, 0};
            if (auto* a = v.Get<Vector2>()) return {a->x, a->y, 0, 0};
            if (auto* a = v.Get<Vector3>()) return {a->x, a->y, a->z, 0};
            if (auto* a = v.Get<Color>()) return {a->r, a->g, a->b, a->a};
            return {};
        }
    }
    return {};
}

void PoseBlend::Write(Slot& s, Vector4 v) {
    Object* o = s.target.Get();
    switch (s.kind) {
        case Kind::LocalPosition: static_cast<Transform*>(o)->set_localPosition({v.x, v.y, v.z}); break;
        case Kind::LocalScale: static_cast<Transform*>(o)->set_localScale({v.x, v.y, v.z}); break;
        case Kind::LocalEuler: static_cast<Transform*>(o)->set_localEulerAngles({v.x, v.y, v.z}); break;
        // A blended switch flips just above the halfway mark: 0.5 is still off, 0.6 is on.
        case Kind::Active: static_cast<GameObject*>(o)->SetActive(v.x > 0.5f); break;
        case Kind::Shader: {
            Variant args[2] = {Variant(s.shaderName), Variant(static_cast<double>(v.x))};
            try {
                if (s.method) {
                    s.method->Pick(2)->call(MemberAccess::Self(o), std::span<const Variant>(args, 2));
                } else if (const NativeRef* b = s.block.AsNative()) {
                    // Read the renderer's block, change the one value, hand it back.
                    s.getBlock->Pick(1)->call(MemberAccess::Self(o), std::span<const Variant>(&s.block, 1));
                    s.blockSetFloat->Pick(2)->call(b->ptr.get(), std::span<const Variant>(args, 2));
                    s.setBlock->Pick(1)->call(MemberAccess::Self(o), std::span<const Variant>(&s.block, 1));
                }
            } catch (const std::exception& e) {
                // A throwing setter is logged here so that the remaining slots of the pass are
                // still written.
                LogError(std::string("Animation: SetFloat(\"") + s.shaderName + "\") failed: " + e.what());
            }
            break;
        }
        case Kind::Member:
            switch (s.vkind) {
                case VType::Float: s.member.Set(o, static_cast<double>(v.x)); break;
                // lround goes to the nearest whole number, so 2.6 stores 3 where a plain cast
                // would store 2.
                case VType::Int: s.member.Set(o, static_cast<int64_t>(std::lround(v.x))); break;
                case VType::Bool: s.member.Set(o, v.x > 0.5f); break;
                case VType::Vector2: s.member.Set(o, Vector2{v.x, v.y}); break;
                case VType::Vector3: s.member.Set(o, Vector3{v.x, v.y, v.z}); break;
                case VType::Color: s.member.Set(o, Color{v.x, v.y, v.z, v.w}); break;
                default: break;
            }
            break;
    }
}

void PoseBlend::End() {
    for (int i : touched_) {
        Slot& s = slots_[static_cast<size_t>(i)];
        // Lowered before the target check, so a slot whose object is gone does not stay marked for
        // the next pass.
        s.touched = false;
        Object* o = s.target.Get();
        if (!o || o->IsDestroying()) continue;
        bool full = true;
        // Only the channels the kind uses decide whether the current value has to be read. A
        // Vector3 with just x animated has weight 0 on y and z, so it is read first and y and z
        // keep their values.
        int channels = s.vkind == VType::Vector3 ? 3 : s.vkind == VType::Vector2 ? 2 : s.vkind == VType::Color ? 4 : 1;
        for (int c = 0; c < channels; ++c) full &= s.weight[c] >= 0.999f;
        Vector4 cur = full || s.kind == Kind::Shader ? Vector4{} : Read(s);
        float* a = &s.acc.x;
        float* out = &cur.x;
        for (int c = 0; c < 4; ++c) {
            float w = s.weight[c];
            // Full weight averages the sum: values 2 and 4 at weight 1 each give 6 / 2 = 3.
            // Partial weight mixes with the current value: 10 at weight 0.25 over a current 2
            // gives 2 * 0.75 + 2.5 = 4. The 0.999 limit absorbs rounding when cross-fade weights
            // add up to just under 1.
            if (w >= 0.999f) out[c] = a[c] / w;
            else if (w > 0) out[c] = out[c] * (1 - w) + a[c];
        }
        Write(s, cur);
    }
    touched_.clear();
}

}  // namespace mv
