// Data-aware controls.  TDBMemo: a plain-text editor over one field of a dataset (memo fields
// above all) through a field data link: it shows the field of the current record, the first
// key that would change the text puts the dataset into edit state, Escape drops the change,
// and the text goes back to the field, with CR LF line ends, when the record is written or the
// control loses the focus.  Without a field (or while the dataset cannot be edited) the text
// cannot be changed.  User-interface thread.
//
// Decisions: docs/framework.md, section "The visual layer".
#pragma once

#include <QPlainTextEdit>

#include <string>

#include "framework/dataset/DB.h"
#include "framework/visual/controls/Controls.h"

namespace DBCtrls {

// Text from a field in the editor's form: CR LF and lone CR become LF.
std::string ToEditorLines(const std::string& text);
// Text from the editor in the field's form: every line ends in CR LF.
std::string ToFieldLines(const std::string& text);

class TDBMemo : public Controls::TWinControl {
    FG_CLASS(TDBMemo, TWinControl)
public:
    explicit TDBMemo(Classes::TComponent* owner);
    ~TDBMemo() override;

    DB::TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(DB::TDataSource* source);
    const std::string& DataField() const { return link_.FieldName(); }
    void SetDataField(const std::string& name) { link_.SetFieldName(name); }
    // The linked field, or nullptr (no source, closed dataset, unknown name).
    DB::TField* Field() const { return link_.Field(); }
    // A read-only memo never starts editing; navigation and copying still work.
    bool ReadOnly() const { return link_.ReadOnly(); }
    void SetReadOnly(bool value);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool value);
    // Text() is what the editor shows; the field gets it with every line ending in CR LF.
    QPlainTextEdit* Editor() const { return editor_; }
    DB::TFieldDataLink& DataLink() { return link_; }
    // Runs whenever the text changes, by typing or from the field.
    Classes::TNotifyEvent OnChange;

protected:
    void TextChanged() override;
    virtual void Change();
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DataChange();
    void EditingChange();
    void UpdateData();
    // Writes a pending change to the field; on failure the focus comes back here.
    void LeaveEditor();
    // Whether the key would change the text (typing, line breaks, deleting, cut and paste).
    static bool ChangesText(const QKeyEvent* event);

    QPlainTextEdit* editor_;
    DB::TFieldDataLink link_;
    bool wordWrap_ = true;
    bool syncing_ = false;
};

}  // namespace DBCtrls
