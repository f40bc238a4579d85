// Handing documents and addresses to the desktop: the user manual, the identification keys and
// the articles (PDF documents of the data folders) open in whatever program the user's desktop
// shows such documents with; web and mail addresses go to the user's browser and mail program.
// The program never reads them itself.  A document goes to the desktop's opener (xdg-open),
// whose end tells whether the document was shown: the program watches for it from the event
// loop and never waits for it, as the opener may run the viewer until the user closes it.
// Tests put recorders in the desktop's place (TRecordedDocuments, TRecordedUrls) or name
// another opener program.  User-interface thread.
//
// Decisions: docs/framework.md, section "The visual layer".
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ShellApi {

// What came of a document handed to the desktop: shown, or why not, in words that follow
// "Cannot open the document PATH: ".
struct TOpenResult {
    bool Shown = false;
    std::string Why;
};
using TOpenDone = std::function<void(const TOpenResult&)>;

// Asks the desktop to show the file at path and calls done once with what came of it: at once
// when the desktop cannot be asked, else when the desktop's opener has ended.  Returns at once.
using TDocumentOpener = std::function<void(const std::string& path, TOpenDone done)>;
// Puts opener in the desktop's place (an empty one gives the desktop back); returns the one
// that was there.
TDocumentOpener SetDocumentOpener(TDocumentOpener opener);

// The program the desktop's opener runs with the document's path as its one argument, found
// on the PATH (default kDesktopOpener); returns the one it replaces.  Its exit status is read as
// xdg-open's: 0 shown, 3 no program set up for the document's kind, others failures.
constexpr const char* kDesktopOpener = "xdg-open";
std::string SetDesktopOpenerProgram(std::string program);

// Why a document was not shown, by the desktop opener's exit status.
constexpr const char* kNoViewer =
    "no program is set up to show documents of this kind. Install a PDF viewer, or choose the "
    "program for such documents in your desktop's settings.";
// The reason for an opener that ended with status (not 0), or was ended by signal (status
// then -signal).
std::string OpenerFailure(int status);

// Results of ShellExecute: above kShellMaxError the document was handed over.
constexpr int SE_ERR_FNF = 2;       // the file does not exist
constexpr int SE_ERR_NOASSOC = 31;  // no program is set up for it (or the operation is unknown)
constexpr int kShellMaxError = 32;
constexpr int kShellHandedOver = 33;
constexpr const char* kOpenOperation = "open";

// Performs operation on file (only "open" is known); file is found as every data file is
// ("\" as separator, letters of any case: FileModel::ResolvePath).  Returns kShellHandedOver,
// SE_ERR_FNF or SE_ERR_NOASSOC (the desktop could not be asked); shows nothing, and what the
// desktop's opener later reports is not looked at.
int ShellExecute(const std::string& operation, const std::string& file);

// Opens the document at path.  When it does not exist or the desktop cannot be asked, an error
// box tells the user why ("Cannot open the document ...: the file does not exist.") and the
// result is false; when the desktop's opener later reports that it could not show it, the same
// box comes then.  True when the document was handed over.
bool OpenDocument(const std::string& path);

// While it lives, documents are recorded (as resolved paths) and, as Accept says, shown or
// refused (with kNoViewer) at once instead of reaching the desktop.
class TRecordedDocuments {
public:
    TRecordedDocuments();
    ~TRecordedDocuments();
    TRecordedDocuments(const TRecordedDocuments&) = delete;
    TRecordedDocuments& operator=(const TRecordedDocuments&) = delete;

    const std::vector<std::string>& Opened() const { return opened_; }
    bool Accept = true;

private:
    std::vector<std::string> opened_;
    TDocumentOpener previous_;
};

// ---- addresses ("http://...", "mailto:...") ----

// Asks the desktop to open the address url (UTF-8); true when it took it.
using TUrlOpener = std::function<bool(const std::string& url)>;
// Puts opener in the desktop's place (an empty one gives the desktop back); returns the one
// that was there.
TUrlOpener SetUrlOpener(TUrlOpener opener);

// Hands url to the desktop's program for its scheme; false for an address that is not a
// valid URL with a scheme (nothing is handed over then) or when the desktop refused it.
[[nodiscard]] bool OpenUrl(const std::string& url);

// While it lives, addresses are recorded and, as Accept says, taken or refused instead of
// reaching the desktop.
class TRecordedUrls {
public:
    TRecordedUrls();
    ~TRecordedUrls();
    TRecordedUrls(const TRecordedUrls&) = delete;
    TRecordedUrls& operator=(const TRecordedUrls&) = delete;

    const std::vector<std::string>& Opened() const { return opened_; }
    bool Accept = true;

private:
    std::vector<std::string> opened_;
    TUrlOpener previous_;
};

}  // namespace ShellApi
