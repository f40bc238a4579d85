// Controls and helpers shared by the renderer's tests: solid and counting controls, a stand-in
// of the transitions' render window, and pixel comparison with a PNG left for a person to see.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <string>

#include "effects/teRender.h"
#include "framework/visual/controls/Controls.h"
#include "framework/visual/forms/Forms.h"
#include "tests/common/TestPaths.h"

namespace RenderFixtures {

// A windowed control of one colour.
class TSolid : public Controls::TCustomControl {
    FG_CLASS(TSolid, TCustomControl)
public:
    TSolid(Controls::TWinControl* parent, int l, int t, int w, int h, Colors::TColor color)
        : TCustomControl(parent)
    {
        SetParent(parent);
        SetBounds(l, t, w, h);
        SetColor(color);
    }
};

// A control without a background that paints a square of its colour.
class TDot : public Controls::TGraphicControl {
    FG_CLASS(TDot, TGraphicControl)
public:
    TDot(Controls::TWinControl* parent, int l, int t, int w, int h, Colors::TColor color)
        : TGraphicControl(parent), dot_(color)
    {
        SetParent(parent);
        SetBounds(l, t, w, h);
    }

protected:
    void Paint() override
    {
        Canvas().Brush.Color = dot_;
        Canvas().FillRect(Types::Rect(0, 0, Width(), Height()));
    }

private:
    Colors::TColor dot_;
};

// Stands for the transitions' cover window (the renderer knows it by its class name).
class TTERenderWindow : public Controls::TCustomControl {
    FG_CLASS(TTERenderWindow, TCustomControl)
public:
    explicit TTERenderWindow(Controls::TWinControl* parent) : TCustomControl(parent) { SetParent(parent); }
};

// Counts its paints.
class TCountingPanel : public TSolid {
    FG_CLASS(TCountingPanel, TSolid)
public:
    using TSolid::TSolid;
    int paints = 0;

protected:
    void Paint() override { ++paints; }
};

// A shown form of one colour, freed with the object.
class TTestForm {
public:
    TTestForm(int w, int h, Colors::TColor color = Colors::clWhite) : form(new Forms::TForm(nullptr))
    {
        form->SetBorderStyle(Forms::TFormBorderStyle::bsNone);
        form->SetBounds(0, 0, w, h);
        form->SetColor(color);
    }
    ~TTestForm() { delete form; }
    TTestForm(const TTestForm&) = delete;
    TTestForm& operator=(const TTestForm&) = delete;
    void Show()
    {
        form->Show();
        QApplication::processEvents();
    }
    Forms::TForm* form;
};

inline QRgb Rgb(Colors::TColor c) { return qRgb(Colors::GetRValue(c), Colors::GetGValue(c), Colors::GetBValue(c)); }

// Pixel-for-pixel equality; on a difference both images go to the test output folder.
inline ::testing::AssertionResult SameImage(const QImage& actual, const QImage& expected, const std::string& tag)
{
    const QImage a = actual.convertToFormat(QImage::Format_RGB32), e = expected.convertToFormat(QImage::Format_RGB32);
    if (a.size() != e.size())
        return ::testing::AssertionFailure() << tag << ": size " << a.width() << "x" << a.height() << " instead of "
                                             << e.width() << "x" << e.height();
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != e.pixel(x, y)) {
                const std::string dir = TestPaths::OutputDir().string();
                a.save(QString::fromStdString(dir + "/" + tag + "-actual.png"));
                e.save(QString::fromStdString(dir + "/" + tag + "-expected.png"));
                return ::testing::AssertionFailure()
                       << tag << ": pixel (" << x << ", " << y << ") is " << std::hex << a.pixel(x, y) << " instead of "
                       << e.pixel(x, y) << " (images in " << dir << ")";
            }
    return ::testing::AssertionSuccess();
}

}  // namespace RenderFixtures
