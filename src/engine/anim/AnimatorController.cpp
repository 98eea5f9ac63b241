/*
 * Turns a JSON document into an AnimatorController, swapping the names in it for indices and clip
 * pointers as it goes. Read works in a fixed order (inline clips, parameters, then for each layer
 * its states, default state and transitions), because each step looks up names that earlier steps
 * stored. FromText feeds Read plain text, while the importer set up by RegisterImporter adds a way
 * to load clip files beside the asset. A malformed document ends Read with json::FormatError,
 * which the importer turns into an error string and a null result.
 */
#include "engine/anim/AnimatorController.h"

#include <map>

#include "engine/scene/AssetImport.h"

namespace mv {

using json::Json;

// Both counts are taken from the vectors at each read, so there is no stored number to keep in
// step.
void AnimatorController::Declare(TypeBuilder<AnimatorController>& t) {
    t.Module("Engine")
        .Property("layerCount", [](AnimatorController& c) { return static_cast<int>(c.layers.size()); })
        .Property("parameterCount", [](AnimatorController& c) { return static_cast<int>(c.parameters.size()); });
}

// The match is exact and the first hit wins; Read refuses duplicate names, so in a loaded layer
// the hit is unique. The result is a position in `states`, and transitions store it, so reordering
// that vector would silently redirect them.
int AnimatorLayer::FindState(std::string_view n) const {
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].name == n) return static_cast<int>(i);
    return -1;
}

// Read uses the -1 both ways: as proof that a new name is free, and as the sign that a condition
// or speed parameter names nothing.
int AnimatorController::FindParameter(std::string_view n) const {
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].name == n) return static_cast<int>(i);
    return -1;
}

namespace {

// There is no return after the last line, so this relies on json::Fail never coming back.
AnimatorParameterType ParamType(const std::string& s, const std::string& where) {
    if (s == "float") return AnimatorParameterType::Float;
    if (s == "int") return AnimatorParameterType::Int;
    if (s == "bool") return AnimatorParameterType::Bool;
    if (s == "trigger") return AnimatorParameterType::Trigger;
    json::Fail(where, "\"type\" is \"float\", \"int\", \"bool\" or \"trigger\", not \"" + s + "\"");
}

ConditionMode Mode(const std::string& s, const std::string& where) {
    static const std::map<std::string, ConditionMode> modes = {
        {"if", ConditionMode::If},       {"ifNot", ConditionMode::IfNot},   {"greater", ConditionMode::Greater},
        {"less", ConditionMode::Less},   {"equals", ConditionMode::Equals}, {"notEqual", ConditionMode::NotEqual}};
    auto it = modes.find(s);
    if (it == modes.end())
        json::Fail(where, "\"mode\" is one of if, ifNot, greater, less, equals, notEqual; not \"" + s + "\"");
    return it->second;
}

}  // namespace

