// Handing documents and addresses to the desktop: the user manual, the identification keys and
// the articles (PDF documents of the data folders) open in whatever program the user's desktop
// shows such documents with; web and mail addresses go to the user's browser and mail program.
// The program never reads them itself.  The desktop only answers whether it took a document or
// an address.  Tests put recorders in the desktop's place (TRecordedDocuments, TRecordedUrls).
// User-interface thread.
//
// Decisions: docs/framework.md, section "The visual layer".
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ShellApi {

// Asks the desktop to show the file at path; true when it took it.
using TDocumentOpener = std::function<bool(const std::string& path)>;
// Puts opener in the desktop's place (an empty one gives the desktop back); returns the one
// that was there.
TDocumentOpener SetDocumentOpener(TDocumentOpener opener);

// Results of ShellExecute: above kShellMaxError the document was handed over.
constexpr int SE_ERR_FNF = 2;       // the file does not exist
constexpr int SE_ERR_NOASSOC = 31;  // no program is set up for it (or the operation is unknown)
constexpr int kShellMaxError = 32;
constexpr int kShellHandedOver = 33;
constexpr const char* kOpenOperation = "open";

// Performs operation on file (only "open" is known); file is found as every data file is
// ("\" as separator, letters of any case: FileModel::ResolvePath).  Returns kShellHandedOver,
// SE_ERR_FNF or SE_ERR_NOASSOC; shows nothing.
int ShellExecute(const std::string& operation, const std::string& file);

// Opens the document at path.  When that fails, an error box tells the user why ("Cannot open
// the document ...: the file does not exist.") and the result is false.
bool OpenDocument(const std::string& path);

// While it lives, documents are recorded (as resolved paths) and, as Accept says, taken or
// refused instead of reaching the desktop.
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
