/*
 * Keeps one file extension's association in step with the registry's classes root, where the
 * extension's key names a type and the type's key holds the description, the icon and the verbs'
 * commands. Setting the extension loads the record through ReadAssociation, replacing the other
 * fields; SetText and SetIconIndex ask MayChange, store the value and let Changed write the whole
 * record back. After a write or a deletion the affected types go to kitRepublishXdgFileType, whose
 * non-empty answer counts as a failure. Reading, writing and deleting do nothing while the
 * component is loading or being destroyed, and lastError_ carries the failure text between the
 * methods.
 */
#include "components/kitComponents/kitComponents_FileAssociation.h"

#include <QImage>
#include <QImageReader>

#include <optional>
#include <string_view>

#include "components/Kitvclutils/Kitvclconsts.h"
#include "components/Kitvclutils/Kitvclutils.h"
#include "framework/runtime/files/Registry.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/runtime/text/Strings.h"
#include "framework/visual/forms/Forms.h"
#include "framework/visual/text/QtText.h"

namespace kitComponents {

namespace {

// These pieces are appended to a type name and so carry their own backslashes: "txtfile" gives
// "txtfile\DefaultIcon", and a verb's command lies at "txtfile\shell\", the verb, then "\command".
constexpr const char* kDefaultIconKey = "\\DefaultIcon";
constexpr const char* kShellKey = "\\shell\\";
constexpr const char* kCommandKey = "\\command";
constexpr char kExtensionDot = '.';
constexpr const char* kTypeNameSuffix = "file";
constexpr char kIconIndexSeparator = ',';
constexpr const char* kProgramExtension = ".exe";
// The desktop's generic icons by the shell library's numbers.
constexpr int kGenericDocumentIcon = 0;
constexpr int kGenericProgramIcon = 2;
constexpr int kLargeIconSize = 32;
constexpr int kSmallIconSize = 16;

// Indexed by verb number together with kitAssocVerbNames, commands_ and descriptions_, so the
// order must match theirs and there must be an entry for each of the kitAssocVerbCount verbs.
constexpr std::string_view kCommandProperties[] = {"OpenCommand", "OpenNewCommand", "EditCommand", "PrintCommand",
                                                   "PrintToCommand"};
constexpr std::string_view kDescriptionSuffix = "Description";

// The default value of key below the classes root; nothing when the key does not exist.
std::optional<std::string> ReadDefault(const std::string& key)
{
    Registry::TRegistry reg;
    reg.SetRootKey(Registry::HKEY_CLASSES_ROOT);
    if (!reg.OpenKeyReadOnly("\\" + key))
        return std::nullopt;
    // A key whose default value is missing or is not text gives an empty string, not nullopt, so
    // callers can tell it from a key that does not exist.
    if (reg.GetDataType("") != Registry::TRegDataType::rdString &&
        reg.GetDataType("") != Registry::TRegDataType::rdExpandString)
        return std::string();
    return reg.ReadString("");
}

// Makes key below the classes root when needed and sets its default value.
void WriteDefault(const std::string& key, const std::string& value)
{
    Registry::TRegistry reg;
    reg.SetRootKey(Registry::HKEY_CLASSES_ROOT);
    // The true creates a missing key. A refusal is thrown, which stops WriteToStore at that point
    // and reaches the catch in WriteAssociation.
    if (!reg.OpenKey("\\" + key, true))
        throw Registry::ERegistryException(
            Kitvclconsts::FormatMessage(Kitvclconsts::SkitRegistry_UnableToOpenKey, {key}));
    reg.WriteString("", value);
}

// A whole decimal number with an optional sign.
std::optional<int32_t> ParseIndex(const std::string& text)
{
    // Skips one leading sign. Empty text and a sign alone both leave i at the end and are no
    // number.
    size_t i = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
    if (i == text.size())
        return std::nullopt;
    int64_t n = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        n = n * 10 + (text[i] - '0');
        // Tested after each digit, so n cannot overflow however long the text is. The limit
        // applies to the magnitude, which makes the accepted range -2147483647 to 2147483647.
        if (n > INT32_MAX)
            return std::nullopt;
    }
    return static_cast<int32_t>(text[0] == '-' ? -n : n);
}

// "file,index" as the DefaultIcon value holds it: with two commas the last one ends the file's
// part; an index that is no number stays in the file's name.
void SplitIconLocation(const std::string& value, std::string& file, int32_t& index)
{
    // "app.exe,3" gives the file "app.exe" and index 3. "app.exe,3,9" is first cut to "app.exe,3"
    // and then gives the same result, the 9 being dropped. "a,b.ico" keeps its whole name with
    // index 0, since "b.ico" is no number.
    file = value;
    index = 0;
    const size_t last = file.rfind(kIconIndexSeparator);
    if (last == std::string::npos)
        return;
    size_t indexComma = last;
    // For a comma at position 0, last - 1 would wrap round to the largest size_t and the search
    // would find the same comma again.
    if (last > 0) {
        const size_t before = file.rfind(kIconIndexSeparator, last - 1);
        if (before != std::string::npos) {
            file.resize(last);
            indexComma = before;
        }
    }
    if (const std::optional<int32_t> n = ParseIndex(file.substr(indexComma + 1))) {
        index = *n;
        file.resize(indexComma);
    }
}

}  // namespace

