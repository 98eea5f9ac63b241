#pragma once
// A single- or multi-line text field. Selecting it (a press, or
// EventSystem.SetSelectedGameObject) focuses it: typed text (the frame's
// Input.inputString) goes in at the caret, filtered by the content type and cut
// at characterLimit code points, and onValueChanged notifies each change;
// Backspace, Delete, the arrows (Shift extends the selection), Home and End
// edit and move. Return ends a single-line field (and a MultiLineSubmit one),
// Escape ends it restoring the text it had when focused; leaving it ends it
// too, and every end notifies onEndEdit with the text. The field shows its
// text (as asterisks for passwords and pins) in its text component and its
// placeholder while empty. Caret and selection are code-point positions.
#include <memory>
#include <string>

#include "engine/ui/Selectable.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIEvents.h"

namespace mv {

class InputField : public Selectable, public IPointerClickHandler, public IUpdateSelectedHandler {
public:
    MV_CLASS(InputField, Selectable)

    enum class ContentType {
        Standard = 0, Autocorrected = 1, IntegerNumber = 2, DecimalNumber = 3, Alphanumeric = 4, Name = 5,
        EmailAddress = 6, Password = 7, Pin = 8, Custom = 9
    };
    enum class LineType { SingleLine = 0, MultiLineSubmit = 1, MultiLineNewline = 2 };

    Handle<Text> textComponent;
    Handle<Graphic> placeholder;
    std::string m_Text;
    int characterLimit = 0;  // 0: no limit
    ContentType contentType = ContentType::Standard;
    LineType lineType = LineType::SingleLine;
    std::string asteriskChar = "*";
    bool readOnly = false;
    std::shared_ptr<UIEventString> onValueChanged = std::make_shared<UIEventString>();
    std::shared_ptr<UIEventString> onEndEdit = std::make_shared<UIEventString>();

    const std::string& text() const { return m_Text; }
    void set_text(const std::string& t) { SetText(t, true); }
    void SetTextWithoutNotify(const std::string& t) { SetText(t, false); }
    bool isFocused() const { return focused_; }
    bool multiLine() const { return lineType != LineType::SingleLine; }
    int caretPosition() const { return caret_; }
    void set_caretPosition(int p);
    int selectionAnchorPosition() const { return anchor_; }
    void set_selectionAnchorPosition(int p);
    int selectionFocusPosition() const { return caret_; }
    void set_selectionFocusPosition(int p) { set_caretPosition(p); }
    bool wasCanceled() const { return canceled_; }

    void ActivateInputField();
    void DeactivateInputField();
    // Shows the text now (the field does so whenever it changes).
    void ForceLabelUpdate();
    // Edits as if typed (each code point filtered as typed text is).
    void Append(const std::string& typed);

    void OnSelect(const BaseEventPtr& e) override;
    void OnDeselect(const BaseEventPtr& e) override;
    void OnPointerClick(const PointerEventPtr& e) override;
    void OnUpdateSelected(const BaseEventPtr& e) override;

    void Awake() override;
    void OnEnable() override;

private:
    void SetText(const std::string& t, bool notify);
    bool Accept(char32_t c, const std::u32string& text, size_t at) const;
    void Insert(char32_t c);
    void DeleteSelection();
    bool HasSelection() const { return anchor_ != caret_; }
    void Changed();
    void Clamp();

    bool focused_ = false, canceled_ = false;
    int caret_ = 0, anchor_ = 0;
    std::string original_;
};

}  // namespace mv
