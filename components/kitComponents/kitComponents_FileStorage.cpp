/*
 * Holds one file's bytes in a memory stream, moves them between the disk and a form's properties,
 * and builds sound playback on top of that. LoadFrom and ReadFileData fill dataStream_ and set
 * dataSize_ last; SaveTo and WriteFileData send out exactly dataSize_ bytes, so the two must
 * change together. The descendants add their own properties by handling them in ReadProperty,
 * before falling back to the base, and in WritePublished. Setters look at the component's state,
 * so values read from a form are stored without loading a file. In TkitWav, playing_ covers the
 * run of Play itself, while started_ lasts until Stop, because an asynchronous sound can outlive
 * the call.
 */
#include "components/kitComponents/kitComponents_FileStorage.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>

#include "components/Kitsysutils/Kitsysutils_Copy.h"
#include "components/Kitsysutils/Kitsysutils_Paths.h"
#include "components/Kitvclutils/Kitvclconsts.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/runtime/text/Strings.h"
#include "framework/visual/forms/Forms.h"
#include "framework/visual/media/MMSystem.h"

namespace kitComponents {

namespace {

// The error_code overload does not throw: a name that cannot be examined, for instance below a
// folder without search permission, counts as missing. LoadFrom then answers false instead of
// raising an error. Links are followed, so a link that leads nowhere is missing too.
bool FileExists(const std::string& name)
{
    std::error_code ec;
    return !name.empty() && std::filesystem::exists(name, ec);
}

// A saved file's permissions before the umask, as a plain create gives them.
constexpr mode_t kNewFileMode = 0666;

// Calls report with the answer when the scope ends, also when an exception leaves it.
class TAnswerReport {
public:
    TAnswerReport(Classes::TObject* sender, const TkitFileStorageOnFileOperation& report)
        : sender_(sender), report_(report)
    {
    }
    // Runs after the return value has been taken, so the handler cannot change what the caller
    // receives. During an exception it runs while the stack unwinds, where a second exception
    // leaving the destructor would end the program; the handler is therefore called through
    // SafeInvoke and not directly.
    ~TAnswerReport()
    {
        if (report_)
            Classes::SafeInvoke(sender_, [this] { report_(sender_, Answer); });
    }
    TAnswerReport(const TAnswerReport&) = delete;
    TAnswerReport& operator=(const TAnswerReport&) = delete;
    // Starts as false, so an early return or an exception reports failure without further code;
    // only the success path sets it.
    bool Answer = false;

private:
    Classes::TObject* sender_;
    // Refers to the component's own event field, so a handler assigned while the operation runs,
    // for example from OnConfirmOverride, is the one that gets called. The component must outlive
    // this object.
    const TkitFileStorageOnFileOperation& report_;
};

}  // namespace

// ---- TkitCustomFileStorage ---------------------------------------------------------------

TkitCustomFileStorage::TkitCustomFileStorage(Classes::TComponent* owner)
    : TkitComponent(owner), dataStream_(new Streams::TMemoryStream)
{
}

TkitCustomFileStorage::~TkitCustomFileStorage()
{
    Destroying();
    delete dataStream_;
    dataStream_ = nullptr;
}

bool TkitCustomFileStorage::LoadFrom(const std::string& FileName)
{
    TAnswerReport report(this, OnLoad);
    // The old bytes go before the name is even checked, so a missing file also ends with empty
    // data.
    Clear();
    if (!FileExists(FileName))
        return report.Answer;
    try {
        std::error_code ec;
        // A folder or a pipe passes the existence test above, so the kind is checked before
        // opening; opening a pipe for reading could block until something writes to it.
        if (!std::filesystem::is_regular_file(FileName, ec))
            throw Exceptions::EReadError("it is not a regular file");
        Streams::TFileStream file(FileName, Streams::fmOpenRead | Streams::fmShareDenyNone);
        const int64_t size = file.Size();
        // dataSize_ and the stored length have 32 bits, so 4294967295 bytes is the largest size
        // accepted; one more would wrap to 0 in the cast below.
        if (size > std::numeric_limits<uint32_t>::max())
            throw Exceptions::EReadError("the file is larger than 4 GiB");
        dataStream_->SetSize(size);
        file.SetPosition(0);
        file.ReadBuffer(dataStream_->Memory(), size);
        dataStream_->SetPosition(0);
        // Set only after the whole read succeeded; until then the component still counts as empty.
        dataSize_ = static_cast<uint32_t>(size);
    } catch (const std::exception& e) {
        // The stream may already have its full size but only part of its content, so it is emptied
        // before the error is passed on with the file's name in front.
        Clear();
        throw EkitFileStorage(Kitvclconsts::FormatMessage(Kitvclconsts::SkitFileStorage_CannotLoad, {FileName}) + ": " +
                              e.what());
    }
    report.Answer = true;
    return report.Answer;
}

bool TkitCustomFileStorage::SaveTo(const std::string& FileName)
{
    TAnswerReport report(this, OnSave);
    // Stays true when no handler is assigned: an existing file is then replaced without a
    // question. A refusal returns false and raises nothing.
    bool overrideFile = true;
    if (FileExists(FileName) && OnConfirmOverride)
        OnConfirmOverride(this, overrideFile);
    if (!overrideFile)
        return report.Answer;
    // The bytes go to a temporary file beside the target, which is renamed over the target
    // only once they are all written: the user's file is never half replaced.  The name stays
    // bytes all the way (a name that is no UTF-8 is kept, never turned into another).
    const std::string_view bytes(reinterpret_cast<const char*>(dataStream_->Memory()), dataSize_);
    const bool saved = Kitsysutils::kitReplaceWithBytes(FileName, kNewFileMode, bytes);
    if (!saved)
        throw EkitFileStorage(Kitvclconsts::FormatMessage(Kitvclconsts::SkitFileStorage_CannotSave, {FileName}) + ": " +
                              std::strerror(errno));
    report.Answer = true;
    return report.Answer;
}

bool TkitCustomFileStorage::Load() { return LoadFrom(fileName_); }

bool TkitCustomFileStorage::Save() { return SaveTo(saveName_); }

void TkitCustomFileStorage::ReadFileData(Streams::TStream& stream)
{
    // A second "FileData" (an inherited window's, then the window's own) replaces the first.
    Clear();
    uint8_t length[kFileDataLengthSize];
    stream.ReadBuffer(length, kFileDataLengthSize);
    // The length is assembled byte by byte, lowest first, so the result does not depend on the
    // machine's byte order. The bytes 44, 1, 0, 0 give 44 + 1 * 256 = 300.
    uint32_t size = 0;
    for (size_t i = 0; i < kFileDataLengthSize; ++i)
        size |= static_cast<uint32_t>(length[i]) << (8 * i);
    // Checked before anything is allocated: the length is untrusted.
    const int64_t available = stream.Size() - stream.Position();
    if (available < static_cast<int64_t>(size))
        throw Exceptions::EReadError("the stored file is " + std::to_string(size) + " bytes long, but only " +
                                     std::to_string(available) + " bytes follow its length");
    dataStream_->SetSize(size);
    stream.ReadBuffer(dataStream_->Memory(), size);
    dataStream_->SetPosition(0);
    // Assigned last, so a read that throws leaves dataSize_ at the 0 set by Clear, although the
    // stream has already grown.
    dataSize_ = size;
}

void TkitCustomFileStorage::WriteFileData(Streams::TStream& stream) const
{
    uint8_t length[kFileDataLengthSize];
    // The reverse of the loop in ReadFileData: a size of 300 is written as 44, 1, 0, 0. Both loops
    // must keep the same byte order, or stored forms can no longer be read.
    for (size_t i = 0; i < kFileDataLengthSize; ++i)
        length[i] = static_cast<uint8_t>(dataSize_ >> (8 * i));
    stream.WriteBuffer(length, kFileDataLengthSize);
    if (dataSize_ != 0)
        stream.WriteBuffer(dataStream_->Memory(), dataSize_);
}

void TkitCustomFileStorage::SetAutoSave(bool value)
{
    // Designing() is false while a form is read, so a stored AutoSave is taken without this check
    // and no box appears during loading, whichever of AutoSave and SaveName comes first.
    if (value && Designing() && !Kitsysutils::kitIsValidFileName(saveName_)) {
        Forms::Application().MessageBox(
            std::string(Kitvclconsts::SkitFileStorage_AutoSaveWhenNoSaveName.Text),
            std::string(Kitvclconsts::SkitWarning.Text), RuntimeHooks::MB_ICONWARNING | RuntimeHooks::MB_OK);
        autoSave_ = false;
        return;
    }
    autoSave_ = value;
}

void TkitCustomFileStorage::SetFileName(const std::string& value)
{
    // Stored before loading, so the new name stays even when Load throws or finds no file; the
    // data is empty in both cases.
    fileName_ = value;
    if (Designing())
        Load();
}

void TkitCustomFileStorage::SetDataSize(uint32_t /*value*/) {}

void TkitCustomFileStorage::Clear()
{
    dataSize_ = 0;
    dataStream_->SetSize(0);
    dataStream_->SetPosition(0);
}

void TkitCustomFileStorage::SetSaveName(const std::string& value)
{
    if (value == saveName_)
        return;
    saveName_ = value;
    // Passing false skips the warning box in SetAutoSave. A valid name given later does not switch
    // AutoSave on again.
    if (Designing() && !Kitsysutils::kitIsValidFileName(value))
        SetAutoSave(false);
}

void TkitCustomFileStorage::Loaded()
{
    TkitComponent::Loaded();
    // Tests csDesigning itself, because Designing() is also false while the loading states are set
    // and would not reliably keep the designer from writing files here.
    if (autoSave_ && !InState(Classes::csDesigning)) {
        // A file that cannot be written is reported; the window it belongs to still opens.
        try {
            Save();
        } catch (const std::exception& e) {
            Classes::HandleException(this, e);
        }
    }
}

bool TkitCustomFileStorage::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    // DataSize is shown, never stored; a form that holds it anyway reads, and the value is
    // ignored (the size is the stored file's).
    if (Strings::SameTextAscii(name, "DataSize")) {
        const int64_t size = reader.ReadInt64();
        if (size < 0 || size > std::numeric_limits<uint32_t>::max())
            reader.PropertyError(std::to_string(size) + " is not a size");
        SetDataSize(static_cast<uint32_t>(size));
        return true;
    }
    if (!Strings::SameTextAscii(name, kFileDataProperty))
        return TkitComponent::ReadProperty(name, reader);
    Streams::TStringStream stream(reader.ReadBinary());
    try {
        ReadFileData(stream);
    } catch (const Exceptions::Exception& e) {
        // A value that breaks off part way must not leave a half-filled stream behind, so the data
        // is dropped before the error is raised.
        Clear();
        reader.PropertyError(e.Message);
    }
    // The value must end exactly where its length says. With a length of 300 in a value of 310
    // bytes, 4 + 300 are consumed and the 6 left over are refused; with only 104 bytes in all,
    // ReadFileData itself fails, since 100 is less than 300.
    if (stream.Position() != stream.Size()) {
        Clear();
        reader.PropertyError(std::to_string(stream.Size() - stream.Position()) +
                             " bytes follow the stored file where none belong");
    }
    return true;
}

