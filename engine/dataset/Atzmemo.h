// The engine's captioned memo: TTzMemo is the framework's TDBMemo with a caption label beside
// it.  The label belongs to the memo's owner (it is saved and loaded with the window as a
// component of its own) and is named after the memo with "Caption" appended, which is how the
// memo finds it again after loading.  CaptionPos chooses one of eight places beside the memo,
// kept whenever the memo moves or changes size, or cpDetached, which leaves the label where it
// was put.  Without a caption the memo is a plain TDBMemo.  User-interface thread only.
//
// Decisions: docs/engine.md, section "Message windows and the captioned memo".
#pragma once

#include <string>

#include "engine/dataset/Tzmsg.h"
#include "framework/visual/controls/DBCtrls.h"
#include "framework/visual/controls/StdCtrls.h"

namespace Atzmemo {

using Tzmsg::TTzCaptionPosType;

// What a memo's caption label is called: the memo's name followed by this.
inline constexpr const char* kCaptionSuffix = "Caption";

class TTzMemo : public DBCtrls::TDBMemo {
    FG_CLASS(TTzMemo, TDBMemo)
public:
    // No label; CaptionPos cpDetached.
    explicit TTzMemo(Classes::TComponent* owner);
    ~TTzMemo() override;

    // The label's text, empty without a label.  Setting a text finds or creates the label
    // (a new one puts a detached memo at cpLeft); setting the empty text frees it.
    std::string GetCaption() const;
    std::string Caption() const { return GetCaption(); }
    void SetCaption(const std::string& text);
    TTzCaptionPosType CaptionPos() const { return captionPos_; }
    void SetCaptionPos(TTzCaptionPosType pos);
    // The label, or nullptr.
    StdCtrls::TLabel* CaptionLabel() const { return label_; }

    // Takes the owner's label named after the memo when the memo has none yet.
    void FindCaption();
    // FindCaption, then places the label for CaptionPos.
    void AdjustCaptionPos();

    void Notification(Classes::TComponent* component, Classes::TOperation operation) override;
    // Renames the label along with the memo.
    void SetName(const std::string& name) override;
    // Moves the label along with the memo.
    void SetBounds(int left, int top, int width, int height) override;

private:
    std::string LabelName() const { return Name() + kCaptionSuffix; }
    void TakeLabel(StdCtrls::TLabel* label);

    StdCtrls::TLabel* label_ = nullptr;
    TTzCaptionPosType captionPos_ = Tzmsg::cpDetached;
};

}  // namespace Atzmemo
