// The search by what was seen, without a window.  A description of the fish (TSearchCriteria:
// what the search page's controls hold) is prepared once per run (TSpeciesSearch: the number of
// criteria set, the size and depth in the table's units, the keywords), then judges one species
// record at a time: how many criteria it misses, or that a filter (keywords, photo, video)
// excludes it.  The match group of a species follows from its misses.  The main window's search
// page reads its controls into the criteria and fills its results tree from RunSpeciesSearch;
// tests call everything here directly.  User-interface thread (the record reader moves a
// dataset); the rest is plain code.
//
// Case rule: keywords are lower-cased and the common name upper-cased by code page 1252; every
// other comparison is byte for byte, case counting.
//
// Decisions: docs/application.md, section "The search".
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/media/MediaFiles.h"

namespace DB {
class TDataSet;
class TField;
}  // namespace DB

namespace SpeciesSearch {

// The neutral item of every list and taxonomy box.
constexpr const char* kUnknown = "Unknown";
// The score of a species that a filter excludes.
constexpr int kExcluded = -9999;
// Every criterion set: two shapes, group, common name, family, size, depth, habitat, four
// taxonomy ranks, seven features, two colour rows and thirty traits.
constexpr int kMostCriteria = 51;

// The colour list: item 0 "Unknown", items 1 to 10 the colours.
constexpr int kColourItems = 11;
// The code of colour item i (1 to 10) in S_CBODY / S_CTAIL.
constexpr std::string_view kColourCodes = "ABCDEFGHIZ";
using TColourRow = std::array<bool, kColourItems>;
// "Unknown" alone.
constexpr TColourRow kNeutralColourRow = {true, false, false, false, false, false, false, false, false, false, false};
enum TColourPart { cpBody = 0, cpTail = 1 };
using TColourRows = std::array<TColourRow, 2>;

// The habitat list: item 0 "Unknown", items 1 to 14 the codes "A" to "N", item 15
// "-- Not Listed --" the code "Z".
constexpr int kHabitatItems = 16;
constexpr int kNotListedHabitat = 15;
constexpr char kFirstHabitatCode = 'A', kNotListedHabitatCode = 'Z';

// The six feature lists whose item index is looked for in a field's text, in page order.
constexpr int kFeatureCount = 6;
constexpr std::array<const char*, kFeatureCount> kFeatureFields = {"S_MOUTH",  "S_SNOUT",   "S_EYEPOS",
                                                                   "S_XSECT", "S_DORSNUM", "S_DORSTYPE"};

// The thirty yes/no traits: the logical fields behind the items of the three check lists
// (markings, anatomy, behaviour; ten each, in item order).
constexpr int kTraitsPerList = 10;
constexpr int kTraitCount = 3 * kTraitsPerList;
constexpr std::array<const char*, kTraitCount> kTraitFields = {
    "S_STRIPE", "S_BAND",     "S_BAR",     "S_SPOT",    "S_OCELLUS", "S_PATCH",  "S_SADDLE",  "S_LATERAL",
    "S_EYE",    "S_CLEAR",    "S_HORN",    "S_TUBERCLE", "S_CIRRI",  "S_SPINE",  "S_SCUTE",   "S_BARBEL",
    "S_FILAMENT", "S_KEEL",   "S_WINGS",   "S_PROJAW",  "S_CHGCOL",  "S_CAMOUF", "S_INFLATE", "S_DRIFT",
    "S_HOP",    "S_TWITCH",   "S_BREACH",  "S_BURROW",  "S_CLEANER", "S_INVERT"};

// Unit conversions of the size and depth entries into the table's inches and feet.
constexpr int kInchesPerFoot = 12;
constexpr long double kInchesPerCentimetre = 1.0L / 2.54L;
constexpr double kFeetPerMetre = 3.2808;
// The decimal marks a size or depth may hold (one of them, once): "5.5" and "5,5" are both 5.5.
constexpr const char* kDecimalMarks = ".,";
// The widest size or depth the boxes take ("120.5").
constexpr int kMeasureLength = 5;

enum class TSizeUnit { Inches, Feet, Centimetres };
enum class TDepthUnit { Feet, Metres };

// One species record as the search reads it: character fields without trailing blanks,
// numeric fields as numbers (0 when empty), the feature fields as their decimal text.
struct TSpeciesRecord {
    std::string ID, BNAME, CNAME, CFAMILY, CLASS, ORDER, FAMILY, GENUS;
    int IMAGES = 0;
    bool VIDEO = false;
    std::string S_HABITAT, S_BSHAPE, S_TSHAPE, S_CBODY, S_CTAIL;
    int S_MINSIZE = 0, S_MAXSIZE = 0, S_MAXDEPTH = 0, S_SCHOOL = 0, GROUP = 0;
    std::array<std::string, kFeatureCount> Features;  // in kFeatureFields order
    std::array<bool, kTraitCount> Traits{};           // in kTraitFields order
};

// Reads species records from a dataset over the species table.  The fields are looked up
// once; Read takes the current record.  REQUIRES: the dataset is open.  A field above that
// it lacks makes the constructor raise DB::EDatabaseError ("Field '...' not found").
class TSpeciesFieldReader {
public:
    explicit TSpeciesFieldReader(DB::TDataSet& table);
    TSpeciesRecord Read() const;
    // The species code (ID) alone.
    std::string ReadID() const;

private:
    DB::TField *id_, *bname_, *cname_, *cfamily_, *class_, *order_, *family_, *genus_, *images_, *video_;
    DB::TField *habitat_, *bshape_, *tshape_, *cbody_, *ctail_, *minsize_, *maxsize_, *maxdepth_, *school_, *group_;
    std::array<DB::TField*, kFeatureCount> features_;
    std::array<DB::TField*, kTraitCount> traits_;
};

// The texts of a species that the keywords are looked for in.
class TSpeciesTexts {
public:
    virtual ~TSpeciesTexts() = default;
    // The species' description (RTF source, markup and all) and its credits file, each as
    // lines with CR LF after every line.  Throw when the file cannot be read.
    virtual std::string Description(const std::string& code) = 0;
    virtual std::string Credits(const std::string& code) = 0;
    // The same texts' bytes appended to out, line breaks as stored (a keyword without a line
    // break is found in them exactly where it is found in the lines).  By default the lines.
    virtual void AppendDescriptionBytes(const std::string& code, std::string& out) { out += Description(code); }
    virtual void AppendCreditsBytes(const std::string& code, std::string& out) { out += Credits(code); }
};

// The texts from the species' media files under the data folders (ZELPmedia "rtf" 1 and
// "crd" 1), read again on every call.  A file that cannot be opened throws
// Exceptions::EFOpenError naming it.
class TMediaFileTexts : public TSpeciesTexts {
public:
    explicit TMediaFileTexts(MediaFiles::TDataPaths paths) : paths_(std::move(paths)) {}
    std::string Description(const std::string& code) override;
    std::string Credits(const std::string& code) override;
    void AppendDescriptionBytes(const std::string& code, std::string& out) override;
    void AppendCreditsBytes(const std::string& code, std::string& out) override;

private:
    MediaFiles::TDataPaths paths_;
};

// What the user described.  The neutral value of each criterion is the default; texts hold
// what the controls show, lists their item index.
struct TSearchCriteria {
    int BodyShape = 0, TailShape = 0;  // shape Tags (0: unknown)
    int Group = 0;                     // identification group, item index
    std::string CommonName;            // part of the common name, any case
    std::string Family = kUnknown;     // common family name
    std::string Size;                  // as typed; the criterion is set when not empty
    TSizeUnit SizeUnit = TSizeUnit::Inches;
    std::string Depth;
    TDepthUnit DepthUnit = TDepthUnit::Feet;
    int Habitat = 0;                   // item index
    std::string SciClass = kUnknown, SciOrder = kUnknown, SciFamily = kUnknown, SciGenus = kUnknown;
    std::array<int, kFeatureCount> Features{};  // item indexes, kFeatureFields order
    int Schooling = 0;                          // item index (1 alone or paired .. 3 schools)
    TColourRows Colours = {kNeutralColourRow, kNeutralColourRow};
    std::array<bool, kTraitCount> Traits{};
    bool Photo = false, Video = false;          // filters: at least one photo, a video clip
    std::string KeywordText;                    // as typed: the keyword filter is on when not empty
    std::vector<std::string> Keywords;          // SplitKeywords(KeywordText)
};

// The keywords of a keyword text: lower-cased, then split by the comma-text rule (blanks or
// commas separate; double quotes keep blanks inside one keyword; two commas in a row give an
// empty keyword).
std::vector<std::string> SplitKeywords(std::string_view text);

// Whether a taxonomy or family text asks for something: neither "Unknown" nor empty.
bool IsChosen(const std::string& text);

// The number of criteria set (0 to kMostCriteria): the most points a species can score.
// Keywords, photo and video are filters and not counted.  A colour row counts when it holds
// any colour, even beside "Unknown".
int CountCriteria(const TSearchCriteria& criteria);

// One run's description, ready to judge species.  Holds texts by reference: it must outlive
// the search.  Judging reads the texts into a buffer of its own: one thread at a time.
class TSpeciesSearch {
public:
    // Throws Exceptions::EConvertError naming the entry when a size or depth that is set is no
    // number (a whole number for inches, feet of size and feet of depth).
    TSpeciesSearch(TSearchCriteria criteria, TSpeciesTexts& texts);