void TkitCustomFileStorage::WriteProperties(Classes::TWriter& writer) const
{
    // The order is inherited properties, then the descendant's, then the bytes. TkitWav relies on
    // "FileData" coming after "PlayFrom" when the form is read back.
    TkitComponent::WriteProperties(writer);
    WritePublished(writer);
    // Always written, also when empty (then only the length).
    Streams::TStringStream stream;
    WriteFileData(stream);
    writer.WriteBinary(kFileDataProperty, stream.DataString());
}

// ---- TkitFileStorage ---------------------------------------------------------------------

bool TkitFileStorage::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    // Goes through the setters, which only store while a form is read: FileName does not load its
    // file then, as the bytes come from "FileData".
    if (Strings::SameTextAscii(name, "SaveName"))
        SetSaveName(reader.ReadString());
    else if (Strings::SameTextAscii(name, "FileName"))
        SetFileName(reader.ReadString());
    else if (Strings::SameTextAscii(name, "AutoSave"))
        SetAutoSave(reader.ReadBoolean());
    else
        return TkitCustomFileStorage::ReadProperty(name, reader);
    return true;
}

void TkitFileStorage::WritePublished(Classes::TWriter& writer) const
{
    // Values equal to a new component's defaults are left out, so reading a form without them
    // gives the same state.
    if (!SaveName().empty())
        writer.WriteString("SaveName", SaveName());
    if (!FileName().empty())
        writer.WriteString("FileName", FileName());
    if (AutoSave())
        writer.WriteBoolean("AutoSave", true);
}

