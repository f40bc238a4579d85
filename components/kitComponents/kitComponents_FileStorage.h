// File storage and sound components.
//
// TkitCustomFileStorage keeps a whole file's bytes inside the window resource that holds it:
// in the designer, naming a file loads it; the bytes travel as the binary property "FileData"
// (a 32-bit little-endian length, then the bytes); at run time they come back with the window
// and can be saved to a file on demand or, with AutoSave, as the window's loading ends.
// Saving writes a temporary file beside the target and renames it over the target, so a
// failed save leaves the old file whole.  TkitFileStorage is its published form.
//
// TkitWav plays a sound through the framework's PlaySound: from a file, from a wave resource
// of the program, from the bytes stored in the window (a wave in memory), or by the name of a
// system sound event (looked up in the desktop's sound theme).
//
// The setters follow the library's three situations: in the designer they load files at once;
// while a window is read they only store; at run time they restart a sound that plays.
// User-interface thread only.
//
// Decisions: docs/files-and-shell.md, sections "File storage" and "Sounds".
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "components/kitComponents/kitComponents.h"
#include "framework/runtime/files/Streams.h"

namespace kitComponents {

// A file that cannot be read into or written from a file storage.
class EkitFileStorage : public Exceptions::Exception {
public:
    using Exception::Exception;
};

using TkitFileStorageOnFileOperation = std::function<void(Classes::TObject* Sender, bool Successful)>;
using TkitFileStorageOnConfirmOverride = std::function<void(Classes::TObject* Sender, bool& OverrideFile)>;

// Layout of the stored "FileData" value.
constexpr const char* kFileDataProperty = "FileData";
constexpr size_t kFileDataLengthSize = 4;  // DataSize, unsigned 32-bit little-endian, then the bytes

class TkitCustomFileStorage : public TkitComponent {
    FG_CLASS(TkitCustomFileStorage, TkitComponent)
public:
    explicit TkitCustomFileStorage(Classes::TComponent* owner);
    ~TkitCustomFileStorage() override;

    TkitFileStorageOnFileOperation OnLoad;
    TkitFileStorageOnFileOperation OnSave;
    // Asked before an existing file is replaced; clearing OverrideFile keeps the file.
    TkitFileStorageOnConfirmOverride OnConfirmOverride;

    // Replaces the stored bytes with the file's.  A missing file leaves the data empty and
    // answers false; a file that cannot be read throws EkitFileStorage "Can not load data from
    // the "<name>" file" (the data is empty then).  OnLoad receives the answer in every case.
    virtual bool LoadFrom(const std::string& FileName);
    // Writes the stored bytes to the file, through a temporary file beside it that is renamed
    // over it.  An existing file is replaced only when OnConfirmOverride agrees (else false,
    // the file untouched); a write that fails throws EkitFileStorage "Can not save data to the
    // "<name>" file" and leaves an existing file as it was.  OnSave receives the answer.
    virtual bool SaveTo(const std::string& FileName);
    // LoadFrom(FileName()) and SaveTo(SaveName()).
    virtual bool Load();
    virtual bool Save();
    // Replaces the stored bytes with the "FileData" value in stream (from its position): the
    // length, then that many bytes.  Throws EReadError when the stream holds fewer.
    virtual void ReadFileData(Streams::TStream& stream);
    // Writes the "FileData" value: the length, then the bytes.
    virtual void WriteFileData(Streams::TStream& stream) const;
    // In the designer, switching on with a SaveName that is no valid file name shows the
    // warning box and leaves AutoSave off.
    virtual void SetAutoSave(bool value);
    // Stores the name; in the designer the file is loaded at once.
    virtual void SetFileName(const std::string& value);
    virtual uint32_t GetDataSize() const { return dataSize_; }
    // DataSize is read-only: this does nothing.
    virtual void SetDataSize(uint32_t value);
    // Drops the stored bytes.
    virtual void Clear();
    // Stores a different name; in the designer an invalid one switches AutoSave off.
    void SetSaveName(const std::string& value);

    bool AutoSave() const { return autoSave_; }
    const std::string& FileName() const { return fileName_; }
    const std::string& SaveName() const { return saveName_; }
    uint32_t DataSize() const { return GetDataSize(); }
    const Streams::TMemoryStream& DataStream() const { return *dataStream_; }

