/*
 * Turns asset files and their sidecar settings into textures, sprites, sprite sheets, shaders and
 * materials. RegisterRenderImporters hands one function per kind to AssetImporters; the image
 * kinds share DecodeTexture, and sprites and sheets then cut their rects through SpriteFrom. A
 * failed import returns null with a message in error, after destroying whatever it had built so
 * far.
 */
#include "engine/render/RenderImport.h"

#include <filesystem>

#include "engine/scene/AssetImport.h"
#include "engine/scene/Resources.h"
#include "engine/render/Material.h"
#include "engine/render/Sprite.h"

namespace mv {

using json = nlohmann::json;

namespace {

// Drops the folder and the last extension only: "ui/card.png" gives "card" and "a.b.png" gives
// "a.b".
std::string Stem(const std::string& fileName) { return std::filesystem::path(fileName).stem().string(); }

// Needs exactly n numbers. Elements are written as they are read, so after a false return out may
// be partly overwritten and should not be used.
bool Floats(const json& j, size_t n, float* out) {
    if (!j.is_array() || j.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (!j[i].is_number()) return false;
        out[i] = j[i].get<float>();
    }
    return true;
}

// Sets `out` from meta[key], when present, by its name in `names`; false with
// `error` set to `choices` on another value.
template <class E, size_t N>
bool ReadChoice(const json& meta, const char* key, const std::pair<const char*, E> (&names)[N], E& out, const char* choices,
                std::string& error) {
    // A missing key is fine and leaves out at its present value. A value that is not a string
    // becomes "", which matches no listed name and so ends in the error.
    if (!meta.contains(key)) return true;
    std::string v = meta[key].is_string() ? meta[key].get<std::string>() : "";
    for (const auto& [name, value] : names)
        if (v == name) {
            out = value;
            return true;
        }
    error = choices;
    return false;
}

// Reads the sampling settings of a sidecar; false with `error` on a bad value.
bool ApplySampling(Texture& t, const json& meta, std::string& error) {
    // A sidecar that is not an object means there are no settings, not a mistake.
    if (!meta.is_object()) return true;
    static const std::pair<const char*, FilterMode> filters[] = {
        {"Point", FilterMode::Point}, {"Bilinear", FilterMode::Bilinear}, {"Trilinear", FilterMode::Trilinear}};
    static const std::pair<const char*, TextureWrapMode> wraps[] = {
        {"Repeat", TextureWrapMode::Repeat}, {"Clamp", TextureWrapMode::Clamp}, {"Mirror", TextureWrapMode::Mirror}};
    // Stops at the first bad setting, so error names that one.
    return ReadChoice(meta, "filterMode", filters, t.filterMode, "\"filterMode\" is Point, Bilinear or Trilinear", error) &&
           ReadChoice(meta, "wrapMode", wraps, t.wrapMode, "\"wrapMode\" is Repeat, Clamp or Mirror", error);
}

Texture* DecodeTexture(const AssetSource& src, std::string& error) {
    auto* t = new Texture();
    // The image is decoded before the settings are applied, and a failure of either destroys the
    // texture, so the caller has nothing to free.
    if (!t->LoadImage(src.bytes, &error) || !ApplySampling(*t, src.meta, error)) {
        Object::DestroyImmediate(t);
        return nullptr;
    }
    t->set_name(Stem(src.fileName));
    return t;
}

// One sprite's settings from a sidecar object (rect defaults to the whole texture).
Sprite* SpriteFrom(Texture* tex, const json& j, float defaultPpu, const std::string& name, std::string& error) {
    // These defaults stand for each key the sidecar leaves out, and for all of them when j is not
    // an object.
    float rect[4] = {0, 0, static_cast<float>(tex->width()), static_cast<float>(tex->height())};
    float pivot[2] = {0.5f, 0.5f};
    float border[4] = {0, 0, 0, 0};
    float ppu = defaultPpu;
    if (j.is_object()) {
        if (j.contains("rect") && !Floats(j["rect"], 4, rect)) {
            error = "sprite " + name + ": \"rect\" is [x, y, width, height] in pixels from the bottom-left";
            return nullptr;
        }
        if (j.contains("pivot") && !Floats(j["pivot"], 2, pivot)) {
            error = "sprite " + name + ": \"pivot\" is [x, y] in parts of the rect";
            return nullptr;
        }
        if (j.contains("border") && !Floats(j["border"], 4, border)) {
            error = "sprite " + name + ": \"border\" is [left, bottom, right, top] in pixels";
            return nullptr;
        }
        if (j.contains("pixelsPerUnit")) {
            // The type is tested before the value is read, since get throws on JSON that is not a
            // number.
            if (!j["pixelsPerUnit"].is_number() || j["pixelsPerUnit"].get<float>() <= 0) {
                error = "sprite " + name + ": \"pixelsPerUnit\" is a positive number";
                return nullptr;
            }
            ppu = j["pixelsPerUnit"].get<float>();
        }
    }
    // Touching the edge is allowed: on a 64 pixel wide texture, x 48 with width 16 ends at 64 and
    // passes, while width 17 is refused. This runs on the default rect too, so a sprite never has
    // an empty area.
    if (rect[0] < 0 || rect[1] < 0 || rect[2] <= 0 || rect[3] <= 0 || rect[0] + rect[2] > tex->width() ||
        rect[1] + rect[3] > tex->height()) {
        error = "sprite " + name + ": its rect lies outside the " + std::to_string(tex->width()) + "x" +
                std::to_string(tex->height()) + " texture";
        return nullptr;
    }
    Sprite* s = Sprite::Create(tex, {rect[0], rect[1], rect[2], rect[3]}, {pivot[0], pivot[1]}, ppu,
                               {border[0], border[1], border[2], border[3]});
    s->set_name(name);
    return s;
}

// A missing or unusable value quietly becomes 100 here. For a single sprite, SpriteFrom reads the
// same sidecar afterwards and reports the bad value; for a sheet this is the default for sprites
// that give none of their own.
float DefaultPpu(const json& meta) {
    if (meta.is_object() && meta.contains("pixelsPerUnit") && meta["pixelsPerUnit"].is_number() &&
        meta["pixelsPerUnit"].get<float>() > 0)
        return meta["pixelsPerUnit"].get<float>();
    return 100;
}

// Accepts a path string or an object with a "texture" path. Anything else, or a path that leads to
// no texture, gives null without an error.
Texture* TextureRef(const json& j) {
    std::string path = j.is_string() ? j.get<std::string>() : (j.is_object() && j.contains("texture") && j["texture"].is_string()
                                                                     ? j["texture"].get<std::string>()
                                                                     : "");
    if (path.empty()) return nullptr;
    // The built-in names are tested first, so a resource with one of these names cannot be reached
    // from here.
    if (path == "white" || path == "black" || path == "grey" || path == "bump") return Texture::Builtin(path);
    Object* o = Resources::Load(path);
    // A sprite or sheet stands in for the texture it was cut from; the sprite's rect is not
    // carried over.
    if (auto* t = dynamic_cast<Texture*>(o)) return t;
    if (auto* s = dynamic_cast<Sprite*>(o)) return s->texture();
    if (auto* sh = dynamic_cast<SpriteSheet*>(o)) return sh->texture();
    return nullptr;
}

}  // namespace

// Builds a new material that belongs to the caller. Once it exists, each error path has to destroy
// it before returning null.
Material* MaterialFromJson(const json& doc, std::string& error) {
    if (!doc.is_object()) {
        error = "a material is a JSON object";
        return nullptr;
    }
    // A missing or non-string shader entry selects the sprite shader. An unusable queue or keyword
    // below is likewise skipped without an error, while a malformed "properties" fails the import.
    std::string shaderName = doc.contains("shader") && doc["shader"].is_string() ? doc["shader"].get<std::string>() : "Sprites/Default";
    auto* m = new Material(Shader::Find(shaderName));
    if (doc.contains("renderQueue") && doc["renderQueue"].is_number_integer()) m->set_renderQueue(doc["renderQueue"].get<int>());
    if (doc.contains("keywords") && doc["keywords"].is_array())
        for (const auto& k : doc["keywords"])
            if (k.is_string()) m->EnableKeyword(k.get<std::string>());
    if (doc.contains("properties")) {
        if (!doc["properties"].is_object()) {
            error = "\"properties\" is an object of name: value";
            Object::DestroyImmediate(m);
            return nullptr;
        }
        for (const auto& [name, v] : doc["properties"].items()) {
            int id = PropertyToID(name);
            // The shader's declared kind wins. For an undeclared name the JSON form decides: 3 is
            // an Int, 3.0 a Float, an array a Vector, and the rest is taken as a texture
            // reference. A colour the shader does not declare is therefore stored as a Vector.
            const ShaderProperty* sp = m->shader() ? m->shader()->FindProperty(id) : nullptr;
            PropertyKind kind = sp ? sp->kind
                                   : v.is_number_integer() ? PropertyKind::Int
                                   : v.is_number()         ? PropertyKind::Float
                                   : v.is_array()          ? PropertyKind::Vector
                                                           : PropertyKind::Texture;
            // Components the file leaves out keep these values: the colour [1, 0, 0] becomes
            // opaque red (1, 0, 0, 1), and the vector [1, 2] becomes (1, 2, 0, 0).
            float f[4] = {0, 0, 0, kind == PropertyKind::Color ? 1.0f : 0.0f};
            switch (kind) {
                case PropertyKind::Float:
                case PropertyKind::Int:
                    // A declared kind may not match the JSON, so the type is checked before get is
                    // called. A fraction given for an Int property loses its decimals: 2.7 becomes
                    // 2.
                    if (!v.is_number()) {
                        error = "property " + name + ": expected a number";
                        Object::DestroyImmediate(m);
                        return nullptr;
                    }
                    if (kind == PropertyKind::Int) m->SetInt(id, v.get<int>());
                    else m->SetFloat(id, v.get<float>());
                    break;
                case PropertyKind::Color:
                case PropertyKind::Vector: {
                    bool ok = v.is_array() && v.size() >= 2 && v.size() <= 4;
                    // The loop ends at the first element that is not a number, because ok is part
                    // of its condition.
                    for (size_t i = 0; ok && i < v.size(); ++i) {
                        ok = v[i].is_number();
                        if (ok) f[i] = v[i].get<float>();
                    }
                    if (!ok) {
                        error = "property " + name + ": expected [x, y, z, w] (or [r, g, b, a])";
                        Object::DestroyImmediate(m);
                        return nullptr;
                    }
                    if (kind == PropertyKind::Color) m->SetColor(id, {f[0], f[1], f[2], f[3]});
                    else m->SetVector(id, {f[0], f[1], f[2], f[3]});
                    break;
                }
                case PropertyKind::Texture: {
                    // An unresolved reference is stored as a null texture and the import goes on.
                    m->SetTexture(id, TextureRef(v));
                    float s[2];
                    // Scale and offset are read only from the object form. One that is not a pair
                    // of numbers is skipped, leaving the scale at 1 and the offset at 0.
                    if (v.is_object() && v.contains("scale") && Floats(v["scale"], 2, s)) m->SetTextureScale(name, {s[0], s[1]});
                    if (v.is_object() && v.contains("offset") && Floats(v["offset"], 2, s)) m->SetTextureOffset(name, {s[0], s[1]});
                    break;
                }
            }
        }
    }
    return m;
}

// Sprite and spritesheet are registered without file extensions; they decode the same kind of
// image bytes as texture does.
void RegisterRenderImporters() {
    AssetImporters::Register("texture", [](const AssetSource& src, std::string& error) -> Object* {
        return DecodeTexture(src, error);
    }, {".png", ".jpg", ".jpeg"});
    AssetImporters::Register("sprite", [](const AssetSource& src, std::string& error) -> Object* {
        Texture* tex = DecodeTexture(src, error);
        if (!tex) return nullptr;
        Sprite* s = SpriteFrom(tex, src.meta, DefaultPpu(src.meta), Stem(src.fileName), error);
        // Without a sprite nobody would hold the texture, so it goes too. On success it lives on
        // behind the returned sprite.
        if (!s) Object::DestroyImmediate(tex);
        return s;
    });
    AssetImporters::Register("spritesheet", [](const AssetSource& src, std::string& error) -> Object* {
        // The conditional yields a temporary copy, whose life the const reference extends to the
        // end of the function. A missing list becomes null JSON and fails the array test, before
        // any image is decoded.
        const json& list = src.meta.is_object() && src.meta.contains("sprites") ? src.meta["sprites"] : json();
        if (!list.is_array()) {
            error = "a sprite sheet's sidecar lists its \"sprites\": [{\"name\", \"rect\", ...}]";
            return nullptr;
        }
        Texture* tex = DecodeTexture(src, error);
        if (!tex) return nullptr;
        auto* sheet = new SpriteSheet();
        sheet->set_name(Stem(src.fileName));
        sheet->set_texture(tex);
        float ppu = DefaultPpu(src.meta);
        for (const json& j : list) {
            std::string name = j.is_object() && j.contains("name") && j["name"].is_string() ? j["name"].get<std::string>() : "";
            // An unnamed entry never reaches SpriteFrom, so its message is set below; otherwise
            // error already holds SpriteFrom's own.
            Sprite* s = name.empty() ? nullptr : SpriteFrom(tex, j, ppu, name, error);
            if (!s) {
                if (name.empty()) error = "every sprite of a sheet has a \"name\"";
                // One bad entry fails the whole sheet. The sprites made so far are reached through
                // the sheet, so they must be destroyed before it, and the texture they share goes
                // last.
                for (auto& h : sheet->sprites())
                    if (h) Object::DestroyImmediate(h.Get());
                Object::DestroyImmediate(sheet);
                Object::DestroyImmediate(tex);
                return nullptr;
            }
            sheet->Add(s);
        }
        return sheet;
    });
    AssetImporters::Register("shader", [](const AssetSource& src, std::string& error) -> Object* {
        // The third argument turns exceptions off, so malformed text comes back as a discarded
        // value to test for.
        json doc = json::parse(src.bytes, nullptr, false);
        if (doc.is_discarded()) {
            error = "not valid JSON";
            return nullptr;
        }
        Shader* s = Shader::FromJson(doc, Stem(src.fileName), error);
        // Only a shader that was built without error is remembered.
        if (s) Shader::Remember(s);
        return s;
    }, {".shader"});
    AssetImporters::Register("material", [](const AssetSource& src, std::string& error) -> Object* {
        json doc = json::parse(src.bytes, nullptr, false);
        if (doc.is_discarded()) {
            error = "not valid JSON";
            return nullptr;
        }
        Material* m = MaterialFromJson(doc, error);
        // Replaces the name the constructor took from the shader with that of the file.
        if (m) m->set_name(Stem(src.fileName));
        return m;
    }, {".mat"});
}

}  // namespace mv
