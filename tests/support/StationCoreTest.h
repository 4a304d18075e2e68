#pragma once

#include "StationFolderTest.h"
#include "server/core/StationServices.h"

namespace vyra::testing_support {

// A station's services in a temporary program folder: the test's clock, plenty of disk and a
// siren nobody hears.
class StationCoreTest : public StationFolderTest {
protected:
    StationServices ServicesWith(SystemCommand& command) {
        return StationServices{m_folders,
                               m_locks,
                               m_historyFlag,
                               m_history,
                               m_store,
                               command,
                               [this] { return m_now; },
                               [] {
                                   return std::optional<DiskSpace>({50ull << 30, 100ull << 30});
                               },
                               m_events,
                               "fakesink"};
    }
};

}  // namespace vyra::testing_support
