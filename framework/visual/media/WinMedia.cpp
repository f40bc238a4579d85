/*
 * Plays a list of sounds, videos and still pictures in turn, with a control bar at the bottom.
 * SetURL turns an address into items; order_ holds their playing order and pos_ a place in that
 * order, so the current item is found through both. OpenFrom opens items and skips those that
 * fail, and the backend's end and failure events lead to Advance while playing. opened_ tells
 * whether the current item was handed to the backend, and failuresInRow_ keeps a looping list of
 * broken files from running on. State changes pass through SetState, which refreshes the bar and
 * tells the program.
 */
#include "framework/visual/media/WinMedia.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "framework/runtime/core/RtlRandom.h"
#include "framework/runtime/text/Strings.h"
#include "framework/visual/media/AsxReader.h"
#include "framework/visual/text/QtText.h"

namespace WinMedia {

namespace {

constexpr const char* kModeLoop = "loop";
constexpr const char* kModeShuffle = "shuffle";
constexpr std::array<const char*, 5> kStillExtensions = {"jpg", "jpeg", "gif", "bmp", "png"};
// These extensions are taken as play lists without a look at the content; LoadUrl examines the
// first bytes of other files.
constexpr std::array<const char*, 3> kAsxExtensions = {"asx", "wax", "wvx"};
constexpr const char* kFileScheme = "file:";
constexpr int kBarMargin = 4;
constexpr const char* kBarStyle =
    "QWidget#WinMediaBar { background: #202020; } QLabel { color: #e0e0e0; } "
    "QToolButton { color: #e0e0e0; background: #383838; border: 1px solid #505050; min-width: 24px; }";
// The bar's text colour, in which its button symbols are drawn too.
constexpr QRgb kBarInk = 0xE0E0E0;
constexpr int kBarIconSize = 16;

// A symbol of the bar: the desktop icon theme's when it has the icon, else the style's own
// (Qt carries those, so there always is one), drawn in the bar's ink on the dark bar.  A font
// is no source: the desktop may have none with the media symbols, and their missing-glyph
// boxes all look alike.
QPixmap BarSymbol(const char* themeName, QStyle::StandardPixmap standard, QWidget* owner)
{
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(themeName));
    if (icon.isNull())
        icon = owner->style()->standardIcon(standard, nullptr, owner);
    QPixmap symbol = icon.pixmap(QSize(kBarIconSize, kBarIconSize));
    // A painter cannot draw on a null pixmap, so an icon without a picture is handed back as it
    // is.
    if (symbol.isNull())
        return symbol;
    QPainter painter(&symbol);
    // SourceIn keeps the symbol's transparency and replaces its colours, so the fill below
    // recolours the shape and not the whole square.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(symbol.rect(), QColor(kBarInk));
    return symbol;
}

QIcon BarIcon(const char* themeName, QStyle::StandardPixmap standard, QWidget* owner)
{
    return QIcon(BarSymbol(themeName, standard, owner));
}

std::string LowerOf(const std::string& s) { return Strings::LowerCaseAscii(s); }

QString FileNameOf(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

std::string ExtensionOf(const std::string& path)
{
    // Only the part after the last dot counts, in lower case: "Tune.One.MP3" gives "mp3". The
    // extension lists must therefore be in lower case.
    return QtText::FromQString(QFileInfo(FileNameOf(path)).suffix().toLower());
}

template <size_t N>
bool ExtensionIn(const std::string& path, const std::array<const char*, N>& list)
{
    const std::string ext = ExtensionOf(path);
    return std::any_of(list.begin(), list.end(), [&](const char* e) { return ext == e; });
}

// A "file:" address as a path; anything else unchanged.
std::string LocalPathOf(const std::string& url)
{
    // The 5 is the length of kFileScheme; a shorter address simply compares unequal.
    if (LowerOf(url.substr(0, 5)) != kFileScheme)
        return url;
    return QFile::encodeName(QUrl(QString::fromStdString(url)).toLocalFile()).toStdString();
}

bool HasScheme(const std::string& ref)
{
    // "mms://", "http://" ...; a drive letter ("C:") is no scheme.
    const size_t colon = ref.find("://");
    return colon != std::string::npos && colon > 1;
}

// Reads a play list into bytes, or returns false with a message for the user in error. An empty
// file is no failure here: it gives empty bytes.
bool ReadWhole(const std::string& path, std::string& bytes, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "Cannot open play list " + path + ": the file does not exist or cannot be read";
        return false;
    }
    // The size is taken from the end position and checked before the buffer is made, so an
    // oversized file costs no memory.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > AsxReader::kMaxAsxBytes) {
        error = "Cannot open play list " + path + ": the file is too large";
        return false;
    }
    in.seekg(0);
    bytes.assign(static_cast<size_t>(size), '\0');
    if (size > 0 && !in.read(bytes.data(), size)) {
        error = "Cannot read play list " + path;
        return false;
    }
    return true;
}

}  // namespace

