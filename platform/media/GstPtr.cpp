/*
 * Initialises GStreamer, makes elements by factory name and gives each kind of handle the release
 * call its type needs. GstPtr picks the deleter overload by handle type, and std::unique_ptr skips
 * the deleter for null, so the overloads need no check of their own. The debug category defined
 * here is registered in EnsureGstreamer, straight after the library itself is initialised.
 */
#include "platform/media/GstPtr.h"

#include <mutex>
#include <string>

#include "platform/media/MediaLog.h"

GST_DEBUG_CATEGORY(vyra_media_debug);

namespace vyra {

void EnsureGstreamer() {
    static std::once_flag once;
    // Threads that arrive during the first call wait here until both steps are done, so none goes
    // on with GStreamer half initialised.
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);
        GST_DEBUG_CATEGORY_INIT(vyra_media_debug, "vyra", 0, "the station's pipelines");
    });
}

GstPtr<GstElement> MakeElement(const char* factoryName) {
    // A new element carries a floating reference; Sink makes it ours, so a bin that takes the
    // element later adds its own reference beside it.
    GstPtr<GstElement> element = Sink(gst_element_factory_make(factoryName, nullptr));
    // A plugin that is not installed fails every pipeline that needs it: said once.
    static log::RepeatGuard missing;
    if (!element && missing.IsNew(factoryName, "missing")) {
        log::Error(log::Category::Camera, std::string("GStreamer element \"") + factoryName +
                                              "\" cannot be made: its plugin is not installed");
    }
    return element;
}

void GstDeleter::operator()(GstElement* element) const {
    gst_object_unref(element);
}

void GstDeleter::operator()(GstPad* pad) const {
    gst_object_unref(pad);
}

void GstDeleter::operator()(GstBus* bus) const {
    gst_object_unref(bus);
}

void GstDeleter::operator()(GstDevice* device) const {
    gst_object_unref(device);
}

void GstDeleter::operator()(GstDeviceMonitor* monitor) const {
    gst_object_unref(monitor);
}

void GstDeleter::operator()(GstElementFactory* factory) const {
    gst_object_unref(factory);
}

void GstDeleter::operator()(GstCaps* caps) const {
    gst_caps_unref(caps);
}

void GstDeleter::operator()(GstMessage* message) const {
    gst_message_unref(message);
}

void GstDeleter::operator()(GstSample* sample) const {
    gst_sample_unref(sample);
}

void GstDeleter::operator()(GstStructure* structure) const {
    // A structure has no reference count and is freed outright, so never wrap one that caps or a
    // message still own.
    gst_structure_free(structure);
}

void GstDeleter::operator()(GError* error) const {
    g_error_free(error);
}

void GstDeleter::operator()(gchar* text) const {
    g_free(text);
}

void GstDeleter::operator()(GstDiscoverer* discoverer) const {
    // The discoverer and its infos are plain GObjects, not GstObjects, hence the GLib call.
    g_object_unref(discoverer);
}

void GstDeleter::operator()(GstDiscovererInfo* info) const {
    g_object_unref(info);
}

void GstDeleter::operator()(GstDiscovererStreamInfo* info) const {
    g_object_unref(info);
}

}  // namespace vyra
