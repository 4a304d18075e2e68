/*
 * Builds, adds and links pipeline elements for callers that keep their own references, with null
 * elements caught in AddAll before LinkAll runs.
 */
#include "platform/media/PipelineParts.h"

#include "protocol/Cameras.h"

namespace vyra {

GstPtr<GstElement> CapsFilter(const std::string& description) {
    GstPtr<GstElement> filter = MakeElement("capsfilter");
    if (filter) {
        GstPtr<GstCaps> caps(gst_caps_from_string(description.c_str()));
        // The filter takes its own reference, so the local caps may go at the end of this block.
        g_object_set(filter.get(), "caps", caps.get(), nullptr);
    }
    return filter;
}

bool AddAll(GstElement* bin, std::initializer_list<GstElement*> elements) {
    for (GstElement* element : elements) {
        if (element == nullptr) {
            return false;
        }
    }
    // A second pass, so that a null anywhere leaves the bin untouched.
    for (GstElement* element : elements) {
        gst_bin_add(GST_BIN(bin), element);
    }
    return true;
}

// The elements must share a bin already; links made before a failure stay.
bool LinkAll(std::initializer_list<GstElement*> chain) {
    GstElement* previous = nullptr;
    for (GstElement* element : chain) {
        if (previous != nullptr && !gst_element_link(previous, element)) {
            return false;
        }
        previous = element;
    }
    return true;
}

std::string ScreenFrameCaps(std::string_view format) {
    return "video/x-raw,format=" + std::string(format) + ",width=" + std::to_string(kFrameWidth) +
           ",height=" + std::to_string(kFrameHeight) + ",pixel-aspect-ratio=1/1";
}

}  // namespace vyra
