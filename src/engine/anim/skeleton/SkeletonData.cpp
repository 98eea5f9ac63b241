/*
 * Loads skeletons from JSON, checks them, and answers lookups by name. Read takes bones, slots,
 * skins, events and animations in that order, because later sections name entries of earlier ones
 * and most such names become indices. A mistake ends the read through json::Fail with the place
 * where it was found, and the importer turns that into an error text. Sprites are not loaded while
 * reading: ResolveSprite finds them on demand and keeps the result on the attachment, shared by
 * the skeletons that use the same data.
 */
#include "engine/anim/skeleton/SkeletonData.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/scene/AssetImport.h"
#include "engine/scene/Resources.h"

namespace mv {

using json::Json;

namespace {
// Holds the one resolver shared by data without its own sprite source. Being a function's static,
// it is built on first use, whatever the start-up order of other globals.
std::function<Object*(const std::string&)>& Resolver() {
    static std::function<Object*(const std::string&)> r = [](const std::string& path) { return Resources::Load(path); };
    return r;
}
}  // namespace

// An empty function restores loading through Resources. Attachments that already hold a live
// sprite keep it, as ResolveSprite does not ask again for those.
void SkeletonData::SetSpriteResolver(std::function<Object*(const std::string&)> resolver) {
    Resolver() = resolver ? std::move(resolver) : [](const std::string& path) { return Resources::Load(path); };
}

const Sprite* SkeletonData::ResolveSprite(const Attachment& a) const {
    // Again when the sprite went (its bundle asset was unloaded).
    if (!a.resolved || (a.spriteObject.WasSet() && !a.spriteObject)) {
        a.resolved = true;
        // The data's own source wins over the shared resolver. An empty sprite name asks neither
        // and gives null without a warning.
        Object* o = a.sprite.empty() ? nullptr : spriteSource_ ? spriteSource_(a.sprite) : Resolver()(a.sprite);
        // An object of another type becomes null here, and the warning below then says that the
        // name belongs to something else.
        auto* sprite = dynamic_cast<Sprite*>(o);
        a.spriteObject = Handle<Sprite>(sprite);
        if (!sprite && !a.sprite.empty())
            LogWarning("SkeletonData \"" + name() + "\": the attachment \"" + a.name + "\" has no sprite \"" + a.sprite +
                       "\"" + (o ? " (it names something else)" : ""));
    }
    return a.spriteObject.Get();
}

void SkeletonData::Declare(TypeBuilder<SkeletonData>& t) {
    t.Module("Engine")
        .Method("FindAnimation", [](SkeletonData& d, std::string n) { return d.FindAnimation(n) != nullptr; })
        .Method("Duration", [](SkeletonData& d, std::string n) { return d.Duration(n); })
        .Method("FindBone", [](SkeletonData& d, std::string n) { return d.FindBone(n); })
        .Method("FindSlot", [](SkeletonData& d, std::string n) { return d.FindSlot(n); })
        .Property("animationNames", &SkeletonData::AnimationNames)
        .Property("boneCount", [](SkeletonData& d) { return static_cast<int>(d.bones.size()); })
        .Property("slotCount", [](SkeletonData& d) { return static_cast<int>(d.slots.size()); });
}

// Maps progress p between two keys, 0 to 1, to the eased share. It does not look at the curve's
// type, so callers have to handle linear and stepped keys themselves. With controls (0.5, 0, 0.5,
// 0) and p = 0.5, s settles at about 0.5 and the result is about 0.125.
float KeyCurve::Eased(float p) const {
    // x(s) is monotonic for control x in [0, 1]: find s with x(s) = p by bisection.
    auto bez = [](float s, float c1, float c2) {
        float u = 1 - s;
        // A cubic Bezier from 0 to 1; the term of the start point is zero and is left out.
        return 3 * u * u * s * c1 + 3 * u * s * s * c2 + s * s * s;
    };
    float lo = 0, hi = 1, s = p;
    // Sixteen halvings narrow s to 1/65536 of the range, at a fixed cost for each call.
    for (int i = 0; i < 16; ++i) {
        s = (lo + hi) * 0.5f;
        if (bez(s, cx1, cx2) < p) lo = s;
        else hi = s;
    }
    // The y controls are not limited, so the result may go below 0 or above 1, which makes an
    // overshoot.
    return bez(s, cy1, cy2);
}

const Attachment* Skin::Find(int slot, std::string_view n) const {
    // Covers the -1 of a failed FindSlot as well as a skin with fewer slots.
    if (slot < 0 || static_cast<size_t>(slot) >= bySlot.size()) return nullptr;
    const auto& m = bySlot[static_cast<size_t>(slot)];
    auto it = m.find(n);
    return it == m.end() ? nullptr : &it->second;
}

// A linear search. Read also uses it while the list is growing, where -1 means "not listed so
// far".
int SkeletonData::FindBone(std::string_view n) const {
    for (size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name == n) return static_cast<int>(i);
    return -1;
}
int SkeletonData::FindSlot(std::string_view n) const {
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].name == n) return static_cast<int>(i);
    return -1;
}
// The pointer leads into skins, so it is valid as long as that vector is left alone.
const Skin* SkeletonData::FindSkin(std::string_view n) const {
    for (const Skin& s : skins)
        if (s.name == n) return &s;
    return nullptr;
}
const SkeletonAnimationData* SkeletonData::FindAnimation(std::string_view n) const {
    for (const auto& a : animations)
        if (a.name == n) return &a;
    return nullptr;
}
float SkeletonData::Duration(std::string_view n) const {
    const auto* a = FindAnimation(n);
    // An unknown animation gives 0, the same as one without length; FindAnimation tells them
    // apart.
    return a ? a->duration : 0;
}
std::vector<std::string> SkeletonData::AnimationNames() const {
    std::vector<std::string> out;
    for (const auto& a : animations) out.push_back(a.name);
    return out;
}

