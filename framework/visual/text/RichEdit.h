// The rich edit control: shows a rich-text document (description texts, glossary definitions,
// reference documents), read-only by default, with scroll bars and word wrap as set.  It is a
// control of the component model wrapping Qt's text edit.  Its Lines load RTF from a file or a
// stream (plain text when the bytes are not RTF) and give the paragraphs as lines of code page
// 1252 text.  Printing draws its Document() with RichTextPages::DrawPage.  User-interface
// thread only.
//
// Decisions: docs/framework.md, section "Rich text".
#pragma once

#include <string>
#include <string_view>

#include <QTextEdit>

#include "framework/runtime/text/StringLists.h"
#include "framework/visual/controls/Controls.h"
#include "framework/visual/text/RtfReader.h"

namespace RichEdit {

class TRichEdit;

// The lines of a rich edit: one per paragraph, as code page 1252 text (a line break inside a
// paragraph reads as '\v').  Changing a line changes the control's text.
class TRichEditStrings : public StringLists::TStrings {
public:
    explicit TRichEditStrings(TRichEdit& owner) : owner_(owner) {}
    TRichEditStrings(const TRichEditStrings&) = delete;
    TRichEditStrings& operator=(const TRichEditStrings&) = delete;

    int Count() const override;
    std::string Get(int index) const override;
    void Put(int index, const std::string& s) override;
    void Insert(int index, const std::string& s) override;
    void Delete(int index) override;
    void Clear() override;

    // Replaces the text with the file's document (RTF, or plain text when the file is not RTF).
    // Throws Exceptions::EFOpenError when the file cannot be opened; the text is then unchanged.
    void LoadFromFile(const std::string& fileName) override;
    // Same, from the stream's position to its end.
    void LoadFromStream(Streams::TStream& stream) override;

private:
    void CheckIndex(int index, int limit) const;
    TRichEdit& owner_;
};

enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class TRichEdit : public Controls::TWinControl {
    FG_CLASS(TRichEdit, TWinControl)
public:
    explicit TRichEdit(Classes::TComponent* owner);

    TRichEditStrings& Lines() { return lines_; }
    const TRichEditStrings& Lines() const { return lines_; }
    // The Qt editor inside, and the document it shows (replaced by every load).
    QTextEdit* Editor() const { return editor_; }
    QTextDocument* Document() const { return editor_->document(); }

    // Replaces the text with the document the bytes hold (RTF, or plain text unless they
    // start with "{\rtf"; always plain text when PlainText is set).  Returns what the reader
    // found; the text shows whatever could be read.
    RtfReader::TReadReport LoadBytes(std::string_view bytes);
    // What the last load found (a repaired file still shows).
    const RtfReader::TReadReport& LastLoadReport() const { return lastReport_; }

    void Clear();

    bool ReadOnly() const { return editor_->isReadOnly(); }
    void SetReadOnly(bool readOnly);
    bool WordWrap() const;
    void SetWordWrap(bool wrap);
    TScrollStyle ScrollBars() const { return scrollBars_; }
    void SetScrollBars(TScrollStyle style);

    // Loads files as plain text even when they hold RTF.
    bool PlainText = false;

private:
    // Has the editor show fresh (laid out once where it can be) and deletes the document it
    // showed when it was ours.
    void ShowDocument(QTextDocument* fresh);

    QTextEdit* editor_;
    TRichEditStrings lines_;
    TScrollStyle scrollBars_ = TScrollStyle::ssBoth;
    RtfReader::TReadReport lastReport_;
};

}  // namespace RichEdit