// ---- TkitWav -----------------------------------------------------------------------------

TkitWav::TkitWav(Classes::TComponent* owner) : TkitCustomFileStorage(owner) {}

// Runs before the base destructor deletes the data stream, so a sound played from the stored bytes
// is stopped while they still exist.
TkitWav::~TkitWav()
{
    // Only a sound this component started is stopped: another one's sound plays on.
    if (started_)
        Stop();
}

void TkitWav::UpdateSoundOptions()
{
    // Built from zero each time, so no flag of an earlier source survives. A component with
    // untouched properties gets SND_ASYNC, SND_NODEFAULT, SND_NOWAIT and SND_FILENAME.
    uint32_t flags = 0;
    if (asyncPlay_)
        flags |= MMSystem::SND_ASYNC;
    if (looped_)
        flags |= MMSystem::SND_LOOP;
    if (NoDefaultSound)
        flags |= MMSystem::SND_NODEFAULT;
    if (NoStopSound)
        flags |= MMSystem::SND_NOSTOP;
    if (noWaitIfBusy_)
        flags |= MMSystem::SND_NOWAIT;
    soundModule_ = 0;
    switch (playFrom_) {
    case TkitWavPlayFrom::pfFile:
        flags |= MMSystem::SND_FILENAME;
        soundName_ = fileName_;
        break;
    case TkitWavPlayFrom::pfResource:
        flags |= MMSystem::SND_RESOURCE;
        soundModule_ = kProgramModule;
        soundName_ = resourceName_;
        break;
    case TkitWavPlayFrom::pfDFM:
        // The sound is the stored bytes themselves.
        flags |= MMSystem::SND_MEMORY;
        soundName_.clear();
        break;
    case TkitWavPlayFrom::pfSystemEvent:
        flags |= MMSystem::SND_ALIAS;
        soundName_ = eventAlias_;
        break;
    }
    soundFlags_ = flags;
}

