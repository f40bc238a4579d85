#include "framework/visual/text/RichEdit.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/files/Streams.h"
#include "framework/visual/graphics/Colors.h"
#include "framework/visual/text/QtText.h"

namespace RichEdit {

namespace {

// A line break inside a paragraph, as the lines give it.
constexpr char kLineBreakByte = '\v';
// A new control's size, as the component library has it.
constexpr int kDefaultWidth = 185;
constexpr int kDefaultHeight = 89;

QString LineToText(const std::string& s)
{
    QString text = QtText::ToQString(s);
    text.replace(QChar(kLineBreakByte), QChar::LineSeparator);
    return text;
}

std::string TextToLine(QString text)
{
    text.replace(QChar::LineSeparator, QChar(kLineBreakByte));
    return QtText::FromQString(text);
}

}  // namespace

// ---- TRichEditStrings ----

int TRichEditStrings::Count() const
{
    const QTextDocument* doc = owner_.Document();
    return doc->isEmpty() ? 0 : doc->blockCount();
}

void TRichEditStrings::CheckIndex(int index, int limit) const
{
    if (index < 0 || index >= limit)
        throw Exceptions::EListError("List index out of bounds (" + std::to_string(index) + ")");
}

std::string TRichEditStrings::Get(int index) const
{
    CheckIndex(index, Count());
    return TextToLine(owner_.Document()->findBlockByNumber(index).text());
}

void TRichEditStrings::Put(int index, const std::string& s)
{
    CheckIndex(index, Count());
    const QTextBlock block = owner_.Document()->findBlockByNumber(index);
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(LineToText(s));
}

void TRichEditStrings::Insert(int index, const std::string& s)
{
    const int count = Count();
    CheckIndex(index, count + 1);
    QTextDocument* doc = owner_.Document();
    QTextCursor cursor(doc);
    if (count == 0) {
        cursor.insertText(LineToText(s));
    } else if (index == count) {
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock();
        cursor.insertText(LineToText(s));
    } else {
        cursor.setPosition(doc->findBlockByNumber(index).position());
        cursor.insertText(LineToText(s));
        cursor.insertBlock();
    }
}

void TRichEditStrings::Delete(int index)
{
    const int count = Count();
    CheckIndex(index, count);
    QTextDocument* doc = owner_.Document();
    const QTextBlock block = doc->findBlockByNumber(index);
    QTextCursor cursor(doc);
    if (index + 1 < count) {
        // The line and the paragraph mark after it.
        cursor.setPosition(block.position());
        cursor.setPosition(block.next().position(), QTextCursor::KeepAnchor);
    } else if (index > 0) {
        // The last line and the paragraph mark before it.
        cursor.setPosition(block.previous().position() + block.previous().length() - 1);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    } else {
        cursor.select(QTextCursor::Document);
    }
    cursor.removeSelectedText();
}

void TRichEditStrings::Clear()
{
    owner_.Clear();
}

void TRichEditStrings::LoadFromFile(const std::string& fileName)
{
    Streams::TFileStream file(fileName, Streams::fmOpenRead);
    LoadFromStream(file);
}

void TRichEditStrings::LoadFromStream(Streams::TStream& stream)
{
    const std::string bytes = stream.ReadAll();
    (void)owner_.LoadBytes(bytes);  // a repaired file still shows; the report stays on the control
}

// ---- TRichEdit ----

TRichEdit::TRichEdit(Classes::TComponent* owner) : TWinControl(owner), editor_(new QTextEdit), lines_(*this)
{
    TabStop = true;
    SetColor(Colors::clWindow);
    AdoptWidget(editor_);
    SetBounds(0, 0, kDefaultWidth, kDefaultHeight);
    SetReadOnly(true);
    editor_->setUndoRedoEnabled(false);
    editor_->setAcceptRichText(false);  // pasting and dropping never bring in foreign markup
    SetScrollBars(scrollBars_);
}

RtfReader::TReadReport TRichEdit::LoadBytes(std::string_view bytes)
{
    // Reading into a detached document keeps the editor from laying out every insertion.
    auto* fresh = new QTextDocument(editor_);
    fresh->setDefaultFont(editor_->font());
    fresh->setUndoRedoEnabled(false);
    RtfReader::TReadReport report;
    if (PlainText)
        RtfReader::ReadPlainText(bytes, *fresh);
    else
        report = RtfReader::Read(bytes, *fresh);
    ShowDocument(fresh);
    lastReport_ = report;
    return report;
}

void TRichEdit::ShowDocument(QTextDocument* fresh)
{
    // Qt lays a document out whenever its page size is set, and when its layout is made, which
    // taking it does: without a page it is made empty, and the editor lays the text out when
    // it gives the page its width.
    fresh->setPageSize(QSizeF(0, 0));
    // A text taller than the editor brings in the vertical scroll bar, which narrows the page
    // and so lays the text out once more.  The bar is put up first, and goes again only when
    // the text fits without it (laid out again then, at the wider page, as a short text).
    const bool barFirst =
        editor_->lineWrapMode() == QTextEdit::WidgetWidth && editor_->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded;
    QTextDocument* old = editor_->document();
    // The editor deletes the document it made itself (its text control's child); the ones
    // loaded here are ours to delete.
    const bool ours = old->parent() == editor_;
    const bool goes = ours || (old->parent() && old->parent()->parent() == editor_);
    if (barFirst) {
        if (goes)
            old->clear();  // not laid out again at the narrower page: it goes
        editor_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    editor_->setDocument(fresh);
    if (ours)
        delete old;
    if (barFirst)
        editor_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void TRichEdit::Clear()
{
    Document()->clear();
    lastReport_ = RtfReader::TReadReport{};
}

void TRichEdit::SetReadOnly(bool readOnly)
{
    editor_->setReadOnly(readOnly);
    // A read-only text can still be selected and copied.
    if (readOnly)
        editor_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

bool TRichEdit::WordWrap() const
{
    return editor_->lineWrapMode() != QTextEdit::NoWrap;
}

void TRichEdit::SetWordWrap(bool wrap)
{
    editor_->setLineWrapMode(wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
}

void TRichEdit::SetScrollBars(TScrollStyle style)
{
    scrollBars_ = style;
    const bool vertical = style == TScrollStyle::ssVertical || style == TScrollStyle::ssBoth;
    const bool horizontal = style == TScrollStyle::ssHorizontal || style == TScrollStyle::ssBoth;
    editor_->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    editor_->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

}  // namespace RichEdit
