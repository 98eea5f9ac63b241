/*
 * Turns a live Frame into plain data, then into JSON. FrameRecord::From walks the passes in order,
 * numbers the batches, and for each item copies its sorting, clip and stencil and asks a LookCache
 * for the look. The cache hashes the item's state, checks the candidates under that key against
 * the live objects, and builds a look when none fits. Scene objects, materials and textures must
 * be alive during From; afterwards the record holds strings, numbers and shared looks, which
 * DrawsOf and ToJson read. EndFrame must follow the frame's last Get, because it discards looks
 * not used since the previous call.
 */
#include "engine/render/FrameRecord.h"

#include <algorithm>
#include <bit>
#include <set>

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/render/SortingLayer.h"

namespace mv {

using json = nlohmann::json;

// Scans the shared look in order. `look` must be set, as From does for each draw it makes; the
// pointer returned points into that look and lasts as long as something holds it.
const RecordedProperty* RecordedDraw::Find(std::string_view n) const {
    for (const auto& p : look->properties)
        if (p.name == n) return &p;
    return nullptr;
}

// Reads the x component whatever the kind, so a colour gives its red. `fallback` is for a missing
// name, not for a value of zero.
float RecordedDraw::Float(std::string_view n, float fallback) const {
    const RecordedProperty* p = Find(n);
    return p ? p->value.x : fallback;
}

std::string ObjectPath(const Object* o) {
    GameObject* go = o ? const_cast<Object*>(o)->OwnerObject() : nullptr;
    // An object without a game object gives its own name; null gives an empty string.
    if (!go) return o ? o->name() : std::string();
    std::vector<const std::string*> names;
    // Climbs from the object to its root, so the names come out leaf first: Card, Child, Root. The
    // loop below reads them backwards to give "Root/Child/Card".
    for (const Transform* t = go->transform(); t; t = t->parent()) names.push_back(&t->gameObject()->name());
    std::string out;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!out.empty()) out += '/';
        out += **it;
    }
    return out;
}

std::vector<int> BatchNumbers(const Frame& f, int* batchCount) {
    // Runs parallel to `f.items`; an item that no pass covers keeps 0.
    std::vector<int> out(f.items.size(), 0);
    int n = 0;
    for (const RenderPass& p : f.passes)
        for (uint32_t i = p.firstItem; i < p.firstItem + p.itemCount && i < f.items.size(); ++i) {
            // A pass's first item opens a new batch even if it matches the item before it, and
            // testing that first also keeps `i - 1` from wrapping at item 0. Passes of two and one
            // identical items get 0, 0, 1 and a count of 2.
            if (i == p.firstItem || !SameBatch(f.items[i - 1], f.items[i])) ++n;
            out[i] = n - 1;
        }
    if (batchCount) *batchCount = n;
    return out;
}

namespace {

// 0 stands for no object. The cache keeps ids instead of pointers, so comparing an old entry never
// touches an object that may be gone.
int64_t IdOf(const Object* o) { return o ? o->GetInstanceID() : 0; }

// The texture a draw shows for a texture property: the item's main texture over
// "_MainTex", unless its block sets one.
const Texture* ShownTexture(const DrawItem& it, int id, const ResolvedProperty& rv) {
    static const int kMainTex = PropertyToID("_MainTex");
    if (id == kMainTex && it.mainTexture && !(it.block && it.block->Find(id))) return it.mainTexture;
    return rv.texture;
}

}  // namespace