namespace {

float Num(const Json& j, const char* key, float fallback, const std::string& where) {
    return static_cast<float>(json::Number(j, key, fallback, where));
}

Color ReadColor(const Json& j, const std::string& where) {
    // Alpha is required: three numbers are refused like any other shape.
    if (j.is_array() && j.size() == 4) {
        return {static_cast<float>(json::NumberAt(j, 0, where)), static_cast<float>(json::NumberAt(j, 1, where)),
                static_cast<float>(json::NumberAt(j, 2, where)), static_cast<float>(json::NumberAt(j, 3, where))};
    }
    json::Fail(where, "a colour is [r, g, b, a] with numbers from 0 to 1");
}

KeyCurve ReadCurve(const Json& key, const std::string& where) {
    KeyCurve c;
    const Json* v = json::Opt(key, "curve");
    // A key without "curve" and one with "linear" both get the default KeyCurve.
    if (!v) return c;
    if (v->is_string()) {
        const std::string& s = v->get_ref<const std::string&>();
        if (s == "linear") return c;
        if (s == "stepped") {
            c.type = KeyCurve::Stepped;
            return c;
        }
        json::Fail(where, "\"curve\" is \"linear\", \"stepped\" or [cx1, cy1, cx2, cy2]");
    }
    if (!v->is_array() || v->size() != 4) json::Fail(where, "\"curve\" is \"linear\", \"stepped\" or [cx1, cy1, cx2, cy2]");
    c.type = KeyCurve::Bezier;
    // Eased searches by bisection and needs x to rise steadily, which holds for x controls from 0
    // to 1. The y controls stay as written: 1.5 becomes 1 for cx1 but remains 1.5 for cy1.
    c.cx1 = std::clamp(static_cast<float>(json::NumberAt(*v, 0, where)), 0.0f, 1.0f);
    c.cy1 = static_cast<float>(json::NumberAt(*v, 1, where));
    c.cx2 = std::clamp(static_cast<float>(json::NumberAt(*v, 2, where)), 0.0f, 1.0f);
    c.cy2 = static_cast<float>(json::NumberAt(*v, 3, where));
    return c;
}

// Reads one timeline of whatever key type: time and order are checked here, and fill reads the
// rest. The caller passes the same last for the timelines of one animation, so it ends as their
// latest key time. With rotate ending at 0.5 and translate at 1.2 it is 1.2, in either order.
template <class Key, class Fill>
std::vector<Key> ReadKeys(const Json& arr, const std::string& where, float& last, Fill fill) {
    json::Array(arr, where);
    std::vector<Key> keys;
    for (size_t i = 0; i < arr.size(); ++i) {
        std::string at = where + "[" + std::to_string(i) + "]";
        const Json& k = json::Object(arr[i], at);
        Key key;
        key.time = Num(k, "time", 0, at);
        if (key.time < 0) json::Fail(at, "a key's time is never negative");
        // Equal times pass: 0, 0.5, 0.5 loads, while 0.5, 0.4 fails.
        if (!keys.empty() && key.time < keys.back().time) json::Fail(at, "keys are in time order");
        fill(k, key, at);
        last = std::max(last, key.time);
        keys.push_back(std::move(key));
    }
    return keys;
}

}  // namespace

