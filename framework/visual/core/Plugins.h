// The services that the program loads when first used: sound and video (Qt Multimedia, and
// through it PulseAudio, FFmpeg and Qt Network) and printing (Qt Print Support and CUPS).
// Each is a small library beside the program ("libpelorin-media.so", "libpelorin-print.so")
// behind an interface of this layer (MediaPlugin.h, PrintPlugin.h), so that starting the
// program does not load and relocate those libraries: Debian builds them to bind every symbol
// at load.  A plugin exports one C function, PelorinPluginInterface(version), that returns
// its interface when built from the same interface version, else nullptr.
// User-interface thread.
//
// Decisions: docs/framework.md, section "Services loaded when first used".
#pragma once

#include <string>

#include "framework/runtime/core/Exceptions.h"

namespace Plugins {

// A plugin cannot be loaded; the message names the file and why.
class EPluginError : public Exceptions::Exception {
public:
    using Exception::Exception;
};

// The name of the function every plugin exports.
inline constexpr const char* kInterfaceFunction = "PelorinPluginInterface";

// The folder plugins are loaded from: the running program's own folder, unless tests chose
// another.
std::string PluginFolder();
// Loads plugins from folder from now on ("" restores the program's folder); returns the
// folder in force before.  A plugin already loaded stays loaded.
std::string SetPluginFolder(const std::string& folder);

// The interface of plugin file (a file name in PluginFolder()) at version, loaded on the
// first call and kept for the run; service names it in errors ("sound and video").
// Throws EPluginError naming the file when it is missing, cannot be loaded, exports no
// interface or was built for another version.
void* Interface(const std::string& file, int version, const std::string& service);

}  // namespace Plugins
