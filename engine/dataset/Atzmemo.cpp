#include "engine/dataset/Atzmemo.h"

#include <memory>

namespace Atzmemo {

TTzMemo::TTzMemo(Classes::TComponent* owner) : DBCtrls::TDBMemo(owner) {}

TTzMemo::~TTzMemo()
{
    if (label_)
        label_->RemoveFreeNotification(this);
    label_ = nullptr;
}

std::string TTzMemo::GetCaption() const { return label_ ? label_->Caption() : std::string(); }

void TTzMemo::TakeLabel(StdCtrls::TLabel* label)
{
    label_ = label;
    // The label lives on its own: hear of it when someone else frees it.
    label_->FreeNotification(this);
}

void TTzMemo::FindCaption()
{
    if (label_ || !Owner() || Name().empty())
        return;
    auto* found = dynamic_cast<StdCtrls::TLabel*>(Owner()->FindComponent(LabelName()));
    if (!found)
        return;
    TakeLabel(found);
    if (captionPos_ != Tzmsg::cpDetached)
        label_->SetParent(Parent());
}

void TTzMemo::SetCaption(const std::string& text)
{
    if (text.empty()) {
        StdCtrls::TLabel* label = label_;
        label_ = nullptr;
        delete label;
        return;
    }
    FindCaption();
    if (!label_) {
        auto label = std::make_unique<StdCtrls::TLabel>(Owner());
        // A memo without a name cannot name its label; the label stays unnamed.  A name taken
        // by another kind of component throws here, and no label is left behind.
        if (!Name().empty())
            label->SetName(LabelName());
        label->SetParent(Parent());
        label->SetAutoSize(true);
        TakeLabel(label.release());
        if (captionPos_ == Tzmsg::cpDetached)
            captionPos_ = Tzmsg::cpLeft;
    }
    label_->SetCaption(text);
    AdjustCaptionPos();
}

void TTzMemo::SetCaptionPos(TTzCaptionPosType pos)
{
    captionPos_ = pos;
    if (label_ && pos != Tzmsg::cpDetached)
        label_->SetParent(Parent());
    AdjustCaptionPos();
}

void TTzMemo::AdjustCaptionPos()
{
    FindCaption();
    Tzmsg::AdjustLabelPos(label_, captionPos_, this);
}

void TTzMemo::Notification(Classes::TComponent* component, Classes::TOperation operation)
{
    DBCtrls::TDBMemo::Notification(component, operation);
    if (operation == Classes::TOperation::opRemove && component == label_)
        label_ = nullptr;
}

void TTzMemo::SetName(const std::string& name)
{
    DBCtrls::TDBMemo::SetName(name);
    if (label_ && !name.empty())
        label_->SetName(LabelName());
}

void TTzMemo::SetBounds(int left, int top, int width, int height)
{
    DBCtrls::TDBMemo::SetBounds(left, top, width, height);
    AdjustCaptionPos();
}

}  // namespace Atzmemo
