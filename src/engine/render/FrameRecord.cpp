#include "engine/render/FrameRecord.h"

#include <algorithm>
#include <set>

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/render/SortingLayer.h"

namespace mv {

using json = nlohmann::json;

const RecordedProperty* RecordedDraw::Find(std::string_view n) const {
    for (const auto& p : properties)
        if (p.name == n) return &p;
    return nullptr;
}

float RecordedDraw::Float(std::string_view n, float fallback) const {
    const RecordedProperty* p = Find(n);
    return p ? p->value.x : fallback;
}

std::string ObjectPath(const Object* o) {
    GameObject* go = o ? const_cast<Object*>(o)->OwnerObject() : nullptr;
    if (!go) return o ? o->name() : std::string();
    std::vector<const std::string*> names;
    for (const Transform* t = go->transform(); t; t = t->parent()) names.push_back(&t->gameObject()->name());
    std::string out;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!out.empty()) out += '/';
        out += **it;
    }
    return out;
}

std::vector<int> BatchNumbers(const Frame& f, int* batchCount) {
    std::vector<int> out(f.items.size(), 0);
    int n = 0;
    for (const RenderPass& p : f.passes)
        for (uint32_t i = p.firstItem; i < p.firstItem + p.itemCount && i < f.items.size(); ++i) {
            if (i == p.firstItem || !SameBatch(f.items[i - 1], f.items[i])) ++n;
            out[i] = n - 1;
        }
    if (batchCount) *batchCount = n;
    return out;
}

FrameRecord FrameRecord::From(const Frame& f) {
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
        rp.firstDraw = static_cast<int>(r.draws.size());
        for (uint32_t i = p.firstItem; i < p.firstItem + p.itemCount && i < f.items.size(); ++i) {
            const DrawItem& it = f.items[i];
            RecordedDraw d;
            d.pass = static_cast<int>(pi);
            d.path = ObjectPath(it.owner);
            d.material = it.material ? it.material->name() : "";
            const Shader* sh = it.material ? it.material->shader() : nullptr;
            d.shader = sh ? sh->name() : "";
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
            if (it.material) d.keywords = it.material->keywords();
            // Every value the draw sees: the shader's, the material's own, the block's.
            std::vector<int> ids;
            std::set<int> seen;
            auto add = [&](int id) {
                if (seen.insert(id).second) ids.push_back(id);
            };
            if (sh)
                for (const auto& sp : sh->properties()) add(sp.id);
            if (it.material)
                for (const auto& [id, v] : it.material->values().entries()) add(id);
            if (it.block)
                for (const auto& [id, v] : it.block->entries()) add(id);
            static const int kMainTex = PropertyToID("_MainTex");
            for (int id : ids) {
                ResolvedProperty rv;
                if (!ResolveProperty(id, it.material, it.block, rv)) continue;
                RecordedProperty rec;
                rec.name = PropertyName(id);
                rec.kind = rv.kind;
                rec.value = rv.v;
                rec.st = rv.st;
                rec.declared = sh && sh->HasProperty(id);
                const Texture* tex = rv.texture;
                if (id == kMainTex && it.mainTexture && !(it.block && it.block->Find(id))) tex = it.mainTexture;
                if (rv.kind == PropertyKind::Texture) rec.texture = tex ? tex->name() : "";
                d.properties.push_back(std::move(rec));
            }
            const RecordedProperty* mt = d.Find("_MainTex");
            d.mainTexture = mt ? mt->texture : (it.mainTexture ? it.mainTexture->name() : "");
            r.draws.push_back(std::move(d));
        }
        rp.drawCount = static_cast<int>(r.draws.size()) - rp.firstDraw;
        r.passes.push_back(std::move(rp));
    }
    return r;
}

std::vector<const RecordedDraw*> FrameRecord::DrawsOf(std::string_view path) const {
    std::vector<const RecordedDraw*> out;
    for (const auto& d : draws) {
        if (d.path == path || (d.path.size() > path.size() && d.path.compare(d.path.size() - path.size(), path.size(), path) == 0 &&
                               d.path[d.path.size() - path.size() - 1] == '/'))
            out.push_back(&d);
    }
    return out;
}

namespace {
json Vec(Vector4 v) { return json::array({v.x, v.y, v.z, v.w}); }
json Stencil(const StencilState& s) {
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
            json props = json::object();
            for (const RecordedProperty& rp : d.properties) {
                json v;
                switch (rp.kind) {
                    case PropertyKind::Float: v = rp.value.x; break;
                    case PropertyKind::Int: v = static_cast<int>(rp.value.x); break;
                    case PropertyKind::Color:
                    case PropertyKind::Vector: v = Vec(rp.value); break;
                    case PropertyKind::Texture:
                        v = json{{"texture", rp.texture.empty() ? json(nullptr) : json(rp.texture)},
                                 {"scale", json::array({rp.st.x, rp.st.y})},
                                 {"offset", json::array({rp.st.z, rp.st.w})}};
                        break;
                }
                props[rp.name] = v;
            }
            json item{{"path", d.path},
                      {"material", d.material},
                      {"shader", d.shader},
                      {"slot", d.slot},
                      {"mainTexture", d.mainTexture},
                      {"sortingLayer", d.sortingLayer},
                      {"sortingOrder", d.sortingOrder},
                      {"renderQueue", d.renderQueue},
                      {"depth", d.depth},
                      {"stencil", Stencil(d.stencil)},
                      {"batch", d.batch},
                      {"properties", props}};
            if (d.clipped) item["clip"] = json::array({d.clip.x, d.clip.y, d.clip.width, d.clip.height});
            if (!d.keywords.empty()) item["keywords"] = d.keywords;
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
