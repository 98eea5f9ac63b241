/*
 * Builds animation clips, either piece by piece through SetCurve and AddEvent or from a JSON
 * document through Read, and registers the importer that turns .anim files into clip objects. Both
 * ways split property strings with SplitProperty and insert events through AddEvent, so the event
 * list stays in time order. Reading checks values as it goes and gives up at the first bad one
 * with an error that names its place; the importer turns that error into a message and a null
 * result. A clip built in code grows to fit its curves, while a document may state its length
 * outright.
 */
#include "engine/anim/AnimationClip.h"

#include <algorithm>

#include "engine/scene/AssetImport.h"

namespace mv {

// The properties get getters alone, so scripts affect length only by adding curves. The shorter
// AddEvent passes a nil Variant, which later makes the event call its method without arguments.
void AnimationClip::Declare(TypeBuilder<AnimationClip>& t) {
    t.Module("Engine")
        .Property("length", [](AnimationClip& c) { return c.length; })
        .Property("frameRate", [](AnimationClip& c) { return c.frameRate; })
        .Property("isLooping", [](AnimationClip& c) { return c.loop; })
        .Method("SetCurve", &AnimationClip::SetCurve)
        .Method("AddEvent", [](AnimationClip& c, float time, std::string fn) { c.AddEvent(time, fn, Variant()); })
        .Method("AddEvent", [](AnimationClip& c, float time, std::string fn, Variant p) { c.AddEvent(time, fn, p); });
}

void AnimationClip::SplitProperty(std::string_view property, std::string& member, int& channel) {
    channel = -1;
    member = std::string(property);
    auto dot = property.rfind('.');
    // Only a single character after the last dot can be a channel: "color.a" gives member "color"
    // and channel 3, while "a.bc" stays whole with channel -1. The size test also guarantees that
    // the character read below exists.
    if (dot == std::string_view::npos || dot + 2 != property.size()) return;
    static constexpr std::string_view kXyzw = "xyzw", kRgba = "rgba";
    char c = property[dot + 1];
    // The index in the table is the channel, so x and r both give 0. The two tables share no
    // letters, so the search order does not matter, and an unknown letter leaves the whole string
    // as the member.
    size_t i = kXyzw.find(c);
    if (i == std::string_view::npos) i = kRgba.find(c);
    if (i == std::string_view::npos) return;
    channel = static_cast<int>(i);
    member = std::string(property.substr(0, dot));
}

// Appends without looking for an existing curve on the same member. The curve is copied, so later
// edits to the caller's object do not reach the clip; a null one is stored as an empty curve.
void AnimationClip::SetCurve(const std::string& path, const std::string& component, const std::string& property,
                             std::shared_ptr<AnimationCurve> curve) {
    ClipCurve c;
    c.path = path;
    c.component = component;
    SplitProperty(property, c.member, c.channel);
    if (curve) c.curve = *curve;
    // Length only grows here: a clip of length 2 stays at 2 for a curve ending at 1.5 and becomes
    // 3 for one ending at 3.
    length = std::max(length, c.curve.LastTime());
    curves.push_back(std::move(c));
}

void AnimationClip::AddEvent(float time, const std::string& function, const Variant& parameter) {
    AnimationEvent e{time, function, parameter};
    // upper_bound places the new event after those with an equal time, so simultaneous events fire
    // in the order they were added.
    auto it = std::upper_bound(events.begin(), events.end(), time,
                               [](float t, const AnimationEvent& x) { return t < x.time; });
    events.insert(it, std::move(e));
}

namespace {

using json::Json;

// Signed and unsigned integers both become int64_t. Null, arrays and objects give a nil Variant,
// the same as having no parameter.
Variant EventParameter(const Json& j) {
    switch (j.type()) {
        case Json::value_t::boolean: return j.get<bool>();
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return j.get<int64_t>();
        case Json::value_t::number_float: return j.get<double>();
        case Json::value_t::string: return j.get<std::string>();
        default: return {};
    }
}

// Collects the keys first and sets tangents afterwards, because linear and smooth slopes depend on
// neighbouring keys in their final order. The document may list keys in any order; AddKey sorts
// them, and a repeated time keeps the last key.
AnimationCurve ReadKeys(const Json& keys, const std::string& interpolation, const std::string& where) {
    json::Array(keys, where);
    AnimationCurve curve;
    bool explicitTangents = false;
    for (size_t i = 0; i < keys.size(); ++i) {
        const Json& k = keys[i];
        std::string at = where + "[" + std::to_string(i) + "]";
        Keyframe kf;
        if (k.is_array()) {
            kf.time = static_cast<float>(json::NumberAt(k, 0, at));
            // Booleans are stored as 1 or 0, so on/off members use the same float curve as
            // everything else.
            if (k.size() > 1 && k[1].is_boolean()) kf.value = k[1].get<bool>() ? 1.f : 0.f;
            else kf.value = static_cast<float>(json::NumberAt(k, 1, at));
            // Tangents in array form come as a pair: a three-element key has its third element
            // ignored.
            if (k.size() >= 4) {
                kf.inTangent = static_cast<float>(json::NumberAt(k, 2, at));
                kf.outTangent = static_cast<float>(json::NumberAt(k, 3, at));
                explicitTangents = true;
            }
        } else if (k.is_object()) {
            kf.time = static_cast<float>(json::Number(k, "time", 0, at));
            const Json* v = json::Opt(k, "value");
            if (v && v->is_boolean()) kf.value = v->get<bool>() ? 1.f : 0.f;
            else kf.value = static_cast<float>(json::Number(k, "value", 0, at));
            // One given tangent anywhere turns off automatic smoothing for the whole curve, and
            // keys without tangents then keep 0.
            if (json::Opt(k, "in") || json::Opt(k, "out")) explicitTangents = true;
            kf.inTangent = static_cast<float>(json::Number(k, "in", 0, at));
            kf.outTangent = static_cast<float>(json::Number(k, "out", 0, at));
        } else {
            json::Fail(at, "a key is [time, value] or {\"time\", \"value\"}");
        }
        if (kf.time < 0) json::Fail(at, "a key's time is never negative");
        curve.AddKey(kf);
    }
    if (interpolation == "constant") {
        std::vector<Keyframe> ks = curve.keys();
        // Stepped tangents replace any that the keys gave, as do the linear slopes between keys
        // below.
        for (auto& k : ks) k.inTangent = k.outTangent = AnimationCurve::kStepped;
        curve = AnimationCurve(ks);
    } else if (interpolation == "linear") {
        std::vector<Keyframe> ks = curve.keys();
        for (size_t i = 0; i + 1 < ks.size(); ++i) {
            float dt = ks[i + 1].time - ks[i].time;
            // Both ends of a segment get its own slope, which makes the cubic a straight line:
            // keys (0, 0) and (2, 4) give 2.
            float s = dt > 0 ? (ks[i + 1].value - ks[i].value) / dt : 0;
            ks[i].outTangent = s;
            ks[i + 1].inTangent = s;
        }
        curve = AnimationCurve(ks);
    } else if (interpolation == "smooth") {
        if (!explicitTangents) curve.SmoothTangents();
    } else {
        json::Fail(where, "\"interpolation\" is \"smooth\", \"linear\" or \"constant\"");
    }
    return curve;
}

}  // namespace

std::unique_ptr<AnimationClip> AnimationClip::Read(const Json& doc, const std::string& where) {
    json::Object(doc, where);
    auto clip = std::make_unique<AnimationClip>();
    clip->frameRate = static_cast<float>(json::Number(doc, "frameRate", 60, where));
    if (clip->frameRate <= 0) json::Fail(where, "\"frameRate\" must be positive");
    clip->loop = json::Bool(doc, "loop", false, where);
    // Tracks the latest curve or event time as the default length. Curves ending at 1 and an event
    // at 1.5 give 1.5, unless the document has a "length".
    float last = 0;
    if (const Json* curves = json::Opt(doc, "curves")) {
        json::Array(*curves, where + ".curves");
        for (size_t i = 0; i < curves->size(); ++i) {
            std::string at = where + ".curves[" + std::to_string(i) + "]";
            const Json& c = json::Object((*curves)[i], at);
            ClipCurve cc;
            cc.path = json::String(c, "path", "", at);
            cc.component = json::String(c, "component", "Transform", at);
            SplitProperty(json::Required(c, "property", at), cc.member, cc.channel);
            cc.shader = json::Bool(c, "shader", false, at);
            // "active" defaults to stepped keys because an on/off value has no meaningful
            // in-between.
            std::string interp = json::String(c, "interpolation", cc.member == "active" ? "constant" : "smooth", at);
            const Json* keys = json::Opt(c, "keys");
            if (!keys) json::Fail(at, "needs \"keys\"");
            cc.curve = ReadKeys(*keys, interp, at + ".keys");
            last = std::max(last, cc.curve.LastTime());
            clip->curves.push_back(std::move(cc));
        }
    }
    if (const Json* events = json::Opt(doc, "events")) {
        json::Array(*events, where + ".events");
        for (size_t i = 0; i < events->size(); ++i) {
            std::string at = where + ".events[" + std::to_string(i) + "]";
            const Json& e = json::Object((*events)[i], at);
            float time = static_cast<float>(json::Number(e, "time", 0, at));
            if (time < 0) json::Fail(at, "an event's time is never negative");
            const Json* p = json::Opt(e, "parameter");
            clip->AddEvent(time, json::Required(e, "function", at), p ? EventParameter(*p) : Variant());
            last = std::max(last, time);
        }
    }
    clip->length = static_cast<float>(json::Number(doc, "length", last, where));
    if (clip->length < 0) json::Fail(where, "\"length\" is never negative");
    return clip;
}

std::unique_ptr<AnimationClip> AnimationClip::FromText(std::string_view text) {
    return Read(json::Parse(text), "");
}

void AnimationClip::RegisterImporter() {
    AssetImporters::Register(
        "animclip",
        [](const AssetSource& src, std::string& error) -> Object* {
            try {
                auto clip = FromText(src.bytes);
                // Cuts at the first dot, then drops the folders: "ui/fade.in.anim" becomes "fade".
                // Without a slash, npos + 1 wraps to 0 and the name is kept whole.
                std::string name = src.fileName.substr(0, src.fileName.find('.'));
                clip->set_name(name.substr(name.find_last_of('/') + 1));
                // Ownership passes to the caller of the importer.
                return clip.release();
            } catch (const json::FormatError& e) {
                error = std::string("animation clip: ") + e.what();
                return nullptr;
            }
        },
        {".anim"});
}

}  // namespace mv