// ---- Play list, settings, controls ----------------------------------------------------------

void TWinMediaPlaylist::appendItem(const TWinMediaItem& item)
{
    // The item is only listed, not opened; Play opens it when it is needed. ItemsChanged then
    // rebuilds the order around the current item.
    items_.push_back(item);
    owner_.ItemsChanged();
}

void TWinMediaPlaylist::clear()
{
    // Stopping comes first, while the items and the current place are still valid for the state
    // handler that may run. The order and pos_ are then emptied along with the items, so
    // currentMedia gives null when the bar is refreshed.
    owner_.Stop();
    owner_.backend_->Close();
    items_.clear();
    owner_.order_.clear();
    owner_.pos_ = -1;
    owner_.opened_ = false;
    owner_.picture_ = QImage();
    owner_.UpdateControlBar();
    owner_.Invalidate();
}

void TWinMediaSettings::SetMute(bool value)
{
    mute_ = value;
    owner_.ApplyAudio();
}

void TWinMediaSettings::SetVolume(int value)
{
    // Values out of range are pulled in, not refused: 130 becomes 100 and -5 becomes 0.
    volume_ = std::clamp(value, 0, 100);
    owner_.ApplyAudio();
}

bool TWinMediaSettings::getMode(const std::string& mode) const
{
    const auto it = modes_.find(LowerOf(mode));
    // A mode that was never set reads as off, whatever its name.
    return it != modes_.end() && it->second;
}

void TWinMediaSettings::setMode(const std::string& mode, bool on)
{
    const std::string name = LowerOf(mode);
    const bool was = getMode(name);
    // The new value must be stored before Reorder, which asks for the shuffle mode. Setting
    // shuffle to the value it already has keeps the present order.
    modes_[name] = on;
    if (name == kModeShuffle && was != on)
        owner_.Reorder();
}

void TWinMediaControls::play() { owner_.Play(); }
void TWinMediaControls::pause() { owner_.Pause(); }
void TWinMediaControls::stop() { owner_.Stop(); }
void TWinMediaControls::next() { owner_.Step(+1); }
void TWinMediaControls::previous() { owner_.Step(-1); }

// ---- The player ------------------------------------------------------------------------------

TWinMedia::TWinMedia(Classes::TComponent* owner)
    : TCustomControl(owner), backend_(MediaBackend::MakeBackend(MediaBackend::TBackendRole::Player))
{
    SetColor(Colors::clBlack);
    SetBounds(0, 0, 320, 240 + kControlBarHeight);
    BuildControlBar();
    // The bar exists by now, which the handlers need because state changes refresh it. A frame
    // proves that the current file decodes, so it also clears the run of failures.
    backend_->SetEvents({[this] { Safely([this] { MediaEnded(); }); },
                         [this](const std::string& message) { Safely([&] { MediaFailed(message); }); },
                         [this](const QImage& frame) {
                             picture_ = frame;
                             failuresInRow_ = 0;
                             Invalidate();
                         }});
    ApplyAudio();
}

TWinMedia::~TWinMedia()
{
    // The handlers are taken away first, so nothing the backend does while it is destroyed can
    // call back into this player.
    backend_->SetEvents({});
    backend_.reset();
}

