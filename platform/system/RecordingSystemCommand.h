#pragma once

#include <string>
#include <vector>

#include "platform/system/SystemCommand.h"

namespace vyra {

// Stands in for the shell in tests: remembers every command line, runs nothing, reports success.
class RecordingSystemCommand : public SystemCommand {
public:
    int Run(const std::string& commandLine) override;

    const std::vector<std::string>& Commands() const;

private:
    std::vector<std::string> m_commands;
};

}  // namespace vyra
