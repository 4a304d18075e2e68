#pragma once

#include <gst/gst.h>
#include <gst/pbutils/gstdiscoverer.h>

#include <memory>
#include <vector>

// The one owner of GStreamer and GLib handles in this library: every handle goes into a GstPtr
// the moment it is obtained, so no return path can leak it.
namespace vyra {

// Initialises GStreamer the first time it is called; every entry point of the library calls it.
void EnsureGstreamer();

// Releases each kind of handle the way that kind is released.
struct GstDeleter {
    void operator()(GstElement* element) const;
    void operator()(GstPad* pad) const;
    void operator()(GstBus* bus) const;
    void operator()(GstDevice* device) const;
    void operator()(GstDeviceMonitor* monitor) const;
    void operator()(GstElementFactory* factory) const;
    void operator()(GstCaps* caps) const;
    void operator()(GstMessage* message) const;
    void operator()(GstSample* sample) const;
    void operator()(GstStructure* structure) const;
    void operator()(GError* error) const;
    void operator()(gchar* text) const;
    void operator()(GstDiscoverer* discoverer) const;
    void operator()(GstDiscovererInfo* info) const;
    void operator()(GstDiscovererStreamInfo* info) const;
};

template <typename T>
using GstPtr = std::unique_ptr<T, GstDeleter>;

// Owns an object that came with a floating reference (new elements, bins, pads).
template <typename T>
GstPtr<T> Sink(T* object) {
    if (object != nullptr) {
        gst_object_ref_sink(object);
    }
    return GstPtr<T>(object);
}

// Owns a new reference to an object that someone else holds.
template <typename T>
GstPtr<T> Ref(T* object) {
    if (object != nullptr) {
        gst_object_ref(object);
    }
    return GstPtr<T>(object);
}

// Makes an element of the named factory; null when the factory is not installed.
GstPtr<GstElement> MakeElement(const char* factoryName);

// Owns every item of a list that came with full references to its items; frees the list itself.
template <typename T>
std::vector<GstPtr<T>> TakeList(GList* list) {
    std::vector<GstPtr<T>> items;
    items.reserve(g_list_length(list));
    for (GList* item = list; item != nullptr; item = item->next) {
        items.emplace_back(static_cast<T*>(item->data));
    }
    g_list_free(list);
    return items;
}

}  // namespace vyra
