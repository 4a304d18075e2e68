#include "platform/media/DeviceCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/platform/media/FakeCameras.h"
#include "tests/platform/media/MediaTestSupport.h"

namespace vyra {
namespace {

using test::TempFolder;

// The entry expected at the front of each list, with the same text as name and as identity.
const DeviceEntry kNone{std::string(kNoDevice), std::string(kNoDevice)};

// A network line or a compressor is expected to carry one text as both name and identity, so one
// string describes the whole entry.
DeviceEntry Line(const std::string& text) {
    return {text, text};
}

// The machine's own devices come between "None" and the network list, so only the tail is ours.
std::vector<DeviceEntry> Tail(const std::vector<DeviceEntry>& list, std::size_t count) {
    // A short list is returned whole: subtracting count would step before begin, and the failed
    // comparison then prints what was there.
    if (list.size() < count) {
        return list;
    }
    return {list.end() - static_cast<std::ptrdiff_t>(count), list.end()};
}

TEST(DeviceCatalogueTest, CaptureSourcesListNoneThenDevicesThenTheNetworkList) {
    TempFolder folder;
    // The text mixes CRLF, a blank line, bare LF and a last line with no ending. All four
    // addresses must still come through, without an entry for the blank line.
    const DeviceCatalogue catalogue(
        folder.Write("NetworkCameraDevice.ini",
                     "test://smpte\r\n\r\ntest://ball\ntest://audio\r\nfile:///x.avi"));

    // The vector starts with an entry in it, so a List that appended instead of replacing would
    // leave "stale" at the front.
    std::vector<DeviceEntry> video{Line("stale")};
    EXPECT_TRUE(catalogue.List(DeviceCategory::VideoCaptureSource, video));
    ASSERT_FALSE(video.empty());
    EXPECT_EQ(video.front(), kNone);
    EXPECT_EQ(Tail(video, 3), (std::vector<DeviceEntry>{Line("test://smpte"), Line("test://ball"),
                                                        Line("file:///x.avi")}));

    std::vector<DeviceEntry> audio;
    EXPECT_TRUE(catalogue.List(DeviceCategory::AudioCaptureSource, audio));
    ASSERT_FALSE(audio.empty());
    EXPECT_EQ(audio.front(), kNone);
    EXPECT_EQ(Tail(audio, 1), std::vector<DeviceEntry>{Line("test://audio")});
    // Tail saw just the last three entries, so the whole video list is searched for the audio
    // address.
    EXPECT_EQ(std::count(video.begin(), video.end(), Line("test://audio")), 0);
}

TEST(DeviceCatalogueTest, MissingNetworkListLeavesTheSystemDevices) {
    TempFolder folder;
    // TempFolder creates the folder but no file, so this path leads to nothing.
    const DeviceCatalogue catalogue(folder.Path() / "NetworkCameraDevice.ini");
    for (const auto category :
         {DeviceCategory::VideoCaptureSource, DeviceCategory::AudioCaptureSource}) {
        std::vector<DeviceEntry> list;
        const bool enumerated = catalogue.List(category, list);
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.front(), kNone);
        // The number of devices is the machine's own affair, so the size is checked only when List
        // reports failure.
        if (!enumerated) {
            EXPECT_EQ(list.size(), 1u) << "a category that cannot be listed holds only None";
        }
    }
}

TEST(DeviceCatalogueTest, FindMatchesTheIdentityExactly) {
    TempFolder folder;
    const DeviceCatalogue catalogue(
        folder.Write("NetworkCameraDevice.ini", "test://smpte\r\ntest://audio\n"));
    struct Case {
        DeviceCategory category;
        std::string identity;
        bool found;
    };
    // The refused rows are near misses: other case, a trailing space, a carriage return left from
    // the CRLF, or a correct identity asked for in the wrong category.
    const Case cases[] = {
        {DeviceCategory::VideoCaptureSource, "test://smpte", true},
        {DeviceCategory::VideoCaptureSource, "None", true},
        {DeviceCategory::VideoCaptureSource, "TEST://SMPTE", false},
        {DeviceCategory::VideoCaptureSource, "test://smpte ", false},
        {DeviceCategory::VideoCaptureSource, "test://smpte\r", false},
        {DeviceCategory::VideoCaptureSource, "test://audio", false},
        {DeviceCategory::VideoCaptureSource, "/dev/video99", false},
        {DeviceCategory::AudioCaptureSource, "test://audio", true},
        {DeviceCategory::AudioCaptureSource, "test://smpte", false},
        {DeviceCategory::VideoCompressor, std::string(kDefaultVideoCompressor), true},
        {DeviceCategory::VideoCompressor, "libav mpeg-4 part 2 encoder", false},
        {DeviceCategory::AudioCompressor, std::string(kDefaultVideoCompressor), false},
        // Encoders whose output avimux cannot hold stay out.
        {DeviceCategory::VideoCompressor, "Theora video encoder", false},
        {DeviceCategory::AudioCompressor, "Vorbis audio encoder", false},
        {DeviceCategory::AudioCompressor, "L.A.M.E. mp3 encoder", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identity);
        const auto entry = catalogue.Find(c.category, c.identity);
        // This has to be an ASSERT, since the next step reads through entry, which must not be
        // empty there.
        ASSERT_EQ(entry.has_value(), c.found);
        if (c.found) {
            EXPECT_EQ(entry->identity, c.identity);
        }
    }
}

TEST(DeviceCatalogueTest, CompressorsAreEncodersAviTakesInNameOrder) {
    const DeviceCatalogue catalogue("");
    for (const auto category : {DeviceCategory::VideoCompressor, DeviceCategory::AudioCompressor}) {
        std::vector<DeviceEntry> list;
        ASSERT_TRUE(catalogue.List(category, list));
        // More than "None" alone is required, or the order check and the loop below would pass
        // without testing anything.
        ASSERT_GT(list.size(), 1u);
        EXPECT_EQ(list.front(), kNone);
        // Sorting is checked from the second entry because "None" stays first whatever its name:
        // it would otherwise come after "L.A.M.E. mp3 encoder".
        EXPECT_TRUE(std::is_sorted(list.begin() + 1, list.end(),
                                   [](const auto& a, const auto& b) { return a.name < b.name; }));
        for (auto entry = list.begin() + 1; entry != list.end(); ++entry) {
            EXPECT_EQ(entry->name, entry->identity);
            // Being listed is a promise that the encoder can be created on this machine, so each
            // one is tried.
            EXPECT_TRUE(catalogue.CreateElement(category, entry->identity)) << entry->name;
        }
    }
    std::vector<DeviceEntry> video;
    catalogue.List(DeviceCategory::VideoCompressor, video);
    EXPECT_NE(std::find(video.begin(), video.end(), Line(std::string(kDefaultVideoCompressor))),
              video.end());
}

TEST(DeviceCatalogueTest, CreateElementOpensOnlyWhatCanWork) {
    TempFolder folder;
    const DeviceCatalogue catalogue(
        folder.Write("NetworkCameraDevice.ini",
                     "test://smpte\ntest://ball/640x480\ntest://nosuchpattern\ntest://ball/8x8\n"
                     "test://ball/640\ntest://ball/640x480x2\ngopher://camera\ntest://audio\n"
                     "test://audio/square\ntest://audio/nosuchwave\ntest://audiobook\n"));
    struct Case {
        DeviceCategory category;
        std::string identity;
        bool opens;
    };
    const Case cases[] = {
        {DeviceCategory::VideoCaptureSource, "test://smpte", true},
        {DeviceCategory::VideoCaptureSource, "test://ball/640x480", true},
        {DeviceCategory::VideoCaptureSource, "test://nosuchpattern", false},
        {DeviceCategory::VideoCaptureSource, "test://ball/8x8", false},
        {DeviceCategory::VideoCaptureSource, "test://ball/640", false},
        {DeviceCategory::VideoCaptureSource, "test://ball/640x480x2", false},
        {DeviceCategory::VideoCaptureSource, "gopher://camera", false},
        {DeviceCategory::VideoCaptureSource, "test://ball", false},  // not listed
        {DeviceCategory::VideoCaptureSource, "None", false},
        {DeviceCategory::AudioCaptureSource, "test://audio", true},
        {DeviceCategory::AudioCaptureSource, "test://audio/square", true},
        {DeviceCategory::AudioCaptureSource, "test://audio/nosuchwave", false},
        {DeviceCategory::AudioCaptureSource, "test://audiobook", false},
        {DeviceCategory::VideoCompressor, std::string(kDefaultVideoCompressor), true},
        {DeviceCategory::VideoCompressor, "No such encoder", false},
    };
    for (const Case& c : cases) {
        // Only whether something came back counts, and nothing is played. EXPECT lets the
        // remaining rows run after a mismatch.
        EXPECT_EQ(static_cast<bool>(catalogue.CreateElement(c.category, c.identity)), c.opens)
            << c.identity;
    }
}

TEST(DeviceCatalogueTest, DevicesOfOneIdentityAreTriedInTurnUntilOneOpens) {
    test::RegisterFakeCameras();
    const DeviceCatalogue catalogue("");
    std::vector<DeviceEntry> video;
    catalogue.List(DeviceCategory::VideoCaptureSource, video);
    EXPECT_EQ(std::count(video.begin(), video.end(),
                         DeviceEntry{test::kTwinCameraName, test::kTwinCameraName}),
              3);
    // The first refuses to make its element, the second cannot open its device.
    const GstPtr<GstElement> opened =
        catalogue.CreateElement(DeviceCategory::VideoCaptureSource, test::kTwinCameraName);
    ASSERT_TRUE(opened);
    EXPECT_STREQ(GST_OBJECT_NAME(opened.get()), test::kWorkingTwinElement);
}

}  // namespace
}  // namespace vyra
