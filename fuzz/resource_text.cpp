// Fuzz target: arbitrary text read as a window resource into a root, with the transition
// classes, the file storage and sound components (their "FileData" is binary data with an
// untrusted length) and a component of every property kind creatable by name.  A text that reads must
// write back to a text that reads to the same objects (the second writing equals the first).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "components/kitComponents/kitComponents_FileStorage.h"
#include "effects/TransEff.h"
#include "effects/teBlend.h"
#include "effects/teFuse.h"
#include "effects/teWipe.h"
#include "framework/runtime/core/Exceptions.h"
#include "framework/visual/core/Classes.h"

namespace {

using Classes::TComponent;

constexpr std::array<std::string_view, 2> kModeNames{"fmOne", "fmTwo"};

// Every kind of value a property line can hold.
class TFuzzProbe : public TComponent {
    FG_CLASS(TFuzzProbe, TComponent)
public:
    using TComponent::TComponent;
    int Number = 0;
    double Ratio = 0;
    bool Flag = false;
    std::string Text;
    int Mode = 0;
    std::vector<std::string> Items;
    std::string Data;

    bool ReadProperty(const std::string& name, Classes::TReader& reader) override
    {
        if (name == "Number")
            Number = reader.ReadInteger();
        else if (name == "Ratio")
            Ratio = reader.ReadFloat();
        else if (name == "Flag")
            Flag = reader.ReadBoolean();
        else if (name == "Text")
            Text = reader.ReadString();
        else if (name == "Mode")
            Mode = reader.ReadEnum(kModeNames);
        else if (name == "Items")
            Items = reader.ReadSet();
        else if (name == "Data")
            Data = reader.ReadBinary();
        else
            return TComponent::ReadProperty(name, reader);
        return true;
    }
    void WriteProperties(Classes::TWriter& writer) const override
    {
        TComponent::WriteProperties(writer);
        if (Number)
            writer.WriteInteger("Number", Number);
        if (Ratio != 0)
            writer.WriteFloat("Ratio", Ratio);
        if (Flag)
            writer.WriteBoolean("Flag", Flag);
        if (!Text.empty())
            writer.WriteString("Text", Text);
        if (Mode)
            writer.WriteIdent("Mode", kModeNames[static_cast<size_t>(Mode)]);
        if (!Items.empty())
            writer.WriteSet("Items", Items);
        if (!Data.empty())
            writer.WriteBinary("Data", Data);
    }
};

// A file storage that never writes a file (AutoSave would save where the text says).
class TFuzzFileStorage : public kitComponents::TkitFileStorage {
    FG_CLASS(TFuzzFileStorage, TkitFileStorage)
public:
    using TkitFileStorage::TkitFileStorage;
    bool SaveTo(const std::string&) override { return false; }
};

class TFuzzRoot : public TComponent {
    FG_CLASS(TFuzzRoot, TComponent)
public:
    using TComponent::TComponent;
};

void RegisterClasses()
{
    static const bool done = [] {
        Classes::RegisterClass<TFuzzProbe>();
        Classes::RegisterClass<TFuzzFileStorage>();
        Classes::RegisterClass<kitComponents::TkitWav>();
        TransEff::RegisterTransition<TransEff::TFlickerFreeTransition>();
        TransEff::RegisterTransition<teWipe::TWipeTransition>();
        TransEff::RegisterTransition<teFuse::TFuseTransition>();
        TransEff::RegisterTransition<teBlend::TBlendTransition>();
        Classes::RegisterClass<TransEff::TTransitionList>();
        return true;
    }();
    (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RegisterClasses();
    const std::string text(reinterpret_cast<const char*>(data), size);
    TFuzzRoot root(nullptr);
    try {
        Classes::ReadComponentResText(text, root, "fuzz");
    } catch (const Exceptions::Exception&) {
        if (root.ComponentCount() != 0)
            std::abort();  // a failed read leaves nothing behind
        return 0;
    }
    const std::string written = Classes::WriteComponentResText(root);
    TFuzzRoot again(nullptr);
    Classes::ReadComponentResText(written, again, "written");  // must not throw
    if (Classes::WriteComponentResText(again) != written)
        std::abort();
    return 0;
}
