/*
 * Draws labels and wraps Qt's push button and line edit as controls. A label measures and paints
 * with the same text flags, so its automatic size fits what Paint draws. The edit keeps one text
 * in two places, the control's caption and the QLineEdit, and syncing_ stops a change on one side
 * from coming back from the other. Signals from Qt reach the handlers through Safely, while a
 * button's Click also hands its ModalResult to the form around it.
 */
#include "framework/visual/controls/StdCtrls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QValidator>

#include "framework/visual/forms/Forms.h"
#include "framework/visual/text/QtText.h"

namespace StdCtrls {

TCustomLabel::TCustomLabel(Classes::TComponent* owner) : TGraphicControl(owner)
{
    SetParentColor(true);
    SetBounds(0, 0, 65, 17);
    // The qualified call goes past this class's SetAutoSize, and so past its AdjustBounds.
    Controls::TControl::SetAutoSize(true);
}

// Alignment and layout only move the text within the bounds, so a repaint is enough; wrapping and
// the accelerator setting change the measured size and need AdjustBounds as well.
void TCustomLabel::SetAlignment(Controls::TAlignment v) { alignment_ = v; Invalidate(); }
void TCustomLabel::SetLayout(TTextLayout v) { layout_ = v; Invalidate(); }
void TCustomLabel::SetWordWrap(bool v) { wordWrap_ = v; AdjustBounds(); Invalidate(); }
void TCustomLabel::SetShowAccelChar(bool v) { showAccelChar_ = v; AdjustBounds(); Invalidate(); }

void TCustomLabel::SetTransparent(bool v)
{
    transparent_ = v;
    SetControlStyle(v ? ControlStyle() & ~Controls::csOpaque : ControlStyle() | Controls::csOpaque);
    Invalidate();
}

void TCustomLabel::SetAutoSize(bool value)
{
    TGraphicControl::SetAutoSize(value);
    AdjustBounds();
}

uint32_t TCustomLabel::TextFlags() const
{
    uint32_t f = alignment_ == Controls::TAlignment::taCenter ? Graphics::DT_CENTER
                 : alignment_ == Controls::TAlignment::taRightJustify ? Graphics::DT_RIGHT : Graphics::DT_LEFT;
    f |= wordWrap_ ? Graphics::DT_WORDBREAK : 0;
    f |= Graphics::DT_EXPANDTABS;
    f |= showAccelChar_ ? 0 : Graphics::DT_NOPREFIX;
    return f;
}

void TCustomLabel::AdjustBounds()
{
    // While loading, caption, font and width may be only partly read, so a size taken now could be
    // wrong.
    if (!AutoSize() || InState(Classes::csLoading))
        return;
    Graphics::TBitmap scratch;
    // One pixel is enough: the bitmap only lends a canvas to measure with, so no window is needed.
    scratch.SetSize(1, 1);
    Graphics::TCanvas& c = scratch.Canvas();
    c.Font = Font();
    Types::TRect r = Types::Rect(0, 0, wordWrap_ ? Width() : 0, 0);
    // An empty caption is measured as one blank, so the label keeps the height of a line.
    std::string text = Caption().empty() ? std::string(" ") : Caption();
    Graphics::DrawText(c, text, r, TextFlags() | Graphics::DT_CALCRECT);
    int left = Left();
    // Keeps the right edge in place: at Left 100 and width 65, a text 40 wide moves Left to 125,
    // and the edge stays at 165.
    if (alignment_ == Controls::TAlignment::taRightJustify && !wordWrap_)
        left += Width() - r.Width();
    SetBounds(left, Top(), r.Width(), r.Height());
}

void TCustomLabel::TextChanged()
{
    AdjustBounds();
    TGraphicControl::TextChanged();
}

void TCustomLabel::FontChanged()
{
    AdjustBounds();
    TGraphicControl::FontChanged();
}

void TCustomLabel::Paint()
{
    Graphics::TCanvas& c = Canvas();
    Types::TRect r = ClientRect();
    if (!transparent_) {
        c.Brush.Color = Color();
        c.FillRect(r);
    }
    c.Font = Font();
    if (!Enabled())
        c.Font.Color = Colors::clGrayText;
    uint32_t flags = TextFlags();
    // DrawText starts at the top of its rectangle, so the text is measured first and the top
    // moved: in a height of 40, a text 16 high starts at 12 when centred and at 24 at the bottom.
    if (layout_ != TTextLayout::tlTop) {
        Types::TRect calc = r;
        Graphics::DrawText(c, Caption(), calc, flags | Graphics::DT_CALCRECT);
        const int dy = layout_ == TTextLayout::tlCenter ? (r.Height() - calc.Height()) / 2 : r.Height() - calc.Height();
        r.Top += dy;
    }
    Graphics::DrawText(c, Caption(), r, flags);
}

TButton::TButton(Classes::TComponent* owner) : TWinControl(owner), button_(new QPushButton)
{
    TabStop = true;
    AdoptWidget(button_);
    SetBounds(0, 0, 75, 25);
    QObject::connect(button_, &QPushButton::clicked, button_, [this] { Safely([this] { Click(); }); });
}

void TButton::SetDefault(bool value)
{
    default_ = value;
    button_->setDefault(value);
    button_->setAutoDefault(value);
}

void TButton::TextChanged()
{
    // '&' marks the mnemonic letter, as Qt reads it too.
    button_->setText(QtText::ToQString(Caption()));
    TWinControl::TextChanged();
}

void TButton::Click()
{
    TWinControl::Click();
    // Read after the inherited Click, so a handler run there can still set ModalResult, or clear
    // it to keep the form open. Only the nearest form around the button gets the result.
    if (ModalResult == 0)
        return;
    for (Controls::TWinControl* p = Parent(); p; p = p->Parent())
        if (auto* form = dynamic_cast<Forms::TCustomForm*>(p)) {
            form->SetModalResult(ModalResult);
            break;
        }
}

namespace {

// The edit's text is the program's single-byte text: a letter it cannot hold is refused as it
// is typed or pasted (with a beep), instead of turning into '?' unseen.
class TCodePageValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        if (QtText::InCodePage1252(input))
            return Acceptable;
        QApplication::beep();
        return Invalid;
    }
};

}  // namespace

