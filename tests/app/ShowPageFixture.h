// A main window over the sample data whose show index holds a small fixed tree (families,
// species, their media items with their icons), with helpers that drive the slide-show page
// as a user does: select, drop at an item of the play list, preview.
#pragma once

#include "tests/app/MainWindowFixture.h"

#include "app/media/ImageLoader.h"
#include "app/show/PlayLists.h"

#include <QImage>

#include "tests/app/PictureChecks.h"

#include <string>
#include <utility>
#include <vector>

class ShowPageOnSampleData : public MainWindowOnSampleData {
protected:
    using TTreeNode = ComCtrls::TTreeNode;

    void SetUp() override
    {
        MainWindowOnSampleData::SetUp();
        FillShowIndex();
    }

    // family -> species -> media items, families and species in alphabetical order.
    struct Species {
        const char* name;
        std::vector<const char*> items;
    };
    struct Family {
        const char* name;
        std::vector<Species> species;
    };
    static const std::vector<Family>& IndexFixture()
    {
        static const std::vector<Family> index = {
            {"Barracudas", {{"Barracuda, Great", {"Plate 01", "Video"}}}},
            {"Cobia", {{"Cobia", {"Sketch"}}}},
            {"Surgeonfishes",
             {{"Doctorfish", {"Plate 01", "Sketch", "Video"}}, {"Surgeonfish, Ocean", {"Sketch"}}}},
            {"Wrasses", {{"Hogfish", {"Plate 01", "Plate 02", "Plate 03", "Sketch"}}}},
        };
        return index;
    }

    void FillShowIndex()
    {
        ComCtrls::TTreeNodes& nodes = *form_->SlideShow().TreeShowSpecies->Items();
        nodes.Clear();
        for (const Family& f : IndexFixture()) {
            TTreeNode* family = nodes.Add(nullptr, f.name);
            for (const Species& s : f.species) {
                TTreeNode* species = nodes.AddChild(family, s.name);
                for (const char* item : s.items)
                    nodes.AddChild(species, item)->SetImageIndex(PlayLists::MediaIconOf(item));
            }
        }
    }

    // Every media item's caption in tree order.
    static std::vector<std::string> AllCaptions()
    {
        std::vector<std::string> all;
        for (const Family& f : IndexFixture())
            for (const Species& s : f.species)
                for (const char* item : s.items)
                    all.push_back(std::string(s.name) + " - " + item);
        return all;
    }

    // A family node by name (or, when no family has it, a species node); with item, that media
    // item of the species.
    TTreeNode* Node(const std::string& name, const std::string& item = "")
    {
        for (TTreeNode* n = form_->SlideShow().TreeShowSpecies->Items()->GetFirstNode(); n; n = n->GetNext())
            if (item.empty() && n->Level() == 0 && n->Text() == name)
                return n;
        for (TTreeNode* n = form_->SlideShow().TreeShowSpecies->Items()->GetFirstNode(); n; n = n->GetNext())
            if (n->Level() == 1 && n->Text() == name) {
                if (item.empty())
                    return n;
                for (int i = 0; i < n->Count(); ++i)
                    if (n->Item(i)->Text() == item)
                        return n->Item(i);
            }
        ADD_FAILURE() << "no node " << name << " " << item;
        return nullptr;
    }

    // The play list's point at the middle of item index, in the list's coordinates.
    QPoint PointOfItem(int index)
    {
        QListWidget* w = form_->SlideShow().TreeShowPlayList->ListWidget();
        return w->viewport()->mapTo(form_->SlideShow().TreeShowPlayList, w->visualItemRect(w->item(index)).center());
    }
    int BelowLastItem() { return form_->SlideShow().TreeShowPlayList->Height() - 3; }

    // Selects node in the index and drops it on the play list at item target (-1: below the
    // last item).
    void DropFromIndex(TTreeNode* node, int target)
    {
        form_->SlideShow().TreeShowSpecies->SetSelected(node);
        const QPoint p = target < 0 ? QPoint(5, BelowLastItem()) : PointOfItem(target);
        form_->SlideShow().TreeShowPlayListDragDrop(form_->SlideShow().TreeShowPlayList, form_->SlideShow().TreeShowSpecies, p.x(), p.y());
    }

