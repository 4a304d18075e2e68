/*
 * Adds a device provider to GStreamer whose single device is a camera giving JPEG only, so the
 * tests need no hardware. Registering makes the provider type known; a device monitor then calls
 * Probe, which builds the device, and opening that device calls CreateCameraElement for a live
 * source.
 */
#include "tests/platform/media/FakeJpegCamera.h"

#include <gst/gst.h>

namespace vyra::test {
namespace {

// GObject lays a subclass out with its parent first; there is nothing to add here, but the type
// system still needs the sizes.
struct FakeCamera {
    GstDevice parent;
};
struct FakeCameraClass {
    GstDeviceClass parent;
};

struct FakeProvider {
    GstDeviceProvider parent;
};
struct FakeProviderClass {
    GstDeviceProviderClass parent;
};

// Declared ahead because Probe uses the camera type before its definition.
GType FakeCameraType();
GType FakeProviderType();

GstElement* CreateCameraElement(GstDevice*, const gchar* name) {
    // TRUE turns the unlinked output of jpegenc into a pad of the bin, so the bin can be linked
    // like a single source.
    GstElement* bin = gst_parse_bin_from_description(
        "videotestsrc is-live=true pattern=red ! video/x-raw,width=640,height=480 ! jpegenc", TRUE,
        nullptr);
    if (bin != nullptr && name != nullptr) {
        gst_object_set_name(GST_OBJECT(bin), name);
    }
    return bin;
}

void FakeCameraClassInit(gpointer klass, gpointer) {
    GST_DEVICE_CLASS(klass)->create_element = &CreateCameraElement;
}

GList* Probe(GstDeviceProvider*) {
    GstCaps* caps = gst_caps_from_string("image/jpeg,width=640,height=480");
    GstStructure* properties =
        gst_structure_new("properties", "device.path", G_TYPE_STRING, kFakeJpegCameraPath, nullptr);
    GstDevice* device = GST_DEVICE(g_object_new(FakeCameraType(), "display-name",
                                                "Test JPEG Camera", "device-class", "Video/Source",
                                                "caps", caps, "properties", properties, nullptr));
    // The device took its own hold on both while being built, so the local ones are released here.
    gst_caps_unref(caps);
    gst_structure_free(properties);
    // A new device has a floating reference; sinking it makes it a full one, which goes to the
    // caller with the list.
    return g_list_append(nullptr, gst_object_ref_sink(device));
}

void FakeProviderClassInit(gpointer klass, gpointer) {
    auto* provider = GST_DEVICE_PROVIDER_CLASS(klass);
    provider->probe = &Probe;
    gst_device_provider_class_set_static_metadata(provider, "Test JPEG cameras", "Video/Source",
                                                  "A camera that offers JPEG only", "Vyra tests");
}

GType FakeCameraType() {
    // A type name can be registered once per process, so the static keeps the result of the first
    // call.
    static const GType type = g_type_register_static_simple(
        GST_TYPE_DEVICE, "VyraFakeJpegCamera", sizeof(FakeCameraClass), &FakeCameraClassInit,
        sizeof(FakeCamera), nullptr, GTypeFlags(0));
    return type;
}

GType FakeProviderType() {
    static const GType type = g_type_register_static_simple(
        GST_TYPE_DEVICE_PROVIDER, "VyraFakeJpegCameraProvider", sizeof(FakeProviderClass),
        &FakeProviderClassInit, sizeof(FakeProvider), nullptr, GTypeFlags(0));
    return type;
}

}  // namespace

void RegisterFakeJpegCamera() {
    gst_init(nullptr, nullptr);
    gst_device_provider_register(nullptr, "vyrafakejpegcameras", GST_RANK_PRIMARY,
                                 FakeProviderType());
}

}  // namespace vyra::test