TCustomEdit::TCustomEdit(Classes::TComponent* owner) : TWinControl(owner), edit_(new QLineEdit)
{
    TabStop = true;
    // The edit is the validator's Qt parent and deletes it.
    edit_->setValidator(new TCodePageValidator(edit_));
    SetColor(Colors::clWindow);
    AdoptWidget(edit_);
    edit_->installEventFilter(this);
    SetBounds(0, 0, 121, 21);
    // Typing arrives here: syncing_ is set while the caption follows, so TextChanged does not
    // write the text back into the editor, and Change runs once.
    QObject::connect(edit_, &QLineEdit::textChanged, edit_, [this](const QString& text) {
        if (syncing_)
            return;
        syncing_ = true;
        SetCaption(QtText::FromQString(text));
        syncing_ = false;
        Safely([this] { Change(); });
    });
}

bool TCustomEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != edit_)
        return TWinControl::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        // The result decides whether the editor still sees the key: true stops it here.
        return DispatchKey(static_cast<QKeyEvent*>(event));
    case QEvent::MouseButtonRelease: {
        const auto* me = static_cast<QMouseEvent*>(event);
        // A click counts only when the button is released inside the editor. The event still goes
        // on to the editor, which needs it for its selection.
        if (me->button() == Qt::LeftButton && edit_->rect().contains(me->position().toPoint()))
            Safely([this] { Click(); });
        return false;
    }
    default:
        return false;
    }
}

void TCustomEdit::keyPressEvent(QKeyEvent* event)
{
    // What the editor did not take was told to the edit's handlers already: pass it on.
    event->ignore();
}

void TCustomEdit::SetMaxLength(int value)
{
    maxLength_ = std::max(0, value);
    // 32767 is QLineEdit's own default limit; zero and negative values come back to it.
    edit_->setMaxLength(maxLength_ > 0 ? maxLength_ : 32767);
}

void TCustomEdit::TextChanged()
{
    // A caption set by code arrives here: the editor's textChanged signal returns early while
    // syncing_ is set, so Change runs once on this way too.
    if (!syncing_) {
        syncing_ = true;
        edit_->setText(QtText::ToQString(Caption()));
        syncing_ = false;
        Safely([this] { Change(); });
    }
    TWinControl::TextChanged();
}

void TCustomEdit::Change()
{
    if (OnChange)
        OnChange(this);
}

}  // namespace StdCtrls
