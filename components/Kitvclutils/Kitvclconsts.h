// The component library's messages: each a name, the identifier it has in the program's
// string table and its English text.  Texts with "%s" are formatted with FormatMessage
// before they are raised or shown.  Constant data: any thread.
//
// Decisions: docs/linux-platform.md, section "The library's texts".
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace Kitvclconsts {

struct TResourceString {
    std::string_view Name;
    int Id;
    std::string_view Text;
};

inline constexpr TResourceString SkitWarning{"SkitWarning", 65141, "Warning"};
inline constexpr TResourceString SkitError{"SkitError", 65142, "Error"};
inline constexpr TResourceString SkitNoFile{"SkitNoFile", 65120, "File \"%s\" does not exist"};
inline constexpr TResourceString SkitProperty_ReadOnlyMode{"SkitProperty_ReadOnlyMode", 65121,
                                                           "Cannot change the property in Read-Only mode."};
inline constexpr TResourceString SkitRegistry_UnableToOpenKey{"SkitRegistry_UnableToOpenKey", 65122,
                                                              "Unable to open the %s key"};
inline constexpr TResourceString SkitRegistry_CannotWrite{"SkitRegistry_CannotWrite", 65123, "Cannot write to registry."};
inline constexpr TResourceString SkitChannel_CreationFailed{"SkitChannel_CreationFailed", 65124,
                                                            "Channel creation is failed"};
inline constexpr TResourceString SkitChannel_MappingFailed{"SkitChannel_MappingFailed", 65125, "Channel mapping is failed"};
inline constexpr TResourceString SkitFileVersionInfo_NoInfo{"SkitFileVersionInfo_NoInfo", 65126,
                                                            "File contains no version information"};
inline constexpr TResourceString SkitFileVersionInfo_WrongLngIndex{"SkitFileVersionInfo_WrongLngIndex", 65127,
                                                                   "Illegal language index"};
inline constexpr TResourceString SkitTreadComponent_Exception{
    "SkitTreadComponent_Exception", 65128, "Thread %s raised exception class %s with message \"%s\"."};
inline constexpr TResourceString SkitOneInstance_AppAlreadyRun{"SkitOneInstance_AppAlreadyRun", 65130,
                                                               "Application \"%s\" is already running."};
inline constexpr TResourceString SkitTrayIcon_ErrInsertTo{"SkitTrayIcon_ErrInsertTo", 65131, "%s.InsertToTray failed"};
inline constexpr TResourceString SkitTrayIcon_ErrDeleteFrom{"SkitTrayIcon_ErrDeleteFrom", 65132,
                                                            "%s.DeleteFromTray failed"};
inline constexpr TResourceString SkitFileStorage_AutoSaveWhenNoSaveName{
    "SkitFileStorage_AutoSaveWhenNoSaveName", 65134,
    "AutoSave can not be set because the SaveName property contains a wrong file name"};
inline constexpr TResourceString SkitFileStorage_CannotLoad{"SkitFileStorage_CannotLoad", 65135,
                                                            "Can not load data from the \"%s\" file"};
inline constexpr TResourceString SkitFileStorage_CannotSave{"SkitFileStorage_CannotSave", 65104,
                                                            "Can not save data to the \"%s\" file"};

// Every message of the table, in the order above.
const std::vector<TResourceString>& Messages();
// The text of the message with string-table identifier id; empty when there is none.
std::string LoadResString(int id);
// The message's text with each "%s" replaced by the next argument.
std::string FormatMessage(const TResourceString& message, std::initializer_list<std::string_view> args);

}  // namespace Kitvclconsts
