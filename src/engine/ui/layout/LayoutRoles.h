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

}  // namespace mv
