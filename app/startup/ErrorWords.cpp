#include "app/startup/ErrorWords.h"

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

}  // namespace

std::string ForUser(std::string_view text)
{
    std::string words = Ucommon::WithoutRoutineNames(text);
    for (std::size_t at; (at = words.find(Tzprimds::DatasetErrorPrefix)) != std::string::npos;)
        words.erase(at, std::string_view(Tzprimds::DatasetErrorPrefix).size());
    if (words.find(Tzcommon::ErrorCodeText(FileModel::ioWriteError)) != std::string::npos)
        words += kFullDiskAdvice;
    return words;
}

void Show(const std::exception& e)
{
    Ucommon::TzLog(Forms::Application().Title() + ": " + e.what());
    Forms::Application().ShowException(Exceptions::Exception(ForUser(e.what())));
}

}  // namespace ErrorWords
