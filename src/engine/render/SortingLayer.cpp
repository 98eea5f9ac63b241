/*
 * Keeps one program-wide list of named layers and answers each lookup by scanning it. A layer has
 * two numbers: its id, which identifies it, and its index in the list, which is its place in
 * drawing order. Project settings are checked first and then handed on as plain names, and the new
 * list takes over the ids of names it shares with the old one.
 */
#include "engine/render/SortingLayer.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "engine/io/Files.h"

namespace mv {

namespace {
struct Layer {
    std::string name;
    int id;
};
struct State {
    std::vector<Layer> order;  // drawing order
    // Only grows between resets, so the id of a dropped layer is not handed to another name.
    int nextId = 1;
    // Unknown names already reported, so that each is logged once until a reset.
    std::set<std::string, std::less<>> warned;
};
State& S() {
    static State s = [] {
        State x;
        x.order = {{"Default", 0}, {"Card", 1}};
        x.nextId = 2;
        return x;
    }();
    return s;
}
}  // namespace

void SortingLayer::Declare(TypeBuilder<SortingLayer>& t) {
    t.Module("Engine")
        .Static("NameToID", [](std::string n) { return NameToID(n); })
        .Static("IDToName", [](int id) { return IDToName(id); })
        .Static("IsValid", [](int id) { return IsValid(id); })
        .Static("GetLayerValueFromID", [](int id) { return GetLayerValueFromID(id); })
        .Static("GetLayerValueFromName", [](std::string n) { return GetLayerValueFromName(n); })
        .StaticProperty("layers", [] { return layerNames(); });
}

void SortingLayer::Reset() { S() = State{{{"Default", 0}, {"Card", 1}}, 2, {}}; }

// Starting from the built-in layers, {"Background", "Default", "Card", "UI"} gets the ids 2, 0, 1,
// 3: Default and Card keep theirs, the new names take the next free ones.
void SortingLayer::SetLayers(const std::vector<std::string>& names) {
    State& s = S();
    std::vector<Layer> next;
    bool hasDefault = std::find(names.begin(), names.end(), "Default") != names.end();
    // Id 0 is the fallback answer of NameToID, so it must always belong to a layer.
    if (!hasDefault) next.push_back({"Default", 0});
    for (const std::string& n : names) {
        // A repeated name keeps its first place.
        if (std::any_of(next.begin(), next.end(), [&](const Layer& l) { return l.name == n; })) continue;
        int id = n == "Default" ? 0 : -1;
        for (const Layer& l : s.order)
            if (l.name == n) id = l.id;
        if (id < 0) id = s.nextId++;
        next.push_back({n, id});
    }
    // Replaced only now, because the loop reads ids from the old order.
    s.order = std::move(next);
}

bool SortingLayer::LoadProjectSettings(const std::string& file, std::string* error) {
    std::optional<std::string> text = Files::ReadAll(file);
    if (!text) return true;
    // With exceptions off, bad syntax gives a discarded value, which the object test below
    // rejects.
    auto doc = nlohmann::json::parse(*text, nullptr, false);
    auto fail = [&](const std::string& why) {
        if (error) *error = file + ": " + why;
        return false;
    };
    if (!doc.is_object()) return fail("not a JSON object");
    if (!doc.contains("sortingLayers")) return true;
    const auto& list = doc["sortingLayers"];
    if (!list.is_array()) return fail("\"sortingLayers\" must be a list of names");
    std::vector<std::string> names;
    for (const auto& n : list) {
        if (!n.is_string() || n.get<std::string>().empty()) return fail("\"sortingLayers\" must be a list of names");
        names.push_back(n.get<std::string>());
    }
    // Reached only after every name has passed, so a rejected file leaves the layers unchanged.
    SetLayers(names);
    return true;
}

int SortingLayer::NameToID(std::string_view name) {
    for (const Layer& l : S().order)
        if (l.name == name) return l.id;
    if (S().warned.insert(std::string(name)).second)
        LogWarning("SortingLayer: no sorting layer \"" + std::string(name) + "\"; using Default");
    return 0;
}

std::string SortingLayer::IDToName(int id) {
    for (const Layer& l : S().order)
        if (l.id == id) return l.name;
    return {};
}

bool SortingLayer::IsValid(int id) {
    for (const Layer& l : S().order)
        if (l.id == id) return true;
    return false;
}

// Place and id differ: in the order Background, Default, Card, the id 1 of Card gives place 2.
int SortingLayer::GetLayerValueFromID(int id) {
    const auto& o = S().order;
    for (size_t i = 0; i < o.size(); ++i)
        if (o[i].id == id) return static_cast<int>(i);
    return 0;
}

std::vector<std::string> SortingLayer::layerNames() {
    std::vector<std::string> out;
    for (const Layer& l : S().order) out.push_back(l.name);
    return out;
}

}  // namespace mv
