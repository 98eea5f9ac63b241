#pragma once
// Deep copies of object trees for Object::Instantiate: every object, every
// registered component and every declared field, with references that point
// into the copied tree redirected to the copy.
#include <unordered_map>
#include <utility>
#include <vector>

namespace mv {

class Component;
class GameObject;
class Object;
class Transform;

class ObjectCloner {
public:
    // A dormant copy of `original` and everything below it: the copy's root is
    // inactive and in no scene, so nothing has woken. `map` receives, for every
    // copied object and component, its copy.
    static GameObject* CloneTree(const GameObject& original, std::unordered_map<const Object*, Object*>& map);

    // Copies `original` (a GameObject, or a Component whose object is copied and
    // whose copy is returned) under `parent`, or as a root of the active scene,
    // then wakes the copy if the original is active. Null for anything else.
    static Object* Instantiate(Object* original, Transform* parent, bool worldPositionStays);

private:
    static GameObject* CopyStructure(const GameObject& src, GameObject* parent,
                                     std::unordered_map<const Object*, Object*>& map,
                                     std::vector<std::pair<const Component*, Component*>>& pairs);
};

}  // namespace mv