// Builds the whole skeleton or fails at the first mistake; a half-read object is freed by its
// unique_ptr as the exception leaves.
std::unique_ptr<SkeletonData> SkeletonData::Read(const Json& doc) {
    json::Object(doc, "");
    auto d = std::make_unique<SkeletonData>();

    const Json* bones = json::Opt(doc, "bones");
    if (!bones) json::Fail("", "needs \"bones\"");
    json::Array(*bones, "bones");
    if (bones->empty()) json::Fail("bones", "at least one bone");
    for (size_t i = 0; i < bones->size(); ++i) {
        std::string at = "bones[" + std::to_string(i) + "]";
        const Json& b = json::Object((*bones)[i], at);
        BoneData bd;
        bd.name = json::Required(b, "name", at);
        // Tested before the bone is added, so it cannot match itself.
        if (d->FindBone(bd.name) >= 0) json::Fail(at, "a second bone \"" + bd.name + "\"");
        std::string parent = json::String(b, "parent", "", at);
        if (!parent.empty()) {
            // Just the bones before this one are in the list, so a parent's index is smaller than
            // its child's, and a bone that names itself fails. Skeleton::UpdateWorldTransform
            // relies on this order for its single pass.
            bd.parent = d->FindBone(parent);
            if (bd.parent < 0) json::Fail(at, "parent \"" + parent + "\" is not listed before it");
        } else if (i > 0) {
            // Together with the parent check this leaves exactly one root, at index 0: the first
            // bone has nothing before it to name.
            json::Fail(at, "only the first bone is the root; others name a parent");
        }
        bd.x = Num(b, "x", 0, at);
        bd.y = Num(b, "y", 0, at);
        bd.rotation = Num(b, "rotation", 0, at);
        // Scale falls back to 1, because a missing 0 would collapse the bone and its children.
        bd.scaleX = Num(b, "scaleX", 1, at);
        bd.scaleY = Num(b, "scaleY", 1, at);
        bd.length = Num(b, "length", 0, at);
        d->bones.push_back(std::move(bd));
    }

    if (const Json* slots = json::Opt(doc, "slots")) {
        json::Array(*slots, "slots");
        for (size_t i = 0; i < slots->size(); ++i) {
            std::string at = "slots[" + std::to_string(i) + "]";
            const Json& s = json::Object((*slots)[i], at);
            SlotData sd;
            sd.name = json::Required(s, "name", at);
            if (d->FindSlot(sd.name) >= 0) json::Fail(at, "a second slot \"" + sd.name + "\"");
            std::string bone = json::Required(s, "bone", at);
            sd.bone = d->FindBone(bone);
            // Refusing a missing bone here is what lets CollectDrawItems index bones by slot
            // without a test.
            if (sd.bone < 0) json::Fail(at, "no bone \"" + bone + "\"");
            // Kept as a name for now; the skins are not read yet, so it is checked after them.
            sd.attachment = json::String(s, "attachment", "", at);
            if (const Json* c = json::Opt(s, "color")) sd.color = ReadColor(*c, at + ".color");
            d->slots.push_back(std::move(sd));
        }
    }

    if (const Json* skins = json::Opt(doc, "skins")) {
        json::Object(*skins, "skins");
        for (auto it = skins->begin(); it != skins->end(); ++it) {
            std::string at = "skins." + it.key();
            Skin skin;
            skin.name = it.key();
            // One map for each slot, so an index from FindSlot fits below.
            skin.bySlot.resize(d->slots.size());
            json::Object(it.value(), at);
            for (auto st = it.value().begin(); st != it.value().end(); ++st) {
                std::string sat = at + "." + st.key();
                int slot = d->FindSlot(st.key());
                if (slot < 0) json::Fail(sat, "no slot \"" + st.key() + "\"");
                json::Object(st.value(), sat);
                for (auto at2 = st.value().begin(); at2 != st.value().end(); ++at2) {
                    std::string aat = sat + "." + at2.key();
                    const Json& a = json::Object(at2.value(), aat);
                    Attachment att;
                    att.name = at2.key();
                    // The attachment's own key serves as the sprite name when "sprite" is left
                    // out. An explicit "" means no sprite, and no warning.
                    att.sprite = json::String(a, "sprite", at2.key(), aat);
                    att.x = Num(a, "x", 0, aat);
                    att.y = Num(a, "y", 0, aat);
                    att.rotation = Num(a, "rotation", 0, aat);
                    att.scaleX = Num(a, "scaleX", 1, aat);
                    att.scaleY = Num(a, "scaleY", 1, aat);
                    att.width = Num(a, "width", 1, aat);
                    att.height = Num(a, "height", 1, aat);
                    // std::move is just a cast, so att.name is still whole when it is used as the
                    // key; the members move out in the assignment after that.
                    skin.bySlot[static_cast<size_t>(slot)][att.name] = std::move(att);
                }
            }
            d->skins.push_back(std::move(skin));
        }
    }
    for (size_t i = 0; i < d->slots.size(); ++i) {
        const std::string& a = d->slots[i].attachment;
        if (a.empty()) continue;
        bool found = false;
        // One skin with the name is enough. Under a skin that lacks it, where the default skin
        // lacks it too, the slot shows nothing.
        for (const Skin& s : d->skins) found |= s.Find(static_cast<int>(i), a) != nullptr;
        if (!found) json::Fail("slots[" + std::to_string(i) + "]", "no skin has the attachment \"" + a + "\"");
    }

    if (const Json* events = json::Opt(doc, "events")) {
        json::Object(*events, "events");
        for (auto it = events->begin(); it != events->end(); ++it) {
            std::string at = "events." + it.key();
            const Json& e = json::Object(it.value(), at);
            EventData ed;
            ed.name = it.key();
            // The fraction is dropped: 2.9 is read as 2. These three values are the defaults for
            // keys that fire the event.
            ed.intValue = static_cast<int>(json::Number(e, "int", 0, at));
            ed.floatValue = Num(e, "float", 0, at);
            ed.stringValue = json::String(e, "string", "", at);
            d->events.push_back(std::move(ed));
        }
    }

    if (const Json* anims = json::Opt(doc, "animations")) {
        json::Object(*anims, "animations");
        for (auto it = anims->begin(); it != anims->end(); ++it) {
            std::string at = "animations." + it.key();
            const Json& a = json::Object(it.value(), at);
            SkeletonAnimationData an;
            an.name = it.key();
            // Collects the latest key time over the bone, slot and event timelines, as the
            // fallback for the duration.
            float last = 0;
            if (const Json* bs = json::Opt(a, "bones")) {
                json::Object(*bs, at + ".bones");
                for (auto bt = bs->begin(); bt != bs->end(); ++bt) {
                    std::string bat = at + ".bones." + bt.key();
                    BoneTimelines tl;
                    tl.bone = d->FindBone(bt.key());
                    if (tl.bone < 0) json::Fail(bat, "no bone \"" + bt.key() + "\"");
                    const Json& b = json::Object(bt.value(), bat);
                    // Checked before reading, since the lookups below would pass over a misspelt
                    // name in silence and the motion would simply be absent.
                    for (auto kt = b.begin(); kt != b.end(); ++kt)
                        if (kt.key() != "rotate" && kt.key() != "translate" && kt.key() != "scale")
                            json::Fail(bat, "unknown timeline \"" + kt.key() + "\" (rotate, translate, scale)");
                    if (const Json* r = json::Opt(b, "rotate"))
                        tl.rotate = ReadKeys<ValueKey>(*r, bat + ".rotate", last, [](const Json& k, ValueKey& v, const std::string& w) {
                            v.a = Num(k, "angle", 0, w);
                            v.curve = ReadCurve(k, w);
                        });
                    if (const Json* r = json::Opt(b, "translate"))
                        tl.translate = ReadKeys<ValueKey>(*r, bat + ".translate", last, [](const Json& k, ValueKey& v, const std::string& w) {
                            v.a = Num(k, "x", 0, w);
                            v.b = Num(k, "y", 0, w);
                            v.curve = ReadCurve(k, w);
                        });
                    // A missing axis reads as 1 here, where rotate and translate use 0, so a key
                    // with just "x" leaves the y factor at 1.
                    if (const Json* r = json::Opt(b, "scale"))
                        tl.scale = ReadKeys<ValueKey>(*r, bat + ".scale", last, [](const Json& k, ValueKey& v, const std::string& w) {
                            v.a = Num(k, "x", 1, w);
                            v.b = Num(k, "y", 1, w);
                            v.curve = ReadCurve(k, w);
                        });
                    an.bones.push_back(std::move(tl));
                }
            }
            if (const Json* ss = json::Opt(a, "slots")) {
                json::Object(*ss, at + ".slots");
                for (auto st = ss->begin(); st != ss->end(); ++st) {
                    std::string sat = at + ".slots." + st.key();
                    SlotTimelines tl;
                    tl.slot = d->FindSlot(st.key());
                    if (tl.slot < 0) json::Fail(sat, "no slot \"" + st.key() + "\"");
                    const Json& s = json::Object(st.value(), sat);
                    if (const Json* c = json::Opt(s, "color"))
                        tl.color = ReadKeys<ColorKey>(*c, sat + ".color", last, [](const Json& k, ColorKey& v, const std::string& w) {
                            const Json* col = json::Opt(k, "color");
                            // A colour key has no default, unlike the number keys above.
                            if (!col) json::Fail(w, "needs \"color\"");
                            v.color = ReadColor(*col, w + ".color");
                            v.curve = ReadCurve(k, w);
                        });
                    if (const Json* c = json::Opt(s, "attachment")) {
                        const int slot = tl.slot;
                        // The skins are complete by now, so the lambda can check names against
                        // them.
                        const SkeletonData& data = *d;
                        tl.attachment = ReadKeys<AttachmentKey>(*c, sat + ".attachment", last,
                            [&](const Json& k, AttachmentKey& v, const std::string& w) {
                                v.name = json::String(k, "name", "", w);
                                // An empty name is a valid key that shows no attachment, so there
                                // is nothing to look up. Attachment keys read no curve.
                                if (v.name.empty()) return;
                                bool found = false;
                                for (const Skin& sk : data.skins) found |= sk.Find(slot, v.name) != nullptr;
                                if (!found) json::Fail(w, "no skin has the attachment \"" + v.name + "\"");
                            });
                    }
                    an.slots.push_back(std::move(tl));
                }
            }
            if (const Json* es = json::Opt(a, "events")) {
                const SkeletonData& data = *d;
                an.events = ReadKeys<EventKey>(*es, at + ".events", last, [&](const Json& k, EventKey& v, const std::string& w) {
                    std::string name = json::Required(k, "name", w);
                    // Stays -1 when no event matches, which the check below reports.
                    v.event = -1;
                    for (size_t i = 0; i < data.events.size(); ++i)
                        if (data.events[i].name == name) v.event = static_cast<int>(i);
                    if (v.event < 0) json::Fail(w, "no event \"" + name + "\" under \"events\"");
                    const EventData& ed = data.events[static_cast<size_t>(v.event)];
                    // Each value left out of the key comes from the event: with "int": 3 on the
                    // event, a key without "int" gets 3 and a key with 5 gets 5.
                    v.intValue = static_cast<int>(json::Number(k, "int", ed.intValue, w));
                    v.floatValue = Num(k, "float", ed.floatValue, w);
                    v.stringValue = json::String(k, "string", ed.stringValue, w);
                });
            }
            // A written duration wins over the last key, whether longer or shorter. With the last
            // key at 1.2 the default is 1.2, and "duration": 2 leaves 0.8 after it.
            an.duration = Num(a, "duration", last, at);
            if (an.duration < 0) json::Fail(at, "\"duration\" is never negative");
            d->animations.push_back(std::move(an));
        }
    }
    return d;
}

std::unique_ptr<SkeletonData> SkeletonData::FromText(std::string_view text) { return Read(json::Parse(text)); }

// Has to run before a .skel asset is imported; it ties that extension to the reader.
void SkeletonData::RegisterImporter() {
    AssetImporters::Register(
        "skeleton",
        [](const AssetSource& src, std::string& error) -> Object* {
            try {
                auto d = FromText(src.bytes);
                // Without a slash find_last_of gives npos, and adding 1 wraps to 0, so the whole
                // name is kept.
                std::string name = src.fileName.substr(src.fileName.find_last_of('/') + 1);
                // Cut at the first dot: "chars/hero.skel" becomes "hero", and so does
                // "hero.boss.skel".
                d->set_name(name.substr(0, name.find('.')));
                // From here on ResolveSprite asks this asset's own loader instead of the shared
                // resolver, provided the loader is not empty.
                d->SetSpriteSource(src.loadAsset);
                // Ownership passes to the caller; until this line an exception would free the
                // object.
                return d.release();
            } catch (const json::FormatError& e) {
                // Just format errors become an error text; other exceptions pass on to the caller.
                error = std::string("skeleton: ") + e.what();
                return nullptr;
            }
        },
        {".skel"});
}

}  // namespace mv
