/*
 * Lays out trees of UI rectangles in passes over a flat snapshot of each tree. RebuildAll turns
 * the registered controllers into distinct layout roots, and Rebuild reads each root into a Tree,
 * then measures and places it, first horizontally and then vertically. LayoutUtility answers what
 * size an object asks for by merging the values of its live layout elements. All of this rests on
 * CastsOf, which finds a component's layout interfaces once per class and afterwards reaches them
 * by adding a stored offset to the component's address. The controller list, class list and tree
 * pool are unguarded statics, so calls must come from one thread at a time.
 */
#include "engine/ui/layout/LayoutRebuilder.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <typeinfo>
#include <unordered_map>

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/layout/LayoutInterfaces.h"
#include "engine/ui/layout/LayoutRoles.h"

namespace mv {

namespace {

// Offsets are bytes from the Component pointer. Zero is also a valid offset, so one means
// something only when its role bit is set.
struct Casts {
    uint8_t role = 0;
    std::ptrdiff_t element = 0, controller = 0, ignorer = 0;
};

template <class I>
std::ptrdiff_t OffsetOf(Component* c, I* i) {
    return reinterpret_cast<char*>(i) - reinterpret_cast<char*>(c);
}

// Per most-derived class (told apart by its vtable), so each interface sits at a
// fixed offset in it. A layout meets few classes: a short list scanned by
// pointer beats any hash.
Casts CastsOf(Component* c) {
    struct Entry {
        const void* vtable;
        Casts casts;
    };
    static std::vector<Entry> known;
    // Reads the first word of the object, where the platform's ABI keeps the vtable pointer of a
    // polymorphic class. During construction that is still a base class's vtable, so a component
    // shows its full set of roles only once it is fully built.
    const void* vt = *reinterpret_cast<const void* const*>(c);
    for (const Entry& e : known)
        if (e.vtable == vt) return e.casts;
    // First meeting with this class: the slow casts run once. A class that is an element, a
    // controller and a group ends with role 1 + 2 + 8 = 11.
    Casts k;
    if (auto* e = dynamic_cast<ILayoutElement*>(c)) {
        k.role |= kLayoutElement;
        k.element = OffsetOf(c, e);
    }
    if (auto* l = dynamic_cast<ILayoutController*>(c)) {
        k.role |= kLayoutController;
        k.controller = OffsetOf(c, l);
    }
    // Self controllers and groups need only a bit, because they are called through
    // ILayoutController.
    if (dynamic_cast<ILayoutSelfController*>(c)) k.role |= kLayoutSelfController;
    if (dynamic_cast<ILayoutGroup*>(c)) k.role |= kLayoutGroup;
    if (auto* g = dynamic_cast<ILayoutIgnorer*>(c)) {
        k.role |= kLayoutIgnorer;
        k.ignorer = OffsetOf(c, g);
    }
    // Classes without a layout role are stored too, otherwise their casts would run again on every
    // look-up.
    known.push_back({vt, k});
    return k;
}


// Raw pointers, not owned: a component must be removed before it dies, since RebuildAll calls into
// each one.
struct State {
    std::vector<Component*> controllers;
};
State& S() {
    static State s;
    return s;
}

// Looks at the component alone. Whether its object is active is checked elsewhere, by ChildRect
// and Rebuild.
bool Live(Component* c) { return !c->IsDestroying() && c->enabled(); }

// An object's enabled components with the role, in component order.
template <class F>
void ForEachWithRole(const GameObject* go, uint8_t role, F&& f) {
    // The role argument is a mask, so a component matches when it has at least one of the bits.
    for (auto& cp : go->components()) {
        Component* c = cp.get();
        if ((LayoutRoleOf(c) & role) && Live(c)) f(c);
    }
}

bool HasRole(const GameObject* go, uint8_t role) {
    for (auto& cp : go->components())
        if ((LayoutRoleOf(cp.get()) & role) && Live(cp.get())) return true;
    return false;
}

// A child of an object known to be active in the hierarchy.
RectTransform* ChildRect(Transform* child) {
    GameObject* go = child->gameObject();
    // The object's own flag is enough because the walk comes down from an active parent. A null
    // result makes Read skip the child with everything below it.
    if (!go->activeSelf() || go->IsDestroying()) return nullptr;
    return RectTransform::Of(go);
}

// The tree a rebuild works on, read once, breadth first (so every node's
// children come after it): each object's layout elements and controllers (self
// controllers first), and whether the measuring and placing passes reach it (an
// object without elements or groups ends the measuring below it, one without
// controllers the placing). Flat arrays, kept between rebuilds.
struct Node {
    RectTransform* rect = nullptr;
    // Ranges are kept as index and count, not as pointers, because the shared arrays may move
    // while the tree is still being read.
    uint32_t firstElement = 0, elementCount = 0;
    uint32_t firstController = 0, controllerCount = 0;
    bool measured = false, placed = false;
};

struct Tree {
    std::vector<Node> nodes;
    std::vector<ILayoutElement*> elements;
    std::vector<ILayoutController*> controllers;
    // Scratch space for Add: the current object's controllers that are not self controllers.
    std::vector<ILayoutController*> others;

