#pragma once
// Reads scene and object-template files (JSON) into object trees. Every
// component value is set through the type registry's declaration of its
// class: the reader keeps no list of members of its own.
//
// The trees come back dormant: each root is inactive and in no scene, so no
// component has woken yet and every field already holds its authored value
// when Awake runs. The caller places the roots (a scene, the template cache)
// and then activates them.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/scene/SceneLoadError.h"
#include "engine/core/TypeRegistry.h"

namespace mv {

class GameObject;
class Object;

class SceneReader {
public:
    using Json = nlohmann::json;

    struct Root {
        GameObject* object = nullptr;
        bool active = true;  // the authored flag; the object itself is still inactive
    };

    // `file` names the document in messages (e.g. "Scenes/Main.json").
    explicit SceneReader(std::string file);

    // Throws SceneLoadError carrying the line and column of a syntax error.
    static Json ParseText(std::string_view text, const std::string& file);
    // Reads and parses a file; a missing or unreadable file is a SceneLoadError too.
    static Json ParseFile(const std::filesystem::path& path, const std::string& file);

    // A scene document: {"objects": [object, ...]}.
    std::vector<Root> BuildScene(const Json& doc);
    // A template document: one object.
    Root BuildTemplate(const Json& doc);

    // Called once the roots exist but before any value is set, so a template
    // can be found by a reference to itself while its values are read.
    void OnStructureBuilt(std::function<void(const std::vector<Root>&)> fn) { onStructure_ = std::move(fn); }

    // Resolves {"asset": NAME} and {"asset": NAME, "bundle": BUNDLE} references:
    // an asset of the bundle the document comes from, or of another loaded bundle.
    // Only documents read out of a bundle have one. Null with `error` set when
    // there is no such asset.
    using AssetResolver = std::function<Object*(const std::string& asset, const std::string& bundle, std::string& error)>;
    void SetAssetResolver(AssetResolver resolver) { assetResolver_ = std::move(resolver); }

    // Converts one authored value to the declared kind (object references are
    // only resolvable while a document is being built). Throws SceneLoadError
    // with `where` in front of what is wrong.
    Variant Convert(const Json& value, const ValueKind& kind, const std::string& where);

private:
    struct Pending {
        Object* target;            // the component (or Transform) to fill
        const TypeInfo* type;
        const Json* values;        // the component's JSON object
        bool isTransform;
        std::string where;         // "component Foo on object \"A/B\""
    };

    std::vector<Root> Build(const std::vector<const Json*>& roots);
    GameObject* BuildObject(const Json& node, GameObject* parent, const std::string& parentPath);
    void FillComponent(const Pending& p);
    Variant ConvertRef(const Json& value, const ValueKind& kind, const std::string& where);
    Variant ConvertAny(const Json& value, const std::string& where);
    Object* MatchTarget(Object* found, const TypeInfo* want, const Json& value, const std::string& desc,
                        const std::string& where);
    [[noreturn]] void Fail(const std::string& message) const;

    std::string file_;
    std::map<std::string, GameObject*, std::less<>> byPath_;
    std::map<std::string, GameObject*, std::less<>> byId_;
    std::map<std::string, int, std::less<>> pathCount_;
    std::vector<Pending> pending_;
    std::vector<GameObject*> created_;  // roots, for clean-up on failure
    std::function<void(const std::vector<Root>&)> onStructure_;
    AssetResolver assetResolver_;
};

}  // namespace mv
