/*
 * Keeps command lines in call order, repeats included, and answers each with status 0.
 */
#include "platform/system/RecordingSystemCommand.h"

namespace vyra {

int RecordingSystemCommand::Run(const std::string& commandLine) {
    m_commands.push_back(commandLine);
    return 0;
}

const std::vector<std::string>& RecordingSystemCommand::Commands() const {
    return m_commands;
}

}  // namespace vyra