void TkitWav::Play()
{
    UpdateSoundOptions();
    playing_ = true;
    // Clears playing_ on every way out, including an exception from a handler; otherwise later
    // setter calls would restart a sound although Play had ended.
    struct TPlayingReset {
        bool& playing;
        ~TPlayingReset() { playing = false; }
    } reset{playing_};
    // The flags are already built here, so a handler that merely sets NoDefaultSound or
    // NoStopSound affects the next Play, not this one.
    if (OnPlayBefore)
        OnPlayBefore(this);
    // Set after OnPlayBefore, so that a Stop called by that handler does not erase the mark for
    // the sound about to begin. It stays set after Play returns, since with SND_ASYNC the sound
    // may still be going.
    started_ = true;
    if (playFrom_ == TkitWavPlayFrom::pfDFM)
        (void)MMSystem::PlaySound(std::span<const uint8_t>(DataStream().Memory(), DataSize()), soundFlags_);
    else
        (void)MMSystem::PlaySound(soundName_, soundFlags_);
    if (OnPlayAfter)
        OnPlayAfter(this);
}

void TkitWav::Stop()
{
    playing_ = false;
    started_ = false;
    (void)MMSystem::PlaySound(std::string(), 0);
}

void TkitWav::SetAsyncPlay(bool value)
{
    if (value == asyncPlay_)
        return;
    asyncPlay_ = value;
    if (value && playing_)
        Stop();
}

void TkitWav::SetLooped(bool value)
{
    if (value == looped_)
        return;
    looped_ = value;
    // Switching looping on restarts the sound with the new flag; switching it off only stops it.
    if (playing_) {
        Stop();
        if (looped_)
            Play();
    }
}

void TkitWav::SetNoWaitIfBusy(bool value)
{
    if (value == noWaitIfBusy_)
        return;
    noWaitIfBusy_ = value;
    if (value && playing_) {
        Stop();
        Play();
    }
}

void TkitWav::SetEventAlias(const std::string& value)
{
    if (value == eventAlias_)
        return;
    eventAlias_ = value;
    // The alias matters only for pfSystemEvent, and outside run time it is just stored. Otherwise
    // a running Play starts again under the new name, and a sound left from an earlier Play is
    // stopped.
    if (playFrom_ != TkitWavPlayFrom::pfSystemEvent || !Running())
        return;
    if (playing_)
        Play();
    else
        Stop();
}

