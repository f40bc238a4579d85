// The file storage and sound components: a file's bytes stored in a window resource as
// "FileData" and back, loading and saving with their events and failures, the designer's
// rules, and the sound component's flags and sounds through the recording media backend.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/kitComponents/kitComponents_FileStorage.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/visual/core/Classes.h"
#include "framework/visual/media/MMSystem.h"
#include "tests/common/RecordingMediaBackend.h"
#include "tests/common/TestPaths.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace kitFileStorageTestSource {

using namespace kitComponents;
using Strings = std::vector<std::string>;

namespace {

class TFStorageHolder : public Classes::TComponent {
    FG_CLASS(TFStorageHolder, TComponent)
public:
    using TComponent::TComponent;
};

void Register()
{
    Classes::RegisterClass<TkitFileStorage>();
    Classes::RegisterClass<TkitWav>();
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string Stored(const TkitCustomFileStorage& s)
{
    return std::string(reinterpret_cast<const char*>(s.DataStream().Memory()), s.DataSize());
}

// The "FileData" value of a component, as WriteFileData gives it.
std::string FileDataOf(const TkitCustomFileStorage& s)
{
    Streams::TStringStream out;
    s.WriteFileData(out);
    return out.DataString();
}

// The size of the stream that holds the stored bytes (not only the size it reports).
int64_t StreamSize(const TkitCustomFileStorage& s) { return const_cast<Streams::TMemoryStream&>(s.DataStream()).Size(); }

std::string Wave(size_t samples)
{
    auto le = [](uint32_t v, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += static_cast<char>((v >> (8 * i)) & 0xFF);
        return out;
    };
    const std::string body = "fmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) + le(8000, 4) + le(1, 2) + le(8, 2) +
                             "data" + le(static_cast<uint32_t>(samples), 4) + std::string(samples, '\x80');
    return "RIFF" + le(static_cast<uint32_t>(4 + body.size()), 4) + "WAVE" + body;
}

struct TEvents {
    std::vector<bool> loads, saves;
    void Watch(TkitCustomFileStorage& s)
    {
        s.OnLoad = [this](Classes::TObject*, bool ok) { loads.push_back(ok); };
        s.OnSave = [this](Classes::TObject*, bool ok) { saves.push_back(ok); };
    }
};

}  // namespace

// A stored file is its length (32-bit little-endian) and its bytes, in the resource as hex,
// and reads back byte for byte; an empty one is the four zero bytes.
TEST(kitFileStorage, AFileTravelsInTheWindowResourceAsFileData)
{
    Register();
    TestPaths::ScratchDir dir("storage");
    const std::string ten("\x00\x01\x02\xFE\xFF hello", 10);
    WriteFile(dir / "ten.bin", ten);
    WriteFile(dir / "empty.bin", "");

    TFStorageHolder holder(nullptr);
    auto* storage = new TkitFileStorage(&holder);
    storage->SetName("Store");
    EXPECT_TRUE(storage->LoadFrom(dir / "ten.bin"));
    EXPECT_EQ(storage->DataSize(), 10u);
    const std::string record = FileDataOf(*storage);
    ASSERT_EQ(record.size(), 14u);
    EXPECT_EQ(record.substr(0, 4), std::string("\x0A\x00\x00\x00", 4));
    EXPECT_EQ(record.substr(4), ten);
    storage->SetSaveName(dir / "out.bin");
    const std::string text = Classes::WriteComponentResText(holder);
    EXPECT_NE(text.find("    FileData = {\n      0A000000000102FEFF2068656C6C}\n"), std::string::npos) << text;

    TFStorageHolder again(nullptr);
    Classes::ReadComponentResText(text, again, "stored");
    auto& back = Classes::FindComponentAs<TkitFileStorage>(again, "Store");
    EXPECT_EQ(Stored(back), ten);
    EXPECT_EQ(back.SaveName(), dir / "out.bin");
    EXPECT_EQ(Classes::WriteComponentResText(again), text);
    EXPECT_TRUE(back.Save());
    EXPECT_EQ(ReadFile(dir / "out.bin"), ten);

    EXPECT_TRUE(storage->LoadFrom(dir / "empty.bin"));
    EXPECT_EQ(FileDataOf(*storage), std::string(4, '\0'));
    TFStorageHolder empty(nullptr);
    Classes::ReadComponentResText(Classes::WriteComponentResText(holder), empty, "empty");
    EXPECT_EQ(Classes::FindComponentAs<TkitFileStorage>(empty, "Store").DataSize(), 0u);
    EXPECT_EQ(StreamSize(Classes::FindComponentAs<TkitFileStorage>(empty, "Store")), 0);
}

// A "FileData" that arrives a second time replaces the first instead of being added to it; a
// stored DataSize changes nothing.
TEST(kitFileStorage, ASecondFileDataReplacesTheFirst)
{
    TkitFileStorage storage(nullptr);
    for (const std::string& data : {std::string("first block of data"), std::string("two"), std::string()}) {
        SCOPED_TRACE(data);
        Streams::TStringStream in(std::string(1, static_cast<char>(data.size())) + std::string(3, '\0') + data);
        storage.ReadFileData(in);
        EXPECT_EQ(Stored(storage), data);
        EXPECT_EQ(StreamSize(storage), static_cast<int64_t>(data.size()));
    }
    Register();
    TFStorageHolder holder(nullptr);
    Classes::ReadComponentResText("object H: TFStorageHolder\n  object S: TkitFileStorage\n"
                                  "    FileData = {0600000041424344450A}\n    DataSize = 6\n    FileData = {02000000595A}\n"
                                  "  end\nend\n",
                                  holder, "twice");
    EXPECT_EQ(Stored(Classes::FindComponentAs<TkitFileStorage>(holder, "S")), "YZ");
}

// The stored length is untrusted: a length beyond the bytes, bytes beyond the length and a
// record too short for its length are refused with the line, and nothing is made.
TEST(kitFileStorage, AFileDataThatDoesNotMatchItsLengthIsRefused)
{
    Register();
    struct TCase {
        const char* what;
        const char* hex;
        const char* inMessage;
    };
    const TCase cases[] = {
        {"length beyond the bytes", "0A000000414243", "10 bytes long, but only 3"},
        {"a length of 4 GiB", "FFFFFFFF00", "4294967295 bytes long"},
        {"bytes behind the data", "01000000414243", "2 bytes follow"},
        {"no length", "0100", "FileData"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TFStorageHolder holder(nullptr);
        const std::string text = std::string("object H: TFStorageHolder\n  object S: TkitFileStorage\n    FileData = {") +
                                 c.hex + "}\n  end\nend\n";
        try {
            Classes::ReadComponentResText(text, holder, "bad");
            ADD_FAILURE() << "no error";
        } catch (const Exceptions::EReadError& e) {
            EXPECT_NE(std::string(e.what()).find("bad, line 3:"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.inMessage), std::string::npos) << e.what();
        }
        EXPECT_EQ(holder.ComponentCount(), 0);
    }
}

TEST(kitFileStorage, LoadingReportsAMissingFileAsFalseAndAnUnreadableOneAsAnError)
{
    TestPaths::ScratchDir dir("storage");
    WriteFile(dir / "a.bin", "abc");
    TkitFileStorage storage(nullptr);
    TEvents events;
    events.Watch(storage);
    storage.SetFileName(dir / "a.bin");  // at run time only stored
    EXPECT_EQ(storage.DataSize(), 0u);
    EXPECT_TRUE(storage.Load());
    EXPECT_EQ(Stored(storage), "abc");
    // Missing: false, no exception, the old data cleared.
    EXPECT_FALSE(storage.LoadFrom(dir / "missing.bin"));
    EXPECT_EQ(storage.DataSize(), 0u);
    // A folder cannot be read as a file.
    EXPECT_TRUE(storage.LoadFrom(dir / "a.bin"));
    try {
        storage.LoadFrom(dir.path().string());
        ADD_FAILURE() << "no error";
    } catch (const EkitFileStorage& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Can not load data from the \"" + dir.path().string() + "\" file", 0), 0u)
            << e.what();
    }
    EXPECT_EQ(storage.DataSize(), 0u);
    EXPECT_EQ(events.loads, (std::vector<bool>{true, false, true, false}));
}