TkitFileAssociation::TkitFileAssociation(Classes::TComponent* owner)
    : TkitComponent(owner),
      largeIcon_(std::make_unique<Graphics::TIcon>()),
      smallIcon_(std::make_unique<Graphics::TIcon>())
{
}

TkitFileAssociation::~TkitFileAssociation() { Destroying(); }

void TkitFileAssociation::FixExtension()
{
    // "txt" becomes ".txt"; an empty extension stays empty, which the other methods take as none
    // set.
    if (!extension_.empty() && extension_.front() != kExtensionDot)
        extension_.insert(extension_.begin(), kExtensionDot);
}

void TkitFileAssociation::SetExtension(const std::string& value)
{
    // Compared before the dot is added, so "txt" set over ".txt" counts as a change and reads the
    // store again. MayChange is not asked, because this selects which record to show and writes
    // nothing. Outside loading the read replaces the other fields, so set the extension before
    // them.
    if (value == extension_)
        return;
    extension_ = value;
    FixExtension();
    (void)ReadAssociation();
}

void TkitFileAssociation::SetIconIndex(int32_t value)
{
    // Values streamed in are only stored: no read-only check and no write to the registry.
    if (InState(Classes::csLoading)) {
        iconIndex_ = value;
        return;
    }
    if (value == iconIndex_ || !MayChange())
        return;
    iconIndex_ = value;
    Changed();
}

void TkitFileAssociation::SetText(std::string& field, const std::string& value)
{
    if (InState(Classes::csLoading)) {
        field = value;
        return;
    }
    // The comparison comes first, so setting an unchanged value on a read-only component brings up
    // no message in the designer.
    if (value == field || !MayChange())
        return;
    field = value;
    Changed();
}

bool TkitFileAssociation::MayChange()
{
    if (!readOnly_)
        return true;
    // Only the designer explains the refusal; in a running program the change is dropped silently.
    if (InState(Classes::csDesigning))
        Forms::Application().MessageBox(std::string(Kitvclconsts::SkitProperty_ReadOnlyMode.Text),
                                        std::string(Kitvclconsts::SkitWarning.Text), RuntimeHooks::MB_ICONWARNING);
    return false;
}

void TkitFileAssociation::Changed()
{
    if (extension_.empty())
        return;  // nothing to write to yet: the value waits for an extension
    // The field already holds the new value when this throws, and it keeps it. In the designer
    // UpdateAssociation has shown its own message box, so nothing is thrown there.
    if (!UpdateAssociation() && !InState(Classes::csDesigning))
        throw EkitFileAssociation("Cannot write the association of \"" + extension_ + "\": " + lastError_);
}

bool TkitFileAssociation::ReadAssociation()
{
    if (InState(Classes::csLoading | Classes::csDestroying))
        return false;
    // Emptied before the lookup, so an extension without an association does not keep the data of
    // the one shown before. An empty extension or a lone "." leaves here with empty icons as well.
    extDescription_.clear();
    fileDescription_.clear();
    iconFile_.clear();
    iconIndex_ = 0;
    for (size_t v = 0; v < kitAssocVerbCount; ++v) {
        commands_[v].clear();
        descriptions_[v].clear();
    }
    largeIcon_->SetImage(QImage());
    smallIcon_->SetImage(QImage());
    if (extension_.empty() || extension_ == std::string(1, kExtensionDot))
        return false;
    bool found = false;
    try {
        // Two steps: the default value of ".txt" names a type such as "txtfile", and the default
        // value of "txtfile" is its description. The association counts as found once the type's
        // key exists, even if its description is empty; a type without a key leaves its name in
        // extDescription_ but gives false.
        if (const std::optional<std::string> type = ReadDefault(extension_); type && !type->empty()) {
            extDescription_ = *type;
            if (const std::optional<std::string> description = ReadDefault(extDescription_)) {
                found = true;
                fileDescription_ = *description;
                const std::string icon = ReadDefault(extDescription_ + kDefaultIconKey).value_or("");
                if (!icon.empty())
                    SplitIconLocation(icon, iconFile_, iconIndex_);
                for (size_t v = 0; v < kitAssocVerbCount; ++v) {
                    const std::string verbKey = extDescription_ + kShellKey + kitAssocVerbNames[v];
                    descriptions_[v] = ReadDefault(verbKey).value_or("");
                    commands_[v] = ReadDefault(verbKey + kCommandKey).value_or("");
                }
            }
        }
    } catch (const Registry::ERegistryException& e) {
        lastError_ = e.what();  // a damaged store reads as no association
    }
    // Also runs when nothing was found or the store failed, so that the generic icon stands in.
    LoadIcons();
    return found;
}

