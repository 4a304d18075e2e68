// An upload as the control port completes it: the header names the group, the lines are kept up
// to the bound, and the block becomes a group of exactly the group's entry count.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "protocol/ControlProtocol.h"
#include "protocol/SettingsCatalogue.h"
#include "tests/fuzz/FuzzCheck.h"

using vyra::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string header = input.ConsumeRandomLengthString(64);
    const auto group = vyra::RecogniseUploadHeader(header);
    // A header that names no group is read to its end mark and dropped; the block is still
    // read here as some group's.
    const auto& groups = vyra::AllGroups();
    const int entryCount =
        group ? vyra::InfoOf(*group).entryCount
              : groups[input.ConsumeIntegralInRange<std::size_t>(0, groups.size() - 1)].entryCount;
    std::vector<std::string> lines;
    while (input.remaining_bytes() > 0) {
        vyra::StoreUploadLine(lines, input.ConsumeRandomLengthString(128));
        Check(lines.size() <= vyra::kMaxUploadLines);
    }
    const vyra::SettingsGroup received = vyra::GroupFromBlock(lines, entryCount);
    Check(received.Count() == entryCount);
    Check(static_cast<int>(received.values.size()) == entryCount);
    Check(static_cast<int>(received.statuses.size()) == entryCount);
    // What the station sends back of a group it stored is read as the same group.
    const std::vector<std::string> block = vyra::GroupBlockLines(received);
    Check(block.size() == static_cast<std::size_t>(3 * entryCount));
    if (block.size() <= vyra::kMaxUploadLines) {
        Check(vyra::GroupFromBlock(block, entryCount) == received);
    }
    return 0;
}