// Every value the draw sees: the shader's, the material's own, the block's.
// `textures` gets the texture properties and what they showed.
RecordedLook LookCache::Make(const DrawItem& it, std::vector<Shown>& textures) {
    RecordedLook look;
    look.material = it.material ? it.material->name() : "";
    const Shader* sh = it.material ? it.material->shader() : nullptr;
    look.shader = sh ? sh->name() : "";
    if (it.material) look.keywords = it.material->keywords();
    std::vector<int> ids;
    std::set<int> seen;
    // Keeps the first appearance of each id. This fixes the order of the properties, not which
    // value wins; ResolveProperty decides that.
    auto add = [&](int id) {
        if (seen.insert(id).second) ids.push_back(id);
    };
    if (sh)
        for (const auto& sp : sh->properties()) add(sp.id);
    if (it.material)
        for (const auto& [id, v] : it.material->values().entries()) add(id);
    if (it.block)
        for (const auto& [id, v] : it.block->entries()) add(id);
    for (int id : ids) {
        ResolvedProperty rv;
        if (!ResolveProperty(id, it.material, it.block, rv)) continue;
        RecordedProperty rec;
        rec.name = PropertyName(id);
        rec.kind = rv.kind;
        rec.value = rv.v;
        rec.st = rv.st;
        // False for a value that the material or block sets but the shader does not have.
        rec.declared = sh && sh->HasProperty(id);
        if (rv.kind == PropertyKind::Texture) {
            const Texture* tex = ShownTexture(it, id, rv);
            rec.texture = tex ? tex->name() : "";
            // The index is the place `rec` is about to take, so this must come before the
            // push_back below.
            textures.push_back({static_cast<int>(look.properties.size()), id, IdOf(tex)});
        }
        look.properties.push_back(std::move(rec));
    }
    // Searched after the loop because the pointer would dangle if the vector grew. A "_MainTex"
    // property decides the name even when its texture is empty; the item's texture counts only
    // when there is no such property.
    const RecordedProperty* mt = nullptr;
    for (const auto& p : look.properties)
        if (p.name == "_MainTex") mt = &p;
    look.mainTexture = mt ? mt->texture : (it.mainTexture ? it.mainTexture->name() : "");
    return look;
}

namespace {

// One step of a running hash. Unsigned overflow wraps, and the result depends on the order in
// which values are fed in.
uint64_t Mix(uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001b3ull; }

// Hashes what a look is made from (names and texture contents are checked on a hit).
uint64_t KeyOf(const DrawItem& it) {
    uint64_t h = 0xcbf29ce484222325ull;
    h = Mix(h, static_cast<uint64_t>(IdOf(it.material)));
    h = Mix(h, it.material ? it.material->version() : 0);
    h = Mix(h, static_cast<uint64_t>(IdOf(it.mainTexture)));
    if (it.block)
        for (const auto& [id, v] : it.block->entries()) {
            h = Mix(h, static_cast<uint64_t>(id));
            // Hashes the bits, so 0.0 and -0.0 give different keys although they compare equal;
            // that costs at most a second entry. Textures in the block are left out of the key.
            for (float x : {v.v.x, v.v.y, v.v.z, v.v.w}) h = Mix(h, std::bit_cast<uint32_t>(x));
        }
    return h;
}

}  // namespace

bool LookCache::Holds(const Entry& e, const DrawItem& it) const {
    const Material* m = it.material;
    const Shader* sh = m ? m->shader() : nullptr;
    if (e.material != IdOf(m) || e.version != (m ? m->version() : 0) || e.shader != IdOf(sh) ||
        e.mainTexture != IdOf(it.mainTexture))
        return false;
    // No block and an empty block count as the same, matching KeyOf, which adds nothing for
    // either.
    if (it.block ? !(e.block == *it.block) : !e.block.empty()) return false;
    const RecordedLook& look = *e.look;
    // The look stores names as text, and an unchanged id does not reveal a rename.
    if (look.material != (m ? m->name() : "") || look.shader != (sh ? sh->name() : "")) return false;
    // Textures go and get renamed without the material knowing.
    for (const Shown& s : e.textures) {
        ResolvedProperty rv;
        ResolveProperty(s.id, m, it.block, rv);
        const Texture* tex = ShownTexture(it, s.id, rv);
        // Both id and name must match: another texture of the same name, or the same texture
        // renamed, makes the entry stale.
        if (IdOf(tex) != s.texture || look.properties[static_cast<size_t>(s.property)].texture != (tex ? tex->name() : ""))
            return false;
    }
    // Without a "_MainTex" property the loop above never checks the item's own texture name, so it
    // is compared here.
    return !e.mainFromItem || look.mainTexture == (it.mainTexture ? it.mainTexture->name() : "");
}

