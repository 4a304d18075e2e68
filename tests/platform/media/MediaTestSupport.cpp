#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include <gst/app/gstappsink.h>

#include "platform/media/GstPtr.h"

namespace fs = std::filesystem;

namespace vyra::test {

TempFolder::TempFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("vyra-media-") + std::to_string(::getpid()) + "-" +
                       info->test_suite_name() + "-" + info->name();
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    m_path = fs::temp_directory_path() / name;
    fs::remove_all(m_path);
    fs::create_directories(m_path);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

fs::path TempFolder::Write(const std::string& name, const std::string& content) const {
    const fs::path file = m_path / name;
    std::ofstream(file, std::ios::binary) << content;
    return file;
}

FrameCallback FrameRecorder::Callback() {
    return [this](const std::uint8_t* bgr, std::size_t length, const FrameKeeper&) {
        Take(bgr, length);
    };
}

void FrameRecorder::Take(const std::uint8_t* bgr, std::size_t length) {
    std::lock_guard lock(m_mutex);
    if (m_count == 0) {
        m_firstFrame.assign(bgr, bgr + length);
    }
    if (length != kFrameBytes) {
        m_wrongLengths.push_back(length);
    }
    ++m_count;
    m_arrived.notify_all();
}

bool FrameRecorder::WaitForFrames(int count) {
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, kDeadline, [&] { return m_count >= count; });
}

int FrameRecorder::Count() const {
    std::lock_guard lock(m_mutex);
    return m_count;
}

std::vector<std::size_t> FrameRecorder::WrongLengths() const {
    std::lock_guard lock(m_mutex);
    return m_wrongLengths;
}

std::vector<std::uint8_t> FrameRecorder::FirstFrame() const {
    std::lock_guard lock(m_mutex);
    return m_firstFrame;
}

namespace {

std::string CapsName(GstDiscovererStreamInfo* stream) {
    GstPtr<GstCaps> caps(gst_discoverer_stream_info_get_caps(stream));
    if (!caps || gst_caps_is_empty(caps.get())) {
        return {};
    }
    return gst_structure_get_name(gst_caps_get_structure(caps.get(), 0));
}

}  // namespace

RecordingInfo Discover(const fs::path& file) {
    EnsureGstreamer();
    RecordingInfo result;
    GError* rawError = nullptr;
    GstPtr<GstDiscoverer> discoverer(gst_discoverer_new(10 * GST_SECOND, &rawError));
    GstPtr<GError> error(rawError);
    if (!discoverer) {
        result.error = error ? error->message : "no discoverer";
        return result;
    }
    GstPtr<gchar> uri(gst_filename_to_uri(file.c_str(), nullptr));
    GstPtr<GstDiscovererInfo> info(
        gst_discoverer_discover_uri(discoverer.get(), uri.get(), &rawError));
    error.reset(rawError);
    if (!info || gst_discoverer_info_get_result(info.get()) != GST_DISCOVERER_OK) {
        result.error = error ? error->message : "not discovered";
        return result;
    }
    result.readable = true;
    GstPtr<GstDiscovererStreamInfo> top(gst_discoverer_info_get_stream_info(info.get()));
    result.container = top ? CapsName(top.get()) : "";
    result.duration = std::chrono::nanoseconds(gst_discoverer_info_get_duration(info.get()));
    auto videos =
        TakeList<GstDiscovererStreamInfo>(gst_discoverer_info_get_video_streams(info.get()));
    auto audios =
        TakeList<GstDiscovererStreamInfo>(gst_discoverer_info_get_audio_streams(info.get()));
    result.videoStreams = static_cast<int>(videos.size());
    result.audioStreams = static_cast<int>(audios.size());
    if (!videos.empty()) {
        auto* video = GST_DISCOVERER_VIDEO_INFO(videos.front().get());
        result.width = gst_discoverer_video_info_get_width(video);
        result.height = gst_discoverer_video_info_get_height(video);
        result.frameRateNumerator = gst_discoverer_video_info_get_framerate_num(video);
        result.frameRateDenominator = gst_discoverer_video_info_get_framerate_denom(video);
    }
    return result;
}

std::string DecodeToEnd(const fs::path& file, bool withSound) {
    EnsureGstreamer();
    std::string description =
        "filesrc name=file ! avidemux name=demux demux.video_0 ! queue ! decodebin ! fakesink";
    if (withSound) {
        description += " demux.audio_0 ! queue ! decodebin ! fakesink";
    }
    GError* rawError = nullptr;
    GstPtr<GstElement> pipeline = Sink(gst_parse_launch(description.c_str(), &rawError));
    GstPtr<GError> error(rawError);
    if (!pipeline || error) {
        return error ? error->message : "no pipeline";
    }
    GstPtr<GstElement> source(gst_bin_get_by_name(GST_BIN(pipeline.get()), "file"));
    g_object_set(source.get(), "location", file.c_str(), nullptr);
    GstPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    GstPtr<GstMessage> message(gst_bus_timed_pop_filtered(
        bus.get(), 30 * GST_SECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    std::string outcome;
    if (!message) {
        outcome = "no end of stream";
    } else if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) {
        gst_message_parse_error(message.get(), &rawError, nullptr);
        error.reset(rawError);
        outcome = error ? error->message : "error";
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return outcome;
}

std::string EncodeJpeg(const std::string& pattern, int width, int height) {
    EnsureGstreamer();
    const std::string description = "videotestsrc num-buffers=1 pattern=" + pattern +
                                    " ! video/x-raw,width=" + std::to_string(width) +
                                    ",height=" + std::to_string(height) +
                                    " ! jpegenc ! appsink name=out";
    GstPtr<GstElement> pipeline = Sink(gst_parse_launch(description.c_str(), nullptr));
    if (!pipeline) {
        return {};
    }
    GstPtr<GstElement> out(gst_bin_get_by_name(GST_BIN(pipeline.get()), "out"));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    GstPtr<GstSample> sample(
        gst_app_sink_try_pull_sample(GST_APP_SINK(out.get()), 30 * GST_SECOND));
    std::string jpeg;
    GstBuffer* buffer = sample ? gst_sample_get_buffer(sample.get()) : nullptr;
    if (buffer != nullptr) {
        jpeg.resize(gst_buffer_get_size(buffer));
        gst_buffer_extract(buffer, 0, jpeg.data(), jpeg.size());
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return jpeg;
}

}  // namespace vyra::test
