#include "app/search/SpeciesSearch.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/dataset/DB.h"
#include "framework/runtime/text/CodePages.h"
#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/core/Preconditions.h"
#include "framework/runtime/text/Numbers.h"
#include "framework/runtime/text/StringLists.h"
#include "framework/runtime/text/Strings.h"

namespace SpeciesSearch {

namespace {

constexpr const char* kDescriptionKind = "rtf";
constexpr const char* kCreditsKind = "crd";
constexpr int kSpeciesFileIndex = 1;
constexpr char kCreditsOnly = '@';  // a first keyword starting so searches the credits alone
constexpr int kFamilyDigits = 3;
constexpr const char* kGroupCaptions[kMatchGroupCount] = {"A) Perfect matches (", "B) Close matches (",
                                                         "C) Poor matches (", "D) Very poor matches ("};

// A text occurs in another when a plain byte search finds it; an empty text occurs nowhere.
bool Occurs(std::string_view needle, std::string_view haystack)
{
    return !needle.empty() && haystack.find(needle) != std::string_view::npos;
}

// Appends the file's bytes to out, read in one go (a keyword search reads two files of every
// species).  Throws EFOpenError naming the file; out is then as it was.
void AppendFileBytes(const std::string& path, std::string& out)
{
    constexpr int kFileNotFound = 2;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        throw Exceptions::EFOpenError("Cannot open file \"" + path + "\"", kFileNotFound);
    }
    const std::size_t start = out.size();
    // One byte more than the file holds: the read that meets its end needs no bigger buffer.
    out.resize(start + static_cast<std::size_t>(info.st_size) + 1);
    std::size_t got = start;
    for (;;) {
        if (got == out.size())
            out.resize(out.size() * 2 + 4096);  // the file grew since fstat
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.resize(got);
}

// The file's lines, each followed by CR LF (a break is CR LF, LF or CR, and the last line needs
// none), as a string list loaded from it gives them.  Throws EFOpenError naming the file.
std::string FileLines(const std::string& path)
{
    std::string bytes;
    AppendFileBytes(path, bytes);
    const std::size_t got = bytes.size();
    std::string lines;
    lines.reserve(got + got / 16 + 2);
    for (std::size_t i = 0; i < got;) {
        std::size_t j = i;
        while (j < got && bytes[j] != '\r' && bytes[j] != '\n')
            ++j;
        lines.append(bytes, i, j - i).append("\r\n");
        if (j < got && bytes[j] == '\r')
            ++j;
        if (j < got && bytes[j] == '\n')
            ++j;
        i = j;
    }
    return lines;
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

bool AnyColour(const TColourRow& row) { return std::any_of(row.begin() + 1, row.end(), [](bool b) { return b; }); }

// Every chosen colour's code is in the field (none chosen: any field fits).
bool FitsColours(const TColourRow& row, std::string_view field)
{
    for (int i = 1; i < kColourItems; ++i)
        if (row[static_cast<size_t>(i)] && !Occurs(kColourCodes.substr(static_cast<size_t>(i - 1), 1), field))
            return false;
    return true;
}

std::string HabitatCode(int item)
{
    if (item == kNotListedHabitat)
        return std::string(1, kNotListedHabitatCode);
    if (item > 0 && item < kNotListedHabitat)
        return std::string(1, static_cast<char>(kFirstHabitatCode + item - 1));
    return {};
}

// A size or depth as typed: digits with at most one decimal mark, "." or "," (whichever the
// user's locale writes), never a sign or an exponent.
double NumberEntry(const std::string& entry, const char* what)
{
    std::string plain = entry;
    const std::size_t mark = plain.find_first_of(kDecimalMarks);
    if (mark != std::string::npos)
        plain[mark] = '.';
    const bool digitsOnly = std::ranges::all_of(plain, [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    const bool oneMark = plain.find('.', mark == std::string::npos ? 0 : mark + 1) == std::string::npos;
    const bool aDigit = std::ranges::any_of(plain, [](char c) { return c >= '0' && c <= '9'; });
    double value = 0;
    Numbers::TFormatSettings point = Numbers::FormatSettings;
    point.DecimalSeparator = '.';
    if (!digitsOnly || !oneMark || !aDigit || !Numbers::TryStrToFloat(plain, value, point))
        throw Exceptions::EConvertError("The " + std::string(what) + " \"" + entry + "\" is not a number: type one such as 5 or 5.5");
    return value;
}

}  // namespace

// --- reading records -----------------------------------------------------------------------

TSpeciesFieldReader::TSpeciesFieldReader(DB::TDataSet& table)
{
    FG_REQUIRE(table.Active());
    auto f = [&table](const char* name) { return table.FieldByName(name); };
    id_ = f("ID");
    bname_ = f("BNAME");
    cname_ = f("CNAME");
    cfamily_ = f("CFAMILY");
    class_ = f("CLASS");
    order_ = f("ORDER");
    family_ = f("FAMILY");
    genus_ = f("GENUS");
    images_ = f("IMAGES");
    video_ = f("VIDEO");
    habitat_ = f("S_HABITAT");
    bshape_ = f("S_BSHAPE");
    tshape_ = f("S_TSHAPE");
    cbody_ = f("S_CBODY");
    ctail_ = f("S_CTAIL");
    minsize_ = f("S_MINSIZE");
    maxsize_ = f("S_MAXSIZE");
    maxdepth_ = f("S_MAXDEPTH");
    school_ = f("S_SCHOOL");
    group_ = f("GROUP");
    for (size_t i = 0; i < features_.size(); ++i)
        features_[i] = f(kFeatureFields[i]);
    for (size_t i = 0; i < traits_.size(); ++i)
        traits_[i] = f(kTraitFields[i]);
}

std::string TSpeciesFieldReader::ReadID() const { return id_->AsString(); }

TSpeciesRecord TSpeciesFieldReader::Read() const
{
    TSpeciesRecord r;
    r.ID = id_->AsString();
    r.BNAME = bname_->AsString();
    r.CNAME = cname_->AsString();
    r.CFAMILY = cfamily_->AsString();
    r.CLASS = class_->AsString();
    r.ORDER = order_->AsString();
    r.FAMILY = family_->AsString();
    r.GENUS = genus_->AsString();
    r.IMAGES = images_->AsInteger();
    r.VIDEO = video_->AsBoolean();
    r.S_HABITAT = habitat_->AsString();
    r.S_BSHAPE = bshape_->AsString();
    r.S_TSHAPE = tshape_->AsString();
    r.S_CBODY = cbody_->AsString();
    r.S_CTAIL = ctail_->AsString();
    r.S_MINSIZE = minsize_->AsInteger();
    r.S_MAXSIZE = maxsize_->AsInteger();
    r.S_MAXDEPTH = maxdepth_->AsInteger();
    r.S_SCHOOL = school_->AsInteger();
    r.GROUP = group_->AsInteger();
    for (size_t i = 0; i < features_.size(); ++i)
        r.Features[i] = features_[i]->AsString();
    for (size_t i = 0; i < traits_.size(); ++i)
        r.Traits[i] = traits_[i]->AsBoolean();
    return r;
}

std::string TMediaFileTexts::Description(const std::string& code)
{
    return FileLines(MediaFiles::ZELPmedia(paths_, code, kDescriptionKind, kSpeciesFileIndex));
}

std::string TMediaFileTexts::Credits(const std::string& code)
{
    return FileLines(MediaFiles::ZELPmedia(paths_, code, kCreditsKind, kSpeciesFileIndex));
}

void TMediaFileTexts::AppendDescriptionBytes(const std::string& code, std::string& out)
{
    AppendFileBytes(MediaFiles::ZELPmedia(paths_, code, kDescriptionKind, kSpeciesFileIndex), out);
}

void TMediaFileTexts::AppendCreditsBytes(const std::string& code, std::string& out)
{
    AppendFileBytes(MediaFiles::ZELPmedia(paths_, code, kCreditsKind, kSpeciesFileIndex), out);
}

// --- the criteria --------------------------------------------------------------------------

std::vector<std::string> SplitKeywords(std::string_view text)
{
    StringLists::TStringList list;
    list.SetCommaText(CodePages::AnsiLowerCase(text));
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list[i]);
    return out;
}

bool IsChosen(const std::string& text) { return !text.empty() && text != kUnknown; }

int CountCriteria(const TSearchCriteria& c)
{
    int n = 0;
    auto add = [&n](bool set) { n += set ? 1 : 0; };
    add(c.BodyShape != 0);
    add(c.TailShape != 0);
    add(c.Group > 0);
    add(!c.CommonName.empty());
    add(IsChosen(c.Family));
    add(!c.Size.empty());
    add(!c.Depth.empty());
    add(c.Habitat > 0);
    for (const std::string* rank : {&c.SciClass, &c.SciOrder, &c.SciFamily, &c.SciGenus})
        add(IsChosen(*rank));
    for (int feature : c.Features)
        add(feature > 0);
    add(c.Schooling > 0);
    for (const TColourRow& row : c.Colours)
        add(AnyColour(row));
    for (bool trait : c.Traits)
        add(trait);
    return n;
}

// --- judging a species ---------------------------------------------------------------------

TSpeciesSearch::TSpeciesSearch(TSearchCriteria criteria, TSpeciesTexts& texts)
    : criteria_(std::move(criteria)), texts_(texts), count_(CountCriteria(criteria_))
{
    const TSearchCriteria& c = criteria_;
    creditsOnly_ = !c.Keywords.empty() && !c.Keywords.front().empty() && c.Keywords.front().front() == kCreditsOnly;
    for (std::string keyword : c.Keywords) {
        if (const size_t at = keyword.find(kCreditsOnly); at != std::string::npos)
            keyword.erase(at, 1);
        bytesAsStored_ = bytesAsStored_ && !HasLineBreak(keyword);
        needles_.push_back(std::move(keyword));
    }
    if (!c.Size.empty()) {
        switch (c.SizeUnit) {
        case TSizeUnit::Inches: sizeInches_ = NumberEntry(c.Size, "size"); break;
        case TSizeUnit::Feet: sizeInches_ = NumberEntry(c.Size, "size") * kInchesPerFoot; break;
        case TSizeUnit::Centimetres:
            sizeInches_ = static_cast<double>(static_cast<long double>(NumberEntry(c.Size, "size")) * kInchesPerCentimetre);
            break;
        }
    }
    if (!c.Depth.empty()) {
        depthFeet_ = NumberEntry(c.Depth, "depth") * (c.DepthUnit == TDepthUnit::Feet ? 1 : kFeetPerMetre);
    }
}

bool TSpeciesSearch::HasKeywords() const { return !criteria_.KeywordText.empty() && !criteria_.Keywords.empty(); }

bool TSpeciesSearch::PassesKeywords(const std::string& code) const
{
    if (!HasKeywords())
        return true;
    // Both texts lower-cased in place, in one buffer kept from species to species (a search
    // reads two files of each).  A keyword without a line break is found in a file's bytes
    // exactly where it is found in its lines, so the lines are made only for one with a break;
    // a line break between the two files keeps a keyword from running over from one to the
    // other, as the lines' last break does.
    std::string& text = text_;
    text.clear();
    if (bytesAsStored_) {
        if (!creditsOnly_) {
            texts_.AppendDescriptionBytes(code, text);
            text += '\n';
        }
        texts_.AppendCreditsBytes(code, text);
    } else {
        if (!creditsOnly_)
            text = texts_.Description(code);
        text += texts_.Credits(code);
    }
    CodePages::AnsiLowerBuff(text.data(), text.size());
    for (const std::string& needle : needles_)
        if (!Occurs(needle, text))
            return false;
    return true;
}

bool TSpeciesSearch::FitsSize(const TSpeciesRecord& s) const
{
    return !(sizeInches_ > s.S_MAXSIZE || sizeInches_ < s.S_MINSIZE);
}

bool TSpeciesSearch::FitsDepth(const TSpeciesRecord& s) const
{
    return !(depthFeet_ > s.S_MAXDEPTH);
}

std::optional<int> TSpeciesSearch::Misses(const TSpeciesRecord& s) const
{
    if (!PassesKeywords(s.ID))
        return std::nullopt;
    return FieldMisses(s);
}

std::optional<int> TSpeciesSearch::FieldMisses(const TSpeciesRecord& s) const
{
    const TSearchCriteria& c = criteria_;
    if (c.Photo && s.IMAGES == 0)
        return std::nullopt;
    if (c.Video && !s.VIDEO)
        return std::nullopt;

    int misses = 0;
    auto check = [&misses](bool set, bool fits) { misses += set && !fits ? 1 : 0; };
    check(c.Group > 0, s.GROUP == c.Group);
    check(!c.CommonName.empty(), Occurs(CodePages::AnsiUpperCase(c.CommonName), CodePages::AnsiUpperCase(s.CNAME)));
    check(IsChosen(c.Family), s.CFAMILY == c.Family);
    check(!c.Size.empty(), FitsSize(s));
    check(!c.Depth.empty(), FitsDepth(s));
    check(c.Habitat > 0, Occurs(HabitatCode(c.Habitat), s.S_HABITAT));
    check(c.BodyShape != 0, Occurs(std::to_string(c.BodyShape), s.S_BSHAPE));
    check(c.TailShape != 0, Occurs(std::to_string(c.TailShape), s.S_TSHAPE));
    // A row that holds "Unknown" is not scored, even beside colours.
    check(!c.Colours[cpBody][0], FitsColours(c.Colours[cpBody], s.S_CBODY));
    check(!c.Colours[cpTail][0], FitsColours(c.Colours[cpTail], s.S_CTAIL));
    check(IsChosen(c.SciClass), s.CLASS == c.SciClass);
    check(IsChosen(c.SciOrder), s.ORDER == c.SciOrder);
    check(IsChosen(c.SciFamily), s.FAMILY == c.SciFamily);
    check(IsChosen(c.SciGenus), s.GENUS == c.SciGenus);
    for (size_t i = 0; i < c.Features.size(); ++i)
        check(c.Features[i] > 0, Occurs(std::to_string(c.Features[i]), s.Features[i]));
    check(c.Schooling > 0, s.S_SCHOOL >= c.Schooling);
    for (size_t i = 0; i < c.Traits.size(); ++i)
        check(c.Traits[i], s.Traits[i]);
    return misses;
}

int TSpeciesSearch::Score(const TSpeciesRecord& species) const
{
    const std::optional<int> misses = Misses(species);
    return misses ? count_ - *misses : kExcluded;
}

int TSpeciesSearch::ScoreFields(const TSpeciesRecord& species) const
{
    const std::optional<int> misses = FieldMisses(species);
    return misses ? count_ - *misses : kExcluded;
}

// --- groups and the run --------------------------------------------------------------------

std::optional<TMatchGroup> MatchGroup(int criteriaCount, int score)
{
    const long long missed = static_cast<long long>(criteriaCount) - score;
    if (missed < 0 || missed > criteriaCount)
        return std::nullopt;
    return static_cast<TMatchGroup>(std::min<long long>(missed, mgVeryPoor));
}

std::string GroupNodeText(TMatchGroup group, int members)
{
    return kGroupCaptions[group] + std::to_string(members) + ")";
}

TSearchResults RunSpeciesSearch(DB::TDataSet& table, const TSpeciesSearch& search,
                                const std::function<void(int family)>& progress)
{
    const TSpeciesFieldReader reader(table);
    TSearchResults results;
    // One read section over the walk instead of one per record (the table is shared with
    // other programs); their writers get a turn between records now and then.
    DB::TReadBatch batch(table);
    table.First();
    while (!table.Eof()) {
        // With keywords most species fail on their texts: the other fields of those are not read.
        const std::string id = reader.ReadID();
        if (progress)
            progress(Strings::StrToIntDef(id.substr(0, kFamilyDigits), 0));
        if (search.PassesKeywords(id)) {
            const TSpeciesRecord species = reader.Read();
            if (const std::optional<TMatchGroup> group = MatchGroup(search.CriteriaCount(), search.ScoreFields(species)))
                results.Groups[*group].push_back(species.BNAME);
        }
        table.Next();
        batch.Step();
    }
    return results;
}

}  // namespace SpeciesSearch
