// Kitvclutils' shell routines: opening a document or an address with the desktop, a web
// address in the browser (the desktop's, or the command the registry store names for "http"),
// and a new message in the mail program through a "mailto:" address.  Addresses reach the
// desktop through the framework's shell seam (ShellApi::OpenUrl), never through a shell
// command line; a registered browser is started with its words as an argument list.
// User-interface thread.
//
// Decisions: docs/files-and-shell.md, section "Folders, shortcuts, addresses and mail".
#pragma once

#include <string>

namespace Kitvclutils {

// The registry store's key (below HKEY_CLASSES_ROOT) whose default value is the browser's
// command line; "%1" in it stands for the address.
constexpr const char* kitBrowserCommandKey = "http\\shell\\open\\command";

// Opens FileName with the desktop: an address with a scheme ("http://...", "mailto:...") goes
// to the program for its scheme, anything else is a document found as data files are
// (ShellApi::ShellExecute).  Above ShellApi::kShellMaxError when it was handed over, else
// SE_ERR_FNF (no such file) or SE_ERR_NOASSOC.
[[nodiscard]] int kitShellExecute(const std::string& FileName);

// Opens Url ("http://" put in front when it holds no "://").  With UseRegisteredBrowser and a
// browser command in the registry store whose program exists, that program is started with
// the command's words, "%1" replaced by the address (the address added as the last argument
// when no word holds "%1"); otherwise the desktop opens the address.  false when nothing took
// the address (the program could not start, the desktop refused it or it is no valid URL).
[[nodiscard]] bool kitGotoUrlEx(const std::string& Url, bool UseRegisteredBrowser);
[[nodiscard]] bool kitGotoUrl(const std::string& Url);

// The "mailto:" address for a message: Address as it stands when it holds "mailto:" in any
// case, else with "mailto:" in front; then "subject=" and the subject when it is not empty,
// after "?" (after "&" when the address already has a query).  The subject is percent-encoded
// (UTF-8; a text that is not UTF-8 is read as code page 1252), so "&", "?", "#" and line breaks
// in it stay part of it.
std::string kitMailtoAddress(const std::string& Address, const std::string& Subject);
// The same with "subject=" and "body=" always added, even when empty.
std::string kitMailtoAddressEx(const std::string& Address, const std::string& Subject, const std::string& Body);
// Opens the mail program with kitMailtoAddress or kitMailtoAddressEx; false when the desktop
// did not take the address.
[[nodiscard]] bool kitSendEmail(const std::string& Address, const std::string& Subject);
[[nodiscard]] bool kitSendEmailEx(const std::string& Address, const std::string& Subject, const std::string& Body);

}  // namespace Kitvclutils
