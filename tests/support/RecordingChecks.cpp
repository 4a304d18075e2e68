/*
 * Checks recorded AVI files by having GStreamer open and decode them, and makes small recordings
 * to check. Discover fills a RecordingInfo from the stream headers and IsPlayableAvi judges by it,
 * while HoldsAPicture only searches the raw bytes and so works on an unfinished file. DecodeToEnd
 * and RunToEnd parse a textual pipeline, play it and block on its bus until end of stream, an
 * error or a timeout, then set it to NULL before they return. WriteTestRecording only composes a
 * description for RunToEnd.
 */
#include "RecordingChecks.h"

#include <gst/pbutils/pbutils.h>

#include <fstream>
#include <iterator>

#include "platform/media/GstPtr.h"

namespace fs = std::filesystem;

namespace vyra::testing_support {
namespace {

// Gives an empty name where the stream has no caps or empty ones, since structure 0 exists only in
// caps that hold at least one.
std::string CapsName(GstDiscovererStreamInfo* stream) {
    GstPtr<GstCaps> caps(gst_discoverer_stream_info_get_caps(stream));
    if (!caps || gst_caps_is_empty(caps.get())) {
        return {};
    }
    return gst_structure_get_name(gst_caps_get_structure(caps.get(), 0));
}

// Called on a streaming thread for each buffer that reaches the pad; count points to the local
// integer in DecodeToEnd. GST_PAD_PROBE_OK lets the buffer through and keeps the probe in place
// for the next one.
GstPadProbeReturn CountPicture(GstPad*, GstPadProbeInfo*, gpointer count) {
    ++*static_cast<int*>(count);
    return GST_PAD_PROBE_OK;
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
    // rawError is still null here, because a discoverer was made, so GStreamer may set it afresh;
    // error then takes ownership of whatever this second call left.
    GstPtr<GstDiscovererInfo> info(
        gst_discoverer_discover_uri(discoverer.get(), uri.get(), &rawError));
    error.reset(rawError);
    // An info can come back for a file that failed too, so its result counts as well. On this way
    // out readable stays false and the measures stay zero.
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
    // Only the first video stream is measured; without one, size and frame rate stay 0.
    if (!videos.empty()) {
        auto* video = GST_DISCOVERER_VIDEO_INFO(videos.front().get());
        result.width = gst_discoverer_video_info_get_width(video);
        result.height = gst_discoverer_video_info_get_height(video);
        result.frameRateNumerator = gst_discoverer_video_info_get_framerate_num(video);
        result.frameRateDenominator = gst_discoverer_video_info_get_framerate_denom(video);
    }
    return result;
}

bool IsPlayableAvi(const fs::path& file, std::chrono::nanoseconds& duration) {
    const RecordingInfo info = Discover(file);
    // Set whatever the answer is: a file that could not be read gives a duration of zero.
    duration = info.duration;
    return info.readable && info.container == "video/x-msvideo" && info.videoStreams > 0;
}

bool HoldsAPicture(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The search for chunks starts at "movi", where the AVI's stream data begins, so that nothing
    // in the headers before it can match. A file that cannot be opened reads as empty and gives
    // false.
    const std::size_t movie = bytes.find("movi");
    // Picture chunks of the first stream are "00dc" (compressed) or "00db" (uncompressed).
    return movie != std::string::npos && bytes.find("00d", movie) != std::string::npos;
}

std::string DecodeToEnd(const fs::path& file, bool withSound, int* pictures) {
    EnsureGstreamer();
    // The queues hold the whole file if need be: a picture decoder with a thread per core keeps
    // that many pictures back before its first, so on a machine with many cores it can still be
    // waiting for the end of a short recording when a bounded sound queue fills and stops the
    // demuxer, and neither side ever prerolls.
    const std::string queue = "queue max-size-buffers=0 max-size-bytes=0 max-size-time=0";
    std::string description = "filesrc name=file ! avidemux name=demux demux.video_0 ! " + queue +
                              " ! decodebin ! fakesink name=pictures";
    if (withSound) {
        description += " demux.audio_0 ! " + queue + " ! decodebin ! fakesink";
    }
    GError* rawError = nullptr;
    GstPtr<GstElement> pipeline = Sink(gst_parse_launch(description.c_str(), &rawError));
    GstPtr<GError> error(rawError);
    // gst_parse_launch can return a pipeline and set an error as well, so either a missing
    // pipeline or an error ends the attempt.
    if (!pipeline || error) {
        return error ? error->message : "no pipeline";
    }
    GstPtr<GstElement> source(gst_bin_get_by_name(GST_BIN(pipeline.get()), "file"));
    // Set as a property instead of in the description, so spaces or quotes in the path are never
    // parsed as pipeline syntax.
    g_object_set(source.get(), "location", file.c_str(), nullptr);
    int count = 0;
    GstPtr<GstElement> sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "pictures"));
    GstPtr<GstPad> input(gst_element_get_static_pad(sink.get(), "sink"));
    // The probe has to be in place before the pipeline plays, or the first pictures could pass
    // uncounted.
    gst_pad_add_probe(input.get(), GST_PAD_PROBE_TYPE_BUFFER, &CountPicture, &count, nullptr);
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
    // Going to NULL stops the streaming threads, so count is final when it is copied out and no
    // probe touches it after this function returns. GStreamer also requires this state before an
    // element is released.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    if (pictures != nullptr) {
        *pictures = count;
    }
    return outcome;
}

// Waits at most 20 seconds, so the description needs a source that ends, such as one with
// num-buffers. An error on the bus gives just "failed", without its text; only a parse error is
// passed on in words.
std::string RunToEnd(const std::string& description) {
    EnsureGstreamer();
    GError* rawError = nullptr;
    GstPtr<GstElement> pipeline = Sink(gst_parse_launch(description.c_str(), &rawError));
    GstPtr<GError> error(rawError);
    if (!pipeline || error) {
        return error ? error->message : "no pipeline";
    }
    GstPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    GstPtr<GstMessage> message(gst_bus_timed_pop_filtered(
        bus.get(), 20 * GST_SECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    // Done before the outcome is looked at, so every outcome leaves the pipeline stopped and a
    // filesink's file closed for the caller.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    if (!message) {
        return "no end";
    }
    return GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS ? "" : "failed";
}

// num-buffers makes the source send end of stream after that many pictures, which is what lets
// RunToEnd finish. The length follows from both numbers: 50 pictures at 10 a second make a
// recording of 5 seconds.
std::string WriteTestRecording(const fs::path& file, const std::string& pattern, int pictures,
                               int framesPerSecond) {
    return RunToEnd(
        "videotestsrc pattern=" + pattern + " num-buffers=" + std::to_string(pictures) +
        " ! video/x-raw,width=320,height=240,framerate=" + std::to_string(framesPerSecond) +
        "/1 ! avenc_mpeg4 ! avimux ! filesink location=" + file.string());
}

}  // namespace vyra::testing_support