std::shared_ptr<const RecordedLook> LookCache::Get(const DrawItem& item) {
    const uint64_t key = KeyOf(item);
    for (auto [it, end] = entries_.equal_range(key); it != end; ++it)
        if (Holds(it->second, item)) {
            // The stamp is what carries the entry through the next EndFrame.
            it->second.used = frame_;
            return it->second.look;
        }
    // A stale entry under the same key stays beside the new one, unstamped unless an item already
    // used it this frame, until EndFrame drops it.
    Entry e;
    e.material = IdOf(item.material);
    e.version = item.material ? item.material->version() : 0;
    e.shader = IdOf(item.material ? item.material->shader() : nullptr);
    e.mainTexture = IdOf(item.mainTexture);
    // A copy, so later comparisons do not depend on the frame's own set.
    if (item.block) e.block = *item.block;
    e.look = std::make_shared<const RecordedLook>(Make(item, e.textures));
    // Needs the finished look, so it comes after Make.
    e.mainFromItem = std::none_of(e.look->properties.begin(), e.look->properties.end(),
                                  [](const RecordedProperty& p) { return p.name == "_MainTex"; });
    e.used = frame_;
    return entries_.emplace(key, std::move(e))->second.look;
}

void LookCache::EndFrame() {
    // `frame_` is the cache's own counter, not the Frame's number. If A and B are stamped 1 and
    // only A is stamped 2 next time, the second call drops B. Two calls with no Get between them
    // empty the cache. Records already made keep their looks through the shared pointers.
    std::erase_if(entries_, [&](const auto& kv) { return kv.second.used != frame_; });
    ++frame_;
}

FrameRecord FrameRecord::From(const Frame& f, LookCache* looks) {
    LookCache local;
    LookCache& cache = looks ? *looks : local;
    FrameRecord r;
    r.frame = f.number;
    r.screenWidth = f.screenWidth;
    r.screenHeight = f.screenHeight;
    std::vector<int> batch = BatchNumbers(f, &r.batches);
    for (size_t pi = 0; pi < f.passes.size(); ++pi) {
        const RenderPass& p = f.passes[pi];
        RecordedPass rp;
        rp.name = p.name;
        rp.target = p.target ? p.target->name() : "screen";
        rp.viewport = p.viewport;
        rp.clearColor = p.clearColor;
        rp.clearDepth = p.clearDepth;
        rp.background = p.background;
        // Indexes `r.draws`, not `f.items`; the two differ when passes skip or share items.
        rp.firstDraw = static_cast<int>(r.draws.size());
        for (uint32_t i = p.firstItem; i < p.firstItem + p.itemCount && i < f.items.size(); ++i) {
            const DrawItem& it = f.items[i];
            RecordedDraw d;
            d.pass = static_cast<int>(pi);
            d.path = ObjectPath(it.owner);
            d.look = cache.Get(it);
            d.slot = it.slot;
            d.sortingLayer = SortingLayer::IDToName(it.sortingLayerID);
            d.sortingLayerID = it.sortingLayerID;
            d.sortingOrder = it.sortingOrder;
            d.renderQueue = it.renderQueue;
            d.depth = it.depth;
            d.stencil = ResolveStencil(it);
            d.clipped = it.clipped;
            d.clip = it.clip;
            d.batch = batch[i];
            r.draws.push_back(std::move(d));
        }
        // Counted from what was recorded, so a pass whose range runs past the item list gets the
        // smaller number.
        rp.drawCount = static_cast<int>(r.draws.size()) - rp.firstDraw;
        r.passes.push_back(std::move(rp));
    }
    // Once per frame, after all passes: calling it per pass would drop looks that only an earlier
    // pass used.
    cache.EndFrame();
    return r;
}

