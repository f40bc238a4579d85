// The main window as the species windows' source: a species' record read by its code with
// the browser's record put back afterwards, and its media paths.
#include "app/mainwindow/Frm_main.h"

#include <string_view>

#include "engine/dataset/Utzfds.h"
#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/text/Strings.h"

namespace Frm_main {

namespace {

// Puts the table back on the record it stood on, also when the read fails halfway.
class TRecordKeeper {
public:
    explicit TRecordKeeper(Utzfds::TTzDbf& table) : table_(table), mark_(table.GetBookmark())
    {
        table_.DisableControls();  // the grids and trees bound to it see no passing record
    }
    ~TRecordKeeper()
    {
        try {
            table_.GotoBookmark(mark_);
        } catch (const std::exception&) {
            // The table could not go back (a damaged file): its record is left where it is,
            // which is as good as any for a read-only table.
        }
        table_.EnableControls();
    }
    TRecordKeeper(const TRecordKeeper&) = delete;
    TRecordKeeper& operator=(const TRecordKeeper&) = delete;

private:
    Utzfds::TTzDbf& table_;
    DB::TDataSet::TBookmark mark_;
};

}  // namespace

SpeciesSource::TSpeciesRecord TFMain::SpeciesRecord(const std::string& code)
{
    Utzfds::TTzDbf& fish = TableFish();
    SpeciesSource::TSpeciesRecord record;
    record.Code = code;
    {
        TRecordKeeper keeper(fish);
        if (code.empty() || !FindSpeciesByCode(this, code))
            throw Exceptions::Exception("The species \"" + code + "\" is not in the species table (fishdata.dbf).");
        const DB::TFields& fields = fish.Fields();
        for (int i = 0; i < fields.Count(); ++i)
            record.Fields[Strings::UpperCaseAscii(fields[i]->FieldName())] = fields[i]->AsString();
        record.Images = fish.FieldByName("IMAGES")->AsInteger();
        record.Video = fish.FieldByName("VIDEO")->AsBoolean();
    }
    return record;
}

std::string TFMain::MediaPath(const std::string& code, const std::string& kind, int index) const
{
    return ZELPmedia(*this, code, kind, index);
}

}  // namespace Frm_main