// Saving asks before replacing, and a write that fails leaves the user's file as it was: the
// bytes go to a temporary file that replaces the target only when complete.
TEST(kitFileStorage, SavingAsksBeforeReplacingAndAFailedWriteKeepsTheOldFile)
{
    TestPaths::ScratchDir dir("storage");
    const std::string target = dir / "keep.txt";
    WriteFile(target, "the user's own file");
    const std::string big(256 * 1024, 'x');
    WriteFile(dir / "big.bin", big);

    TkitFileStorage storage(nullptr);
    TEvents events;
    events.Watch(storage);
    ASSERT_TRUE(storage.LoadFrom(dir / "big.bin"));
    std::vector<bool> answers{false, true};
    int asked = 0;
    storage.OnConfirmOverride = [&](Classes::TObject*, bool& overrideFile) { overrideFile = answers[asked++]; };
    storage.SetSaveName(target);
    EXPECT_FALSE(storage.Save());
    EXPECT_EQ(ReadFile(target), "the user's own file");

    // The file system refuses the write (the file size limit, which holds for root as well).
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    try {
        storage.Save();
    } catch (const EkitFileStorage& e) {
        message = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(message.rfind("Can not save data to the \"" + target + "\" file", 0), 0u) << message;
    EXPECT_EQ(ReadFile(target), "the user's own file");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (Strings{"big.bin", "keep.txt"})) << "no temporary file stays behind";

    // Without a handler, and with one that agrees, the file is replaced.
    storage.OnConfirmOverride = nullptr;
    EXPECT_TRUE(storage.Save());
    EXPECT_EQ(ReadFile(target), big);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(events.saves, (std::vector<bool>{false, false, true}));
}