void TWinMedia::BuildControlBar()
{
    bar_ = new QWidget(this);
    // The style sheet's QWidget#WinMediaBar rule finds the bar by this name, so both must change
    // together.
    bar_->setObjectName("WinMediaBar");
    bar_->setAttribute(Qt::WA_StyledBackground, true);
    bar_->setStyleSheet(kBarStyle);
    auto* rows = new QVBoxLayout(bar_);
    rows->setContentsMargins(kBarMargin, kBarMargin, kBarMargin, kBarMargin);
    rows->setSpacing(kBarMargin);
    nameLabel_ = new QLabel(bar_);
    rows->addWidget(nameLabel_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kBarMargin);
    // Makes one button and adds it to the row, so the order of the calls below is the order on the
    // bar. The click handler keeps its own copy of action, since the parameter is gone once this
    // returns.
    auto button = [&](const QIcon& icon, const char* tip, std::function<void()> action) {
        auto* b = new QToolButton(bar_);
        b->setIcon(icon);
        b->setIconSize(QSize(kBarIconSize, kBarIconSize));
        b->setToolTip(QString::fromUtf8(tip));
        b->setAccessibleName(QString::fromUtf8(tip));
        QObject::connect(b, &QToolButton::clicked, [this, action] { Safely(action); });
        buttons->addWidget(b);
        return b;
    };
    playIcon_ = BarIcon("media-playback-start", QStyle::SP_MediaPlay, bar_);
    pauseIcon_ = BarIcon("media-playback-pause", QStyle::SP_MediaPause, bar_);
    previousButton_ = button(BarIcon("media-skip-backward", QStyle::SP_MediaSkipBackward, bar_), "Previous",
                             [this] { controls_.previous(); });
    playButton_ = button(playIcon_, "Play or pause", [this] { state_ == wmppsPlaying ? Pause() : Play(); });
    stopButton_ = button(BarIcon("media-playback-stop", QStyle::SP_MediaStop, bar_), "Stop", [this] { Stop(); });
    nextButton_ = button(BarIcon("media-skip-forward", QStyle::SP_MediaSkipForward, bar_), "Next",
                         [this] { controls_.next(); });
    buttons->addStretch(1);
    // Sound on while the button is up, the muted loudspeaker while it is down.
    QIcon mute(BarSymbol("audio-volume-high", QStyle::SP_MediaVolume, bar_));
    // The On picture is the one Qt shows while a checkable button is down, so the icon follows the
    // mute state without being replaced.
    mute.addPixmap(BarSymbol("audio-volume-muted", QStyle::SP_MediaVolumeMuted, bar_), QIcon::Normal, QIcon::On);
    // Qt flips the button itself on a click; ApplyAudio then sets it again from the settings,
    // which are what decides. Setting it that way emits no click, so the two do not chase each
    // other.
    muteButton_ = button(mute, "Mute", [this] { settings_.SetMute(!settings_.mute()); });
    muteButton_->setCheckable(true);
    volumeSlider_ = new QSlider(Qt::Horizontal, bar_);
    volumeSlider_->setRange(0, 100);
    volumeSlider_->setFixedWidth(80);
    volumeSlider_->setToolTip("Volume");
    QObject::connect(volumeSlider_, &QSlider::valueChanged, [this](int v) {
        // UpdateControlBar moves the slider too, and this test stops that move from being written
        // back as a new setting.
        if (v != settings_.volume())
            settings_.SetVolume(v);
    });
    buttons->addWidget(volumeSlider_);
    rows->addLayout(buttons);
    PlaceBar();
    UpdateControlBar();
}

void TWinMedia::PlaceBar()
{
    const bool shown = uiMode_ == kUiFull || uiMode_ == kUiMini;
    // The bar keeps to the bottom edge; in a control lower than the bar it starts at 0 and is cut
    // to the control's height.
    bar_->setGeometry(0, std::max(0, Height() - kControlBarHeight), Width(), std::min(Height(), kControlBarHeight));
    bar_->setVisible(shown);
}

void TWinMedia::UpdateControlBar()
{
    // The current item may be null, with an empty list or before anything was opened; the name is
    // then blank.
    const TWinMediaItem* item = currentMedia();
    nameLabel_->setText(item ? QtText::ToQString(item->name()) : QString());
    playButton_->setIcon(state_ == wmppsPlaying ? pauseIcon_ : playIcon_);
    muteButton_->setChecked(settings_.mute());
    if (volumeSlider_->value() != settings_.volume())
        volumeSlider_->setValue(settings_.volume());
    const bool any = playlist_.count() > 0;
    for (QToolButton* b : {previousButton_, playButton_, stopButton_, nextButton_})
        b->setEnabled(any);
}

