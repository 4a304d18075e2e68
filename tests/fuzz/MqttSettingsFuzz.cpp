// Mqtt.ini and sensor payloads as anything may have left them: what the reader takes is a usable
// broker, prefix and station level, and no problem it reports quotes the password.
#include <fuzzer/FuzzedDataProvider.h>

#include "platform/files/TextFiles.h"
#include "server/alarm/MqttSettings.h"
#include "tests/fuzz/FuzzCheck.h"

using vyra::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string payload = input.ConsumeRandomLengthString(80);
    (void)vyra::ParseSensorPayload(payload);
    const std::string level = vyra::TopicLevel(payload);
    Check(level.find_first_of("/+#") == std::string::npos);

    const std::string content = input.ConsumeRemainingBytesAsString();
    const std::vector<std::string> lines = vyra::SplitTextLines(content, 64);
    std::vector<std::string> problems;
    const std::optional<vyra::MqttSettings> settings = vyra::ParseMqttSettings(lines, problems);
    if (!settings) {
        return 0;
    }
    Check(!settings->host.empty() && settings->host.find_first_of("/ @") == std::string::npos);
    Check(settings->port >= 1 && settings->port <= 65535);
    Check(!settings->prefix.empty() && settings->prefix.find_first_of("+#") == std::string::npos);
    Check(settings->station.find_first_of("/+#") == std::string::npos);
    // A password that the file holds only as its value and that no text of ours can spell (none
    // has a '~'): the problems, which name lines by number and key, must not hold it.
    const std::string& password = settings->password;
    const std::size_t at = content.find(password);
    if (password.find('~') != std::string::npos &&
        content.find(password, at + 1) == std::string::npos) {
        for (const std::string& problem : problems) {
            Check(problem.find(password) == std::string::npos);
        }
    }
    return 0;
}
