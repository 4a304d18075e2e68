/*
 * Gives the media tests a scratch folder, a recorder of delivered frames and a maker of single
 * JPEG pictures. Frames may arrive on another thread than the one that waits, so one mutex guards
 * all the recorder's state and the getters return copies. The callback holds a bare pointer to its
 * recorder, which must therefore outlive whatever calls it.
 */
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
    // There is a current test only while one runs, so a TempFolder must be made inside a test or
    // its fixture.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process, suite and test name keep parallel runs apart. Two folders in one test would get the
    // same path, and the second would empty the first.
    std::string name = std::string("vyra-media-") + std::to_string(::getpid()) + "-" +
                       info->test_suite_name() + "-" + info->name();
    for (char& c : name) {
        // Parameterised tests have slashes in their names, which would otherwise become
        // subfolders.
        if (c == '/') {
            c = '_';
        }
    }
    m_path = fs::temp_directory_path() / name;
    fs::remove_all(m_path);
    fs::create_directories(m_path);
}

TempFolder::~TempFolder() {
    // The error code form does not throw for a file system error, which a destructor must not let
    // out.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

fs::path TempFolder::Write(const std::string& name, const std::string& content) const {
    const fs::path file = m_path / name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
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
    // A frame of the wrong length is noted but still counted, so waiting for frames does not hang
    // on it.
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
    // Blocks until the picture comes, the stream ends or 30 seconds pass; without a sample the
    // result is an empty string.
    GstPtr<GstSample> sample(
        gst_app_sink_try_pull_sample(GST_APP_SINK(out.get()), 30 * GST_SECOND));
    std::string jpeg;
    GstBuffer* buffer = sample ? gst_sample_get_buffer(sample.get()) : nullptr;
    if (buffer != nullptr) {
        jpeg.resize(gst_buffer_get_size(buffer));
        gst_buffer_extract(buffer, 0, jpeg.data(), jpeg.size());
    }
    // A pipeline must be back in the NULL state before its last reference goes.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return jpeg;
}

}  // namespace vyra::test