std::unique_ptr<AnimatorController> AnimatorController::Read(
    const Json& doc, const std::function<std::optional<std::string>(std::string_view)>& readSibling) {
    json::Object(doc, "");
    auto ctl = std::make_unique<AnimatorController>();

    // Clips: inline by name, or files beside the controller.
    std::map<std::string, const AnimationClip*, std::less<>> clips;
    // Inline clips are stored before any state is read, so an inline clip wins over a file of the
    // same name.
    if (const Json* cs = json::Opt(doc, "clips")) {
        json::Object(*cs, "clips");
        for (auto it = cs->begin(); it != cs->end(); ++it) {
            auto clip = AnimationClip::Read(it.value(), "clips." + it.key());
            clip->set_name(it.key());
            // `clips` only borrows the pointer; the controller's clips_ owns the clip. Growth of
            // that vector moves the unique_ptrs, not the clips, so the pointers kept in states
            // stay valid.
            clips[it.key()] = clip.get();
            ctl->clips_.push_back(std::move(clip));
        }
    }
    // Finds a clip by name, loading it at first use. For "walk" it tries the stored clips, then
    // the sibling "walk", then "walk.anim". With a null readSibling only inline clips can be
    // found.
    auto clipNamed = [&](const std::string& name, const std::string& where) -> const AnimationClip* {
        if (auto it = clips.find(name); it != clips.end()) return it->second;
        std::optional<std::string> text;
        if (readSibling) text = readSibling(name);
        if (!text && readSibling) text = readSibling(name + ".anim");
        if (!text) json::Fail(where, "no clip \"" + name + "\" (inline or as a file beside the controller)");
        std::unique_ptr<AnimationClip> clip;
        try {
            clip = AnimationClip::FromText(*text);
        } catch (const json::FormatError& e) {
            // Rethrown so that the message names the state's place in the controller and the clip
            // file, not just the spot inside that file.
            json::Fail(where, "clip file \"" + name + "\": " + e.what());
        }
        clip->set_name(name);
        const AnimationClip* raw = clip.get();
        // Later states with the same name share this clip. The key is the name as written, so
        // "walk" and "walk.anim" get separate entries.
        clips[name] = raw;
        ctl->clips_.push_back(std::move(clip));
        return raw;
    };

    if (const Json* ps = json::Opt(doc, "parameters")) {
        json::Array(*ps, "parameters");
        for (size_t i = 0; i < ps->size(); ++i) {
            std::string at = "parameters[" + std::to_string(i) + "]";
            const Json& p = json::Object((*ps)[i], at);
            AnimatorParameter param;
            param.name = json::Required(p, "name", at);
            // Lookups return the first match, so a second parameter of this name could never be
            // reached.
            if (ctl->FindParameter(param.name) >= 0) json::Fail(at, "a second parameter \"" + param.name + "\"");
            param.type = ParamType(json::String(p, "type", "float", at), at);
            const Json* d = json::Opt(p, "default");
            // Parameters of every type keep their default as a float, so true becomes 1 and false
            // 0. A missing default also goes through the number branch and gives 0.
            if (d && d->is_boolean()) param.defaultValue = d->get<bool>() ? 1.f : 0.f;
            else param.defaultValue = static_cast<float>(json::Number(p, "default", 0, at));
            ctl->parameters.push_back(std::move(param));
        }
    }

    const Json* ls = json::Opt(doc, "layers");
    if (!ls) json::Fail("", "needs \"layers\"");
    json::Array(*ls, "layers");
    if (ls->empty()) json::Fail("layers", "at least one layer");
    for (size_t li = 0; li < ls->size(); ++li) {
        std::string lat = "layers[" + std::to_string(li) + "]";
        const Json& l = json::Object((*ls)[li], lat);
        AnimatorLayer layer;
        // Unnamed layers are numbered by position from zero: the first is "Base Layer", the third
        // "Layer 2".
        layer.name = json::String(l, "name", li == 0 ? "Base Layer" : "Layer " + std::to_string(li), lat);
        layer.weight = static_cast<float>(json::Number(l, "weight", 1, lat));
        const Json* ss = json::Opt(l, "states");
        if (!ss) json::Fail(lat, "needs \"states\"");
        json::Array(*ss, lat + ".states");
        if (ss->empty()) json::Fail(lat + ".states", "at least one state");
        for (size_t si = 0; si < ss->size(); ++si) {
            std::string sat = lat + ".states[" + std::to_string(si) + "]";
            const Json& s = json::Object((*ss)[si], sat);
            AnimatorState st;
            st.name = json::Required(s, "name", sat);
            if (layer.FindState(st.name) >= 0) json::Fail(sat, "a second state \"" + st.name + "\"");
            std::string clip = json::String(s, "clip", "", sat);
            // A state without a clip is allowed; its pointer stays null and its Length() is 0.
            if (!clip.empty()) st.clip = clipNamed(clip, sat);
            st.speed = static_cast<float>(json::Number(s, "speed", 1, sat));
            std::string sp = json::String(s, "speedParameter", "", sat);
            if (!sp.empty()) {
                st.speedParameter = ctl->FindParameter(sp);
                if (st.speedParameter < 0) json::Fail(sat, "no parameter \"" + sp + "\"");
            }
            // Must follow the clip lookup, since the clip's own flag is the fallback. An explicit
            // "loop" in the state overrides it either way.
            st.loop = json::Bool(s, "loop", st.clip ? st.clip->loop : false, sat);
            layer.states.push_back(std::move(st));
        }
        std::string def = json::String(l, "defaultState", layer.states.front().name, lat);
        layer.defaultState = layer.FindState(def);
        if (layer.defaultState < 0) json::Fail(lat, "no default state \"" + def + "\"");

        if (const Json* ts = json::Opt(l, "transitions")) {
            json::Array(*ts, lat + ".transitions");
            std::vector<AnimatorTransition> any, normal;
            for (size_t ti = 0; ti < ts->size(); ++ti) {
                std::string tat = lat + ".transitions[" + std::to_string(ti) + "]";
                const Json& t = json::Object((*ts)[ti], tat);
                AnimatorTransition tr;
                // Leaving "from" out means any state, which is kept as -1. The word "Any" is
                // reserved here, so a state with that name can't be picked as a source.
                std::string from = json::String(t, "from", "Any", tat);
                if (from != "Any") {
                    tr.from = layer.FindState(from);
                    if (tr.from < 0) json::Fail(tat, "no state \"" + from + "\"");
                }
                std::string to = json::Required(t, "to", tat);
                tr.to = layer.FindState(to);
                if (tr.to < 0) json::Fail(tat, "no state \"" + to + "\"");
                // Giving an "exitTime" switches the exit test on by itself, and an explicit
                // "hasExitTime" still decides. With "hasExitTime" true and no time given, the exit
                // time is 1, the end of the first pass.
                tr.hasExitTime = json::Bool(t, "hasExitTime", json::Opt(t, "exitTime") != nullptr, tat);
                tr.exitTime = static_cast<float>(json::Number(t, "exitTime", 1, tat));
                tr.duration = static_cast<float>(json::Number(t, "duration", 0, tat));
                if (tr.duration < 0) json::Fail(tat, "\"duration\" is never negative");
                tr.fixedDuration = json::Bool(t, "fixedDuration", true, tat);
                tr.offset = static_cast<float>(json::Number(t, "offset", 0, tat));
                tr.canTransitionToSelf = json::Bool(t, "canTransitionToSelf", false, tat);
                if (const Json* cs = json::Opt(t, "conditions")) {
                    json::Array(*cs, tat + ".conditions");
                    for (size_t ci = 0; ci < cs->size(); ++ci) {
                        std::string cat = tat + ".conditions[" + std::to_string(ci) + "]";
                        const Json& c = json::Object((*cs)[ci], cat);
                        AnimatorCondition cond;
                        std::string pn = json::Required(c, "parameter", cat);
                        cond.parameter = ctl->FindParameter(pn);
                        if (cond.parameter < 0) json::Fail(cat, "no parameter \"" + pn + "\"");
                        auto type = ctl->parameters[static_cast<size_t>(cond.parameter)].type;
                        // The default mode depends on the parameter's type. A condition that names
                        // only a float parameter becomes Greater with threshold 0, while one that
                        // names only a trigger becomes If.
                        std::string defMode = type == AnimatorParameterType::Bool || type == AnimatorParameterType::Trigger
                                                  ? "if"
                                                  : "greater";
                        cond.mode = Mode(json::String(c, "mode", defMode, cat), cat);
                        cond.threshold = static_cast<float>(json::Number(c, "threshold", 0, cat));
                        tr.conditions.push_back(cond);
                    }
                }
                // With neither a condition nor an exit time, nothing would hold the transition
                // back.
                if (!tr.hasExitTime && tr.conditions.empty())
                    json::Fail(tat, "a transition needs conditions, an exit time, or both");
                (tr.from < 0 ? any : normal).push_back(std::move(tr));
            }
            // Any-state transitions go first, with file order kept inside each group: A to B, Any
            // to C, B to A, Any to D is stored as Any to C, Any to D, A to B, B to A.
            layer.transitions = std::move(any);
            layer.transitions.insert(layer.transitions.end(), normal.begin(), normal.end());
        }
        ctl->layers.push_back(std::move(layer));
    }
    return ctl;
}

// No sibling reader is passed, so each clip that a state names must be inline in the text.
std::unique_ptr<AnimatorController> AnimatorController::FromText(std::string_view text) {
    return Read(json::Parse(text), nullptr);
}

void AnimatorController::RegisterImporter() {
    AssetImporters::Register(
        "controller",
        [](const AssetSource& src, std::string& error) -> Object* {
            try {
                auto ctl = Read(json::Parse(src.bytes), src.readSibling);
                // "ui/hero.controller" gives "hero". Without a slash, find_last_of returns npos
                // and adding 1 wraps to 0, which keeps the whole name. The cut is at the first
                // dot, so "hero.v2.controller" also gives "hero".
                std::string name = src.fileName.substr(src.fileName.find_last_of('/') + 1);
                ctl->set_name(name.substr(0, name.find('.')));
                // Ownership passes to the caller here; on a format error the unique_ptrs have
                // already freed whatever was built.
                return ctl.release();
            } catch (const json::FormatError& e) {
                error = std::string("animator controller: ") + e.what();
                return nullptr;
            }
        },
        {".controller"});
}

}  // namespace mv