void TWinMedia::ApplyAudio()
{
    backend_->SetMuted(settings_.mute());
    backend_->SetVolume(settings_.volume());
    // The settings may be applied only to the backend as long as the bar's buttons do not exist.
    if (muteButton_)
        UpdateControlBar();
}

void TWinMedia::SetBounds(int left, int top, int width, int height)
{
    TCustomControl::SetBounds(left, top, width, height);
    // The constructor sets the bounds before it builds the bar, hence the test.
    if (bar_)
        PlaceBar();
}

void TWinMedia::Resize()
{
    PlaceBar();
    TCustomControl::Resize();
}

void TWinMedia::SetUiMode(const std::string& mode)
{
    const std::string m = LowerOf(mode);
    // Checked before anything is stored, so an unknown name leaves the present mode in force.
    // Letter case does not matter.
    if (m != kUiFull && m != kUiMini && m != kUiNone && m != kUiInvisible)
        throw Controls::EInvalidOperation("Unknown user-interface mode \"" + mode +
                                          "\" (full, mini, none or invisible)");
    uiMode_ = m;
    PlaceBar();
    Invalidate();
}

void TWinMedia::SetStretchToFit(bool value)
{
    stretchToFit_ = value;
    Invalidate();
}

const TWinMediaItem* TWinMedia::currentMedia() const
{
    if (pos_ < 0 || pos_ >= static_cast<int>(order_.size()))
        return nullptr;
    // With order_ {2, 0, 1} and pos_ 1 the current item is item 0 of the list. The pointer leads
    // into the play list, so it must not be kept across a change of the items.
    return &playlist_.item(order_[static_cast<size_t>(pos_)]);
}

TWinMediaItem TWinMedia::ItemFor(const std::string& url, const std::string& title, long long durationMs) const
{
    TWinMediaItem item;
    item.url_ = url;
    // Without a title the file name less its last extension serves: "a/song.one.mp3" is shown as
    // "song.one".
    item.name_ = title.empty() ? QtText::FromQString(QFileInfo(FileNameOf(url)).completeBaseName()) : title;
    item.still_ = ExtensionIn(url, kStillExtensions);
    item.durationMs_ = durationMs;
    return item;
}

TWinMediaItem TWinMedia::newMedia(const std::string& url) const { return ItemFor(LocalPathOf(url), "", -1); }

// Turns an address into play list items: one for a plain file, one per entry for an ASX list. An
// unreadable or malformed list is reported through Failure and gives no items, as does an empty
// address.
std::vector<TWinMediaItem> TWinMedia::LoadUrl(const std::string& url)
{
    std::vector<TWinMediaItem> items;
    if (url.empty())
        return items;
    const std::string path = LocalPathOf(url);
    bool asx = ExtensionIn(path, kAsxExtensions);
    std::string bytes, error;
    if (!asx && !ExtensionIn(path, kStillExtensions) && QFileInfo(FileNameOf(path)).isFile()) {
        // A play list may carry another extension; its first bytes tell.
        std::ifstream in(path, std::ios::binary);
        char head[64] = {};
        in.read(head, sizeof head);
        // A file shorter than the buffer is fine: gcount limits the test to the bytes that were
        // read.
        asx = AsxReader::LooksLikeAsx(std::string_view(head, static_cast<size_t>(in.gcount())));
    }
    if (!asx) {
        items.push_back(ItemFor(path, "", -1));
        return items;
    }
    if (!ReadWhole(path, bytes, error)) {
        Failure(error);
        return items;
    }
    try {
        const AsxReader::TAsxPlaylist list = AsxReader::ParseAsx(bytes);
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        for (const AsxReader::TAsxEntry& entry : list.Entries) {
            // Only the first reference of an entry is used. A relative one is taken from the play
            // list's own folder, so "b.wav" in "/media/a.asx" becomes "/media/b.wav".
            std::string ref = LocalPathOf(entry.Refs.front());
            if (!HasScheme(ref) && !std::filesystem::path(ref).is_absolute())
                ref = (folder / ref).string();
            items.push_back(ItemFor(ref, entry.Title, entry.DurationMs));
        }
    } catch (const AsxReader::EAsxError& e) {
        Failure("Cannot play " + path + ": " + e.Message);
    }
    return items;
}

