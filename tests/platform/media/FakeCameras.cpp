#include "tests/platform/media/FakeCameras.h"

#include <gst/gst.h>

namespace vyra::test {
namespace {

struct FakeCamera {
    GstDevice parent;
    // What its element is made of, named so; without one it refuses to make an element.
    const char* description;
    const char* elementName;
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

GType FakeCameraType();
GType FakeProviderType();

struct Listed {
    const char* name;
    const char* path;  // none: the name is its identity
    const char* caps;
    const char* description;
    const char* elementName;
};

const Listed kCameras[] = {
    {"Test JPEG Camera", kFakeJpegCameraPath, "image/jpeg,width=640,height=480",
     "videotestsrc is-live=true pattern=red ! video/x-raw,width=640,height=480 ! jpegenc", nullptr},
    {kTwinCameraName, nullptr, "video/x-raw", nullptr, nullptr},
    {kTwinCameraName, nullptr, "video/x-raw", "v4l2src device=/dev/vyra-no-such-camera", nullptr},
    {kTwinCameraName, nullptr, "video/x-raw", "videotestsrc is-live=true pattern=green",
     kWorkingTwinElement},
};

GstElement* CreateCameraElement(GstDevice* device, const gchar* name) {
    const auto* camera = reinterpret_cast<const FakeCamera*>(device);
    if (camera->description == nullptr) {
        return nullptr;
    }
    GstElement* bin = gst_parse_bin_from_description(camera->description, TRUE, nullptr);
    const char* named = camera->elementName != nullptr ? camera->elementName : name;
    if (bin != nullptr && named != nullptr) {
        gst_object_set_name(GST_OBJECT(bin), named);
    }
    return bin;
}

void FakeCameraClassInit(gpointer klass, gpointer) {
    GST_DEVICE_CLASS(klass)->create_element = &CreateCameraElement;
}

GList* Probe(GstDeviceProvider*) {
    GList* devices = nullptr;
    for (const Listed& listed : kCameras) {
        GstCaps* caps = gst_caps_from_string(listed.caps);
        GstStructure* properties = gst_structure_new_empty("properties");
        if (listed.path != nullptr) {
            gst_structure_set(properties, "device.path", G_TYPE_STRING, listed.path, nullptr);
        }
        GstDevice* device = GST_DEVICE(g_object_new(FakeCameraType(), "display-name", listed.name,
                                                    "device-class", "Video/Source", "caps", caps,
                                                    "properties", properties, nullptr));
        auto* camera = reinterpret_cast<FakeCamera*>(device);
        camera->description = listed.description;
        camera->elementName = listed.elementName;
        gst_caps_unref(caps);
        gst_structure_free(properties);
        devices = g_list_append(devices, gst_object_ref_sink(device));
    }
    return devices;
}

void FakeProviderClassInit(gpointer klass, gpointer) {
    auto* provider = GST_DEVICE_PROVIDER_CLASS(klass);
    provider->probe = &Probe;
    gst_device_provider_class_set_static_metadata(provider, "Test cameras", "Video/Source",
                                                  "Cameras the tests need", "Vyra tests");
}

GType FakeCameraType() {
    static const GType type = g_type_register_static_simple(
        GST_TYPE_DEVICE, "VyraFakeCamera", sizeof(FakeCameraClass), &FakeCameraClassInit,
        sizeof(FakeCamera), nullptr, GTypeFlags(0));
    return type;
}

GType FakeProviderType() {
    static const GType type = g_type_register_static_simple(
        GST_TYPE_DEVICE_PROVIDER, "VyraFakeCameraProvider", sizeof(FakeProviderClass),
        &FakeProviderClassInit, sizeof(FakeProvider), nullptr, GTypeFlags(0));
    return type;
}

}  // namespace

void RegisterFakeCameras() {
    gst_init(nullptr, nullptr);
    gst_device_provider_register(nullptr, "vyrafakecameras", GST_RANK_PRIMARY, FakeProviderType());
}

}  // namespace vyra::test
