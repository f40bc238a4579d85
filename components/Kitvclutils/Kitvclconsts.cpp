/*
 * Finds message texts by a linear scan of one table, built on the first call to Messages and
 * shared by later ones; formatting is handed to the DB unit.
 */
#include "components/Kitvclutils/Kitvclconsts.h"

#include "framework/dataset/DB.h"

namespace Kitvclconsts {

const std::vector<TResourceString>& Messages()
{
    // A message declared in the header can be found by its identifier only once it is listed here
    // too; 65104, for instance, is found in the last row.
    static const std::vector<TResourceString> table{
        SkitWarning, SkitError, SkitNoFile, SkitProperty_ReadOnlyMode, SkitRegistry_UnableToOpenKey,
        SkitRegistry_CannotWrite, SkitChannel_CreationFailed, SkitChannel_MappingFailed, SkitFileVersionInfo_NoInfo,
        SkitFileVersionInfo_WrongLngIndex, SkitTreadComponent_Exception, SkitOneInstance_AppAlreadyRun,
        SkitTrayIcon_ErrInsertTo, SkitTrayIcon_ErrDeleteFrom, SkitFileStorage_AutoSaveWhenNoSaveName,
        SkitFileStorage_CannotLoad, SkitFileStorage_CannotSave};
    return table;
}

std::string LoadResString(int id)
{
    for (const auto& m : Messages())
        if (m.Id == id)
            return std::string(m.Text);
    return {};
}

std::string FormatMessage(const TResourceString& message, std::initializer_list<std::string_view> args)
{
    return DB::FormatMessage(message.Text, args);
}

}  // namespace Kitvclconsts