void TkitFileAssociation::LoadIcons()
{
    if (!iconFile_.empty()) {
        QImageReader reader(QtText::ToQString(iconFile_));
        // An icon file may hold several pictures; a negative number names a resource, which
        // files here do not have, so it means the first.
        const bool present = iconIndex_ <= 0 || reader.jumpToImage(iconIndex_);
        // A positive index that the file does not have gives a null image, as an unreadable file
        // does, and both fall through to the generic icon.
        const QImage image = present ? reader.read() : QImage();
        if (!image.isNull()) {
            // The proportions are kept, so a 64x32 picture becomes 32x16 here and 16x8 in the
            // small icon.
            largeIcon_->SetImage(image.scaled(kLargeIconSize, kLargeIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            smallIcon_->SetImage(image.scaled(kSmallIconSize, kSmallIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            return;
        }
    }
    // Decided by the extension alone, without regard to case: ".EXE" gets the program icon,
    // anything else the document icon.
    const bool program = Strings::SameTextAscii(extension_, kProgramExtension);
    Kitvclutils::kitGetShell32Icon(program ? kGenericProgramIcon : kGenericDocumentIcon, largeIcon_.get(),
                                   smallIcon_.get());
}

bool TkitFileAssociation::WriteToStore()
{
    // Each value is written on its own, so when a later one throws, those before it stay in the
    // store.
    WriteDefault(extension_, extDescription_);
    WriteDefault(extDescription_, fileDescription_);
    if (!iconFile_.empty())
        WriteDefault(extDescription_ + kDefaultIconKey,
                     iconFile_ + kIconIndexSeparator + std::to_string(iconIndex_));
    for (size_t v = 0; v < kitAssocVerbCount; ++v) {
        // A verb without a command is passed over, so no verb key is made that could run nothing.
        if (commands_[v].empty())
            continue;
        const std::string verbKey = extDescription_ + kShellKey + kitAssocVerbNames[v];
        WriteDefault(verbKey, descriptions_[v]);
        WriteDefault(verbKey + kCommandKey, commands_[v]);
    }
    return true;
}

bool TkitFileAssociation::WriteAssociation()
{
    // Refuses without touching lastError_, so after this return the text may still be that of an
    // earlier call.
    if (InState(Classes::csLoading | Classes::csDestroying) || extension_.empty())
        return false;
    FixExtension();
    lastError_.clear();
    if (extension_ == std::string(1, kExtensionDot)) {
        lastError_ = "\".\" names no extension";
        return false;
    }
    // A type name is made up when none is set: ".txt" gives "txtfile". It stays in the field
    // afterwards.
    if (extDescription_.empty())
        extDescription_ = extension_.substr(1) + kTypeNameSuffix;
    try {
        // The type the extension meant before loses it on the desktop too.
        const std::string previous = ReadDefault(extension_).value_or("");
        // Must come after the previous type is read, because it overwrites the extension's default
        // value.
        WriteToStore();
        std::string failure = kitRepublishXdgFileType(extDescription_);
        // When ".txt" moves from "oldfile" to "txtfile", both types are published again. Names
        // that differ only in case are one type and are published once, and a failure for the new
        // type is kept rather than overwritten by the second call.
        if (failure.empty() && !previous.empty() && !Strings::SameTextAscii(previous, extDescription_))
            failure = kitRepublishXdgFileType(previous);
        lastError_ = failure;
    } catch (const std::exception& e) {
        // Turned into text so that callers get false and a message instead of an exception.
        lastError_ = e.what();
    }
    return lastError_.empty();
}

bool TkitFileAssociation::DeleteAssociation()
{
    if (InState(Classes::csLoading | Classes::csDestroying))
        return false;
    FixExtension();
    lastError_.clear();
    // Nothing to delete counts as success, here and below when the extension has no key.
    if (extension_.empty() || extension_ == std::string(1, kExtensionDot))
        return true;
    bool deleted = false;
    try {
        const std::optional<std::string> type = ReadDefault(extension_);
        if (!type)
            return true;
        Registry::TRegistry reg;
        reg.SetRootKey(Registry::HKEY_CLASSES_ROOT);
        // Only the extension's key is deleted; the type's key with its description and verbs
        // stays. The type name was read beforehand because republishing needs it once this key is
        // gone.
        deleted = reg.DeleteKey("\\" + extension_);
        if (!deleted)
            lastError_ = Kitvclconsts::FormatMessage(Kitvclconsts::SkitRegistry_UnableToOpenKey, {extension_});
        else if (!type->empty())
            lastError_ = kitRepublishXdgFileType(*type);
    } catch (const std::exception& e) {
        lastError_ = e.what();
    }
    // ReadAssociation may put its own error into lastError_, so the deletion's outcome is saved
    // across it. The read brings the fields in line with what the store now holds.
    const std::string failure = lastError_;
    (void)ReadAssociation();
    lastError_ = failure;
    // False does not prove that the key is still there: it may be gone while publishing the type
    // failed.
    return deleted && lastError_.empty();
}

bool TkitFileAssociation::UpdateAssociation()
{
    // Answers true, where WriteAssociation answers false in the same states, so that Changed does
    // not report a write that was merely not due.
    if (InState(Classes::csLoading | Classes::csDestroying))
        return true;
    if (InState(Classes::csDesigning)) {
        // MayChange is called here for its message alone; the answer is already known.
        if (readOnly_) {
            (void)MayChange();
            return false;
        }
        const bool ok = WriteAssociation();
        if (!ok)
            Forms::Application().MessageBox(std::string(Kitvclconsts::SkitRegistry_CannotWrite.Text),
                                            std::string(Kitvclconsts::SkitError.Text), RuntimeHooks::MB_ICONERROR);
        return ok;
    }
    return WriteAssociation();
}

bool TkitFileAssociation::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Strings::SameTextAscii(name, "Extension")) {
        SetExtension(reader.ReadString());
    } else if (Strings::SameTextAscii(name, "ExtDescription")) {
        SetExtDescription(reader.ReadString());
    } else if (Strings::SameTextAscii(name, "FileDescription")) {
        SetFileDescription(reader.ReadString());
    } else if (Strings::SameTextAscii(name, "IconFile")) {
        SetIconFile(reader.ReadString());
    } else if (Strings::SameTextAscii(name, "IconIndex")) {
        SetIconIndex(reader.ReadInteger());
    } else if (Strings::SameTextAscii(name, "ReadOnly")) {
        SetReadOnly(reader.ReadBoolean());
    } else {
        // Names are compared whole, so "OpenCommand" cannot catch "OpenCommandDescription". A name
        // that matches nothing goes to the base class with its value still unread.
        for (size_t v = 0; v < kitAssocVerbCount; ++v) {
            const std::string command(kCommandProperties[v]);
            if (Strings::SameTextAscii(name, command)) {
                SetCommand(static_cast<TkitAssocVerb>(v), reader.ReadString());
                return true;
            }
            if (Strings::SameTextAscii(name, command + std::string(kDescriptionSuffix))) {
                SetCommandDescription(static_cast<TkitAssocVerb>(v), reader.ReadString());
                return true;
            }
        }
        return TkitComponent::ReadProperty(name, reader);
    }
    return true;
}

void TkitFileAssociation::WriteProperties(Classes::TWriter& writer) const
{
    TkitComponent::WriteProperties(writer);
    const auto text = [&writer](std::string_view name, const std::string& value) {
        // Empty texts and a zero index are left out, being what a new component reads as.
        if (!value.empty())
            writer.WriteString(name, value);
    };
    text("Extension", extension_);
    text("ExtDescription", extDescription_);
    text("FileDescription", fileDescription_);
    text("IconFile", iconFile_);
    if (iconIndex_ != 0)
        writer.WriteInteger("IconIndex", iconIndex_);
    // Written only when false, so a stream without this entry leaves the property as the
    // constructor set it.
    if (!readOnly_)
        writer.WriteBoolean("ReadOnly", false);
    for (size_t v = 0; v < kitAssocVerbCount; ++v) {
        const std::string command(kCommandProperties[v]);
        text(command, commands_[v]);
        text(command + std::string(kDescriptionSuffix), descriptions_[v]);
    }
}

}  // namespace kitComponents
