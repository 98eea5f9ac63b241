#pragma once
// The layout interfaces a component implements, found once per class.
#include <cstdint>

namespace mv {

class Component;

enum LayoutRole : uint8_t {
    kLayoutElement = 1,
    kLayoutController = 2,
    kLayoutSelfController = 4,
    kLayoutGroup = 8,
    kLayoutIgnorer = 16,
};

uint8_t LayoutRoleOf(Component* c);

class ILayoutElement;
class ILayoutController;
class ILayoutIgnorer;
// The interfaces of a component without a dynamic_cast each time (the offsets
// are found once per class); null when it does not implement them.
ILayoutElement* AsLayoutElement(Component* c);
ILayoutController* AsLayoutController(Component* c);
ILayoutIgnorer* AsLayoutIgnorer(Component* c);
// Both at once (one look-up).
void AsElementAndIgnorer(Component* c, ILayoutElement*& element, ILayoutIgnorer*& ignorer);

}  // namespace mv
