// The image control in stored forms: every published property read from its line and
// written back the same, the defaults left out, the font, and the lines refused.
#include <gtest/gtest.h>

#include <string>

#include "components/ComponentsStartup.h"
#include "components/kitControls/kitControls.h"
#include "framework/runtime/core/Exceptions.h"
#include "framework/visual/core/Classes.h"
#include "framework/visual/forms/Forms.h"

using kitControls::TkitImage;

namespace {

class kitImageStore : public ::testing::Test {
protected:
    void SetUp() override { ComponentsStartup::StartComponents(); }

    // Reads the image's property lines inside a form; the image read, or nullptr.
    TkitImage* Read(Forms::TForm& form, const std::string& lines)
    {
        Classes::ReadComponentResText(Form(lines), form, "image.txt");
        return dynamic_cast<TkitImage*>(form.FindComponent("Img"));
    }
    // A form holding the image, in the writer's order: the controls' common properties (the
    // caption among them) before the image's own lines.
    static std::string Form(const std::string& lines, const std::string& caption = "")
    {
        return "object F: TForm\n  Left = 0\n  Top = 0\n  Width = 200\n  Height = 150\n  Color = clBtnFace\n"
               "  Visible = False\n  TabStop = False\n"
               "  object Img: TkitImage\n    Left = 5\n    Top = 6\n    Width = 160\n    Height = 120\n" +
               caption + "    Color = clBtnFace\n" + lines + "  end\nend\n";
    }
};

}  // namespace

TEST_F(kitImageStore, EachPublishedPropertyIsReadAndWrittenBack)
{
    struct TCase {
        const char* line;
        std::function<bool(const TkitImage&)> holds;
    };
    const TCase cases[] = {
        {"AutoSize = True", [](const TkitImage& i) { return i.AutoSize(); }},
        {"Caption = 'Queen angelfish'", [](const TkitImage& i) { return i.Caption() == "Queen angelfish"; }},
        {"CaptionVisible = True", [](const TkitImage& i) { return i.CaptionVisible(); }},
        {"CaptionWhenEmpty = False", [](const TkitImage& i) { return !i.CaptionWhenEmpty(); }},
        {"Center = True", [](const TkitImage& i) { return i.Center(); }},
        {"Enabled = False", [](const TkitImage& i) { return !i.Enabled(); }},
        {"ImageIndex = 3", [](const TkitImage& i) { return i.ImageIndex() == 3; }},
        {"ImageListAsIcon = False", [](const TkitImage& i) { return !i.ImageListAsIcon(); }},
        {"IncrementalDisplay = True", [](const TkitImage& i) { return i.IncrementalDisplay; }},
        {"Proportional = True", [](const TkitImage& i) { return i.Proportional(); }},
        {"ShowHint = True", [](const TkitImage& i) { return i.ShowHint; }},
        {"Stretch = True", [](const TkitImage& i) { return i.Stretch(); }},
        {"Transparent = True", [](const TkitImage& i) { return i.Transparent(); }},
        {"Visible = False", [](const TkitImage& i) { return !i.Visible(); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.line);
        Forms::TForm form(nullptr);
        const std::string line = std::string("    ") + c.line + "\n";
        const bool common = line.find("Caption =") != std::string::npos;  // written with the common ones
        const std::string text = common ? Form("", line) : Form(line);
        Classes::ReadComponentResText(text, form, "image.txt");
        auto* image = dynamic_cast<TkitImage*>(form.FindComponent("Img"));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->Parent(), &form);
        EXPECT_EQ(image->BoundsRect(), Types::Rect(5, 6, 165, 126));
        EXPECT_TRUE(c.holds(*image));
        EXPECT_EQ(Classes::WriteComponentResText(form), text);
    }
    // Aligned to the client area, the control takes the form's client size, and says so.
    {
        Forms::TForm form(nullptr);
        TkitImage* image = Read(form, "    Align = alClient\n");
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->Align(), Controls::TAlign::alClient);
        EXPECT_EQ(image->BoundsRect(), Types::Rect(0, 0, form.ClientWidth(), form.ClientHeight()));
        const std::string text = Classes::WriteComponentResText(form);
        EXPECT_NE(text.find("    Width = " + std::to_string(form.ClientWidth()) + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("    Align = alClient\n"), std::string::npos) << text;
    }
    // Defaults are not written; About is read and never written.
    Forms::TForm form(nullptr);
    Read(form, "    About = 'Image control'\n    CaptionWhenEmpty = True\n    Proportional = False\n");
    EXPECT_EQ(Classes::WriteComponentResText(form), Form(""));
}

TEST_F(kitImageStore, AFontOfItsOwnIsReadWithColourNamesAndWrittenWhole)
{
    const std::string lines = "    Font.Color = clSkyBlue\n"
                              "    Font.Height = -16\n"
                              "    Font.Name = 'Liberation Serif'\n"
                              "    Font.Style = [fsBold, fsItalic]\n"
                              "    ParentFont = False\n";
    Forms::TForm form(nullptr);
    TkitImage* image = Read(form, "    Font.Charset = DEFAULT_CHARSET\n" + lines);
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->ParentFont());
    EXPECT_EQ(image->Font().Color, static_cast<Colors::TColor>(0x00FFC800));
    EXPECT_EQ(image->Font().Height, -16);
    EXPECT_EQ(image->Font().Name, "Liberation Serif");
    EXPECT_EQ(image->Font().Style, Graphics::fsBold | Graphics::fsItalic);
    EXPECT_EQ(Classes::WriteComponentResText(form), Form(lines));
    // The size in points stands for a height.
    Forms::TForm sized(nullptr);
    image = Read(sized, "    Font.Size = 12\n");
    EXPECT_EQ(image->Font().Height, -16);
}

TEST_F(kitImageStore, LinesTheControlCannotTakeAreRefusedWithTheirLine)
{
    const char* const refused[] = {
        "    Align = alMiddle\n",          // not an alignment
        "    Font.Style = [fsShadow]\n",   // not a font style
        "    Font.Color = clNoSuchColour\n",
        "    Proportional = 1\n",          // not a Boolean
        "    Picture.Data = {0102}\n",     // picture data are not stored in the text
        "    ImageList = Icons\n",         // nor references to other components
    };
    for (const char* line : refused) {
        SCOPED_TRACE(line);
        Forms::TForm form(nullptr);
        try {
            Read(form, line);
            ADD_FAILURE() << "read without an error";
        } catch (const Exceptions::Exception& e) {
            EXPECT_NE(e.Message.find("line 15"), std::string::npos) << e.Message;
        }
        EXPECT_EQ(form.FindComponent("Img"), nullptr);  // a failed read leaves nothing
    }
}
