/*
 * Rewrites an error's text for a box by passing one working copy through successive edits: cuts
 * first, then phrase swaps, then the disk advice, and last the stop cleanup, which must see what
 * the swaps leave behind. Show hands the exception on whole.
 */
#include "app/startup/ErrorWords.h"

#include "app/startup/UserBoxes.h"

#include "engine/dataset/Tzprimds.h"
#include "engine/dataset/Ucommon.h"
#include "engine/storage/Tzcommon.h"
#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/visual/forms/Forms.h"

namespace ErrorWords {

namespace {

constexpr std::string_view kFullDiskAdvice =
    "\nFree some space on that disk and try again.";

// The engine's own phrases that reach a box, in the user's words (the log keeps them).
struct TPhrase {
    std::string_view engine, words;
};
// No replacement may contain its own engine phrase: ForUser searches from the start again after
// each swap and would never finish.
constexpr TPhrase kPhrases[] = {
    {"Lock failed", "The change could not be stored: another user or program holds a lock on the table. Try again later."},
    {"Cannot re-open database sharable.", "The table could not be opened again for sharing with other programs:"},
};

// A stop after a stop (a message ending in "." that another sentence closes again) is one;
// an ellipsis stays.
void OneStop(std::string& words)
{
    std::string out;
    out.reserve(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Matches a run of exactly two stops: "Lock failed." ends in "later.." after the swap and
        // loses one, while in "..." every position fails a neighbour test.
        if (words[i] == '.' && i + 1 < words.size() && words[i + 1] == '.' && (i + 2 >= words.size() || words[i + 2] != '.') &&
            (i == 0 || words[i - 1] != '.')) {
            out += '.';
            ++i;
            continue;
        }
        out += words[i];
    }
    words = std::move(out);
}

}  // namespace

std::string ForUser(std::string_view text)
{
    std::string words = Ucommon::WithoutRoutineNames(text);
    for (std::size_t at; (at = words.find(Tzprimds::DatasetErrorPrefix)) != std::string::npos;)
        words.erase(at, std::string_view(Tzprimds::DatasetErrorPrefix).size());
    for (const TPhrase& p : kPhrases)
        for (std::size_t at; (at = words.find(p.engine)) != std::string::npos;)
            words.replace(at, p.engine.size(), p.words);
    // The disk error is recognised by its text alone, so the edits above must leave that text
    // intact.
    if (words.find(Tzcommon::ErrorCodeText(FileModel::ioWriteError)) != std::string::npos)
        words += kFullDiskAdvice;
    OneStop(words);
    return words;
}

void Show(const std::exception& e) { UserBoxes::ShowError(e); }

}  // namespace ErrorWords
