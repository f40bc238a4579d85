// Standard controls.  TLabel: a caption drawn by alignment and layout, optionally wrapped,
// sized to its text with AutoSize, transparent or filled with Color.  TButton and TEdit wrap
// Qt's push button and line edit (the pattern for wrapped controls: adopt the Qt widget,
// forward its signals to the events).  User-interface thread.
//
// Decisions: docs/framework.md, section "The visual layer".
#pragma once

#include <QLineEdit>
#include <QPushButton>

#include "framework/visual/controls/Controls.h"

namespace StdCtrls {

enum class TTextLayout { tlTop, tlCenter, tlBottom };

class TCustomLabel : public Controls::TGraphicControl {
    FG_CLASS(TCustomLabel, TGraphicControl)
public:
    explicit TCustomLabel(Classes::TComponent* owner);

    Controls::TAlignment Alignment() const { return alignment_; }
    void SetAlignment(Controls::TAlignment v);
    TTextLayout Layout() const { return layout_; }
    void SetLayout(TTextLayout v);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool v);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool v);
    bool ShowAccelChar() const { return showAccelChar_; }
    void SetShowAccelChar(bool v);
    void SetAutoSize(bool value) override;

protected:
    void Paint() override;
    void TextChanged() override;
    void FontChanged() override;
    // Sizes the label to its text (keeping the width when wrapping).
    void AdjustBounds();

private:
    uint32_t TextFlags() const;
    Controls::TAlignment alignment_ = Controls::TAlignment::taLeftJustify;
    TTextLayout layout_ = TTextLayout::tlTop;
    bool wordWrap_ = false;
    bool transparent_ = false;
    bool showAccelChar_ = true;
};

class TLabel : public TCustomLabel {
    FG_CLASS(TLabel, TCustomLabel)
public:
    explicit TLabel(Classes::TComponent* owner) : TCustomLabel(owner) {}
};

class TButton : public Controls::TWinControl {
    FG_CLASS(TButton, TWinControl)
public:
    explicit TButton(Classes::TComponent* owner);

    // A non-zero result closes the modal form the button is on with that result.
    int ModalResult = 0;
    // Enter presses a Default button; Escape a Cancel button (in its form).
    bool Default() const { return default_; }
    void SetDefault(bool value);
    bool Cancel = false;
    QPushButton* Button() const { return button_; }
    void Click() override;

protected:
    void TextChanged() override;

private:
    QPushButton* button_;
    bool default_ = false;
};

class TCustomEdit : public Controls::TWinControl {
    FG_CLASS(TCustomEdit, TWinControl)
public:
    explicit TCustomEdit(Classes::TComponent* owner);

    // 0: no limit.
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int value);
    bool ReadOnly() const { return edit_->isReadOnly(); }
    void SetReadOnly(bool value) { edit_->setReadOnly(value); }
    int SelStart() const { return edit_->cursorPosition(); }
    void SetSelStart(int value) { edit_->setCursorPosition(value); }
    void SelectAll() { edit_->selectAll(); }
    QLineEdit* Editor() const { return edit_; }
    // Runs whenever the text changes, by typing or by SetText.
    Classes::TNotifyEvent OnChange;

protected:
    void TextChanged() override;
    virtual void Change();
    // Keys typed and clicks made in the line editor are the edit's own (OnKeyDown,
    // OnKeyPress, OnClick); keys are told once, so the edit passes on what its editor leaves.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLineEdit* edit_;
    int maxLength_ = 0;
    bool syncing_ = false;
};

class TEdit : public TCustomEdit {
    FG_CLASS(TEdit, TCustomEdit)
public:
    explicit TEdit(Classes::TComponent* owner) : TCustomEdit(owner) {}
};

}  // namespace StdCtrls
