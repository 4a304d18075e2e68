/*
 * Runs GStreamer's discoverer over a file, with a ten-second limit, and accepts it when discovery
 * succeeds, a video stream is found and the top-level caps name the AVI container; GStreamer must
 * already be initialised.
 */
#include "RecordingChecks.h"

#include <gst/pbutils/pbutils.h>

#include <string>

namespace vyra::testing_support {

bool IsPlayableAvi(const std::filesystem::path& file, GstClockTime& duration) {
    GError* error = nullptr;
    GstDiscoverer* discoverer = gst_discoverer_new(10 * GST_SECOND, &error);
    if (!discoverer) {
        return false;
    }
    // The path is joined on as it stands, so it must be absolute to form a valid file URI.
    const std::string uri = "file://" + file.string();
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri.c_str(), &error);
    bool playable = false;
    if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
        GList* videos = gst_discoverer_info_get_video_streams(info);
        GstDiscovererStreamInfo* top = gst_discoverer_info_get_stream_info(info);
        GstCaps* caps = top ? gst_discoverer_stream_info_get_caps(top) : nullptr;
        const gchar* container =
            caps ? gst_structure_get_name(gst_caps_get_structure(caps, 0)) : "";
        // duration is written once discovery has succeeded, even if the container then proves
        // wrong; otherwise it keeps the caller's value.
        duration = gst_discoverer_info_get_duration(info);
        playable = videos != nullptr && std::string(container) == "video/x-msvideo";
        gst_discoverer_stream_info_list_free(videos);
        if (caps) {
            gst_caps_unref(caps);
        }
        if (top) {
            gst_discoverer_stream_info_unref(top);
        }
    }
    if (info) {
        g_object_unref(info);
    }
    g_clear_error(&error);
    g_object_unref(discoverer);
    return playable;
}

}  // namespace vyra::testing_support
