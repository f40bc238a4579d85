// Kitsysutils' file names, paths and folders: separators, the name and folder parts of a path,
// a name from a wildcard mask, a path shortened to a width, relative paths resolved against a
// base folder or the program's folder (as text: the process's current folder never changes),
// folder existence and creation of a folder chain, the system's folders and fresh temporary
// files.  Paths accept "/" and "\" as separators and answer with "/"; a path is absolute when
// it starts with "/".  Texts are code page 1252 bytes.  User-interface thread (the relative
// routines read the current folder, nothing changes it).
//
// Decisions: docs/linux-platform.md, section "File names, paths and folders".
#pragma once

#include <string>

#include "framework/runtime/text/StringLists.h"

namespace Kitsysutils {

// Path with "/" appended (put in front) unless it is empty or already ends (starts) with a
// separator.
std::string kitAddSlash(const std::string& Path);
std::string kitAddSlashBefore(const std::string& Path);
// Path without one trailing separator.
std::string kitRemoveSlash(const std::string& Path);
// Every pair of separators made one, left to right: a run of n becomes ceil(n/2).
std::string kitRemoveExtraSlash(const std::string& Path);
// The part after the last separator; the part up to and including it.
std::string kitExtractFileName(const std::string& FileName);
std::string kitExtractFilePath(const std::string& FileName);
// The name part without its extension (from the last '.'; a name whose only dot leads it, as
// ".profile", has none).
std::string kitExtractOnlyFileName(const std::string& FileName);
// The name that Mask makes of FileName: the mask's folder, name and extension where they hold
// no wildcard, the file's own parts elsewhere.
std::string kitGetFileNameMatchedMask(const std::string& FileName, const std::string& Mask);
// Path shortened with "..." to at most MaxLength characters, keeping leading folders and the
// file name whole where they fit.  REQUIRES: MaxLength >= 4.
std::string kitPackPathString(const std::string& Path, int MaxLength);
// True when FileName is an existing file or a file of that name can be made (a probe is
// created only where none existed, and only the probe is removed); false for a folder.
bool kitIsValidFileName(const std::string& FileName);

// RelativePath unchanged when absolute, else joined to BasePath (no file-system access).
std::string kitConcatRelativePath(const std::string& BasePath, const std::string& RelativePath);
// Path resolved against BasePath ("." and ".." taken out; a relative BasePath counts from the
// current folder); kitAddSlash(BasePath) for an empty Path.
std::string kitExpandRelativePathEx(const std::string& BasePath, const std::string& Path);
// Against the program's folder (SAppPath).
std::string kitExpandRelativePath(const std::string& Path);
// Against the current folder; when that names no folder, against the program's folder.
std::string kitSmartExpandRelativePath(const std::string& Path);
// The folder part resolved against BasePath, then the name part.
std::string kitExpandRelativeFileNameEx(const std::string& BasePath, const std::string& FileName);
std::string kitExpandRelativeFileName(const std::string& FileName);
// Against the current folder; when no such file exists, against the program's folder.
std::string kitSmartExpandRelativeFileName(const std::string& FileName);

bool kitDirectoryExists(const std::string& Dir);
// Creates Dir and every missing folder above it, outermost first, adding each one created
// (without trailing separator) to Created when given.  Failures are silent: check with
// kitDirectoryExists.
void kitForceDirectoriesEx(std::string Dir, StringLists::TStrings* Created);
void kitForceDirectories(std::string Dir);
// The Linux homes of the system's folders: "/etc/", "/usr/lib/", the programs folder
// ("/usr/lib" unless the registry names another), and the temporary folder ($TMPDIR or /tmp,
// with "/").
std::string kitGetWindowsDir();
std::string kitGetSystemDir();
std::string kitGetProgramFilesDir();
std::string kitGetTempDir();
// A new empty file in the temporary folder, named from the first three characters of Prefix,
// six unique characters and ".tmp"; its full name, or empty when none can be made.  The
// caller owns the file.
std::string kitGetUniqueTempFileName(const std::string& Prefix);

}  // namespace Kitsysutils