void TkitWav::SetResourceName(const std::string& value)
{
    if (value == resourceName_)
        return;
    resourceName_ = value;
    // No state check is needed, because playing_ is true only inside Play. Unlike SetEventAlias,
    // this leaves a sound from an earlier Play alone.
    if (playFrom_ == TkitWavPlayFrom::pfResource && playing_)
        Play();
}

void TkitWav::SetFileName(const std::string& value)
{
    if (value == fileName_)
        return;
    fileName_ = value;
    // Only pfDFM goes beyond storing the name; with pfFile the next Play picks it up through
    // UpdateSoundOptions.
    if (playFrom_ != TkitWavPlayFrom::pfDFM || InState(Classes::csLoading | Classes::csReading))
        return;
    TkitCustomFileStorage::SetFileName(value);
    if (playing_)
        Play();
    else
        Stop();
}

void TkitWav::SetPlayFrom(TkitWavPlayFrom value)
{
    if (value == playFrom_)
        return;
    // The stored bytes may be the sound that plays: it stops before they go.
    if (playFrom_ == TkitWavPlayFrom::pfDFM && started_)
        Stop();
    playFrom_ = value;
    // While a window is read, its "FileData" comes after this and is the stored sound.
    if (InState(Classes::csLoading | Classes::csReading))
        return;
    // Applies at run time as well as in the designer. If Load throws, playFrom_ has already
    // changed and the data is empty; a missing file leaves it empty without an error. Every other
    // source drops the stored bytes, so they are not written into the form.
    if (value == TkitWavPlayFrom::pfDFM)
        Load();
    else
        Clear();
}

bool TkitWav::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    // The number from ReadEnum is cast straight to TkitWavPlayFrom, so kWavPlayFromNames must list
    // the names in the order of the enum: "pfDFM" stands at index 2 in both.
    if (Strings::SameTextAscii(name, "AsyncPlay"))
        SetAsyncPlay(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "EventAlias"))
        SetEventAlias(reader.ReadString());
    else if (Strings::SameTextAscii(name, "FileName"))
        SetFileName(reader.ReadString());
    else if (Strings::SameTextAscii(name, "Looped"))
        SetLooped(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "NoDefaultSound"))
        NoDefaultSound = reader.ReadBoolean();
    else if (Strings::SameTextAscii(name, "NoStopSound"))
        NoStopSound = reader.ReadBoolean();
    else if (Strings::SameTextAscii(name, "NoWaitIfBusy"))
        SetNoWaitIfBusy(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "PlayFrom"))
        SetPlayFrom(static_cast<TkitWavPlayFrom>(reader.ReadEnum(kWavPlayFromNames)));
    else if (Strings::SameTextAscii(name, "ResourceName"))
        SetResourceName(reader.ReadString());
    else
        return TkitCustomFileStorage::ReadProperty(name, reader);
    return true;
}

void TkitWav::WritePublished(Classes::TWriter& writer) const
{
    // Each test must match the member's initial value in the class: AsyncPlay starts as true, so
    // only false is written. Changing a default would alter the meaning of forms already stored.
    if (!asyncPlay_)
        writer.WriteBoolean("AsyncPlay", false);
    // A name is written only for the source that uses it. With pfDFM, FileName is left out and the
    // sound travels as "FileData" alone.
    if (playFrom_ == TkitWavPlayFrom::pfSystemEvent && !eventAlias_.empty())
        writer.WriteString("EventAlias", eventAlias_);
    if (playFrom_ == TkitWavPlayFrom::pfFile && !fileName_.empty())
        writer.WriteString("FileName", fileName_);
    if (looped_)
        writer.WriteBoolean("Looped", true);
    if (!NoDefaultSound)
        writer.WriteBoolean("NoDefaultSound", false);
    if (NoStopSound)
        writer.WriteBoolean("NoStopSound", true);
    if (!noWaitIfBusy_)
        writer.WriteBoolean("NoWaitIfBusy", false);
    if (playFrom_ != TkitWavPlayFrom::pfFile)
        writer.WriteIdent("PlayFrom", kWavPlayFromNames[static_cast<size_t>(playFrom_)]);
    if (playFrom_ == TkitWavPlayFrom::pfResource && !resourceName_.empty())
        writer.WriteString("ResourceName", resourceName_);
}

}  // namespace kitComponents
