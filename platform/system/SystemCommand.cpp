/*
 * Hands a command line to std::system and decodes the wait status.
 */
#include "platform/system/SystemCommand.h"

#include <sys/wait.h>

#include <cstdlib>

namespace vyra {

SystemCommand::~SystemCommand() = default;

int ShellSystemCommand::Run(const std::string& commandLine) {
    const int status = std::system(commandLine.c_str());
    if (status == -1 || !WIFEXITED(status)) {
        return -1;
    }
    // The wait status packs the exit code: "exit 3" arrives as 768 and leaves as 3.
    return WEXITSTATUS(status);
}

}  // namespace vyra
