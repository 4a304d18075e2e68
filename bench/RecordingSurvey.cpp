// What is left of recordings: each file is repaired the way the station repairs an interrupted
// recording at its start, then played through avidemux and a decoder to its end, counting the
// pictures that decode.
//   recording_survey FILE...
// One line per file: "RESULT file=NAME bytes=B outcome=repaired|whole|unrepairable
// pictures=P decoded=D".
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/media/GstPtr.h"
#include "server/engine/AviRepair.h"

namespace {

// Pictures decoded from the file's first picture stream; -1 when it does not play to its end.
int DecodedPictures(const std::filesystem::path& file) {
    const std::string description =
        "filesrc name=file ! avidemux ! queue max-size-buffers=0 max-size-bytes=0 "
        "max-size-time=0 ! decodebin ! fakesink name=pictures signal-handoffs=true";
    GError* rawError = nullptr;
    vyra::GstPtr<GstElement> pipeline =
        vyra::Sink(gst_parse_launch(description.c_str(), &rawError));
    if (rawError != nullptr) {
        g_error_free(rawError);
        return -1;
    }
    vyra::GstPtr<GstElement> source(gst_bin_get_by_name(GST_BIN(pipeline.get()), "file"));
    g_object_set(source.get(), "location", file.c_str(), nullptr);
    vyra::GstPtr<GstElement> sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "pictures"));
    int pictures = 0;
    g_signal_connect(sink.get(), "handoff",
                     G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer counted) {
                         ++*static_cast<int*>(counted);
                     }),
                     &pictures);
    g_object_set(sink.get(), "sync", FALSE, nullptr);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    vyra::GstPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
    vyra::GstPtr<GstMessage> message(gst_bus_timed_pop_filtered(
        bus.get(), 60 * GST_SECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    const bool ended = message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS;
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return ended ? pictures : -1;
}

}  // namespace

int main(int argc, char** argv) {
    vyra::EnsureGstreamer();
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path file = argv[i];
        std::error_code error;
        const auto bytes = std::filesystem::file_size(file, error);
        const vyra::AviRepair repair = vyra::RepairAvi(file);
        const char* outcome = repair.outcome == vyra::AviRepair::Outcome::Repaired ? "repaired"
                              : repair.outcome == vyra::AviRepair::Outcome::AlreadyWhole
                                  ? "whole"
                                  : "unrepairable";
        const int decoded =
            repair.outcome == vyra::AviRepair::Outcome::NotRepairable ? 0 : DecodedPictures(file);
        std::cout << "RESULT file=" << file.filename().string() << " bytes=" << (error ? 0 : bytes)
                  << " outcome=" << outcome << " pictures=" << repair.pictures
                  << " decoded=" << decoded << std::endl;
    }
    return 0;
}
