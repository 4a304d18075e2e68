/*
 * Turns bus errors and warnings into one-line reasons, and holds the small steps from which
 * pipelines are put together. MessageReason joins the error's text with the element that posted it
 * and the cause from the debug text, then removes credentials. The building helpers report failure
 * by null or false. A null from CapsFilter can go straight into AddAll, which refuses it before
 * the bin is touched.
 */
#include "platform/media/PipelineParts.h"

#include "platform/log/Log.h"
#include "protocol/Cameras.h"

namespace vyra {
namespace {

// A debug text is "file(line): function (): /object/path:\ncause"; the cause is what tells.
std::string_view DebugCause(std::string_view debug) {
    // Without a line break the whole text counts as the cause. The result is a view into the
    // caller's text and must not outlive it.
    const std::size_t lineEnd = debug.find('\n');
    return lineEnd == std::string_view::npos ? debug : debug.substr(lineEnd + 1);
}

// The element's name, with its kind where the name does not show it ("source [rtspsrc]"). A
// name GStreamer made up is the kind and a count ("souphttpsrc3"): the count differs with each
// retry of a camera, which would make every reason a new one, so the kind alone stands for it.
std::string Poster(GstObject* origin) {
    if (origin == nullptr) {
        return {};
    }
    GstPtr<gchar> name(gst_object_get_name(origin));
    std::string poster = name ? name.get() : "";
    if (GST_IS_ELEMENT(origin)) {
        GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(origin));
        const std::string_view kind =
            factory != nullptr ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)) : "";
        if (kind.empty()) {
            return poster;
        }
        // For a name that does not begin with the kind, count is the whole name, so the prefix is
        // tested again below: otherwise a name such as "7" would pass for a count. A name equal to
        // the kind leaves an empty count, which passes too.
        const std::string_view count =
            std::string_view(poster).substr(poster.starts_with(kind) ? kind.size() : 0);
        if (poster.starts_with(kind) &&
            count.find_first_not_of("0123456789") == std::string_view::npos) {
            return std::string(kind);
        }
        poster += " [" + std::string(kind) + "]";
    }
    return poster;
}

}  // namespace

std::string MessageReason(GstMessage* message) {
    GError* rawError = nullptr;
    gchar* rawDebug = nullptr;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        gst_message_parse_error(message, &rawError, &rawDebug);
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING) {
        gst_message_parse_warning(message, &rawError, &rawDebug);
    }
    // Parsing hands over copies that we must free. For other message types both stay null, and the
    // reason is then the poster alone.
    const GstPtr<GError> error(rawError);
    const GstPtr<gchar> debug(rawDebug);
    const std::string text = error && error->message != nullptr ? error->message : "";
    std::string reason = text;
    const std::string poster = Poster(GST_MESSAGE_SRC(message));
    const std::string cause = log::OneLine(debug ? DebugCause(debug.get()) : "");
    // "Not found" from souphttpsrc with cause "404" gives "Not found (souphttpsrc: 404)"; a cause
    // that only repeats the text is dropped, giving "Not found (souphttpsrc)".
    if (!poster.empty() || !cause.empty()) {
        reason += reason.empty() ? "" : " ";
        reason += "(" + poster;
        if (!cause.empty() && cause != text) {
            reason += (poster.empty() ? "" : ": ") + cause;
        }
        reason += ")";
    }
    return log::OneLine(log::WithoutCredentials(reason));
}

GstPtr<GstElement> CapsFilter(const std::string& description) {
    GstPtr<GstElement> filter = MakeElement("capsfilter");
    if (filter) {
        GstPtr<GstCaps> caps(gst_caps_from_string(description.c_str()));
        // The filter takes its own reference to the caps; ours is released at the end of the
        // block.
        g_object_set(filter.get(), "caps", caps.get(), nullptr);
    }
    return filter;
}

bool AddAll(GstElement* bin, std::initializer_list<GstElement*> elements) {
    // All are checked before the first is added, so a missing element leaves the bin as it was.
    for (GstElement* element : elements) {
        if (element == nullptr) {
            return false;
        }
    }
    for (GstElement* element : elements) {
        gst_bin_add(GST_BIN(bin), element);
    }
    return true;
}

bool LinkAll(std::initializer_list<GstElement*> chain) {
    GstElement* previous = nullptr;
    for (GstElement* element : chain) {
        // Links neighbours in order: a, b, c gives a to b, then b to c. The elements must already
        // share a bin. A failure stops here and leaves the earlier links in place.
        if (previous != nullptr && !gst_element_link(previous, element)) {
            return false;
        }
        previous = element;
    }
    return true;
}

std::string ScreenFrameCaps(std::string_view format) {
    // Size and square pixels are fixed together, so negotiation cannot settle on this size with
    // another pixel shape.
    return "video/x-raw,format=" + std::string(format) + ",width=" + std::to_string(kFrameWidth) +
           ",height=" + std::to_string(kFrameHeight) + ",pixel-aspect-ratio=1/1";
}

}  // namespace vyra