// The pointers refer into `draws` and are invalid once that vector changes or the record goes
// away.
std::vector<const RecordedDraw*> FrameRecord::DrawsOf(std::string_view path) const {
    std::vector<const RecordedDraw*> out;
    for (const auto& d : draws) {
        // A partial match must start right after a slash: "ard" fails on "Table/Card" because the
        // character before it is C. The size test comes first so the subtractions cannot wrap.
        if (d.path == path || (d.path.size() > path.size() && d.path.compare(d.path.size() - path.size(), path.size(), path) == 0 &&
                               d.path[d.path.size() - path.size() - 1] == '/'))
            out.push_back(&d);
    }
    return out;
}

namespace {
json Vec(Vector4 v) { return json::array({v.x, v.y, v.z, v.w}); }
json Stencil(const StencilState& s) {
    // A disabled stencil writes no other keys, so a reader must check "enabled" first.
    if (!s.enabled) return json{{"enabled", false}};
    return json{{"enabled", true}, {"ref", s.ref}, {"comp", CompareFunctionName(s.comp)}, {"pass", StencilOpName(s.pass)},
                {"fail", StencilOpName(s.fail)}, {"zFail", StencilOpName(s.zFail)}, {"readMask", s.readMask},
                {"writeMask", s.writeMask}};
}
}  // namespace

json FrameRecord::ToJson() const {
    json passesJ = json::array();
    for (const RecordedPass& p : passes) {
        json items = json::array();
        for (int i = p.firstDraw; i < p.firstDraw + p.drawCount; ++i) {
            const RecordedDraw& d = draws[static_cast<size_t>(i)];
            // Keyed by name, and this JSON type sorts its keys, so the look's property order is
            // not kept.
            json props = json::object();
            for (const RecordedProperty& rp : d.properties()) {
                json v;
                switch (rp.kind) {
                    case PropertyKind::Float: v = rp.value.x; break;
                    // Integers are held in a float; the cast makes them print as 2 rather than
                    // 2.0.
                    case PropertyKind::Int: v = static_cast<int>(rp.value.x); break;
                    case PropertyKind::Color:
                    case PropertyKind::Vector: v = Vec(rp.value); break;
                    case PropertyKind::Texture:
                        // An empty name becomes null, so a texture without a name reads the same
                        // as no texture.
                        v = json{{"texture", rp.texture.empty() ? json(nullptr) : json(rp.texture)},
                                 {"scale", json::array({rp.st.x, rp.st.y})},
                                 {"offset", json::array({rp.st.z, rp.st.w})}};
                        break;
                }
                props[rp.name] = v;
            }
            json item{{"path", d.path},
                      {"material", d.material()},
                      {"shader", d.shader()},
                      {"slot", d.slot},
                      {"mainTexture", d.mainTexture()},
                      {"sortingLayer", d.sortingLayer},
                      {"sortingOrder", d.sortingOrder},
                      {"renderQueue", d.renderQueue},
                      {"depth", d.depth},
                      {"stencil", Stencil(d.stencil)},
                      {"batch", d.batch},
                      {"properties", props}};
            // "clip" and "keywords" are left out when the draw has none, so readers must test for
            // the key.
            if (d.clipped) item["clip"] = json::array({d.clip.x, d.clip.y, d.clip.width, d.clip.height});
            if (!d.keywords().empty()) item["keywords"] = d.keywords();
            items.push_back(std::move(item));
        }
        passesJ.push_back(json{{"name", p.name},
                               {"target", p.target},
                               {"viewport", json::array({p.viewport.x, p.viewport.y, p.viewport.width, p.viewport.height})},
                               {"clearColor", p.clearColor},
                               {"clearDepth", p.clearDepth},
                               {"background", Vec(p.background.ToVector4())},
                               {"draws", std::move(items)}});
    }
    return json{{"frame", frame},
                {"screen", json::array({screenWidth, screenHeight})},
                {"drawCount", draws.size()},
                {"batches", batches},
                {"passes", std::move(passesJ)}};
}

}  // namespace mv