TEST(kitFileStorage, NamesThatAreNoUtf8AreSavedAndLoadedByTheirBytes)
{
    TestPaths::ScratchDir dir("storage");
    // Two names that a conversion to text would both turn into "\xef\xbf\xbd.bin".
    const std::string first = dir / "\xff.bin", second = dir / "\xfe.bin";
    WriteFile(dir / "one", "first bytes");
    WriteFile(dir / "two", "second bytes");
    TkitFileStorage storage(nullptr);
    ASSERT_TRUE(storage.LoadFrom(dir / "one"));
    ASSERT_TRUE(storage.SaveTo(first));
    ASSERT_TRUE(storage.LoadFrom(dir / "two"));
    ASSERT_TRUE(storage.SaveTo(second));
    EXPECT_EQ(ReadFile(first), "first bytes");
    EXPECT_EQ(ReadFile(second), "second bytes");
    ASSERT_TRUE(storage.LoadFrom(first));
    EXPECT_EQ(Stored(storage), "first bytes");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    Strings expected{"\xfe.bin", "\xff.bin", "one", "two"};
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

// In the designer, naming a file loads it and AutoSave needs a valid SaveName; at run time the
// names are only stored and AutoSave writes the file when the window has been read.
TEST(kitFileStorage, TheDesignerLoadsAtOnceAndAutoSaveWritesWhenTheWindowIsRead)
{
    Register();
    TestPaths::ScratchDir dir("storage");
    WriteFile(dir / "src.bin", "designed");
    {
        RuntimeHooks::ScriptedMessageBoxes boxes;
        TkitFileStorage designed(nullptr);
        designed.SetDesigning(true);
        designed.SetFileName(dir / "src.bin");
        EXPECT_EQ(Stored(designed), "designed");
        designed.SetAutoSave(true);
        EXPECT_FALSE(designed.AutoSave());
        for (const std::string& invalid : {std::string(), dir / "no-folder/x.bin"}) {
            designed.SetSaveName(invalid);
            designed.SetAutoSave(true);
            EXPECT_FALSE(designed.AutoSave()) << invalid;
        }
        ASSERT_EQ(boxes.Log().size(), 3u);  // a name that goes invalid switches AutoSave off silently
        EXPECT_EQ(boxes.Log()[0].text, "AutoSave can not be set because the SaveName property contains a wrong file name");
        EXPECT_EQ(boxes.Log()[0].caption, "Warning");
        EXPECT_TRUE(boxes.Log()[0].flags & RuntimeHooks::MB_ICONWARNING);
        designed.SetSaveName(dir / "saved.bin");
        designed.SetAutoSave(true);
        EXPECT_TRUE(designed.AutoSave());
        EXPECT_EQ(boxes.Log().size(), 3u);
        EXPECT_FALSE(std::filesystem::exists(dir / "saved.bin")) << "the designer saves nothing by itself";
    }
    {
        RuntimeHooks::ScriptedMessageBoxes boxes;
        TkitFileStorage running(nullptr);
        running.SetAutoSave(true);
        EXPECT_TRUE(running.AutoSave());
        EXPECT_TRUE(boxes.Log().empty());
    }
    TFStorageHolder holder(nullptr);
    Classes::ReadComponentResText("object H: TFStorageHolder\n  object S: TkitFileStorage\n    SaveName = '" +
                                      dir / "auto.bin" + "'\n    AutoSave = True\n    FileData = {03000000414243}\n  end\nend\n",
                                  holder, "auto");
    EXPECT_EQ(ReadFile(dir / "auto.bin"), "ABC");
}

TEST(kitWav, SoundOptionsFollowThePropertiesAndTheSource)
{
    TkitWav wav(nullptr);
    wav.SetFileName("/sounds/a.wav");
    wav.UpdateSoundOptions();
    EXPECT_EQ(wav.SoundFlags(), MMSystem::SND_ASYNC | MMSystem::SND_NODEFAULT | MMSystem::SND_NOWAIT | MMSystem::SND_FILENAME);
    EXPECT_EQ(wav.SoundFlags(), 0x22003u);
    EXPECT_EQ(wav.SoundName(), "/sounds/a.wav");
    EXPECT_EQ(wav.SoundModule(), 0u);

    struct TCase {
        TkitWavPlayFrom from;
        uint32_t sourceFlag;
        std::string name;
        bool module;
    };
    wav.SetAsyncPlay(false);
    wav.SetLooped(true);
    wav.NoDefaultSound = false;
    wav.NoStopSound = true;
    wav.SetNoWaitIfBusy(false);
    wav.SetResourceName("CHIME");
    wav.SetEventAlias("SystemQuestion");
    const TCase cases[] = {
        {TkitWavPlayFrom::pfResource, 0x40004, "CHIME", true},
        {TkitWavPlayFrom::pfDFM, 0x0004, "", false},
        {TkitWavPlayFrom::pfSystemEvent, 0x10000, "SystemQuestion", false},
        {TkitWavPlayFrom::pfFile, 0x20000, "/sounds/a.wav", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(kWavPlayFromNames[static_cast<size_t>(c.from)]);
        wav.SetPlayFrom(c.from);
        wav.UpdateSoundOptions();
        EXPECT_EQ(wav.SoundFlags(), MMSystem::SND_LOOP | MMSystem::SND_NOSTOP | c.sourceFlag);
        EXPECT_EQ(wav.SoundName(), c.name);
        EXPECT_EQ(wav.SoundModule(), c.module ? kProgramModule : 0u);
    }
}

// Each source reaches PlaySound: a file by name, the stored bytes as a wave in memory, a
// system event through the sound theme; Stop silences an asynchronous looped sound.
TEST(kitWav, EachSourcePlaysAndStopSilencesALoopedSound)
{
    TestPaths::ScratchDir dir("wav");
    WriteFile(dir / "file.wav", Wave(20));
    WriteFile(dir / "stored.wav", Wave(8));
    RecordingMediaBackends media;

    TkitWav wav(nullptr);
    wav.SetFileName(dir / "file.wav");
    wav.SetLooped(true);
    wav.Play();
    EXPECT_TRUE(MMSystem::SoundPlaying());
    wav.Stop();
    EXPECT_FALSE(MMSystem::SoundPlaying());
    EXPECT_EQ(media.PlaysOf("sound1"), (Strings{"stop", "open " + dir / "file.wav", "play", "stop"}));

    // Stored bytes: switching to pfDFM loads FileName, and the wave plays from memory.
    media.ClearLog();
    wav.SetFileName(dir / "stored.wav");
    wav.SetPlayFrom(TkitWavPlayFrom::pfDFM);
    EXPECT_EQ(Stored(wav), Wave(8));
    WriteFile(dir / "stored.wav", "changed on disk since");
    wav.Play();
    Strings plays = media.PlaysOf("sound1");
    ASSERT_EQ(plays.size(), 3u);
    EXPECT_EQ(ReadFile(plays[1].substr(5)), Wave(8));
    EXPECT_TRUE(MMSystem::SoundPlaying());

    // Leaving pfDFM stops the sound before the stored bytes go.
    media.ClearLog();
    wav.SetPlayFrom(TkitWavPlayFrom::pfResource);
    EXPECT_FALSE(MMSystem::SoundPlaying());
    EXPECT_EQ(media.PlaysOf("sound1"), Strings{"stop"});
    EXPECT_EQ(wav.DataSize(), 0u);
    // The resource "WAVE1" is not in this test program: silence, and no error.
    EXPECT_NO_THROW(wav.Play());
    EXPECT_EQ(media.PlaysOf("sound1"), Strings{"stop"});

    // A system event by its alias, through the desktop's sound theme.
    std::filesystem::create_directories(dir.path() / "data/sounds/freedesktop/stereo");
    WriteFile(dir / "data/sounds/freedesktop/stereo/bell.oga", "ogg");
    const char* home = std::getenv("XDG_DATA_HOME");
    const std::string savedHome = home ? home : "";
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    media.ClearLog();
    wav.SetPlayFrom(TkitWavPlayFrom::pfSystemEvent);
    EXPECT_EQ(wav.EventAlias(), ".Default");
    wav.Play();
    home ? setenv("XDG_DATA_HOME", savedHome.c_str(), 1) : unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(media.PlaysOf("sound1"), (Strings{"stop", "open " + dir / "data/sounds/freedesktop/stereo/bell.oga", "play"}));
    wav.Stop();
}

// Playing is true only inside Play, so the setters restart a sound only from its handlers;
// a handler that throws still leaves Playing false.
TEST(kitWav, PlayingHoldsOnlyDuringPlayAndHandlersMayRestartTheSound)
{
    TestPaths::ScratchDir dir("wav");
    WriteFile(dir / "a.wav", Wave(4));
    RecordingMediaBackends media;
    TkitWav wav(nullptr);
    wav.SetFileName(dir / "a.wav");
    Strings seen;
    wav.OnPlayBefore = [&](Classes::TObject*) { seen.push_back(wav.Playing() ? "before, playing" : "before"); };
    wav.OnPlayAfter = [&](Classes::TObject*) {
        seen.push_back(wav.Playing() ? "after, playing" : "after");
        if (!wav.Looped())
            wav.SetLooped(true);  // stops and plays again, looped
    };
    wav.Play();
    EXPECT_FALSE(wav.Playing());
    EXPECT_EQ(seen, (Strings{"before, playing", "after, playing", "before, playing", "after, playing"}));
    EXPECT_EQ(media.PlaysOf("sound1"), (Strings{"stop", "open " + dir / "a.wav", "play", "stop", "stop",
                                                "open " + dir / "a.wav", "play"}));
    wav.OnPlayAfter = [](Classes::TObject*) { throw std::runtime_error("handler failed"); };
    EXPECT_THROW(wav.Play(), std::runtime_error);
    EXPECT_FALSE(wav.Playing());
    // Outside Play the setters only store.
    media.ClearLog();
    wav.SetLooped(false);
    wav.SetNoWaitIfBusy(false);
    wav.SetNoWaitIfBusy(true);
    EXPECT_TRUE(media.PlaysOf("sound1").empty());
    wav.Stop();
}

// The sound component's properties are written only where they matter for its source, and a
// sound stored in the window reads back and plays from memory.
TEST(kitWav, AStoredSoundReadsBackWithItsProperties)
{
    Register();
    RecordingMediaBackends media;
    TestPaths::ScratchDir dir("wav");
    WriteFile(dir / "s.wav", Wave(3));
    TFStorageHolder holder(nullptr);
    auto* wav = new TkitWav(&holder);
    wav->SetName("Chime");
    EXPECT_EQ(Classes::WriteComponentResText(holder),
              "object TFStorageHolder\n  object Chime: TkitWav\n    FileData = {\n      00000000}\n  end\nend\n");
    wav->SetFileName(dir / "s.wav");
    wav->SetPlayFrom(TkitWavPlayFrom::pfDFM);
    wav->SetAsyncPlay(false);
    wav->NoStopSound = true;
    const std::string text = Classes::WriteComponentResText(holder);
    EXPECT_EQ(text.find("FileName"), std::string::npos) << "a file name is kept only for pfFile\n" << text;
    EXPECT_NE(text.find("    AsyncPlay = False\n    NoStopSound = True\n    PlayFrom = pfDFM\n    FileData = {\n"),
              std::string::npos)
        << text;

    TFStorageHolder again(nullptr);
    Classes::ReadComponentResText(text, again, "wav");
    auto& back = Classes::FindComponentAs<TkitWav>(again, "Chime");
    EXPECT_EQ(back.PlayFrom(), TkitWavPlayFrom::pfDFM);
    EXPECT_EQ(Stored(back), Wave(3));
    EXPECT_EQ(Classes::WriteComponentResText(again), text);

    back.SetPlayFrom(TkitWavPlayFrom::pfSystemEvent);
    back.SetEventAlias("MailBeep");
    EXPECT_NE(Classes::WriteComponentResText(again).find("    EventAlias = 'MailBeep'\n"), std::string::npos);
    back.SetPlayFrom(TkitWavPlayFrom::pfResource);
    EXPECT_NE(Classes::WriteComponentResText(again).find("    PlayFrom = pfResource\n    ResourceName = 'WAVE1'\n"),
              std::string::npos);
}

}  // namespace kitFileStorageTestSource
