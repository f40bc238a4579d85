#include "framework/visual/forms/ShellApi.h"

#include <QDesktopServices>
#include <QFile>
#include <QUrl>

#include "framework/runtime/files/FileModel.h"
#include "framework/visual/forms/Dialogs.h"

namespace ShellApi {

namespace {

bool DesktopOpens(const std::string& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path))));
}

bool DesktopOpensUrl(const std::string& url)
{
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

TUrlOpener& UrlOpener()
{
    static TUrlOpener opener = DesktopOpensUrl;
    return opener;
}

TDocumentOpener& Opener()
{
    static TDocumentOpener opener = DesktopOpens;
    return opener;
}

}  // namespace

TDocumentOpener SetDocumentOpener(TDocumentOpener opener)
{
    TDocumentOpener previous = std::move(Opener());
    Opener() = opener ? std::move(opener) : TDocumentOpener(DesktopOpens);
    return previous;
}

int ShellExecute(const std::string& operation, const std::string& file)
{
    if (operation != kOpenOperation)
        return SE_ERR_NOASSOC;
    const std::string path = FileModel::ResolvePath(file);
    if (!FileModel::FileExists(path))
        return SE_ERR_FNF;
    return Opener()(path) ? kShellHandedOver : SE_ERR_NOASSOC;
}

bool OpenDocument(const std::string& path)
{
    const int result = ShellExecute(kOpenOperation, path);
    if (result > kShellMaxError)
        return true;
    const std::string why = result == SE_ERR_FNF ? "the file does not exist."
                                                 : "no program is set up to show documents of this kind.";
    Dialogs::MessageDlg("Cannot open the document " + path + ": " + why, Dialogs::TMsgDlgType::mtError,
                        Dialogs::mbOK);
    return false;
}

TRecordedDocuments::TRecordedDocuments()
    : previous_(SetDocumentOpener([this](const std::string& path) {
          opened_.push_back(path);
          return Accept;
      }))
{
}

TRecordedDocuments::~TRecordedDocuments() { SetDocumentOpener(std::move(previous_)); }

TUrlOpener SetUrlOpener(TUrlOpener opener)
{
    TUrlOpener previous = std::move(UrlOpener());
    UrlOpener() = opener ? std::move(opener) : TUrlOpener(DesktopOpensUrl);
    return previous;
}

bool OpenUrl(const std::string& url)
{
    // Only a well-formed address with a scheme reaches the desktop: a stray text must not be
    // taken for a file name or a search.
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.isRelative())
        return false;
    return UrlOpener()(url);
}

TRecordedUrls::TRecordedUrls()
    : previous_(SetUrlOpener([this](const std::string& url) {
          opened_.push_back(url);
          return Accept;
      }))
{
}

TRecordedUrls::~TRecordedUrls() { SetUrlOpener(std::move(previous_)); }

}  // namespace ShellApi