void TWinMedia::SetURL(const std::string& url)
{
    backend_->Close();
    opened_ = false;
    picture_ = QImage();
    failuresInRow_ = 0;
    url_ = url;
    // Must come before LoadUrl: a failure there calls the program while order_ still describes the
    // old list, and with -1 there is no current item to look up. It also tells Reorder that there
    // is no item to keep.
    pos_ = -1;
    playlist_.items_ = LoadUrl(url);
    Reorder();
    bool ready = false;
    // This opens the first item that can be opened, so a broken first file does not keep the list
    // from playing.
    if (playlist_.count() > 0)
        ready = OpenFrom(0, +1);
    UpdateControlBar();
    Invalidate();
    if (!ready) {
        SetState(url.empty() ? wmppsUndefined : wmppsStopped);
        return;
    }
    if (settings_.autoStart())
        Play();
    else
        SetState(wmppsReady);
}

// Rebuilds order_ for the present items, shuffled if that mode is on, and moves pos_ so that the
// current item stays current. If item 2 is current and the new order is {2, 0, 1}, pos_ becomes 0.
void TWinMedia::Reorder()
{
    const int current = pos_ >= 0 && pos_ < static_cast<int>(order_.size()) ? order_[static_cast<size_t>(pos_)] : -1;
    const int n = playlist_.count();
    order_.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        order_[static_cast<size_t>(i)] = i;
    // Going down from the last place, each place is swapped with one chosen among those up to and
    // including itself, so every item stays in the order exactly once.
    if (Shuffle())
        for (int i = n - 1; i > 0; --i)
            std::swap(order_[static_cast<size_t>(i)], order_[static_cast<size_t>(RtlRandom::Random(i + 1))]);
    pos_ = current < 0 ? -1 : static_cast<int>(std::find(order_.begin(), order_.end(), current) - order_.begin());
}

void TWinMedia::ItemsChanged()
{
    failuresInRow_ = 0;
    Reorder();
    UpdateControlBar();
}

// Hands the item at pos_ to the backend, or reports why it cannot and returns false. pos_ must be
// a valid place, since the item is used without a null test. Success is not yet proof that the
// file decodes: that failure comes later, through MediaFailed.
bool TWinMedia::OpenCurrent()
{
    const TWinMediaItem& item = *currentMedia();
    picture_ = QImage();
    opened_ = false;
    Invalidate();
    // A still is loaded here and stays in picture_; the backend only keeps its time and sends no
    // frame for it.
    if (item.isStill()) {
        try {
            Graphics::TPicture picture;
            picture.LoadFromFile(item.sourceURL());
            if (!picture.Graphic() || picture.Graphic()->Empty())
                throw Exceptions::Exception("the picture is empty");
            picture_ = picture.Graphic()->ToImage();
        } catch (const Exceptions::Exception& e) {
            ++failuresInRow_;
            Failure("Cannot show " + item.sourceURL() + ": " + e.Message);
            return false;
        }
        // A negative duration means that none was given, so the default applies; a longer one than
        // an int can hold is cut to the largest int.
        backend_->OpenStill(static_cast<int>(item.durationMs() >= 0 ? std::min<long long>(item.durationMs(), INT32_MAX)
                                                                    : kDefaultStillMs));
    } else {
        // Only local paths can be checked beforehand; an address with a scheme goes straight to
        // the backend.
        if (!HasScheme(item.sourceURL()) && !QFileInfo(FileNameOf(item.sourceURL())).isFile()) {
            ++failuresInRow_;
            Failure("Cannot play " + item.sourceURL() + ": the file does not exist");
            return false;
        }
        backend_->Open(item.sourceURL());
    }
    opened_ = true;
    UpdateControlBar();
    if (OnMediaChange)
        OnMediaChange(this, &item);
    return true;
}