    int CriteriaCount() const { return count_; }
    // How many set criteria the species misses, or nothing when a filter excludes it.  Reads
    // the species' texts when keywords are given (their errors pass through).
    std::optional<int> Misses(const TSpeciesRecord& species) const;
    // CriteriaCount() minus the misses, or kExcluded.
    int Score(const TSpeciesRecord& species) const;
    // Whether keywords are given (the keyword filter is on).
    bool HasKeywords() const;
    // Whether the texts of the species code hold every keyword (true without keywords).  Reads
    // them when keywords are given (their errors pass through).
    bool PassesKeywords(const std::string& code) const;
    // Score for a species whose texts passed the keywords already: they are not read again.
    int ScoreFields(const TSpeciesRecord& species) const;

private:
    // Misses without the keyword filter.
    std::optional<int> FieldMisses(const TSpeciesRecord& species) const;
    bool FitsSize(const TSpeciesRecord& species) const;
    bool FitsDepth(const TSpeciesRecord& species) const;

    TSearchCriteria criteria_;
    TSpeciesTexts& texts_;
    // The keywords as looked for: each without its first "@"; whether the first keyword asks
    // for the credits alone.
    std::vector<std::string> needles_;
    bool creditsOnly_ = false;
    bool bytesAsStored_ = true;  // no keyword holds a line break: the files' bytes are searched
    mutable std::string text_;   // the texts of the species being judged
    int count_;
    double sizeInches_ = 0;
    double depthFeet_ = 0;
};

// The four result groups by the number of criteria missed.
enum TMatchGroup { mgPerfect = 0, mgClose = 1, mgPoor = 2, mgVeryPoor = 3 };
constexpr int kMatchGroupCount = 4;
// The group of a species that scored score of criteriaCount points; nothing for an excluded
// species (or a score out of range).
std::optional<TMatchGroup> MatchGroup(int criteriaCount, int score);
// The text of a group's node after a run: "A) Perfect matches (12)" and so on.
std::string GroupNodeText(TMatchGroup group, int members);

// The species of each group (their BNAME), in table order.
struct TSearchResults {
    std::array<std::vector<std::string>, kMatchGroupCount> Groups;
};

// Scores every record of table from the first to the end and files it, in one read batch of
// the table (DB::TReadBatch: a shared table's writers wait, but not for long).  Before each record
// progress (when set) gets the species' family number (the first three characters of ID).
// The table is left past its last record.  Errors of the scoring pass through; nothing of
// the run is kept then.
TSearchResults RunSpeciesSearch(DB::TDataSet& table, const TSpeciesSearch& search,
                                const std::function<void(int family)>& progress);

}  // namespace SpeciesSearch
