/*
 * Makes small AVI recordings in a temporary folder, plays them with RecordingPlayer and checks
 * which pictures and ends its callbacks deliver. PlayLog gathers both kinds of callback in one
 * list each, under one mutex, so a test can wait for a condition and then work on a copy. Expected
 * positions are computed from the frame period, and expected contents come from Reference, which
 * plays the same file through once and keeps a hash for each position. The callbacks point into
 * the log, so a log is declared before its player and outlives it.
 */
#include "platform/media/RecordingPlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "RecordingChecks.h"
#include "tests/platform/media/MediaTestSupport.h"

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace vyra {
namespace {

using test::TempFolder;
using testing_support::RunToEnd;

// Has to divide 1000 evenly, because positions are compared exactly: 25 gives a period of 40 ms,
// while 30 would be cut to 33 ms and the expected positions would drift away from the real ones.
constexpr int kRate = 25;
constexpr milliseconds kPeriod(1000 / kRate);
// One key picture a second: most positions lie far from the key picture a seek starts from.
constexpr int kKeyInterval = kRate;

// The hash replaces the bytes, so a whole play can be kept cheaply and two pictures still
// compared. Hashes are compared within one run, which is all std::hash promises.
struct Picture {
    milliseconds position;
    std::size_t length;
    std::size_t hash;
};

// picturesBefore is the number of pictures logged when the end arrived. It shows whether a picture
// followed the end, and it is also the index of the first picture delivered after it.
struct End {
    bool failed;
    std::string reason;
    std::size_t picturesBefore;
};

struct Played {
    std::vector<Picture> pictures;
    std::vector<End> ends;
};

// What a player delivered, for the test to wait on.
class PlayLog {
public:
    // The callback holds a pointer to this log, so the log has to outlive the player. The picture
    // is hashed before the callback returns, so nothing here refers to the buffer afterwards.
    RecordingPlayer::PictureCallback OnPicture() {
        return [this](milliseconds position, const std::uint8_t* bgr, std::size_t length,
                      const FrameKeeper&) {
            const std::string_view bytes(reinterpret_cast<const char*>(bgr), length);
            Change([&](Played& played) {
                played.pictures.push_back({position, length, std::hash<std::string_view>{}(bytes)});
            });
        };
    }

    // The picture count is read inside the same locked change that adds the end, so no picture can
    // slip in between the two.
    RecordingPlayer::EndCallback OnEnd() {
        return [this](bool failed, const std::string& reason) {
            Change([&](Played& played) {
                played.ends.push_back({failed, reason, played.pictures.size()});
            });
        };
    }

    // True once the condition holds, false at the deadline.
    bool WaitUntil(const std::function<bool(const Played&)>& condition) {
        // The condition runs with m_mutex held, so it has to look only at the Played it is given;
        // calling Snapshot from it would lock the same mutex twice. It is tested before the first
        // wait, so something that has already happened returns at once.
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, test::kDeadline, [&] { return condition(m_played); });
    }

    // Counts from the creation of the log, not from the previous wait: after one picture has been
    // seen, the next one is awaited with 2.
    bool WaitForPictures(std::size_t count) {
        return WaitUntil([&](const Played& p) { return p.pictures.size() >= count; });
    }

    // Also a total for the log's whole life, so the end after a second play is awaited with 2.
    bool WaitForEnds(std::size_t count) {
        return WaitUntil([&](const Played& p) { return p.ends.size() >= count; });
    }

    // A copy taken under the lock, so that a test can walk through it while the player goes on
    // delivering.
    Played Snapshot() const {
        std::lock_guard lock(m_mutex);
        return m_played;
    }

private:
    // The one way into m_played for both callbacks. Changing it under the lock and then notifying
    // means that a waiting test cannot miss a change between its check and its sleep.
    void Change(const std::function<void(Played&)>& change) {
        std::lock_guard lock(m_mutex);
        change(m_played);
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    Played m_played;
};

// Starts at index from, which lets a test leave out what came before a seek or an end. An index at
// or past the size gives an empty list.
std::vector<milliseconds> Positions(const std::vector<Picture>& pictures, std::size_t from = 0) {
    std::vector<milliseconds> positions;
    for (std::size_t i = from; i < pictures.size(); ++i) {
        positions.push_back(pictures[i].position);
    }
    return positions;
}

// first, first + one period, ... up to last.
std::vector<milliseconds> EveryPicture(milliseconds first, milliseconds last) {
    // The last position is included only if it lies a whole number of periods after the first:
    // 1480 to 1960 gives 13 positions, 1480, 1520 and so on up to 1960.
    std::vector<milliseconds> positions;
    for (milliseconds position = first; position <= last; position += kPeriod) {
        positions.push_back(position);
    }
    return positions;
}

// Makes the recordings that the tests play. Each test has its own folder, so equal file names in
// different tests do not meet.
class RecordingPlayerTest : public testing::Test {
protected:
    // The moving test picture at 25 frames a second in MPEG-4 part 2, in AVI.
    fs::path Record(const std::string& name, int pictures) const {
        // With 50 pictures the positions run from 0 to 1960 ms and the key pictures lie at 0 and
        // 1000 ms. The path goes into the pipeline text without quotes, so the name must not
        // contain spaces.
        const fs::path file = m_folder.Path() / name;
        const std::string outcome =
            RunToEnd("videotestsrc pattern=ball num-buffers=" + std::to_string(pictures) +
                     " ! video/x-raw,width=320,height=240,framerate=" + std::to_string(kRate) +
                     "/1 ! avenc_mpeg4 gop-size=" + std::to_string(kKeyInterval) +
                     " ! avimux ! filesink location=" + file.string());
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void. A failure here therefore goes on to the caller with a file that may be
        // unusable.
        EXPECT_EQ(outcome, "");
        return file;
    }

    // A recording of the station's own, from the moving test source at 10 frames a second.
    fs::path RecordLikeTheStation(bool withSound) const {
        // The catalogue names both test sources, and the request picks from them. Without sound
        // the audio source is the word "None", not an empty string.
        const DeviceCatalogue catalogue(
            m_folder.Write("NetworkCameraDevice.ini", "test://ball\r\ntest://audio\r\n"));
        PipelineRequest request;
        request.videoSource = "test://ball";
        request.captureFrameRate = 10;
        request.videoCompressor = std::string(kDefaultVideoCompressor);
        request.audioSource = withSound ? "test://audio" : "None";
        request.recordFile = m_folder.Path() / "station.avi";
        test::FrameRecorder frames;
        CameraPipeline camera(catalogue, frames.Callback());
        EXPECT_EQ(camera.Start(request), PipelineFailure::None);
        // Waits for at least 15 frames, about a second and a half at 10 a second. More may arrive
        // before the stop, so the length of the recording varies and the caller has to count its
        // pictures.
        EXPECT_TRUE(frames.WaitForFrames(15));
        // The recording has to be ended before anyone reads the file; Stop reports it, and exactly
        // one completed recording is expected.
        const std::vector<EndedRecording> ended = camera.Stop();
        EXPECT_TRUE(ended.size() == 1 && ended.front().completed);
        return request.recordFile;
    }

    // Every picture of the file by its position, played through at rate 8.
    std::map<milliseconds, std::size_t> Reference(const fs::path& file) const {
        // Two pictures at one position would fall together into one entry, so a caller that checks
        // the size of the map finds repeated as well as lost pictures. Rate 8 makes two seconds of
        // recording pass in about a quarter of a second.
        PlayLog log;
        RecordingPlayer player(log.OnPicture(), log.OnEnd());
        EXPECT_TRUE(player.Open(file, milliseconds(0), 8.0, true));
        EXPECT_TRUE(log.WaitForEnds(1));
        std::map<milliseconds, std::size_t> pictures;
        // The loop binds to a member of the temporary copy, which keeps the whole copy alive until
        // the loop ends.
        for (const Picture& picture : log.Snapshot().pictures) {
            pictures[picture.position] = picture.hash;
        }
        return pictures;
    }

    // Belongs to the fixture, so it outlives the players, which are locals of the tests, and no
    // file is removed while one of them has it open.
    TempFolder m_folder;
};

TEST_F(RecordingPlayerTest, PlaysEveryPictureInOrderAndTellsTheEndOnce) {
    const fs::path file = Record("two-seconds.avi", 2 * kRate);
    PlayLog log;
    RecordingPlayer player(log.OnPicture(), log.OnEnd());
    ASSERT_TRUE(player.Open(file, milliseconds(0), 1.0, true));
    EXPECT_TRUE(player.IsOpen());
    // 50 pictures of 40 ms each. The last one begins at 1960 and lasts until 2000, so the duration
    // is one period more than the last position.
    EXPECT_EQ(player.Duration(), milliseconds(2000));
    EXPECT_DOUBLE_EQ(player.FrameRate(), kRate);

    ASSERT_TRUE(log.WaitForEnds(1));
    Played played = log.Snapshot();
    EXPECT_EQ(Positions(played.pictures), EveryPicture(milliseconds(0), milliseconds(1960)));
    for (const Picture& picture : played.pictures) {
        EXPECT_EQ(picture.length, kFrameBytes);
    }
    EXPECT_FALSE(played.ends[0].failed) << played.ends[0].reason;
    EXPECT_EQ(played.ends[0].picturesBefore, played.pictures.size()) << "the end is the last";

    // A seek after the end plays on from there, and that end is told too.
    ASSERT_TRUE(player.Seek(milliseconds(1500)));
    ASSERT_TRUE(log.WaitForEnds(2));
    // Closing before the copy is taken settles the log, so the count of two ends below also shows
    // that neither end was told twice.
    player.Close();
    played = log.Snapshot();
    // 1500 lies within the picture that runs from 1480 to 1520, so play starts with 1480. The
    // first end's count cuts off the pictures of the first play.
    EXPECT_EQ(Positions(played.pictures, played.ends[0].picturesBefore),
              EveryPicture(milliseconds(1480), milliseconds(1960)));
    EXPECT_EQ(played.ends.size(), 2u);
    EXPECT_FALSE(played.ends[1].failed);
    EXPECT_FALSE(player.IsOpen());
    EXPECT_EQ(player.Duration(), milliseconds(0));
}

TEST_F(RecordingPlayerTest, PicturesAreBlueGreenRedAndAWidePictureIsLetterboxed) {
    const fs::path file = m_folder.Path() / "wide-red.avi";
    ASSERT_EQ(RunToEnd("videotestsrc pattern=red num-buffers=5 ! video/x-raw,width=640,height=360,"
                       "framerate=25/1 ! avenc_mpeg4 bitrate=2000000 ! avimux ! filesink "
                       "location=" +
                       file.string()),
              "");
    // PlayLog keeps only hashes, and this test has to look at single pixels, so it stores the
    // bytes itself. The three variables stand before the player because its callback uses them.
    std::mutex mutex;
    std::condition_variable shown;
    std::vector<std::uint8_t> picture;
    RecordingPlayer player(
        [&](milliseconds, const std::uint8_t* bgr, std::size_t length, const FrameKeeper&) {
            std::lock_guard lock(mutex);
            picture.assign(bgr, bgr + length);
            shown.notify_all();
        },
        nullptr);
    ASSERT_TRUE(player.Open(file, milliseconds(0), 1.0, false));
    // Held through the pixel checks, except while waiting, so that the callback cannot replace the
    // picture meanwhile. Being declared after the player, it is released before the player is
    // destroyed, and a callback waiting for the mutex can finish.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(shown.wait_for(lock, test::kDeadline, [&] { return !picture.empty(); }));
    ASSERT_EQ(picture.size(), kFrameBytes);
    auto pixel = [&](int x, int y) {
        // Rows follow each other without padding, three bytes to a pixel: x 160, y 120 begins at
        // (120 * 320 + 160) * 3 = 115680.
        const std::uint8_t* p = &picture[(static_cast<std::size_t>(y) * kFrameWidth + x) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // 640 x 360 fills 320 x 180 of the 320 x 240: 30 rows of black above and below.
    for (const auto& [x, y] : {std::pair{160, 120}, std::pair{10, 40}, std::pair{310, 200}}) {
        // MPEG-4 and the colour conversion lose a little, so red is checked with limits, not
        // exactly. The points at x 10 and 310 also show that the picture reaches both sides.
        const std::vector<int> red = pixel(x, y);
        EXPECT_LT(red[0], 30) << x << "," << y;
        EXPECT_LT(red[1], 30) << x << "," << y;
        EXPECT_GT(red[2], 220) << x << "," << y;
    }
    for (const auto& [x, y] : {std::pair{160, 5}, std::pair{160, 235}}) {
        EXPECT_EQ(pixel(x, y), (std::vector<int>{0, 0, 0})) << x << "," << y;
    }
}

TEST_F(RecordingPlayerTest, PausedSeeksShowThePictureAtOrJustBeforeThePosition) {
    const fs::path file = Record("two-seconds.avi", 2 * kRate);
    // Taken by a separate player before the paused one opens, so the hashes come from plain play
    // and not from a seek.
    const auto reference = Reference(file);
    ASSERT_EQ(reference.size(), 2u * kRate);

    PlayLog log;
    RecordingPlayer player(log.OnPicture(), log.OnEnd());
    ASSERT_TRUE(player.Open(file, milliseconds(1010), 1.0, false));
    struct Case {
        milliseconds asked;
        milliseconds shown;
    };
    // Opening is the first; the key pictures are at 0 and 1000.
    const Case cases[] = {
        {milliseconds(1010), milliseconds(1000)},  // just after a key picture
        {milliseconds(999), milliseconds(960)},    // the last before it
        {milliseconds(0), milliseconds(0)},
        {milliseconds(1960), milliseconds(1960)},  // the last picture
        {milliseconds(9000), milliseconds(1960)},  // past the end
        {milliseconds(1960), milliseconds(1960)},  // the same again
        {milliseconds(-5), milliseconds(0)},
        {milliseconds(879), milliseconds(840)},  // deep into the first second
        {milliseconds(520), milliseconds(520)},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].asked.count());
        // Open has already been asked for the first position and shows its picture without a seek.
        if (i > 0) {
            ASSERT_TRUE(player.Seek(cases[i].asked));
        }
        ASSERT_TRUE(log.WaitForPictures(i + 1));
        const Picture shown = log.Snapshot().pictures.back();
        EXPECT_EQ(shown.position, cases[i].shown);
        // The position alone would not show a picture decoded from the wrong start. The one at 840
        // depends on the 21 pictures before it, back to the key picture at 0, and its hash differs
        // if they were skipped.
        EXPECT_EQ(shown.hash, reference.at(cases[i].shown)) << "the same as in play";
    }
    EXPECT_EQ(log.Snapshot().pictures.size(), std::size(cases)) << "one picture a seek";

    // Paused, a new rate shows nothing new; playing goes on from the picture shown.
    ASSERT_TRUE(player.SetRate(8.0));
    ASSERT_TRUE(player.Resume());
    ASSERT_TRUE(log.WaitForEnds(1));
    const Played played = log.Snapshot();
    EXPECT_EQ(Positions(played.pictures, std::size(cases)),
              EveryPicture(milliseconds(560), milliseconds(1960)));
    EXPECT_FALSE(played.ends[0].failed);
}

TEST_F(RecordingPlayerTest, PausingHoldsThePictureAndResumingGoesOnFromIt) {
    const fs::path file = Record("two-seconds.avi", 2 * kRate);
    PlayLog log;
    RecordingPlayer player(log.OnPicture(), log.OnEnd());
    ASSERT_TRUE(player.Open(file, milliseconds(0), 1.0, true));
    ASSERT_TRUE(log.WaitForPictures(5));
    ASSERT_TRUE(player.Pause());
    // Whatever came up to the pause, a seek is one picture after it.
    ASSERT_TRUE(player.Seek(milliseconds(1200)));
    // Waits for a position and not for a count, since the number of pictures that arrived before
    // the pause is unknown.
    ASSERT_TRUE(log.WaitUntil([](const Played& p) {
        return !p.pictures.empty() && p.pictures.back().position == milliseconds(1200);
    }));
    // The number of pictures so far, and so the index of the first one after resuming, which has
    // to be 1240, one period after 1200.
    const std::size_t paused = log.Snapshot().pictures.size();
    ASSERT_TRUE(player.Resume());
    ASSERT_TRUE(log.WaitForEnds(1));
    const Played played = log.Snapshot();
    EXPECT_EQ(Positions(played.pictures, paused),
              EveryPicture(milliseconds(1240), milliseconds(1960)));
}

// The pace is compared with a player at rate 1 on the same file, so no wall-clock figure is
// asserted: a player whose new rate is ignored ends together with it.
TEST_F(RecordingPlayerTest, ANewRateGoesOnFromThePositionAtThatSpeed) {
    constexpr int kPictures = 4 * kRate;
    const fs::path file = Record("four-seconds.avi", kPictures);
    for (const double rate : {2.0, 4.0, 8.0}) {
        SCOPED_TRACE(rate);
        PlayLog slowLog;
        PlayLog fastLog;
        RecordingPlayer slow(slowLog.OnPicture(), slowLog.OnEnd());
        RecordingPlayer fast(fastLog.OnPicture(), fastLog.OnEnd());
        // Both are opened paused and then resumed one after the other, so the time it takes to
        // open a file does not count for either.
        ASSERT_TRUE(slow.Open(file, milliseconds(0), 1.0, false));
        ASSERT_TRUE(fast.Open(file, milliseconds(0), 1.0, false));
        ASSERT_TRUE(slow.Resume());
        ASSERT_TRUE(fast.Resume());
        // Lets a few pictures pass at rate 1 first, so that the rate changes in the middle of play
        // and not at its start.
        ASSERT_TRUE(fastLog.WaitForPictures(5));
        ASSERT_TRUE(fast.SetRate(rate));
        ASSERT_TRUE(fastLog.WaitForEnds(1));
        // Read as soon as the fast player has ended, before any other check, because the slow one
        // is still playing and each delay would raise its count.
        const std::size_t slowCount = slowLog.Snapshot().pictures.size();
        // The limit lies halfway between the slow player's count if the rate works and its count
        // if it is ignored. At rate 2 the slow one should have shown about 50 of 100 pictures and
        // the limit is 75; at rate 8 it is about 12 and the limit 56.25.
        EXPECT_LT(slowCount, kPictures * (1.0 + 1.0 / rate) / 2.0);

        const Played played = fastLog.Snapshot();
        // The complete list from 0 to 3960 shows that the change of rate neither dropped nor
        // repeated a picture.
        EXPECT_EQ(Positions(played.pictures),
                  EveryPicture(milliseconds(0), kPictures * kPeriod - kPeriod));
        EXPECT_FALSE(played.ends[0].failed);
    }
}

TEST_F(RecordingPlayerTest, RecordingsOfTheStationPlayToTheirEnd) {
    for (const bool withSound : {false, true}) {
        SCOPED_TRACE(withSound ? "with sound" : "without sound");
        const fs::path file = RecordLikeTheStation(withSound);
        int decoded = 0;
        // A separate decoding of the file gives the number of pictures to expect, since the
        // recording's length differs from run to run.
        ASSERT_EQ(testing_support::DecodeToEnd(file, withSound, &decoded), "");
        PlayLog log;
        RecordingPlayer player(log.OnPicture(), log.OnEnd());
        ASSERT_TRUE(player.Open(file, milliseconds(0), 8.0, true));
        EXPECT_DOUBLE_EQ(player.FrameRate(), 10.0);
        // At 10 frames a second each picture lasts 100 ms: 15 pictures would give 1500 ms, with
        // the last at 1400.
        EXPECT_EQ(player.Duration(), decoded * milliseconds(100));
        ASSERT_TRUE(log.WaitForEnds(1));
        player.Close();
        const Played played = log.Snapshot();
        EXPECT_FALSE(played.ends[0].failed) << played.ends[0].reason;
        ASSERT_EQ(played.pictures.size(), static_cast<std::size_t>(decoded));
        for (std::size_t i = 0; i < played.pictures.size(); ++i) {
            EXPECT_EQ(played.pictures[i].position, static_cast<int>(i) * milliseconds(100));
        }
        // Both rounds record to the same file name, so the second has to start without the first
        // one's file. The player was closed above and no longer uses it.
        fs::remove(file);
    }
}

TEST_F(RecordingPlayerTest, FilesThatCannotBePlayedAreRefused) {
    const fs::path good = Record("good.avi", kRate);
    std::ifstream in(good, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    // A sound AVI that has no picture stream, so it differs from the damaged files: the container
    // can be read but there is nothing to show.
    const fs::path soundOnly = m_folder.Path() / "sound-only.avi";
    ASSERT_EQ(
        RunToEnd("audiotestsrc num-buffers=20 ! avimux ! filesink location=" + soundOnly.string()),
        "");
    const fs::path cases[] = {
        m_folder.Path() / "missing.avi",
        m_folder.Write("empty.avi", ""),
        m_folder.Write("notes.avi", "not a recording at all\n"),
        m_folder.Write("header-only.avi", bytes.substr(0, 300)),
        soundOnly,
    };
    PlayLog log;
    // One player goes through all the cases, so whatever a refused file leaves behind would
    // disturb the next one or the good file at the end.
    RecordingPlayer player(log.OnPicture(), log.OnEnd());
    for (const fs::path& file : cases) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_FALSE(player.Open(file, milliseconds(0), 1.0, true));
        EXPECT_FALSE(player.IsOpen());
        EXPECT_EQ(player.Duration(), milliseconds(0));
        EXPECT_FALSE(player.Seek(milliseconds(0)));
        EXPECT_FALSE(player.Resume());
    }
    const Played refused = log.Snapshot();
    EXPECT_TRUE(refused.pictures.empty());
    // A refusal is told by the return value of Open alone; the end callback is for files that did
    // open.
    EXPECT_TRUE(refused.ends.empty());

    // The same player opens a good file afterwards.
    ASSERT_TRUE(player.Open(good, milliseconds(0), 8.0, true));
    ASSERT_TRUE(log.WaitForEnds(1));
    // The log is still the one used for the refused files, which added nothing, so the count is
    // exactly the 25 pictures of the good file.
    EXPECT_EQ(log.Snapshot().pictures.size(), static_cast<std::size_t>(kRate));
}

// What a crash leaves, or a file cut short while it is played: the pictures that are there play,
// and a paused seek past them ends at once instead of waiting for a picture that never comes.
TEST_F(RecordingPlayerTest, AFileCutShortPlaysWhatIsLeftAndEnds) {
    const fs::path file = Record("cut.avi", 2 * kRate);
    PlayLog log;
    RecordingPlayer player(log.OnPicture(), log.OnEnd());
    ASSERT_TRUE(player.Open(file, milliseconds(0), 1.0, false));
    // The first picture has to be there before the file is cut, so that the player has opened the
    // whole file and knows its full length.
    ASSERT_TRUE(log.WaitForPictures(1));
    fs::resize_file(file, fs::file_size(file) / 2);
    // The seek itself succeeds, because the position lies within the length known since opening.
    // That the data is gone shows later, as an end that is not a failure.
    ASSERT_TRUE(player.Seek(milliseconds(1900)));
    ASSERT_TRUE(log.WaitForEnds(1));
    EXPECT_FALSE(log.Snapshot().ends[0].failed);
    ASSERT_TRUE(player.Seek(milliseconds(0)));
    ASSERT_TRUE(log.WaitForPictures(2));
    // One picture from opening and one from the seek to 0. The seek to 1900 adds none.
    EXPECT_EQ(log.Snapshot().pictures.size(), 2u) << "no picture past the cut";
    EXPECT_EQ(log.Snapshot().pictures.back().position, milliseconds(0));

    // Opened afresh, without its index, it is as long as the pictures left.
    PlayLog again;
    RecordingPlayer reopened(again.OnPicture(), again.OnEnd());
    ASSERT_TRUE(reopened.Open(file, milliseconds(0), 8.0, true));
    EXPECT_LT(reopened.Duration(), milliseconds(2000));
    ASSERT_TRUE(again.WaitForEnds(1));
    const Played played = again.Snapshot();
    EXPECT_FALSE(played.ends[0].failed);
    ASSERT_FALSE(played.pictures.empty());
    // Where the cut falls among the pictures is not known, so the last position is taken from the
    // play itself. What is checked is that the pictures run from 0 up to it without a gap.
    EXPECT_EQ(Positions(played.pictures),
              EveryPicture(milliseconds(0), played.pictures.back().position));
}

TEST_F(RecordingPlayerTest, NothingIsCalledOnceClosedOrDestroyed) {
    const fs::path file = Record("two-seconds.avi", 2 * kRate);
    // Four ways to stop a play that is under way; for each of them the log has to stay unchanged
    // once the call has returned.
    enum class Way { Close, Destroy, CloseWhilePaused, Reopen };
    for (const Way way : {Way::Close, Way::Destroy, Way::CloseWhilePaused, Way::Reopen}) {
        SCOPED_TRACE(static_cast<int>(way));
        PlayLog log;
        auto player = std::make_unique<RecordingPlayer>(log.OnPicture(), log.OnEnd());
        // Two seconds at rate 2 take about one second, so after three pictures most of the play,
        // and its end, is still to come.
        ASSERT_TRUE(player->Open(file, milliseconds(0), 2.0, true));
        ASSERT_TRUE(log.WaitForPictures(3));
        switch (way) {
            case Way::Close:
                player->Close();
                break;
            case Way::Destroy:
                player.reset();
                break;
            case Way::CloseWhilePaused:
                ASSERT_TRUE(player->Pause());
                // Closes straight after a seek, while the picture asked for may still be on its
                // way.
                ASSERT_TRUE(player->Seek(milliseconds(1900)));
                player->Close();
                break;
            case Way::Reopen:
                // The old play stops; the new file shows its one paused picture.
                ASSERT_TRUE(player->Open(file, milliseconds(1000), 1.0, false));
                ASSERT_TRUE(log.WaitUntil([](const Played& p) {
                    return p.pictures.back().position == milliseconds(1000);
                }));
                break;
        }
        // Counted after the stopping call, so pictures that arrive during the call are allowed and
        // only later ones fail the test.
        const std::size_t before = log.Snapshot().pictures.size();
        // Another player's whole play is time enough for a stray callback to show.
        EXPECT_EQ(Reference(file).size(), 2u * kRate);
        const Played played = log.Snapshot();
        EXPECT_EQ(played.pictures.size(), before);
        // Stopping a play early is not an end, and neither is opening another file over it.
        EXPECT_TRUE(played.ends.empty());
    }
}

}  // namespace
}  // namespace vyra
