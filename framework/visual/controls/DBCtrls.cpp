/*
 * Shows and edits a text field of a dataset in a Qt plain-text editor, with the control's caption
 * holding the text between the two. Data news sets the caption, which fills the editor; typing
 * goes the other way and marks the link modified. The field itself is written only when the link
 * asks for its data, for example after the editor loses focus. The editor stays read-only until a
 * key that would change the text obtains edit state. The editor holds LF line ends, while captions
 * set here and the field use CR LF.
 */
#include "framework/visual/controls/DBCtrls.h"

#include <QKeyEvent>
#include <QKeySequence>

#include "framework/visual/text/QtText.h"

namespace DBCtrls {

namespace {
constexpr int kDefaultWidth = 185;
constexpr int kDefaultHeight = 89;
}  // namespace

// A CR LF pair or a lone CR becomes one LF, and a lone LF stays: "a\r\nb\rc" gives "a\nb\nc".
std::string ToEditorLines(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string ToFieldLines(const std::string& text)
{
    // Reducing all line ends to LF first keeps an existing CR LF from becoming CR CR LF.
    const std::string lines = ToEditorLines(text);
    std::string out;
    out.reserve(lines.size() + lines.size() / 16);
    for (char c : lines) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

TDBMemo::TDBMemo(Classes::TComponent* owner) : TWinControl(owner), editor_(new QPlainTextEdit)
{
    TabStop = true;
    SetColor(Colors::clWindow);
    editor_->setTabChangesFocus(true);
    editor_->setReadOnly(true);
    AdoptWidget(editor_);
    editor_->installEventFilter(this);
    SetBounds(0, 0, kDefaultWidth, kDefaultHeight);

    link_.OnDataChange = [this] { DataChange(); };
    link_.OnEditingChange = [this] { EditingChange(); };
    link_.OnUpdateData = [this] { UpdateData(); };
    link_.OnActiveChange = [this] { EditingChange(); };
    link_.OnFocusControl = [this] {
        if (CanFocus())
            SetFocus();
    };

    QObject::connect(editor_, &QPlainTextEdit::textChanged, editor_, [this] {
        if (syncing_)
            return;
        // Keeps TextChanged from putting the same text back into the editor, which would lose the
        // caret position and the undo history.
        syncing_ = true;
        SetCaption(ToFieldLines(QtText::FromQString(editor_->toPlainText())));
        syncing_ = false;
        link_.Modified();
        Safely([this] { Change(); });
    });
}

TDBMemo::~TDBMemo()
{
    // The link's last news (leaving the source) must not reach a half-destroyed control.
    link_.OnDataChange = nullptr;
    link_.OnEditingChange = nullptr;
    link_.OnUpdateData = nullptr;
    link_.OnActiveChange = nullptr;
    link_.OnFocusControl = nullptr;
    editor_->removeEventFilter(this);
    link_.SetDataSource(nullptr);
}

void TDBMemo::SetDataSource(DB::TDataSource* source) { link_.SetDataSource(source); }

void TDBMemo::SetReadOnly(bool value)
{
    link_.SetReadOnly(value);
    EditingChange();
}

void TDBMemo::SetWordWrap(bool value)
{
    wordWrap_ = value;
    editor_->setLineWrapMode(value ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TDBMemo::TextChanged()
{
    if (!syncing_) {
        // setPlainText emits textChanged; the flag stops that handler, so loading a record does
        // not mark it modified. OnChange still runs, below.
        syncing_ = true;
        editor_->setPlainText(QtText::ToQString(ToEditorLines(Caption())));
        syncing_ = false;
        Safely([this] { Change(); });
    }
    TWinControl::TextChanged();
}

void TDBMemo::Change()
{
    if (OnChange)
        OnChange(this);
}

void TDBMemo::DataChange()
{
    std::string text;
    if (DB::TField* f = link_.Field())
        text = f->AsString();
    else if (InState(Classes::csDesigning))
        text = Name();
    SetCaption(ToFieldLines(text));
}

void TDBMemo::EditingChange()
{
    editor_->setReadOnly(!(link_.Editing() && link_.CanModify()));
}

void TDBMemo::UpdateData()
{
    // Converts again because code may have set the caption with bare LF line ends.
    if (DB::TField* f = link_.Field())
        f->SetAsString(ToFieldLines(Caption()));
}

void TDBMemo::LeaveEditor()
{
    try {
        link_.UpdateRecord();
    } catch (...) {
        // A refused update brings the focus back to the text; the rethrow lets Safely report the
        // error.
        editor_->setFocus();
        throw;
    }
}

bool TDBMemo::ChangesText(const QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Backspace: case Qt::Key_Delete:
        return true;
    default: break;
    }
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
        event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo))
        return true;
    const QString text = event->text();
    // Control combinations and unprintable keys, such as Tab, do not count as changes.
    return !text.isEmpty() && text.at(0).isPrint() && !(event->modifiers() & Qt::ControlModifier);
}

bool TDBMemo::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != editor_)
        return TWinControl::eventFilter(watched, event);
    if (event->type() == QEvent::FocusOut) {
        Safely([this] { LeaveEditor(); });
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* ke = static_cast<QKeyEvent*>(event);
    if (ke->key() == Qt::Key_Escape) {
        // Escape is swallowed only when there is an edit to drop; otherwise the editor gets it.
        if (link_.IsModified() || link_.Editing()) {
            link_.Reset();
            editor_->selectAll();
            return true;
        }
        return false;
    }
    if (!ChangesText(ke) || !editor_->isReadOnly())
        return false;
    // The first change asks the dataset for edit state; refused, the key is dropped.
    bool editing = false;
    // If Edit throws, editing stays false and the key is dropped.
    Safely([&] { editing = link_.CanModify() && link_.Edit(); });
    // Unlocks the editor before the key reaches it, so the first character typed is not lost.
    EditingChange();
    return !editing;
}

}  // namespace DBCtrls
