#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

#include "StationFixture.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using std::chrono::seconds;

namespace vyra::system_test {
namespace {

constexpr std::uint64_t kMegabyte = 1000 * 1000;

// A 900 MB file system of the test's own: a tmpfs in a mount namespace that only this process
// and the station it starts see, gone with them. Needs the right to mount (root, as in CI).
class SmallDisk {
public:
    SmallDisk() : m_point(testing_support::MakeTemporaryFolder("vyra-small-disk")) {
        if (::unshare(CLONE_NEWNS) != 0) {
            m_whyNot = std::string("no mount namespace of its own: ") + std::strerror(errno);
        } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            m_whyNot = std::string("mounts cannot be made private: ") + std::strerror(errno);
        } else if (::mount("tmpfs", m_point.c_str(), "tmpfs", 0, "size=900000000,mode=0755") != 0) {
            m_whyNot = std::string("no tmpfs can be mounted: ") + std::strerror(errno);
        } else {
            m_mounted = true;
        }
    }
    ~SmallDisk() {
        if (m_mounted) {
            ::umount2(m_point.c_str(), MNT_DETACH);
        }
        std::error_code error;
        fs::remove(m_point, error);
    }
    const std::string& WhyNot() const { return m_whyNot; }
    const fs::path& Folder() const { return m_point; }

    std::uint64_t Free() const {
        struct statvfs info {};
        ::statvfs(m_point.c_str(), &info);
        return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    }
    // A file that really takes its megabytes of the disk.
    static void Allocate(const fs::path& file, std::uint64_t bytes) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << file;
        const off_t size = ::lseek(fd, 0, SEEK_END);
        if (static_cast<std::uint64_t>(size) < bytes) {
            ASSERT_EQ(::posix_fallocate(fd, size, static_cast<off_t>(bytes) - size), 0);
        } else {
            ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes)), 0);
        }
        ::close(fd);
    }
    // Grows or shrinks the filler so that this much is left free.
    void LeaveFree(std::uint64_t megabytes) {
        const fs::path filler = m_point / "filler";
        std::error_code error;
        const std::uint64_t held = fs::exists(filler) ? fs::file_size(filler) : 0;
        Allocate(filler, held + Free() - megabytes * kMegabyte);
    }

private:
    fs::path m_point;
    bool m_mounted = false;
    std::string m_whyNot;
};

std::vector<std::string> OpenRecordings(const fs::path& video) {
    std::vector<std::string> open;
    for (const auto& entry : fs::directory_iterator(video)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".avi") && name.find('-') == std::string::npos) {
            open.push_back(name);
        }
    }
    return open;
}

bool OneRecordingGrows(const fs::path& video) {
    std::string name;
    std::uintmax_t first = 0;
    return WaitFor([&] {
        const std::vector<std::string> open = OpenRecordings(video);
        if (open.size() != 1) {
            return false;
        }
        std::error_code error;
        const std::uintmax_t size = fs::file_size(video / open.front(), error);
        if (error) {
            return false;
        }
        if (open.front() != name) {
            name = open.front();
            first = size;
        }
        return size > first;
    });
}

bool Says(Station& station, const std::string& text) {
    return WaitFor([&] { return station.ErrorOutput().find(text) != std::string::npos; });
}

TEST(DiskSpace, ASmallDiskRecordsAndSaysWhenItCannotMakeRoom) {
    SmallDisk disk;
    if (!disk.WhyNot().empty()) {
        GTEST_SKIP() << disk.WhyNot();
    }
    const fs::path program = disk.Folder() / "station";
    fs::create_directories(program);
    fs::copy_file(VYRA_SERVER_PATH, program / "VyraServer");
    Station station(program);
    station.UseFreePorts();
    station.SetCamera(1, "test://ball", "10");
    const fs::path video = program / "Video";
    // The station of the report: three old recordings of 150 MB, and 60 MB free.
    const std::vector<std::string> old = {"05_2026_12_01_07_00_00-2026_12_01_08_00_00.avi",
                                          "05_2026_12_01_08_00_00-2026_12_01_09_00_00.avi",
                                          "05_2026_12_01_09_00_00-2026_12_01_10_00_00.avi"};
    for (const std::string& name : old) {
        SmallDisk::Allocate(video / name, 150 * kMegabyte);
    }
    disk.LeaveFree(60);

    const Station::Started started = station.StartAndListen();
    if (started == Station::Started::AnotherStationRuns) {
        GTEST_SKIP() << "another station runs on this machine";
    }
    ASSERT_EQ(started, Station::Started::Listening);
    LoopbackClient control(station.ControlPort());
    control.Send("PressButton Record \n");
    // It records, having deleted only the oldest: 90 MB free is enough on 900 MB, and deleting
    // goes on only up to 180 MB.
    ASSERT_TRUE(OneRecordingGrows(video));
    EXPECT_FALSE(fs::exists(video / old[0]));
    EXPECT_TRUE(fs::exists(video / old[1]));
    EXPECT_TRUE(fs::exists(video / old[2]));
    EXPECT_NE(station.History().find("1 RECORDING DELETED FOR SPACE: " + old[0]),
              std::string::npos);
    EXPECT_EQ(station.Store().ReadHistorySettings().statuses[0], kStatusEnabled);
    EXPECT_EQ(station.ErrorOutput().find("shown on the screen"), std::string::npos);

    // Something else fills the disk and no old recording is left to give room: recording
    // stops, and the screen, the history, the log and an event say so.
    fs::remove(video / old[1]);
    fs::remove(video / old[2]);
    disk.LeaveFree(40);
    EXPECT_TRUE(Says(station, "shown on the screen: RECORDING STOPPED FOR LACK OF DISK SPACE"));
    EXPECT_TRUE(
        Says(station, "shown on the screen: DISK FULL: UNDER 90 MB FREE AND NOTHING TO DELETE"));
    EXPECT_TRUE(Says(station, "event SPACE CANNOT BE FREED"));
    EXPECT_TRUE(Says(station, "shown on the screen: USER HISTORY SWITCHED OFF: NO DISK SPACE"));
    EXPECT_TRUE(WaitFor([&] { return OpenRecordings(video).empty(); }));
    const std::string history = station.History();
    for (const char* line :
         {"DISK SPACE CANNOT BE FREED: ", "RECORDING STOPPED FOR LACK OF DISK SPACE",
          "USER HISTORY SWITCHED OFF FOR LACK OF DISK SPACE"}) {
        EXPECT_NE(history.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(station.Store().ReadHistorySettings().statuses[0], kStatusDisabled);

    // Room again: it records again by itself and takes the notices away.
    disk.LeaveFree(300);
    EXPECT_TRUE(OneRecordingGrows(video));
    EXPECT_TRUE(Says(station, "no longer shown: RECORDING STOPPED FOR LACK OF DISK SPACE"));
    EXPECT_NE(station.History().find("RECORDING RESUMED: THE DISK HAS ROOM AGAIN"),
              std::string::npos);
    station.Process().terminate();
    EXPECT_TRUE(station.Process().waitForFinished(30000));
}

}  // namespace
}  // namespace vyra::system_test
