// Names found in the station's folders: history day files, recordings and the temporary files a
// replaced settings file may leave. A name that parses is the name the station itself would
// write for what was parsed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files/TextFiles.h"
#include "server/engine/VideoArchive.h"
#include "server/settings/UserHistory.h"
#include "tests/fuzz/FuzzCheck.h"

using vyra::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);

    int year = 0, month = 0, day = 0;
    if (vyra::ParseDayFileName(name, year, month, day)) {
        char again[64];
        std::snprintf(again, sizeof again, "%04d_%02d_%02d_UserHistory.ini", year, month, day);
        Check(name == again);
    }

    if (name.find('/') == std::string::npos && name.find('\0') == std::string::npos) {
        // A folder that does not exist: a name that is no full recording name finds no file.
        vyra::ParsedRecording recording;
        if (vyra::ParseRecordingName(std::filesystem::path("/nonexistent-vyra-folder") / name,
                                     recording)) {
            vyra::ArchiveListingLine(recording, 1);
        }
    }

    if (const auto target = vyra::ReplacementTarget(name)) {
        Check(target->size() + 8 == name.size() && name.substr(1, target->size()) == *target);
    }
    return 0;
}