// Tries the places from pos on in the direction of step, each at most once, until one opens. With
// three items and Loop, starting at 2 with step +1 tries 2, 0, 1; without Loop it gives up at the
// edge. pos_ stays on the last place tried, even on failure.
bool TWinMedia::OpenFrom(int pos, int step)
{
    const int n = static_cast<int>(order_.size());
    for (int tried = 0; tried < n; ++tried) {
        int p = pos + tried * step;
        if (p < 0 || p >= n) {
            if (!Loop())
                break;
            // The remainder of a negative number is negative in C++, so n is added and the
            // remainder taken again: for -1 of 3 that is -1, then 2.
            p = ((p % n) + n) % n;
        }
        pos_ = p;
        if (OpenCurrent())
            return true;
    }
    // A failed OpenCurrent may leave the previous item open in the backend, which would not match
    // opened_ being false.
    backend_->Close();
    opened_ = false;
    return false;
}

void TWinMedia::SetState(TPlayState state)
{
    // An unchanged state is not reported, so moving from one item to the next while playing raises
    // no event.
    if (state == state_)
        return;
    state_ = state;
    UpdateControlBar();
    if (OnPlayStateChange)
        OnPlayStateChange(this, state);
}

void TWinMedia::Failure(const std::string& message)
{
    lastError_ = message;
    if (OnMediaError)
        OnMediaError(this, message);
    // Thrown inside Safely and not to the caller, because the callers still have their own work to
    // do after a failure.
    if (settings_.enableErrorDialogs())
        Safely([&] { throw Exceptions::Exception(message); });
}

void TWinMedia::Play()
{
    if (playlist_.count() == 0)
        return;
    // Covers items appended without being opened and a file that failed earlier, which is tried
    // again from its own place.
    if (!opened_ && !OpenFrom(pos_ < 0 ? 0 : pos_, +1)) {
        SetState(wmppsStopped);
        return;
    }
    backend_->Play();
    SetState(wmppsPlaying);
}

void TWinMedia::Pause()
{
    if (state_ != wmppsPlaying)
        return;
    backend_->Pause();
    SetState(wmppsPaused);
}

void TWinMedia::Stop()
{
    if (state_ == wmppsUndefined)
        return;
    // The item stays open, so a later Play starts it from the beginning without opening it again.
    if (opened_)
        backend_->Stop();
    SetState(wmppsStopped);
}

void TWinMedia::Step(int step)
{
    const int n = playlist_.count();
    if (n == 0)
        return;
    // A step asked for by the user starts a new count, so earlier failures do not shorten the
    // search.
    failuresInRow_ = 0;
    // With no current item, both directions begin at the first place.
    int p = pos_ < 0 ? 0 : pos_ + step;
    if (p < 0 || p >= n) {
        if (!Loop())
            return;
        // One addition of n is enough because step is only +1 or -1: with three items, -1 gives 2
        // and 3 gives 0.
        p = (p + n) % n;
    }
    if (!OpenFrom(p, step)) {
        SetState(wmppsStopped);
        return;
    }
    // A paused player stays paused on the new item, and Play then starts it.
    if (state_ == wmppsPlaying)
        backend_->Play();
    else if (state_ == wmppsMediaEnded)
        SetState(wmppsStopped);
}

// Goes on to the next item by itself. Both callers come here only while playing, so a successful
// move needs no SetState.
void TWinMedia::Advance()
{
    const int n = static_cast<int>(order_.size());
    int p = pos_ + 1;
    if (p >= n) {
        if (!Loop() || n == 0) {
            // The program sees the end of the list as two changes, first wmppsMediaEnded and then
            // wmppsStopped.
            SetState(wmppsMediaEnded);
            if (opened_)
                backend_->Stop();
            SetState(wmppsStopped);
            return;
        }
        p = 0;
    }
    if (!OpenFrom(p, +1)) {
        SetState(wmppsStopped);
        return;
    }
    backend_->Play();
}

void TWinMedia::MediaEnded()
{
    // An end that arrives when the player is no longer playing must not start the next item.
    if (state_ != wmppsPlaying)
        return;
    failuresInRow_ = 0;
    Advance();
}

