#pragma once
// What the layout pass asks of components. Elements report their minimum,
// preferred and flexible sizes per axis (computed children first); controllers
// then set rectangles, parents first; groups place their children, self
// controllers (size fitters) size their own object. Axis 0 is horizontal.
#include <string>
#include <utility>
#include <vector>

namespace mv {

// Where content sits in its box; also the text alignment.
enum class TextAnchor {
    UpperLeft = 0, UpperCenter, UpperRight,
    MiddleLeft, MiddleCenter, MiddleRight,
    LowerLeft, LowerCenter, LowerRight,
};
std::vector<std::pair<std::string, TextAnchor>> TextAnchorNames();

class ILayoutElement {
public:
    virtual ~ILayoutElement() = default;
    virtual void CalculateLayoutInputHorizontal() {}
    virtual void CalculateLayoutInputVertical() {}
    // Negative: no opinion.
    virtual float minWidth() const { return -1; }
    virtual float preferredWidth() const { return -1; }
    virtual float flexibleWidth() const { return -1; }
    virtual float minHeight() const { return -1; }
    virtual float preferredHeight() const { return -1; }
    virtual float flexibleHeight() const { return -1; }
    virtual int layoutPriority() const { return 0; }
};

class ILayoutController {
public:
    virtual ~ILayoutController() = default;
    virtual void SetLayoutHorizontal() = 0;
    virtual void SetLayoutVertical() = 0;
};

// Places its children.
class ILayoutGroup : public ILayoutController {};
// Sizes its own rectangle.
class ILayoutSelfController : public ILayoutController {};

// An object whose element says to leave it out of its parent's group.
class ILayoutIgnorer {
public:
    virtual ~ILayoutIgnorer() = default;
    virtual bool ignoreLayout() const = 0;
};

}  // namespace mv
