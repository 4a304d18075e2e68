/*
 * Runs a command line to its end and reduces the status of std::system to one number, logging
 * whatever did not end with 0.
 */
#include "platform/system/SystemCommand.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/log/Log.h"

namespace vyra {

SystemCommand::~SystemCommand() = default;

int ShellSystemCommand::Run(const std::string& commandLine) {
    const int status = std::system(commandLine.c_str());
    if (status == -1) {
        log::Error(log::Category::Station, "\"" + commandLine + "\" cannot be run: " +
                                               std::generic_category().message(errno));
        return -1;
    }
    // WEXITSTATUS means something only after a normal exit, so other endings must leave before it
    // is read.
    if (!WIFEXITED(status)) {
        log::Error(log::Category::Station,
                   "\"" + commandLine + "\" did not finish (signal " +
                       std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0) + ")");
        return -1;
    }
    // A failing command is still a finished one: exit status 3 is logged and returned as 3, not as
    // -1.
    if (WEXITSTATUS(status) != 0) {
        log::Warning(log::Category::Station, "\"" + commandLine + "\" ended with status " +
                                                 std::to_string(WEXITSTATUS(status)));
    }
    return WEXITSTATUS(status);
}

}  // namespace vyra
