/*
 * Edits a UTF-8 string through code-point positions: each operation decodes m_Text, works on the
 * code points and encodes the result back. Typed text goes from OnUpdateSelected through Append to
 * Insert, while text set by code goes through SetText; both ask Accept about the characters.
 * ActivateInputField saves the text that Escape restores, and DeactivateInputField reports the end
 * of editing once per focus.
 */
#include "engine/ui/InputField.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/input/Input.h"
#include "engine/ui/events/EventSystem.h"
#include "engine/ui/text/RichText.h"

namespace mv {

namespace {
bool Digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool Letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool Newline(char32_t c) { return c == U'\n' || c == U'\r'; }
}  // namespace

void InputField::Declare(TypeBuilder<InputField>& t) {
    t.Module("Engine")
        .Field("textComponent", &InputField::textComponent)
        .Field("placeholder", &InputField::placeholder)
        .Field("m_Text", &InputField::m_Text)
        .Field("characterLimit", &InputField::characterLimit)
        .Field("contentType", &InputField::contentType)
        .Field("lineType", &InputField::lineType)
        .Field("asteriskChar", &InputField::asteriskChar)
        .Field("readOnly", &InputField::readOnly)
        .Property("text", [](InputField& f) { return f.text(); }, [](InputField& f, std::string s) { f.set_text(s); })
        .Property("onValueChanged", [](InputField& f) { return f.onValueChanged; })
        .Property("onEndEdit", [](InputField& f) { return f.onEndEdit; })
        .Property("isFocused", &InputField::isFocused)
        .Property("multiLine", &InputField::multiLine)
        .Property("wasCanceled", &InputField::wasCanceled)
        .Property("caretPosition", &InputField::caretPosition, &InputField::set_caretPosition)
        .Property("selectionAnchorPosition", &InputField::selectionAnchorPosition, &InputField::set_selectionAnchorPosition)
        .Property("selectionFocusPosition", &InputField::selectionFocusPosition, &InputField::set_selectionFocusPosition)
        .Method("SetTextWithoutNotify", [](InputField& f, std::string s) { f.SetTextWithoutNotify(s); })
        .Method("ActivateInputField", &InputField::ActivateInputField)
        .Method("DeactivateInputField", &InputField::DeactivateInputField)
        .Method("ForceLabelUpdate", &InputField::ForceLabelUpdate)
        .Method("Append", [](InputField& f, std::string s) { f.Append(s); })
        .Enum<ContentType>("ContentType", {{"Standard", ContentType::Standard}, {"Autocorrected", ContentType::Autocorrected},
                                           {"IntegerNumber", ContentType::IntegerNumber},
                                           {"DecimalNumber", ContentType::DecimalNumber},
                                           {"Alphanumeric", ContentType::Alphanumeric}, {"Name", ContentType::Name},
                                           {"EmailAddress", ContentType::EmailAddress}, {"Password", ContentType::Password},
                                           {"Pin", ContentType::Pin}, {"Custom", ContentType::Custom}})
        .Enum<LineType>("LineType", {{"SingleLine", LineType::SingleLine}, {"MultiLineSubmit", LineType::MultiLineSubmit},
                                     {"MultiLineNewline", LineType::MultiLineNewline}});
}

void InputField::Awake() {
    Selectable::Awake();
    // What is typed is shown as typed: tags are not interpreted.
    if (Text* t = textComponent.Get()) t->supportRichText = false;
}

void InputField::OnEnable() {
    Selectable::OnEnable();
    ForceLabelUpdate();
}

// Keeps both ends of the selection in 0 to n inclusive, n being the position after the last
// character. It counts code points, not bytes.
void InputField::Clamp() {
    int n = static_cast<int>(DecodeUtf8(m_Text).size());
    caret_ = std::clamp(caret_, 0, n);
    anchor_ = std::clamp(anchor_, 0, n);
}

void InputField::set_caretPosition(int p) {
    caret_ = anchor_ = p;
    Clamp();
}

void InputField::set_selectionAnchorPosition(int p) {
    anchor_ = p;
    Clamp();
}

// Judges c as if it were put into text at index at. The text must already lack whatever c
// replaces, or a selected minus sign would block its own replacement.
bool InputField::Accept(char32_t c, const std::u32string& text, size_t at) const {
    if (Newline(c)) return lineType == LineType::MultiLineNewline;
    if (c < 0x20 || c == 0x7F) return false;
    switch (contentType) {
        case ContentType::IntegerNumber:
            // A minus counts only in front, and once: an empty text takes it, but after "5" or
            // anywhere in "-5" it is refused.
            return Digit(c) || (c == U'-' && at == 0 && text.find(U'-') == std::u32string::npos);
        case ContentType::DecimalNumber:
            return Digit(c) || (c == U'-' && at == 0 && text.find(U'-') == std::u32string::npos) ||
                   (c == U'.' && text.find(U'.') == std::u32string::npos);
        case ContentType::Alphanumeric: return Digit(c) || Letter(c);
        case ContentType::Pin: return Digit(c);
        // Both neighbours are checked: in "Ann Lee" a space at 3 meets the one after it and a
        // space at 4 the one before it, so both are refused.
        case ContentType::Name:
            // Letters (any script) and single spaces between words.
            if (c == U' ') return at > 0 && text[at - 1] != U' ' && (at >= text.size() || text[at] != U' ');
            return !Digit(c) && c != U'\t';
        case ContentType::EmailAddress: {
            static const std::u32string allowed = U"!#$%&'*+-/=?^_`{|}~.";
            if (c == U'@') return text.find(U'@') == std::u32string::npos;
            return Digit(c) || Letter(c) || allowed.find(c) != std::u32string::npos;
        }
        default: return true;
    }
}

void InputField::SetText(const std::string& t, bool notify) {
    // Kept to what could have been typed: the type's characters, within the limit.
    std::u32string in = DecodeUtf8(t), out;
    // Rejected characters do not use up the limit: an IntegerNumber field limited to 3 turns
    // "1a234" into "123".
    for (char32_t c : in) {
        if (characterLimit > 0 && static_cast<int>(out.size()) >= characterLimit) break;
        // Accept refuses line breaks in a MultiLineSubmit field, where Return ends the editing,
        // but text set by code may contain them.
        if (Accept(c, out, out.size()) || (Newline(c) && multiLine())) out.push_back(c);
    }
    std::string next = EncodeUtf8(out);
    bool changed = next != m_Text;
    m_Text = next;
    Clamp();
    ForceLabelUpdate();
    if (changed && notify) onValueChanged->Invoke(m_Text);
}

void InputField::ForceLabelUpdate() {
    std::u32string t = DecodeUtf8(m_Text);
    if (Text* label = textComponent.Get()) {
        if (contentType == ContentType::Password || contentType == ContentType::Pin) {
            std::string stars;
            for (size_t i = 0; i < t.size(); ++i) stars += asteriskChar.empty() ? "*" : asteriskChar;
            label->text = stars;
        } else {
            label->text = m_Text;
        }
    }
    if (Graphic* p = placeholder.Get(); p && p->enabled() != t.empty()) p->set_enabled(t.empty());
}

void InputField::Changed() {
    Clamp();
    ForceLabelUpdate();
    onValueChanged->Invoke(m_Text);
}

// Removes the selection whichever way it was made and leaves both ends at the lower one: with
// anchor_ 4 and caret_ 1 it erases indexes 1 to 3. Notifying is left to the caller.
void InputField::DeleteSelection() {
    if (!HasSelection()) return;
    std::u32string t = DecodeUtf8(m_Text);
    int a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
    t.erase(static_cast<size_t>(a), static_cast<size_t>(b - a));
    m_Text = EncodeUtf8(t);
    caret_ = anchor_ = a;
}

// Puts in one character and moves the caret behind it, or changes nothing if the filter or the
// limit refuses it. Append notifies once for the whole string instead.
void InputField::Insert(char32_t c) {
    std::u32string t = DecodeUtf8(m_Text);
    size_t at = static_cast<size_t>(std::min(caret_, anchor_));
    size_t selected = static_cast<size_t>(std::abs(caret_ - anchor_));
    std::u32string without = t;
    without.erase(at, selected);
    if (!Accept(c, without, at)) return;
    if (characterLimit > 0 && static_cast<int>(without.size()) >= characterLimit) return;
    // The last test picks the lower-case letters, so typing "ann lee" gives "Ann Lee". SetText
    // does not do this and keeps the case it is given.
    if (contentType == ContentType::Name && Letter(c) && (at == 0 || without[at - 1] == U' ') && c >= U'a')
        c = c - U'a' + U'A';  // names start their words in capitals
    without.insert(at, 1, c);
    m_Text = EncodeUtf8(without);
    caret_ = anchor_ = static_cast<int>(at) + 1;
}

void InputField::Append(const std::string& typed) {
    if (readOnly) return;
    std::string before = m_Text;
    for (char32_t c : DecodeUtf8(typed)) {
        // Skipped before DeleteSelection, so an ignored line break does not erase what is
        // selected.
        if (Newline(c) && lineType != LineType::MultiLineNewline) continue;
        DeleteSelection();
        Insert(c);
    }
    // One notification covers the whole string, and there is none if the text ends up as it was,
    // as when a selected "a" is replaced by "a".
    if (m_Text != before) Changed();
    else Clamp();
}

void InputField::ActivateInputField() {
    // A field already focused returns early, so a second click or selection does not replace
    // original_, the text Escape goes back to.
    if (!isActiveAndEnabled() || !IsInteractable() || focused_) return;
    focused_ = true;
    canceled_ = false;
    original_ = m_Text;
    int n = static_cast<int>(DecodeUtf8(m_Text).size());
    caret_ = anchor_ = n;
}

void InputField::DeactivateInputField() {
    if (!focused_) return;
    // Cleared before the listeners run, so one that calls this again, or a later OnDeselect, finds
    // nothing to end and onEndEdit is not repeated.
    focused_ = false;
    anchor_ = caret_;
    onEndEdit->Invoke(m_Text);
}

void InputField::OnSelect(const BaseEventPtr& e) {
    Selectable::OnSelect(e);
    ActivateInputField();
}

void InputField::OnDeselect(const BaseEventPtr& e) {
    DeactivateInputField();
    Selectable::OnDeselect(e);
}

void InputField::OnPointerClick(const PointerEventPtr& e) {
    if (!e || e->button != PointerEventData::InputButton::Left || !IsInteractable()) return;
    // Activation puts the caret at the end, so the clicked position is set after it. In a field
    // already focused only the caret moves.
    ActivateInputField();
    if (Text* label = textComponent.Get(); label && focused_)
        set_caretPosition(label->GetCaretIndexAt(e->position));
}

void InputField::OnUpdateSelected(const BaseEventPtr&) {
    if (!focused_) return;
    // Listeners called below may destroy this field or end its focus, so both are checked again
    // before each event.
    Handle<InputField> self(this);
    // The frame's keys and typed text, in the order they came.
    bool shift = Input::GetKey(KeyCode::LeftShift) || Input::GetKey(KeyCode::RightShift);
    std::vector<InputEvent> events = Input::FrameEvents();
    for (const InputEvent& e : events) {
        if (!self || !focused_) return;
        if (e.type == InputEventType::Text) {
            if (!readOnly) Append(e.text);
            continue;
        }
        if (e.type != InputEventType::KeyDown) continue;
        int n = static_cast<int>(DecodeUtf8(m_Text).size());
        // Without Shift the anchor follows and the selection collapses. With it the anchor stays:
        // from 3 and 3, Shift with LeftArrow gives caret_ 2 and anchor_ 3.
        auto move = [&](int to) {
            caret_ = std::clamp(to, 0, n);
            if (!shift) anchor_ = caret_;
        };
        switch (e.key) {
            case KeyCode::Escape:
                // Set before the listeners run, so onValueChanged and onEndEdit can already see
                // wasCanceled.
                canceled_ = true;
                if (m_Text != original_) {
                    m_Text = original_;
                    Changed();
                }
                DeactivateInputField();
                return;
            case KeyCode::Backspace:
            case KeyCode::Delete:
                if (readOnly) break;
                // With nothing selected, the neighbouring character is selected and then deleted
                // like any selection: at caret_ 3 Backspace erases index 2 and Delete index 3.
                // Where there is no such neighbour, nothing is notified.
                if (!HasSelection()) {
                    if (e.key == KeyCode::Backspace && caret_ > 0) anchor_ = caret_ - 1;
                    else if (e.key == KeyCode::Delete && caret_ < n) anchor_ = caret_ + 1;
                }
                if (HasSelection()) {
                    DeleteSelection();
                    Changed();
                }
                break;
            case KeyCode::LeftArrow: move(caret_ - 1); break;
            case KeyCode::RightArrow: move(caret_ + 1); break;
            case KeyCode::Home: move(0); break;
            case KeyCode::End: move(n); break;
            case KeyCode::Return:
                if (lineType == LineType::MultiLineNewline) {
                    if (!readOnly) Append("\n");
                    break;
                }
                DeactivateInputField();
                // An onEndEdit listener may have destroyed the field or selected another object,
                // so both are tested before the selection is cleared.
                if (EventSystem* es = EventSystem::current(); self && es && es->currentSelectedGameObject() == gameObject())
                    es->SetSelectedGameObject(nullptr);
                return;
            default: break;
        }
    }
}

}  // namespace mv
