#include "framework/visual/forms/ProgressDialog.h"

#include <QApplication>
#include <QProgressDialog>

#include <algorithm>

#include "framework/visual/text/QtText.h"

namespace ProgressDialog {

namespace {

// The bar's range is an int: large totals are scaled into it.
constexpr int kBarSteps = 1000;
// A quick operation finishes before its window would flash up.
constexpr int kShowAfterMs = 500;

class TQtProgress : public TProgress {
public:
    explicit TQtProgress(const std::string& title)
    {
        dialog_.setWindowTitle(QtText::ToQString(title));
        dialog_.setRange(0, kBarSteps);
        dialog_.setMinimumDuration(kShowAfterMs);
        // Reaching the maximum would otherwise reset and hide the dialog while the caller may
        // still be working.
        dialog_.setAutoClose(false);
        dialog_.setAutoReset(false);
        dialog_.setWindowModality(Qt::ApplicationModal);
    }

    bool Update(uint64_t done, uint64_t total, const std::string& item) override
    {
        if (total == 0) {
            dialog_.setRange(0, 0);
        } else {
            // Restores the range after a call with an unknown total.
            dialog_.setRange(0, kBarSteps);
            // Done beyond total is capped: 3 of 8 gives 375, 12 of 8 gives 1000.
            const double share = static_cast<double>(std::min(done, total)) / static_cast<double>(total);
            dialog_.setValue(static_cast<int>(share * kBarSteps));
        }
        dialog_.setLabelText(QtText::ToQString(item));
        QApplication::processEvents();
        return !dialog_.wasCanceled();
    }

private:
    QProgressDialog dialog_;
};

// Without a display nobody watches and nobody cancels.
class TNoProgress : public TProgress {
public:
    bool Update(uint64_t, uint64_t, const std::string&) override { return true; }
};

std::unique_ptr<TProgress> DefaultProgress(const std::string& title)
{
    // The cast yields null without an application object or with a non-widget one, where no dialog
    // can be built.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) &&
        QGuiApplication::platformName() != QLatin1String("offscreen"))
        return std::make_unique<TQtProgress>(title);
    return std::make_unique<TNoProgress>();
}

TProgressSource& Source()
{
    static TProgressSource source;
    return source;
}

}  // namespace

std::unique_ptr<TProgress> BeginProgress(const std::string& Title)
{
    if (Source())
        return Source()(Title);
    return DefaultProgress(Title);
}

TProgressSource SetProgressSource(TProgressSource Source_)
{
    // The moved-from slot has an unspecified value until the next line assigns it.
    TProgressSource previous = std::move(Source());
    Source() = std::move(Source_);
    return previous;
}

}  // namespace ProgressDialog