    // A play list of the captions "1" to "n".
    void SetPlayListByNumbers(int n)
    {
        std::vector<std::string> captions;
        for (int i = 1; i <= n; ++i)
            captions.push_back(std::to_string(i));
        form_->SlideShow().SetPlayList(captions);
    }
    std::vector<int> Numbers() const
    {
        std::vector<int> out;
        for (const std::string& c : form_->SlideShow().PlayListCaptions())
            out.push_back(std::stoi(c));
        return out;
    }
    int IndexOf(const std::string& caption) const
    {
        const std::vector<std::string> captions = form_->SlideShow().PlayListCaptions();
        for (std::size_t i = 0; i < captions.size(); ++i)
            if (captions[i] == caption)
                return static_cast<int>(i);
        ADD_FAILURE() << "no item " << caption;
        return 0;
    }
    // Selects exactly the items of these captions (numbers).
    void Select(const std::vector<int>& numbers)
    {
        ComCtrls::TListItems& items = *form_->SlideShow().TreeShowPlayList->Items();
        for (int i = 0; i < items.Count(); ++i)
            items[i]->SetSelected(false);
        for (int n : numbers)
            items[IndexOf(std::to_string(n))]->SetSelected(true);
    }
    // Drops the selected play-list items onto the item of caption number.
    void DropFromPlayList(int number)
    {
        const QPoint p = PointOfItem(IndexOf(std::to_string(number)));
        form_->SlideShow().TreeShowPlayListDragDrop(form_->SlideShow().TreeShowPlayList, form_->SlideShow().TreeShowPlayList, p.x(), p.y());
    }
    std::vector<int> Icons() const
    {
        std::vector<int> out;
        for (int i = 0; i < form_->SlideShow().TreeShowPlayList->Items()->Count(); ++i)
            out.push_back(form_->SlideShow().TreeShowPlayList->Items()->Item(i)->ImageIndex());
        return out;
    }

    // Selects node in the index and runs the change handler, as the tree does after its delay.
    void Preview(TTreeNode* node)
    {
        form_->SlideShow().TreeShowSpecies->SetSelected(node);
        form_->SlideShow().TreeShowSpeciesChange(form_->SlideShow().TreeShowSpecies, node);
    }
    std::string Photo(const std::string& code, int number) const
    {
        return MediaFiles::ZELPmedia(form_->DataPaths, code, "jpg", number);
    }
    // Whether the preview shows the picture of this file.
    bool PreviewShows(const std::string& path) const
    {
        const Graphics::TGraphic* shown = form_->SlideShow().ImageShowPreview->Picture().Graphic();
        const QImage expected = ImageLoader::NViewLibLoad(path)->ToImage();
        return shown && !expected.isNull() && shown->ToImage() == expected;
    }

    void SetSearchResults(const std::vector<std::string>& perfect, const std::vector<std::string>& close)
    {
        ComCtrls::TTreeNodes& nodes = *form_->Browser.TreeBrowserBySearch->Items();
        TTreeNode* groups[2] = {nodes.GetFirstNode(), nodes.GetFirstNode()->GetNextSibling()};
        const std::vector<std::string>* names[2] = {&perfect, &close};
        for (int g = 0; g < 2; ++g) {
            while (groups[g]->Count())
                nodes.Delete(groups[g]->Item(0));
            for (const std::string& n : *names[g])
                nodes.AddChild(groups[g], n);
        }
    }

    // Renders the window to <test output>/main-<name>.png for a person to look at.
    QImage Shoot(const std::string& name)
    {
        QImage shot = PictureChecks::Render(form_);
        EXPECT_TRUE(shot.save(QString::fromStdString((TestPaths::OutputDir() / ("main-" + name + ".png")).string())));
        return shot;
    }
};