    // Appends one object with its slices of the shared arrays. The flags narrow on the way down: a
    // node can be measured or placed only if its parent was.
    void Add(RectTransform* rect, bool parentMeasures, bool parentPlaces) {
        Node n;
        n.rect = rect;
        n.firstElement = static_cast<uint32_t>(elements.size());
        n.firstController = static_cast<uint32_t>(controllers.size());
        others.clear();
        bool group = false;
        for (auto& cp : rect->gameObject()->components()) {
            Component* c = cp.get();
            Casts k = CastsOf(c);
            if (!k.role || !Live(c)) continue;
            char* base = reinterpret_cast<char*>(c);
            if (k.role & kLayoutElement) elements.push_back(reinterpret_cast<ILayoutElement*>(base + k.element));
            if (k.role & kLayoutController) {
                auto* ctl = reinterpret_cast<ILayoutController*>(base + k.controller);
                // Self controllers go straight into the list and the rest wait in others.
                // Components in the order group, fitter (a self controller) are thus stored as
                // fitter, group.
                if (k.role & kLayoutSelfController) controllers.push_back(ctl);
                else others.push_back(ctl);
            }
            group = group || (k.role & kLayoutGroup);
        }
        controllers.insert(controllers.end(), others.begin(), others.end());
        n.elementCount = static_cast<uint32_t>(elements.size()) - n.firstElement;
        n.controllerCount = static_cast<uint32_t>(controllers.size()) - n.firstController;
        // A group without elements has nothing to measure itself but still lets the measuring
        // reach its children.
        n.measured = parentMeasures && (group || n.elementCount > 0);
        n.placed = parentPlaces && n.controllerCount > 0;
        nodes.push_back(n);
    }

    void Read(RectTransform* root) {
        nodes.clear();
        elements.clear();
        controllers.clear();
        Add(root, true, true);
        // The array doubles as the queue: Add appends children while the loop runs, so the size is
        // read again each time.
        for (size_t i = 0; i < nodes.size(); ++i) {
            // A copy, since Add may reallocate the nodes and leave a reference dangling.
            Node n = nodes[i];
            if (!n.measured && !n.placed) continue;
            for (Transform* child : n.rect->transform()->children())
                if (RectTransform* r = ChildRect(child)) Add(r, n.measured, n.placed);
        }
    }

