/*
 * Checks the settings store against real files in a temporary folder. A group of settings is kept
 * as three text files, one each for labels, values and statuses, with one line per entry. Most
 * tests read a group through the fixture's store, change a few texts, write it back, and then
 * compare the raw bytes, the history lines or the shared history flag with what is expected.
 * History stamps are exact because the clock is the fixture's own. Failure cases come from
 * descriptor and file-size limits, and the last test forks a second writer and kills it in the
 * middle of its work.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <csignal>
#include <random>
#include <set>
#include <thread>

#include "CapturedLog.h"
#include "StationFolderTest.h"
#include "platform/files/TextFiles.h"

namespace vyra {
namespace {

using testing_support::ReadBytes;
using testing_support::WriteBytes;

class SettingsStoreTest : public testing_support::StationFolderTest {
protected:
    std::filesystem::path SettingsFile(const std::string& name) {
        return m_folders.settings / name;
    }
};

TEST_F(SettingsStoreTest, FactoryFilesHaveTheExactByteLayout) {
    ASSERT_TRUE(m_store.RestoreFactorySettings());
    EXPECT_EQ(ReadBytes(SettingsFile("ALARMSIRENLabel.ini")), "SIREN\r\n");
    // The siren has one entry and its value is empty, so the file holds one bare line end and not
    // zero bytes.
    EXPECT_EQ(ReadBytes(SettingsFile("ALARMSIRENValue.ini")), "\r\n");
    EXPECT_EQ(ReadBytes(SettingsFile("ALARMSIRENStatus.ini")), "ENABLED\r\n");

    const std::string layoutStatus = ReadBytes(SettingsFile("LAYOUTStatus.ini"));
    EXPECT_EQ(layoutStatus, "DISABLED\r\nENABLED\r\nENABLED\r\nENABLED\r\nENABLED\r\n");
    // Every file holds exactly N lines, an empty text being an empty line.
    std::string tenEmptyLines;
    for (int i = 0; i < 10; ++i) {
        tenEmptyLines += "\r\n";
    }
    EXPECT_EQ(ReadBytes(SettingsFile("ALARMCALLLabel.ini")), tenEmptyLines);
    // The restore leaves the history group alone, so in a fresh folder no file of it may appear.
    EXPECT_FALSE(std::filesystem::exists(SettingsFile("HISTORYLabel.ini")));
}

TEST_F(SettingsStoreTest, MissingFilesGiveTheDefaultsOfAllEntries) {
    // The address is the one the fixture's store reports as its external address; it takes part in
    // the defaults of this group.
    EXPECT_EQ(m_store.ReadInternetSettings(), ReadDefaults(GroupKey::Internet, "198.51.100.7"));
    EXPECT_FALSE(std::filesystem::exists(SettingsFile("INTERNETValue.ini")))
        << "a read never writes the defaults back";

    // Only the labels file missing: the two present files are discarded as well.
    WriteBytes(SettingsFile("ALARMDELAYValue.ini"), "9\r\n9\r\n9\r\n9\r\n9\r\n");
    WriteBytes(SettingsFile("ALARMDELAYStatus.ini"), "DISABLED\r\n");
    // Had the present files been merged with the defaults, the values would be "9" here. A group
    // is taken from its three files together or not at all.
    EXPECT_EQ(m_store.ReadAlarmDelaySettings(), ReadDefaults(GroupKey::AlarmDelay, ""));
}

TEST_F(SettingsStoreTest, ShortFilesArePaddedLongFilesCutAndLoneLineFeedsAccepted) {
    // Seven labels for five entries: F and G are dropped. B ends in a lone line feed and still
    // counts as a line of its own.
    WriteBytes(SettingsFile("ALARMDELAYLabel.ini"), "A\r\nB\nC\r\nD\r\nE\r\nF\r\nG\r\n");
    // Three lines, the last without a line end, become "10", "20", "30" and two empty texts.
    WriteBytes(SettingsFile("ALARMDELAYValue.ini"), "10\r\n20\n30");
    // An empty file is present, not missing, so it gives five empty statuses and does not bring in
    // the defaults.
    WriteBytes(SettingsFile("ALARMDELAYStatus.ini"), "");
    const SettingsGroup group = m_store.ReadAlarmDelaySettings();
    EXPECT_EQ(group.labels, (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(group.values, (std::vector<std::string>{"10", "20", "30", "", ""}));
    EXPECT_EQ(group.statuses, std::vector<std::string>(5));
}

TEST_F(SettingsStoreTest, FileNamesMatchWithoutRegardToCase) {
    WriteBytes(SettingsFile("alarmsirenlabel.ini"), "BELL\r\n");
    WriteBytes(SettingsFile("AlarmSirenValue.INI"), "x\r\n");
    WriteBytes(SettingsFile("ALARMSIRENSTATUS.ini"), "DISABLED\r\n");
    // The key's spelling matches neither the files nor the upper-case name, so the key and the
    // file names are both compared without case. The second argument is the number of entries.
    SettingsGroup group = m_store.ReadSettingsGroup("alarmSiren", 1);
    EXPECT_EQ(group.labels[0], "BELL");
    EXPECT_EQ(group.statuses[0], "DISABLED");

    group.values[0] = "loud";
    ASSERT_TRUE(m_store.WriteSettingsGroup("ALARMSIREN", group, kTouchscreenUser));
    // The existing file is replaced, not joined by a second spelling of it.
    EXPECT_EQ(ReadBytes(SettingsFile("AlarmSirenValue.INI")), "loud\r\n");
    // On a file system that tells case apart, a write under the standard name would have left two
    // values files, and a later read could pick either.
    EXPECT_FALSE(std::filesystem::exists(SettingsFile("ALARMSIRENValue.ini")));
    EXPECT_EQ(m_store.ReadAlarmSirenSettings().values[0], "loud");
}

TEST_F(SettingsStoreTest, EachDifferenceIsLoggedLabelThenValueThenStatus) {
    SettingsGroup group = m_store.ReadAlarmCallSettings();
    ASSERT_TRUE(m_store.WriteAlarmCallSettings(group, kTouchscreenUser));
    // Against missing files every non-empty text counts as changed: here the ten statuses.
    EXPECT_EQ(HistoryLines().size(), 10u);

    const auto before = HistoryLines().size();
    // All three texts of one entry change at once, so the order of the new lines shows the order
    // in which differences are logged.
    group.labels[2] = "ANNA";
    group.values[2] = "555 0101";
    group.statuses[2] = "DISABLED";
    ASSERT_TRUE(m_store.WriteAlarmCallSettings(group, "192.0.2.4"));
    const auto lines = HistoryLines();
    // The first write left ten lines, so the new ones are at indexes 10, 11 and 12.
    ASSERT_EQ(lines.size(), before + 3);
    EXPECT_EQ(lines[before], "2026_12_14_192.0.2.4_ALARMCALL_09:05:07 LABEL CHANGED TO \"ANNA\"");
    // The value line names its entry by the new label, "ANNA", not by the empty label that was
    // stored before.
    EXPECT_EQ(lines[before + 1],
              "2026_12_14_192.0.2.4_ALARMCALL_09:05:07 \"ANNA\" VALUE CHANGED TO \"555 0101\"");
    // A status line carries the status itself after the label, without the words "CHANGED TO".
    EXPECT_EQ(lines[before + 2], "2026_12_14_192.0.2.4_ALARMCALL_09:05:07 \"ANNA\" DISABLED");

    // Writing the same content again rewrites the files and logs nothing.
    ASSERT_TRUE(m_store.WriteAlarmCallSettings(group, "192.0.2.4"));
    EXPECT_EQ(HistoryLines().size(), before + 3);
}

TEST_F(SettingsStoreTest, TheAccessCodeNeverReachesTheHistory) {
    SettingsGroup password = m_store.ReadPasswordSettings();
    password.values[0] = "90210";
    ASSERT_TRUE(m_store.WritePasswordSettings(password, kTouchscreenUser));
    for (const std::string& line : HistoryLines()) {
        EXPECT_EQ(line.find("90210"), std::string::npos) << line;
        EXPECT_EQ(line.find("3172"), std::string::npos) << line;
    }
    // The change itself must still be on record: only the text is replaced by four stars, while
    // the source, group and time stay readable.
    EXPECT_THAT(HistoryLines(),
                testing::Contains("2026_12_14_TOUCHSCREEN_PASSWORD_09:05:07 \"PASSWORD\" VALUE "
                                  "CHANGED TO \"****\""));
    EXPECT_EQ(m_store.ReadPasswordSettings().values[0], "90210");

    // Lines that slipped by one put a new code into a label and a status.
    SettingsGroup slipped = m_store.ReadPasswordSettings();
    slipped.labels[1] = "7531";
    slipped.statuses[2] = "7531";
    ASSERT_TRUE(m_store.WritePasswordSettings(slipped, "192.0.2.7"));
    // Masking therefore cannot depend on the value column alone; in this group labels and statuses
    // are covered as well.
    for (const std::string& line : HistoryLines()) {
        EXPECT_EQ(line.find("7531"), std::string::npos) << line;
    }
    EXPECT_THAT(
        HistoryLines(),
        testing::Contains(testing::HasSubstr("PASSWORD_09:05:07 LABEL CHANGED TO \"****\"")));

    struct stat info {};
    ASSERT_EQ(::stat(m_folders.settings.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read, write and search for the
    // owner, nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(SettingsStoreTest, ASettingsFolderOpenToOthersIsClosedAtEveryStart) {
    ASSERT_EQ(::chmod(m_folders.settings.c_str(), 0755), 0);
    // The folder already exists here, so giving the mode at creation would not be enough; the call
    // has to tighten an existing folder too.
    m_folders.CreateSubFolders();
    struct stat info {};
    ASSERT_EQ(::stat(m_folders.settings.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(SettingsStoreTest, LineBreaksAndEndMarksInsideATextCannotSplitAFileOrAHistoryLine) {
    SettingsGroup email = m_store.ReadAlarmEmailSettings();
    email.labels[0] = "ANNA\r\nFORGED";
    // The escape ends after 04 because W is not a hexadecimal digit, so the value holds one
    // control character followed by the word.
    email.values[0] = "a@example.org\x04WriteShutdownFile";
    email.statuses[0] = "ENABLED\rX";
    ASSERT_TRUE(m_store.WriteAlarmEmailSettings(email, "192.0.2.7"));
    const SettingsGroup stored = m_store.ReadAlarmEmailSettings();
    // Each control character becomes one space, so the carriage return and line feed leave two
    // spaces, while the single end mark below leaves one.
    EXPECT_EQ(stored.labels[0], "ANNA  FORGED");
    EXPECT_EQ(stored.values[0], "a@example.org WriteShutdownFile");
    EXPECT_EQ(stored.statuses[0], "ENABLED X");
    // A raw line break in the first label would push every later label down by one line, and the
    // second entry would read "FORGED".
    EXPECT_EQ(stored.labels[1], email.labels[1]) << "the following entries stay in their places";
    for (const std::string& line : HistoryLines()) {
        // A break that got through would show up as a history line that begins with the forged
        // text instead of the date.
        EXPECT_TRUE(line.starts_with("2026_12_14_")) << line;
    }
}

TEST_F(SettingsStoreTest, AGroupThatExistsButCannotBeReadIsNotReadAsTheDefaults) {
    SettingsGroup password = m_store.ReadPasswordSettings();
    password.values[0] = "2468";
    ASSERT_TRUE(m_store.WritePasswordSettings(password, kTouchscreenUser));
    std::optional<SettingsGroup> whileShort;
    // No descriptor left: the files exist, but none can be opened.
    testing_support::WithoutFreeDescriptors(
        [&] { whileShort = m_store.ReadIfReadable(GroupKey::Password); });
    // An empty optional keeps "cannot be read" apart from "missing". A caller given the defaults
    // here would take the factory access code for the stored one.
    EXPECT_FALSE(whileShort.has_value());
    ASSERT_TRUE(m_store.ReadIfReadable(GroupKey::Password).has_value());
    EXPECT_EQ(m_store.ReadIfReadable(GroupKey::Password)->values[0], "2468");
    // Removing a file that does not exist is no error, so this holds whether or not the group was
    // ever written.
    std::filesystem::remove(m_folders.settings / "MODEMValue.ini");
    EXPECT_EQ(m_store.ReadIfReadable(GroupKey::Modem)->values[0], "None") << "missing: defaults";
}

TEST_F(SettingsStoreTest, HistoryGroupSwitchesLoggingWithoutLoggingTheSwitchOff) {
    SettingsGroup history = m_store.ReadHistorySettings();
    history.statuses[0] = "DISABLED";
    ASSERT_TRUE(m_store.WriteHistorySettings(history, kTouchscreenUser));
    EXPECT_FALSE(m_historyFlag.IsOn());
    // With no history files stored yet, every non-empty text of this group counts as a difference,
    // so silence here shows that the new status already governs the write that brings it.
    EXPECT_TRUE(HistoryLines().empty()) << "not even the change itself";

    SettingsGroup siren = m_store.ReadAlarmSirenSettings();
    siren.statuses[0] = "DISABLED";
    ASSERT_TRUE(m_store.WriteAlarmSirenSettings(siren, kTouchscreenUser));
    EXPECT_TRUE(HistoryLines().empty());

    history.statuses[0] = "ENABLED";
    ASSERT_TRUE(m_store.WriteHistorySettings(history, kTouchscreenUser));
    EXPECT_TRUE(m_historyFlag.IsOn());
    // The first write stored the label and the value, so only the status differs now and exactly
    // one line appears. Switching on is logged, unlike switching off.
    EXPECT_EQ(HistoryLines(),
              (std::vector<std::string>{
                  "2026_12_14_TOUCHSCREEN_HISTORY_09:05:07 \"USER HISTORY\" ENABLED"}));

    // The flag at start-up follows the stored status; the low-space switch turns it off unlogged.
    m_historyFlag.Set(false);
    m_store.LoadHistoryFlag();
    EXPECT_TRUE(m_historyFlag.IsOn());
    ASSERT_TRUE(m_store.DisableUserHistoryForLowSpace());
    EXPECT_FALSE(m_historyFlag.IsOn());
    EXPECT_EQ(m_store.ReadHistorySettings().statuses[0], "DISABLED");
    // The one line is still the earlier switch-on; turning the history off for low space added
    // none.
    EXPECT_EQ(HistoryLines().size(), 1u);
    m_historyFlag.Set(true);
    m_store.LoadHistoryFlag();
    EXPECT_FALSE(m_historyFlag.IsOn());
}

TEST_F(SettingsStoreTest, RestoreWritesEveryFactoryListButHistory) {
    SettingsGroup call = m_store.ReadAlarmCallSettings();
    call.labels[0] = "BOB";
    ASSERT_TRUE(m_store.WriteAlarmCallSettings(call, kTouchscreenUser));
    SettingsGroup history = m_store.ReadHistorySettings();
    // A label that differs from the factory text makes it visible if the restore touches this
    // group.
    history.labels[0] = "MY LOG";
    ASSERT_TRUE(m_store.WriteHistorySettings(history, kTouchscreenUser));

    ASSERT_TRUE(m_store.RestoreFactorySettings());
    for (const GroupInfo& info : AllGroups()) {
        if (info.key != GroupKey::History) {
            // The whole group is compared, so all labels, values and statuses must be back, not
            // just the label changed above.
            EXPECT_EQ(m_store.Read(info.key), FactoryDefaults(info.key, "198.51.100.7"))
                << info.upperKey;
        }
    }
    EXPECT_EQ(m_store.ReadHistorySettings().labels[0], "MY LOG");
    // The restore logs the alarm label that became empty again.
    EXPECT_THAT(
        HistoryLines(),
        testing::Contains("2026_12_14_TOUCHSCREEN_ALARMCALL_09:05:07 LABEL CHANGED TO \"\""));
}

TEST_F(SettingsStoreTest, OnlyTheStoresOwnLeftoversAreRemoved) {
    // A leftover has a leading dot, the name of a file the store writes, in any case, and then a
    // dot and six letters or digits.
    const std::vector<std::string> leftovers = {".ALARMEMAILLabel.ini.Ab12Cd",
                                                ".VIDEOValue.ini.ZZZZZZ", ".videostatus.ini.a1b2c3",
                                                ".RestartState.ini.x9Y8z7"};
    // Each name misses the pattern in one way: five characters at the end, a hyphen among the six,
    // no leading dot, a name the store does not write, no ending at all, and last a regular
    // settings file.
    const std::vector<std::string> others = {".ALARMEMAILLabel.ini.Ab12C",
                                             ".ALARMEMAILLabel.ini.Ab1-Cd",
                                             "ALARMEMAILLabel.ini.Ab12Cd",
                                             ".notes.txt.Ab12Cd",
                                             ".VIDEOValue.ini",
                                             "VIDEOValue.ini"};
    for (const auto& name : leftovers) {
        testing_support::WriteBytes(m_folders.settings / name, "half a group");
    }
    for (const auto& name : others) {
        testing_support::WriteBytes(m_folders.settings / name, "kept");
    }
    EXPECT_EQ(m_store.FinishInterruptedWrites().removed, 4);
    for (const auto& name : leftovers) {
        EXPECT_FALSE(std::filesystem::exists(m_folders.settings / name)) << name;
    }
    for (const auto& name : others) {
        EXPECT_EQ(testing_support::ReadBytes(m_folders.settings / name), "kept") << name;
    }
}

TEST_F(SettingsStoreTest, AFailedWriteKeepsTheOldFileAndReportsFailure) {
    SettingsGroup video = m_store.ReadVideoSettings();
    ASSERT_TRUE(m_store.WriteVideoSettings(video, kTouchscreenUser));
    const std::string oldValues = ReadBytes(SettingsFile("VIDEOValue.ini"));

    // A file-size limit makes the disk "fill up" in the middle of the values file.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit tight = saved;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without privileges.
    tight.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    video.values[0] = "test://ball";
    const bool written = m_store.WriteVideoSettings(video, kTouchscreenUser);
    // The limit covers the whole process, so it is lifted before the checks, which may have to
    // print or write something themselves.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);

    EXPECT_FALSE(written);
    EXPECT_EQ(ReadBytes(SettingsFile("VIDEOValue.ini")), oldValues);
    EXPECT_EQ(m_store.ReadVideoSettings().values[0], "None");
    // The store's temporary files begin with a dot, so a failed write must have removed its own.
    for (const auto& entry : std::filesystem::directory_iterator(m_folders.settings)) {
        EXPECT_NE(entry.path().filename().string().front(), '.')
            << "temporary file left behind: " << entry.path();
    }
}

// A disk that stays full would otherwise be said at every change of the group.
TEST_F(SettingsStoreTest, AGroupFileThatCannotBeWrittenIsSaidOnceUntilItIsWrittenAgain) {
    SettingsGroup video = m_store.ReadVideoSettings();
    ASSERT_TRUE(m_store.WriteVideoSettings(video, kTouchscreenUser));
    testing_support::CapturedLog log;
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = 100;
    // Holds the limit only around the one write and lifts it before returning, so that the
    // captured log and the test's own output are not cut short.
    const auto writeWith = [&](const rlimit& limit, const std::string& source) {
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        video.values[0] = source;
        const bool written = m_store.WriteVideoSettings(video, kTouchscreenUser);
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
        return written;
    };
    const std::vector<std::string_view> said = {"settings: error: VIDEOLabel.ini cannot be written",
                                                "File too large"};
    EXPECT_FALSE(writeWith(tight, "test://ball"));
    // A different value makes this a new change, yet the second failure in a row adds no message.
    EXPECT_FALSE(writeWith(tight, "test://smpte"));
    EXPECT_EQ(log.Count({said[0], said[1]}), 1u) << log.Text();
    // A write that succeeds ends the silence, so the next failure is news and is logged a second
    // time.
    EXPECT_TRUE(writeWith(saved, "test://ball"));
    EXPECT_FALSE(writeWith(tight, "test://smpte"));
    EXPECT_EQ(log.Count({said[0], said[1]}), 2u) << log.Text();
}

// An upload of the group whose every text carries its number, so that the files tell which
// upload each of their lines came from.
SettingsGroup Upload(GroupKey key, int number) {
    SettingsGroup group(InfoOf(key).entryCount);
    for (int i = 0; i < group.Count(); ++i) {
        // Upload 100003 gives entry 2 the texts "L100003_2", "V100003_2" and "S100003_2".
        const std::string tag = std::to_string(number) + "_" + std::to_string(i);
        group.labels[i] = "L" + tag;
        group.values[i] = "V" + tag;
        group.statuses[i] = "S" + tag;
    }
    return group;
}

// The upload all of the group's files come from, or which uploads each holds when they differ.
std::string UploadHeld(const std::filesystem::path& settings, GroupKey key) {
    std::set<std::string> all;
    std::string each;
    const std::string upperKey(InfoOf(key).upperKey);
    for (const char* suffix : {"Label.ini", "Value.ini", "Status.ini"}) {
        std::vector<std::string> lines;
        // The files are read directly and not through the store, which would answer a missing file
        // with defaults and hide the damage.
        if (!ReadTextLines(settings / (upperKey + suffix), 1000, lines)) {
            return upperKey + suffix + " is missing";
        }
        std::set<std::string> uploads;
        for (const std::string& line : lines) {
            // Takes what stands between the leading letter and the underscore: in "V100003_2" the
            // underscore is at index 7, so six characters from index 1 give "100003". The line
            // must not be empty, or substr throws.
            uploads.insert(line.substr(1, line.find('_') - 1));
        }
        all.insert(uploads.begin(), uploads.end());
        each += std::string(suffix) + " from";
        for (const std::string& upload : uploads) {
            each += " " + upload;
        }
        each += "; ";
    }
    // A bare number is returned only if all lines of all three files agree. Anything else gives a
    // text with letters in it, which the caller's pattern rejects and prints.
    return all.size() == 1 ? *all.begin() : each;
}

// Another process's store that writes the groups over and over, each with one upload's texts,
// until it is killed. It says when it begins.
[[noreturn]] void WriteUntilKilled(const AppFolders& folders, const std::vector<GroupKey>& keys,
                                   int firstUpload, int ready) {
    ProcessLocks locks;
    HistoryFlag historyFlag;
    // With the history off, the time goes into group writes, which are what the kill is meant to
    // hit.
    historyFlag.Set(false);
    StationEvents events;
    UserHistory history(folders.history, locks.Of(LockId::UserHistory), events, SystemWallClock(),
                        {});
    SettingsStore store(folders.settings, locks, historyFlag, history,
                        [] { return std::string("127.0.0.1"); });
    // Sent only once the store is built, so that the parent's random delay runs during the writes
    // and not during the setup.
    static_cast<void>(::write(ready, "w", 1));
    // The loop has no end, so the forked child never returns into the test or runs the fixture's
    // destructor on the folder it shares with the parent.
    for (int upload = firstUpload;; ++upload) {
        for (GroupKey key : keys) {
            store.Write(key, Upload(key, upload), "192.0.2.1");
        }
    }
}

// What kill -9 did to a station that received uploads: a group mixed from two of them could pair
// a new access code with the old rights.
TEST_F(SettingsStoreTest, AWriterKilledAtAnyMomentLeavesEveryGroupFromOneUpload) {
    const std::vector<GroupKey> keys = {GroupKey::Password, GroupKey::AlarmEmail, GroupKey::Video};
    for (GroupKey key : keys) {
        // Gives every group a complete state first; otherwise an early kill could leave a group
        // with no files, which would be reported as missing.
        ASSERT_TRUE(m_store.Write(key, Upload(key, 0), kTouchscreenUser));
    }
    const unsigned seed = std::random_device()();
    // A failure prints the seed, which repeats the delays, though not the exact point a kill
    // reaches.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> momentUs(0, 20000);
    constexpr int kKills = 60;
    int interrupted = 0;
    for (int kill = 1; kill <= kKills; ++kill) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            ::close(ready[0]);
            // Each writer starts its own range of numbers, 100000 for the first and 200000 for the
            // second, so a number also tells which writer a line came from.
            WriteUntilKilled(m_folders, keys, kill * 100000, ready[1]);
        }
        ::close(ready[1]);
        char said = 0;
        // Blocks until the child reports. The parent has closed its own writing end, so a child
        // that dies early gives end of file and a failed check instead of a wait without end.
        ASSERT_EQ(::read(ready[0], &said, 1), 1);
        ::close(ready[0]);
        // The moment is the test's subject: a kill at random into the writes.
        std::this_thread::sleep_for(std::chrono::microseconds(momentUs(random)));
        ASSERT_EQ(::kill(writer, SIGKILL), 0);
        // Only after the child has been reaped is it certain that nothing changes the folder any
        // more; this also leaves no zombie behind.
        ASSERT_EQ(::waitpid(writer, nullptr, 0), writer);

        for (const auto& entry : std::filesystem::directory_iterator(m_folders.settings)) {
            // A dot file means that the kill fell inside a group write. It counts once per kill,
            // however many there are.
            if (entry.path().filename().string().front() == '.') {
                ++interrupted;
                break;
            }
        }
        // Must come before the check, since the files may be mixed until the interrupted write has
        // been settled. The old upload and the new one are both accepted, as long as it is one of
        // them.
        m_store.FinishInterruptedWrites();
        for (GroupKey key : keys) {
            const std::string held = UploadHeld(m_folders.settings, key);
            EXPECT_THAT(held, testing::MatchesRegex("[0-9]+"))
                << "after kill " << kill << ", " << InfoOf(key).upperKey;
        }
    }
    // Kills that land between two writes show nothing; most land inside one.
    EXPECT_GT(interrupted, kKills / 4);
    std::cout << interrupted << " of " << kKills << " kills interrupted a group write\n";
    for (const auto& entry : std::filesystem::directory_iterator(m_folders.settings)) {
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
}

}  // namespace
}  // namespace vyra