    // At run time, with AutoSave: Save (a failure goes to the application's handler).
    void Loaded() override;
    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;

protected:
    // The published properties of a descendant, written before "FileData".
    virtual void WritePublished(Classes::TWriter& /*writer*/) const {}
    // Not in the designer and not while a window is read: a setter acts on what it stores.
    bool Running() const { return !InState(Classes::csDesigning | Classes::csLoading | Classes::csReading); }
    bool Designing() const { return InState(Classes::csDesigning) && !InState(Classes::csLoading | Classes::csReading); }
    std::string fileName_;

private:
    Streams::TMemoryStream* dataStream_;  // owned
    bool autoSave_ = false;
    uint32_t dataSize_ = 0;
    std::string saveName_;
};

class TkitFileStorage : public TkitCustomFileStorage {
    FG_CLASS(TkitFileStorage, TkitCustomFileStorage)
public:
    explicit TkitFileStorage(Classes::TComponent* owner) : TkitCustomFileStorage(owner) {}

    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;

protected:
    void WritePublished(Classes::TWriter& writer) const override;
};

enum class TkitWavPlayFrom { pfFile, pfResource, pfDFM, pfSystemEvent };
inline constexpr std::array<std::string_view, 4> kWavPlayFromNames{"pfFile", "pfResource", "pfDFM", "pfSystemEvent"};

// The sound module of pfResource: the program's own resources (it has no other module).
constexpr uintptr_t kProgramModule = 1;

class TkitWav : public TkitCustomFileStorage {
    FG_CLASS(TkitWav, TkitCustomFileStorage)
public:
    static constexpr const char* kDefaultEventAlias = ".Default";
    static constexpr const char* kDefaultResourceName = "WAVE1";

    explicit TkitWav(Classes::TComponent* owner);
    // Stops the sound first.
    ~TkitWav() override;

    bool NoDefaultSound = true;
    bool NoStopSound = false;
    Classes::TNotifyEvent OnPlayAfter;
    Classes::TNotifyEvent OnPlayBefore;

    bool AsyncPlay() const { return asyncPlay_; }
    const std::string& EventAlias() const { return eventAlias_; }
    bool Looped() const { return looped_; }
    bool NoWaitIfBusy() const { return noWaitIfBusy_; }
    TkitWavPlayFrom PlayFrom() const { return playFrom_; }
    const std::string& ResourceName() const { return resourceName_; }
    // True only while Play runs (its handlers may restart the sound through the setters).
    bool Playing() const { return playing_; }
    // What the last UpdateSoundOptions prepared for PlaySound.
    const std::string& SoundName() const { return soundName_; }
    uint32_t SoundFlags() const { return soundFlags_; }
    uintptr_t SoundModule() const { return soundModule_; }

    // Builds the flags, name and module of the sound anew from the properties.
    virtual void UpdateSoundOptions();
    virtual void SetAsyncPlay(bool value);
    virtual void SetEventAlias(const std::string& value);
    virtual void SetLooped(bool value);
    virtual void SetNoWaitIfBusy(bool value);
    // Leaving pfDFM stops the sound and drops the stored bytes; coming to it loads FileName.
    virtual void SetPlayFrom(TkitWavPlayFrom value);
    virtual void SetResourceName(const std::string& value);
    void SetFileName(const std::string& value) override;
    // UpdateSoundOptions, OnPlayBefore, PlaySound, OnPlayAfter; Playing is false afterwards
    // even when a handler throws.  PlaySound's answer is not examined: a sound that cannot be
    // found is silent.
    virtual void Play();
    // Stops the sound that plays.
    virtual void Stop();

    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;

protected:
    void WritePublished(Classes::TWriter& writer) const override;

private:
    bool asyncPlay_ = true;
    std::string eventAlias_ = kDefaultEventAlias;
    bool looped_ = false;
    bool noWaitIfBusy_ = true;
    TkitWavPlayFrom playFrom_ = TkitWavPlayFrom::pfFile;
    std::string resourceName_ = kDefaultResourceName;
    bool playing_ = false;
    bool started_ = false;  // this component played a sound that may still go on
    std::string soundName_;
    uint32_t soundFlags_ = 0;
    uintptr_t soundModule_ = 0;
};

}  // namespace kitComponents
