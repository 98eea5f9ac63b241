#pragma once
// The layout pass. A layout root is the topmost object of a chain of layout
// controllers (groups and size fitters) going up from a rectangle. Rebuilding a
// root runs, for the horizontal axis and then the vertical one: every element's
// CalculateLayoutInput, children before parents; then every controller's
// SetLayout, parents before children (self controllers first on each object).
// The Layout phase rebuilds every root once per frame, before the canvases
// gather and draw; ForceRebuildLayoutImmediate rebuilds one at once.
#include <cstddef>
#include <vector>

namespace mv {

class Component;
class GameObject;
class ILayoutElement;
class RectTransform;

class LayoutRebuilder {
public:
    // Rebuilds the layout root of `rect` now.
    static void ForceRebuildLayoutImmediate(RectTransform* rect);
    // Rebuilds it in the next Layout phase.
    static void MarkLayoutForRebuild(RectTransform* rect);
    // The topmost controller chain's object above `rect` (`rect` itself if none).
    static RectTransform* LayoutRoot(RectTransform* rect);
    // Every enabled layout controller's root, once each (Layout phase).
    static void RebuildAll();
    // One root, both axes.
    static void Rebuild(RectTransform* root);

    // Layout groups and size fitters join while enabled.
    static void AddController(Component* c);
    static void RemoveController(Component* c);
    static void Reset();
};

// The sizes the layout pass works with, read from an object's enabled elements:
// the highest-priority non-negative value of each (the largest among equals).
class LayoutUtility {
public:
    static float GetMinSize(RectTransform* rect, int axis);
    static float GetPreferredSize(RectTransform* rect, int axis);
    static float GetFlexibleSize(RectTransform* rect, int axis);
    // All three in one pass over the object's elements (preferred at least min).
    static void GetSizes(RectTransform* rect, int axis, float& min, float& preferred, float& flexible);
    // The same over elements already found.
    static void SizesOf(ILayoutElement* const* elements, size_t count, int axis, float& min, float& preferred,
                        float& flexible);
    static float GetMinWidth(RectTransform* r) { return GetMinSize(r, 0); }
    static float GetMinHeight(RectTransform* r) { return GetMinSize(r, 1); }
    static float GetPreferredWidth(RectTransform* r) { return GetPreferredSize(r, 0); }
    static float GetPreferredHeight(RectTransform* r) { return GetPreferredSize(r, 1); }
    static float GetFlexibleWidth(RectTransform* r) { return GetFlexibleSize(r, 0); }
    static float GetFlexibleHeight(RectTransform* r) { return GetFlexibleSize(r, 1); }
    // True when an enabled element on the object asks to be left out of groups.
    static bool IgnoresLayout(const GameObject* go);
};

}  // namespace mv
