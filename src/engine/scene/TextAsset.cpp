/*
 * Scripts read the text through a getter-only property, and the name goes to the Object base.
 */
#include "engine/scene/TextAsset.h"

namespace mv {

void TextAsset::Declare(TypeBuilder<TextAsset>& t) {
    t.Module("Engine").Property("text", [](TextAsset& a) { return a.text(); });
}

TextAsset::TextAsset(std::string name, std::string text) : text_(std::move(text)) { set_name(std::move(name)); }

}  // namespace mv
