#pragma once
// Sorting layers in drawing order. "Default" (id 0) and "Card" exist unless the
// game's project settings say otherwise; GAME/ProjectSettings.json lists the
// layers by name in drawing order ({"sortingLayers": ["Background", "Default",
// "Card", "UI"]}). Ids are given in the order the names are listed ("Default" is
// always 0) and stay with the name. Main thread only.
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/TypeRegistry.h"

namespace mv {

class SortingLayer {
public:
    MV_CLASS(SortingLayer, void)

    // Reads the "sortingLayers" list of a project settings file; a missing file
    // keeps the defaults. false (and `error`) when the file is broken.
    static bool LoadProjectSettings(const std::string& file, std::string* error = nullptr);
    static void SetLayers(const std::vector<std::string>& namesInOrder);
    static void Reset();  // "Default", "Card"

    // 0 ("Default") for an unknown name, as engines of this kind answer.
    static int NameToID(std::string_view name);
    static std::string IDToName(int id);
    static bool IsValid(int id);
    // The layer's place in drawing order (0 first); 0 for an unknown id.
    static int GetLayerValueFromID(int id);
    static int GetLayerValueFromName(std::string_view name) { return GetLayerValueFromID(NameToID(name)); }
    static std::vector<std::string> layerNames();
};

}  // namespace mv