    // Children before parents.
    template <class F>
    void Measure(F&& action) {
        // Counts down without the unsigned index wrapping: three nodes are visited as 2, 1, 0.
        // Reversed breadth-first order puts children before their parents.
        for (size_t i = nodes.size(); i-- > 0;) {
            const Node& n = nodes[i];
            if (!n.measured) continue;
            for (uint32_t k = 0; k < n.elementCount; ++k) action(elements[n.firstElement + k]);
        }
    }
    // Parents before children.
    template <class F>
    void Place(F&& action) {
        for (const Node& n : nodes) {
            if (!n.placed) continue;
            for (uint32_t k = 0; k < n.controllerCount; ++k) action(controllers[n.firstController + k]);
        }
    }
};

// Picks one property across the live elements. With 50 at priority 0 and 30 at priority 1 the
// result is 30; if the priority 1 element returns -1 instead, the result is 50.
float Property(RectTransform* rect, float fallback, float (ILayoutElement::*get)() const) {
    if (!rect) return fallback;
    float value = fallback;
    int best = std::numeric_limits<int>::min();
    ForEachWithRole(rect->gameObject(), kLayoutElement, [&](Component* c) {
        ILayoutElement* e = AsLayoutElement(c);
        int prio = e->layoutPriority();
        if (prio < best) return;
        float v = (e->*get)();
        // A negative value means no opinion. It must return before best is raised, or a silent
        // high-priority element would hide the lower ones.
        if (v < 0) return;
        if (prio > best) {
            value = v;
            best = prio;
        } else if (v > value) {
            value = v;
        }
    });
    return value;
}

}  // namespace

namespace {

template <class I>
I* At(Component* c, uint8_t role, std::ptrdiff_t Casts::*off) {
    // Adds the class's stored offset back to this component's address, the reverse of OffsetOf.
    Casts k = CastsOf(c);
    return (k.role & role) ? reinterpret_cast<I*>(reinterpret_cast<char*>(c) + k.*off) : nullptr;
}

}  // namespace

uint8_t LayoutRoleOf(Component* c) { return CastsOf(c).role; }
ILayoutElement* AsLayoutElement(Component* c) { return At<ILayoutElement>(c, kLayoutElement, &Casts::element); }
ILayoutController* AsLayoutController(Component* c) {
    return At<ILayoutController>(c, kLayoutController, &Casts::controller);
}
ILayoutIgnorer* AsLayoutIgnorer(Component* c) { return At<ILayoutIgnorer>(c, kLayoutIgnorer, &Casts::ignorer); }
void AsElementAndIgnorer(Component* c, ILayoutElement*& element, ILayoutIgnorer*& ignorer) {
    Casts k = CastsOf(c);
    char* base = reinterpret_cast<char*>(c);
    element = (k.role & kLayoutElement) ? reinterpret_cast<ILayoutElement*>(base + k.element) : nullptr;
    ignorer = (k.role & kLayoutIgnorer) ? reinterpret_cast<ILayoutIgnorer*>(base + k.ignorer) : nullptr;
}

// Works out the three sizes independently, so one element may decide the minimum and another the
// preferred size. With no elements all three are zero.
void LayoutUtility::SizesOf(ILayoutElement* const* elements, size_t count, int axis, float& min, float& preferred,
                            float& flexible) {
    min = 0;
    preferred = 0;
    flexible = 0;
    int best[3] = {std::numeric_limits<int>::min(), std::numeric_limits<int>::min(), std::numeric_limits<int>::min()};
    float* out[3] = {&min, &preferred, &flexible};
    for (size_t i = 0; i < count; ++i) {
        ILayoutElement* e = elements[i];
        int prio = e->layoutPriority();
        // Axis 0 is horizontal and any other value vertical.
        float v[3] = {axis == 0 ? e->minWidth() : e->minHeight(), axis == 0 ? e->preferredWidth() : e->preferredHeight(),
                      axis == 0 ? e->flexibleWidth() : e->flexibleHeight()};
        for (int k = 0; k < 3; ++k) {
            if (prio < best[k] || v[k] < 0) continue;
            if (prio > best[k]) {
                *out[k] = v[k];
                best[k] = prio;
            } else if (v[k] > *out[k]) {
                *out[k] = v[k];
            }
        }
    }
    // Raised last, once both winners are known: a minimum of 80 with a preferred size of 50 gives
    // 80.
    preferred = std::max(min, preferred);
}

void LayoutUtility::GetSizes(RectTransform* rect, int axis, float& min, float& preferred, float& flexible) {
    // A stack array avoids an allocation per call. The bound in the loop below must change
    // together with its size.
    ILayoutElement* found[16];
    size_t n = 0;
    if (rect)
        for (auto& cp : rect->gameObject()->components()) {
            Component* c = cp.get();
            ILayoutElement* e = AsLayoutElement(c);
            if (e && Live(c) && n < 16) found[n++] = e;
        }
    SizesOf(found, n, axis, min, preferred, flexible);
}

float LayoutUtility::GetMinSize(RectTransform* r, int axis) {
    return Property(r, 0, axis == 0 ? &ILayoutElement::minWidth : &ILayoutElement::minHeight);
}

// Walks the components twice, once for each size. GetSizes gets both, and the flexible size, from
// one walk.
float LayoutUtility::GetPreferredSize(RectTransform* r, int axis) {
    float min = GetMinSize(r, axis);
    float pref = Property(r, 0, axis == 0 ? &ILayoutElement::preferredWidth : &ILayoutElement::preferredHeight);
    return std::max(min, pref);
}

float LayoutUtility::GetFlexibleSize(RectTransform* r, int axis) {
    return Property(r, 0, axis == 0 ? &ILayoutElement::flexibleWidth : &ILayoutElement::flexibleHeight);
}

bool LayoutUtility::IgnoresLayout(const GameObject* go) {
    bool ignore = false;
    // One live ignorer saying yes is enough, and after that the others are not asked.
    ForEachWithRole(go, kLayoutIgnorer, [&](Component* c) { ignore = ignore || AsLayoutIgnorer(c)->ignoreLayout(); });
    return ignore;
}

// Climbs while the parent has a live group and stops at the first one without. With A (group) over
// B (no group) over C (group) over D, the root of D is C, because B breaks the chain.
RectTransform* LayoutRebuilder::LayoutRoot(RectTransform* rect) {
    if (!rect) return nullptr;
    RectTransform* root = rect;
    for (RectTransform* p = rect->parentRect(); p; p = p->parentRect()) {
        if (!HasRole(p->gameObject(), kLayoutGroup)) break;
        root = p;
    }
    return root;
}

void LayoutRebuilder::Rebuild(RectTransform* root) {
    if (!root || !root->gameObject()->activeInHierarchy()) return;
    // One tree per nesting level: a controller may rebuild another layout.
    static std::vector<std::unique_ptr<Tree>> pool;
    static size_t depth = 0;
    // The trees are held by pointer so that growing the pool in a nested rebuild does not move the
    // one an outer rebuild is using.
    if (pool.size() <= depth) pool.push_back(std::make_unique<Tree>());
    Tree& tree = *pool[depth];
    // Raised before any callback runs, so a nested Rebuild takes the next tree and does not
    // overwrite this one.
    ++depth;
    tree.Read(root);
    tree.Measure([](ILayoutElement* e) { e->CalculateLayoutInputHorizontal(); });
    tree.Place([](ILayoutController* c) { c->SetLayoutHorizontal(); });
    // Vertical measuring waits until the widths are set, so an element can work out its height
    // from its final width.
    tree.Measure([](ILayoutElement* e) { e->CalculateLayoutInputVertical(); });
    tree.Place([](ILayoutController* c) { c->SetLayoutVertical(); });
    --depth;
}

void LayoutRebuilder::ForceRebuildLayoutImmediate(RectTransform* rect) { Rebuild(LayoutRoot(rect)); }

void LayoutRebuilder::MarkLayoutForRebuild(RectTransform*) {
    // Every root is rebuilt in each Layout phase; nothing to remember.
}

// Collects the roots before rebuilding any, so controllers that join or leave during a rebuild do
// not disturb the loop over the list.
void LayoutRebuilder::RebuildAll() {
    std::vector<RectTransform*> roots;
    for (Component* c : S().controllers) {
        if (!c->isActiveAndEnabled()) continue;
        RectTransform* root = LayoutRoot(RectTransform::Of(c->gameObject()));
        // Controllers in one chain share a root, which must be rebuilt only once.
        if (root && std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
    }
    // Deeper roots first: an outer layout may read the sizes an inner one set.
    auto depth = [](RectTransform* r) {
        int d = 0;
        for (Transform* t = r->transform(); t; t = t->parent()) ++d;
        return d;
    };
    // Depths 2, 5, 5 become 5, 5, 2. The stable sort keeps roots of equal depth in the order they
    // were found.
    std::stable_sort(roots.begin(), roots.end(), [&](RectTransform* a, RectTransform* b) { return depth(a) > depth(b); });
    for (RectTransform* r : roots) Rebuild(r);
}

void LayoutRebuilder::AddController(Component* c) {
    auto& l = S().controllers;
    // Adding the same component twice keeps one entry, so a single RemoveController is enough.
    if (std::find(l.begin(), l.end(), c) == l.end()) l.push_back(c);
}

void LayoutRebuilder::RemoveController(Component* c) { std::erase(S().controllers, c); }

// Forgets the registered controllers only. The class list and the tree pool stay.
void LayoutRebuilder::Reset() { S() = State{}; }

}  // namespace mv
