/*
 * Opens documents through a replaceable function, which at first asks the desktop. ShellExecute
 * checks the operation and the file before it calls that function and answers with a code;
 * OpenDocument turns the code into a yes or no and tells the user why it failed.
 * TRecordedDocuments puts a recording function in place and restores the previous one when
 * destroyed, so nested recorders must end in reverse order.
 */
#include "framework/visual/ShellApi.h"

#include <QDesktopServices>
#include <QFile>
#include <QUrl>

#include "framework/runtime/FileModel.h"
#include "framework/visual/Dialogs.h"

namespace ShellApi {

namespace {

bool DesktopOpens(const std::string& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path))));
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
    // An empty function brings back the desktop's.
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

// The installed function holds this object's address. It reads Accept at each call, so a later
// change applies to the next document.
TRecordedDocuments::TRecordedDocuments()
    : previous_(SetDocumentOpener([this](const std::string& path) {
          opened_.push_back(path);
          return Accept;
      }))
{
}

TRecordedDocuments::~TRecordedDocuments() { SetDocumentOpener(std::move(previous_)); }

}  // namespace ShellApi