void TWinMedia::MediaFailed(const std::string& message)
{
    ++failuresInRow_;
    opened_ = false;
    Failure(message);
    // Tested after Failure, so a handler that stops the player on an error also prevents the move
    // to the next item.
    if (state_ != wmppsPlaying)
        return;
    // With three broken files the first two failures move on and the third stops the player;
    // without this a looping list would go round endlessly. The minimum of 1 covers an empty list.
    if (failuresInRow_ >= std::max(playlist_.count(), 1)) {
        backend_->Close();
        SetState(wmppsStopped);
        return;
    }
    Advance();
}

Types::TRect TWinMedia::ScreenRect() const
{
    const bool bar = uiMode_ == kUiFull || uiMode_ == kUiMini;
    return Types::Rect(0, 0, Width(), std::max(0, Height() - (bar ? kControlBarHeight : 0)));
}

// Places a picture in the middle of area with its proportions kept. A smaller one keeps its size
// unless stretch is set, a larger one is always reduced, and an empty picture or area gives an
// empty rectangle. A 640 by 480 picture in 320 by 200 compares 153600 with 128000, so the height
// decides: 266 by 200, with its left edge at 27.
Types::TRect TWinMedia::PictureRect(int width, int height, const Types::TRect& area, bool stretch)
{
    if (width <= 0 || height <= 0 || area.Width() <= 0 || area.Height() <= 0)
        return Types::Rect(area.Left, area.Top, area.Left, area.Top);
    int w = width, h = height;
    if (stretch || w > area.Width() || h > area.Height()) {
        // The larger scale that keeps both sides inside the area.
        if (static_cast<int64_t>(area.Width()) * height <= static_cast<int64_t>(area.Height()) * width) {
            w = area.Width();
            h = static_cast<int>(static_cast<int64_t>(height) * area.Width() / width);
        } else {
            h = area.Height();
            w = static_cast<int>(static_cast<int64_t>(width) * area.Height() / height);
        }
    }
    const int left = area.Left + (area.Width() - w) / 2, top = area.Top + (area.Height() - h) / 2;
    return Types::Rect(left, top, left + w, top + h);
}

void TWinMedia::Paint()
{
    Graphics::TCanvas& c = Canvas();
    c.Brush.Color = Colors::clBlack;
    c.Brush.Style = Graphics::TBrushStyle::bsSolid;
    const Types::TRect screen = ScreenRect();
    // The background is painted in every mode, so invisible mode shows plain black; it also covers
    // what the picture leaves free.
    c.FillRect(screen);
    if (uiMode_ == kUiInvisible || picture_.isNull())
        return;
    c.DrawImage(PictureRect(picture_.width(), picture_.height(), screen, stretchToFit_), picture_);
}

namespace {

short ButtonNumber(Controls::TMouseButton button)
{
    switch (button) {
    case Controls::TMouseButton::mbRight: return kRightButton;
    case Controls::TMouseButton::mbMiddle: return kMiddleButton;
    // Any button other than right and middle is reported as the left one.
    default: return kLeftButton;
    }
}

short HeldButtons(Controls::TShiftState shift)
{
    // Several buttons can be held at once, so their values are combined, unlike the single number
    // of ButtonNumber.
    return static_cast<short>(((shift & Controls::ssLeft) ? kLeftButton : 0) |
                              ((shift & Controls::ssRight) ? kRightButton : 0) |
                              ((shift & Controls::ssMiddle) ? kMiddleButton : 0));
}

short ShiftBits(Controls::TShiftState shift)
{
    return static_cast<short>(((shift & Controls::ssShift) ? kShiftKey : 0) |
                              ((shift & Controls::ssCtrl) ? kCtrlKey : 0) | ((shift & Controls::ssAlt) ? kAltKey : 0));
}

}  // namespace

void TWinMedia::MouseUp(Controls::TMouseButton button, Controls::TShiftState shift, int x, int y)
{
    TCustomControl::MouseUp(button, shift, x, y);
    // A click is reported on release, and only over the picture area, so the strip of the control
    // bar is left out.
    if (OnClick && Types::PtInRect(ScreenRect(), Types::Point(x, y)))
        OnClick(this, ButtonNumber(button), ShiftBits(shift), x, y);
}

void TWinMedia::MouseMove(Controls::TShiftState shift, int x, int y)
{
    if (OnMouseMove)
        OnMouseMove(this, HeldButtons(shift), ShiftBits(shift), x, y);
}


}  // namespace WinMedia
