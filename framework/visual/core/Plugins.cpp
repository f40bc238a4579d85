#include "framework/visual/core/Plugins.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

namespace Plugins {

namespace {

using TInterfaceFunction = void* (*)(int version);

std::string& ChosenFolder()
{
    static std::string folder;
    return folder;
}

// The interface functions of the plugins loaded so far, by the plugin's path.
std::map<std::string, TInterfaceFunction>& Loaded()
{
    static std::map<std::string, TInterfaceFunction> loaded;
    return loaded;
}

std::string Problem(const std::string& service, const std::string& path, const std::string& why)
{
    return "The " + service + " support of the program cannot be loaded from " + path + ": " + why;
}

// Loads the plugin at path and keeps it for the run; its interface function.
TInterfaceFunction Load(const std::string& path, const std::string& service)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw EPluginError(Problem(service, path, "the file is missing; reinstall the program"));
    // Local: the plugin's symbols stay its own.  Now: a library it lacks is reported here, not
    // at the first call that needs it.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        throw EPluginError(Problem(service, path, why ? why : "unknown error"));
    }
    auto entry = reinterpret_cast<TInterfaceFunction>(::dlsym(handle, kInterfaceFunction));
    if (!entry) {
        ::dlclose(handle);
        throw EPluginError(Problem(service, path, std::string("it has no ") + kInterfaceFunction));
    }
    // Never unloaded: objects it made may live until the program ends.
    Loaded().emplace(path, entry);
    return entry;
}

}  // namespace

std::string PluginFolder()
{
    if (!ChosenFolder().empty())
        return ChosenFolder();
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

std::string SetPluginFolder(const std::string& folder) { return std::exchange(ChosenFolder(), folder); }

void* Interface(const std::string& file, int version, const std::string& service)
{
    const std::string path = PluginFolder() + "/" + file;
    const auto it = Loaded().find(path);
    const TInterfaceFunction entry = it != Loaded().end() ? it->second : Load(path, service);
    void* api = entry(version);
    if (!api)
        throw EPluginError(Problem(service, path, "it belongs to another version of the program; reinstall it"));
    return api;
}

}  // namespace Plugins
