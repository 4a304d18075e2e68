#pragma once

#include <string>
#include <string_view>

namespace vyra {

inline constexpr std::string_view kRestartCommand = "shutdown -r now";
inline constexpr std::string_view kPowerOffCommand = "shutdown -h now";

// The way the station restarts or powers off the computer; tests put a recorder in its place.
class SystemCommand {
public:
    virtual ~SystemCommand();
    // Runs the command line and returns its exit status.
    virtual int Run(const std::string& commandLine) = 0;
};

// Runs the line through /bin/sh -c and waits for it. Returns the shell's exit status, or -1 when
// the shell could not be started or was killed by a signal.
class ShellSystemCommand : public SystemCommand {
public:
    int Run(const std::string& commandLine) override;
};

}  // namespace vyra
