// Kitvclutils' shortcuts.  A shortcut is a Desktop Entry file ("Type=Application") that the
// desktop can start: Exec is the program and its arguments quoted by the Desktop Entry rules,
// "Path" the working folder, "Comment" the description, "Icon" an absolute icon file.  What
// the desktop has no key for, and what must come back exactly, is kept in X-Pelorin-Link-*
// keys (program, arguments, icon file and number, hot key, show command).  A link file name
// ending in ".lnk" (any case) stands for the same name ending in ".desktop", so callers that
// name Windows shortcuts get files the desktop knows.  Texts are UTF-8.  User-interface thread.
//
// Decisions: docs/files-and-shell.md, section "Folders, shortcuts, addresses and mail".
#pragma once

#include <cstdint>
#include <string>

namespace Kitvclutils {

// Show commands a shortcut may carry.
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWMINNOACTIVE = 7;

// The file a shortcut named LinkFile lives in: ".lnk" at the end replaced by ".desktop".
std::string kitShellLinkFileName(const std::string& LinkFile);

// Starts the desktop's launcher editor on Folder (a trailing separator is ignored) to make a
// new shortcut there: exo-desktop-item-edit or gnome-desktop-item-edit, the first found on
// PATH, with "--create-new" and the folder.  false when the folder does not exist or no editor
// could start.
[[nodiscard]] bool kitRunShortcutWizard(const std::string& Folder);

// Writes the shortcut LinkFile (see kitShellLinkFileName) in one step: Path is the program,
// Arguments its command line (words split at blanks, double quotes group), WorkingDir the
// folder it starts in, Description its comment, IconFile and IconIndex its icon, the hot key
// TextToShortCut(HotKeyText) when HotKeyText is not empty, else HotKey, ShowCmd how its
// window shows.  The file is made executable, as desktops ask of launchers they will start.
// false (nothing written) for an empty Path, for a text that is not UTF-8 or holds control
// characters other than tab and line breaks, for a HotKeyText that names no key, and when the
// file cannot be written.
[[nodiscard]] bool kitCreateShellLink(const std::string& LinkFile, const std::string& Path,
                                      const std::string& Arguments, const std::string& WorkingDir,
                                      const std::string& Description, const std::string& IconFile, int IconIndex,
                                      uint16_t HotKey, const std::string& HotKeyText, int ShowCmd);

// Reads the shortcut LinkFile back, in the order Path, Arguments, WorkingDir, ShowCmd, HotKey
// (and HotKeyText := ShortCutToText(HotKey)), Description, IconFile and IconIndex.  A Desktop
// Entry made elsewhere is read too: the program and arguments from Exec (field codes dropped),
// "URL" of a link entry as the path, the icon from "Icon", show command SW_SHOWNORMAL, no hot
// key.  false when the file is missing or is no Desktop Entry (nothing changed then), or when
// a value cannot be read (the values before it are set, the rest keep what they held).
[[nodiscard]] bool kitReadShellLink(const std::string& LinkFile, std::string& Path, std::string& Arguments,
                                    std::string& WorkingDir, std::string& Description, std::string& IconFile,
                                    int& IconIndex, uint16_t& HotKey, std::string& HotKeyText, int& ShowCmd);

}  // namespace Kitvclutils
