// Runs shell commands from tests (independent peers, converters, the project's own tools) and
// collects what they print.
#pragma once

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace TestCommands {

// A command's exit status (-1 when it did not exit normally) and its standard output.
struct CommandResult {
    int Status;
    std::string Output;
};

// Runs command with /bin/sh; standard error goes where the test's goes unless the command
// redirects it.
inline CommandResult RunCommand(const std::string& command)
{
    CommandResult r{-1, ""};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        r.Output.append(buf, n);
    int status = ::pclose(pipe);
    r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// s as one shell word, whatever it holds.
inline std::string ShellQuote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace TestCommands
