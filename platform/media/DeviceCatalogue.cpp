#include "platform/media/DeviceCatalogue.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>

#include "platform/media/MediaLog.h"

namespace fs = std::filesystem;

namespace vyra {

namespace {

constexpr std::string_view kTestScheme = "test://";
constexpr const char* kMuxer = "avimux";
// The picture sizes avimux takes.
constexpr int kSmallestSide = 16;
constexpr int kLargestSide = 4096;

// One thing a category offers: a monitored device carries its GstDevice, an encoder its
// factory, a line of the network camera list neither.
struct Candidate {
    DeviceEntry entry;
    GstPtr<GstDevice> device;
    GstPtr<GstElementFactory> factory;
};

std::string IdentityOf(GstDevice* device, const std::string& displayName) {
    GstPtr<GstStructure> properties(gst_device_get_properties(device));
    if (properties) {
        for (const char* key : {"device.path", "api.v4l2.path", "object.path", "node.name"}) {
            const gchar* value = gst_structure_get_string(properties.get(), key);
            if (value != nullptr && *value != '\0') {
                return value;
            }
        }
    }
    return displayName;
}

// False when no device provider of the class could be started.
bool AddMonitoredDevices(const char* deviceClass, std::vector<Candidate>& candidates) {
    GstPtr<GstDeviceMonitor> monitor(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor.get(), deviceClass, nullptr);
    if (!gst_device_monitor_start(monitor.get())) {
        GST_INFO("no device provider for %s could be started", deviceClass);
        return false;
    }
    auto devices = TakeList<GstDevice>(gst_device_monitor_get_devices(monitor.get()));
    gst_device_monitor_stop(monitor.get());
    for (auto& device : devices) {
        GstPtr<gchar> displayName(gst_device_get_display_name(device.get()));
        std::string name = displayName ? displayName.get() : "";
        std::string identity = IdentityOf(device.get(), name);
        candidates.push_back({{std::move(name), std::move(identity)}, std::move(device), nullptr});
    }
    return true;
}

// False when the file cannot be read; a missing list is normal.
bool AddNetworkSources(const fs::path& file, bool audio, std::vector<Candidate>& candidates) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line.starts_with(kAudioTestPrefix) != audio) {
            continue;
        }
        candidates.push_back({{line, line}, nullptr, nullptr});
    }
    return true;
}

GstPtr<GstCaps> MuxerPadCaps(const char* padTemplate) {
    GstPtr<GstElementFactory> muxer(gst_element_factory_find(kMuxer));
    if (!muxer) {
        return nullptr;
    }
    for (const GList* item = gst_element_factory_get_static_pad_templates(muxer.get());
         item != nullptr; item = item->next) {
        auto* pad = static_cast<GstStaticPadTemplate*>(item->data);
        if (std::strcmp(pad->name_template, padTemplate) == 0) {
            return GstPtr<GstCaps>(gst_static_pad_template_get_caps(pad));
        }
    }
    return nullptr;
}

bool HasPadFor(GstElementFactory* factory, GstPadDirection direction, const GstCaps* caps) {
    for (const GList* item = gst_element_factory_get_static_pad_templates(factory); item != nullptr;
         item = item->next) {
        auto* pad = static_cast<GstStaticPadTemplate*>(item->data);
        if (pad->direction != direction) {
            continue;
        }
        GstPtr<GstCaps> padCaps(gst_static_pad_template_get_caps(pad));
        if (gst_caps_can_intersect(padCaps.get(), caps)) {
            return true;
        }
    }
    return false;
}

// Encoders that take raw pictures (or sound) from memory and whose output avimux can store.
bool AddCompressors(bool video, std::vector<Candidate>& candidates) {
    GstPtr<GstCaps> muxable = MuxerPadCaps(video ? "video_%u" : "audio_%u");
    if (!muxable) {
        return false;
    }
    GstPtr<GstCaps> raw(gst_caps_from_string(video ? "video/x-raw" : "audio/x-raw"));
    const char* wantedKlass = video ? "Codec/Encoder/Video" : "Codec/Encoder/Audio";
    auto factories = TakeList<GstElementFactory>(
        gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_ENCODER, GST_RANK_NONE));
    std::vector<Candidate> found;
    for (auto& factory : factories) {
        const gchar* klass =
            gst_element_factory_get_metadata(factory.get(), GST_ELEMENT_METADATA_KLASS);
        const gchar* longName =
            gst_element_factory_get_metadata(factory.get(), GST_ELEMENT_METADATA_LONGNAME);
        if (klass == nullptr || longName == nullptr || std::strstr(klass, wantedKlass) == nullptr ||
            !HasPadFor(factory.get(), GST_PAD_SINK, raw.get()) ||
            !HasPadFor(factory.get(), GST_PAD_SRC, muxable.get())) {
            continue;
        }
        found.push_back({{longName, longName}, nullptr, std::move(factory)});
    }
    // The registry's order changes with plugin loading; the settings screen needs a stable one.
    std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        return a.entry.name < b.entry.name;
    });
    std::move(found.begin(), found.end(), std::back_inserter(candidates));
    return true;
}

}  // namespace

struct DeviceEnumeration {
    bool enumerated = false;
    std::vector<Candidate> candidates;
};

namespace {

DeviceEnumeration Enumerate(DeviceCategory category, const fs::path& networkCameraList) {
    EnsureGstreamer();
    DeviceEnumeration result;
    switch (category) {
        case DeviceCategory::VideoCaptureSource:
        case DeviceCategory::AudioCaptureSource: {
            const bool audio = category == DeviceCategory::AudioCaptureSource;
            const bool monitored =
                AddMonitoredDevices(audio ? "Audio/Source" : "Video/Source", result.candidates);
            const bool listed = AddNetworkSources(networkCameraList, audio, result.candidates);
            result.enumerated = monitored || listed;
            break;
        }
        case DeviceCategory::VideoCompressor:
        case DeviceCategory::AudioCompressor:
            result.enumerated =
                AddCompressors(category == DeviceCategory::VideoCompressor, result.candidates);
            break;
    }
    return result;
}

void SetCaps(GstElement* capsFilter, const std::string& description) {
    GstPtr<GstCaps> caps(gst_caps_from_string(description.c_str()));
    g_object_set(capsFilter, "caps", caps.get(), nullptr);
}

// Sets an enum property by its nick ("smpte", "ball", "sine"); false when there is no such nick.
bool SetEnumByNick(GstElement* element, const char* property, std::string_view nick) {
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), property);
    if (spec == nullptr || !G_IS_PARAM_SPEC_ENUM(spec)) {
        return false;
    }
    const std::string nickText(nick);
    const GEnumValue* value =
        g_enum_get_value_by_nick(G_PARAM_SPEC_ENUM(spec)->enum_class, nickText.c_str());
    if (value == nullptr) {
        return false;
    }
    g_object_set(element, property, value->value, nullptr);
    return true;
}

std::optional<int> SideLength(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < kSmallestSide ||
        value > kLargestSide) {
        return std::nullopt;
    }
    return value;
}

// The elements linked in order inside one bin whose "src" is the last element's.
GstPtr<GstElement> ChainInBin(std::initializer_list<GstElement*> elements) {
    GstPtr<GstElement> bin = Sink(gst_bin_new(nullptr));
    GstElement* previous = nullptr;
    for (GstElement* element : elements) {
        gst_bin_add(GST_BIN(bin.get()), element);
        if (previous != nullptr && !gst_element_link(previous, element)) {
            return nullptr;
        }
        previous = element;
    }
    GstPtr<GstPad> last(gst_element_get_static_pad(previous, "src"));
    GstPtr<GstPad> output = Sink(gst_ghost_pad_new("src", last.get()));
    gst_element_add_pad(bin.get(), output.get());
    return bin;
}

// PATTERN[/WIDTHxHEIGHT]
GstPtr<GstElement> OpenTestPicture(std::string_view address) {
    const auto slash = address.find('/');
    GstPtr<GstElement> source = MakeElement("videotestsrc");
    GstPtr<GstElement> filter = MakeElement("capsfilter");
    if (!source || !filter || !SetEnumByNick(source.get(), "pattern", address.substr(0, slash))) {
        return nullptr;
    }
    g_object_set(source.get(), "is-live", TRUE, nullptr);
    // Left open, the test source picks its first listed format, a 64-bit one. It draws the
    // station's own frame format directly, so a test camera costs no conversion.
    std::string caps = "video/x-raw,format=BGR";
    if (slash != std::string_view::npos) {
        const std::string_view size = address.substr(slash + 1);
        const auto cross = size.find('x');
        const auto width = SideLength(size.substr(0, cross));
        const auto height =
            cross == std::string_view::npos ? std::nullopt : SideLength(size.substr(cross + 1));
        if (!width || !height) {
            return nullptr;
        }
        caps += ",width=" + std::to_string(*width) + ",height=" + std::to_string(*height);
    }
    SetCaps(filter.get(), caps);
    return ChainInBin({source.get(), filter.get()});
}

// "" or /WAVE after the audio test prefix.
GstPtr<GstElement> OpenTestTone(std::string_view wave) {
    GstPtr<GstElement> source = MakeElement("audiotestsrc");
    if (!source) {
        return nullptr;
    }
    g_object_set(source.get(), "is-live", TRUE, nullptr);
    if (!wave.empty() &&
        (wave.front() != '/' || !SetEnumByNick(source.get(), "wave", wave.substr(1)))) {
        return nullptr;
    }
    return source;
}

void ExposeFirstVideoPad(GstElement*, GstPad* pad, gpointer ghost) {
    auto* output = GST_GHOST_PAD(ghost);
    GstPtr<GstPad> target(gst_ghost_pad_get_target(output));
    if (!target) {
        gst_ghost_pad_set_target(output, pad);
    }
}

// The decoder's pads appear only once the stream is known, so the bin's output starts without a
// target and gets the first decoded picture pad.
GstPtr<GstElement> OpenDecodedUri(const std::string& uri) {
    GstPtr<GstElement> decoder = MakeElement("uridecodebin");
    if (!decoder) {
        return nullptr;
    }
    GstPtr<GstCaps> pictures(gst_caps_from_string("video/x-raw"));
    g_object_set(decoder.get(), "uri", uri.c_str(), "caps", pictures.get(), nullptr);
    GstPtr<GstElement> bin = Sink(gst_bin_new(nullptr));
    GstPtr<GstPad> output = Sink(gst_ghost_pad_new_no_target("src", GST_PAD_SRC));
    gst_bin_add(GST_BIN(bin.get()), decoder.get());
    gst_element_add_pad(bin.get(), output.get());
    // The pad lives as long as the bin, and so does the decoder that calls back.
    g_signal_connect(decoder.get(), "pad-added", G_CALLBACK(ExposeFirstVideoPad), output.get());
    return bin;
}

void LinkFirstPicturePad(GstElement*, GstPad* pad, gpointer decoder) {
    GstPtr<GstPad> input(gst_element_get_static_pad(static_cast<GstElement*>(decoder), "sink"));
    if (!gst_pad_is_linked(input.get()) && gst_pad_link(pad, input.get()) != GST_PAD_LINK_OK) {
        // No picture follows; the camera's watch reports it as a source without pictures.
        GST_WARNING_OBJECT(pad, "the stream's pictures cannot be linked to the decoder");
    }
}

// souphttpsrc ! multipartdemux ! jpegdec; the demuxer's pad appears with the first part.
GstPtr<GstElement> OpenMjpegOverHttp(const std::string& url) {
    GstPtr<GstElement> http = MakeElement("souphttpsrc");
    GstPtr<GstElement> demuxer = MakeElement("multipartdemux");
    GstPtr<GstElement> decoder = MakeElement("jpegdec");
    if (!http || !demuxer || !decoder) {
        return nullptr;
    }
    g_object_set(http.get(), "location", url.c_str(), "is-live", TRUE, "do-timestamp", TRUE,
                 nullptr);
    GstPtr<GstElement> bin = Sink(gst_bin_new(nullptr));
    gst_bin_add_many(GST_BIN(bin.get()), http.get(), demuxer.get(), decoder.get(), nullptr);
    if (!gst_element_link(http.get(), demuxer.get())) {
        return nullptr;
    }
    // The decoder lives as long as the bin, and so does the demuxer that calls back.
    g_signal_connect(demuxer.get(), "pad-added", G_CALLBACK(LinkFirstPicturePad), decoder.get());
    GstPtr<GstPad> decoded(gst_element_get_static_pad(decoder.get(), "src"));
    GstPtr<GstPad> output = Sink(gst_ghost_pad_new("src", decoded.get()));
    gst_element_add_pad(bin.get(), output.get());
    return bin;
}

// Whether the element can open its device, which it does on the way to READY; left closed.
bool OpensItsDevice(GstElement* element) {
    const bool opened = gst_element_set_state(element, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    gst_element_set_state(element, GST_STATE_NULL);
    return opened;
}

// A camera that offers only JPEG pictures (most USB webcams at their larger sizes) is decoded
// right behind its source, so that the pipeline sees raw pictures from every device. Null when
// the device cannot be opened.
GstPtr<GstElement> OpenMonitoredDevice(GstDevice* device) {
    GstPtr<GstElement> source = Sink(gst_device_create_element(device, nullptr));
    if (source && !OpensItsDevice(source.get())) {
        return nullptr;
    }
    GstPtr<GstCaps> offered(gst_device_get_caps(device));
    GstPtr<GstCaps> raw(gst_caps_from_string("video/x-raw"));
    GstPtr<GstCaps> jpeg(gst_caps_from_string("image/jpeg"));
    if (!source || !offered || gst_caps_can_intersect(offered.get(), raw.get()) ||
        !gst_caps_can_intersect(offered.get(), jpeg.get())) {
        return source;
    }
    GstPtr<GstElement> pictures = MakeElement("capsfilter");
    GstPtr<GstElement> decoder = MakeElement("jpegdec");
    if (!pictures || !decoder) {
        return nullptr;
    }
    g_object_set(pictures.get(), "caps", jpeg.get(), nullptr);
    return ChainInBin({source.get(), pictures.get(), decoder.get()});
}

GstPtr<GstElement> OpenAddress(const std::string& address, bool audio) {
    const std::string_view text = address;
    if (audio) {
        return text.starts_with(kAudioTestPrefix)
                   ? OpenTestTone(text.substr(kAudioTestPrefix.size()))
                   : nullptr;
    }
    if (text.starts_with(kTestScheme)) {
        return OpenTestPicture(text.substr(kTestScheme.size()));
    }
    if (text.starts_with("rtsp://") || text.starts_with("file://")) {
        return OpenDecodedUri(address);
    }
    if (text.starts_with("http://") || text.starts_with("https://")) {
        return OpenMjpegOverHttp(address);
    }
    return nullptr;
}

}  // namespace

std::optional<DeviceEntry> DeviceLookup::Find(DeviceCategory category,
                                              std::string_view identity) const {
    // "None" heads every list: no need to ask the system for it.
    if (identity == kNoDevice) {
        return DeviceEntry{std::string(kNoDevice), std::string(kNoDevice)};
    }
    std::vector<DeviceEntry> list;
    List(category, list);
    const auto match = std::find_if(list.begin(), list.end(), [&](const DeviceEntry& entry) {
        return entry.identity == identity;
    });
    if (match == list.end()) {
        return std::nullopt;
    }
    return *match;
}

std::vector<std::string> DeviceLookup::Identities(DeviceCategory category) const {
    std::vector<DeviceEntry> entries;
    List(category, entries);
    std::vector<std::string> identities;
    for (const DeviceEntry& entry : entries) {
        identities.push_back(entry.identity);
    }
    return identities;
}

DeviceSnapshot::DeviceSnapshot(fs::path networkCameraList,
                               std::shared_ptr<std::atomic<std::uint64_t>> enumerations)
    : m_networkCameraList(std::move(networkCameraList)), m_enumerations(std::move(enumerations)) {}

DeviceSnapshot::~DeviceSnapshot() = default;

const DeviceEnumeration& DeviceSnapshot::Enumerated(DeviceCategory category) const {
    std::lock_guard lock(m_mutex);
    auto& found = m_categories.at(static_cast<std::size_t>(category));
    if (!found) {
        found = std::make_unique<DeviceEnumeration>(Enumerate(category, m_networkCameraList));
        ++*m_enumerations;
    }
    return *found;
}

bool DeviceSnapshot::List(DeviceCategory category, std::vector<DeviceEntry>& list) const {
    list.clear();
    list.push_back({std::string(kNoDevice), std::string(kNoDevice)});
    const DeviceEnumeration& found = Enumerated(category);
    for (const Candidate& candidate : found.candidates) {
        list.push_back(candidate.entry);
    }
    return found.enumerated;
}

GstPtr<GstElement> DeviceSnapshot::CreateElement(DeviceCategory category,
                                                 std::string_view identity) const {
    GstPtr<GstElement> element;
    const char* why = "it is not among the devices found";
    // Devices that cannot be told apart (two of a model without a path) are tried in turn.
    for (const Candidate& candidate : Enumerated(category).candidates) {
        if (candidate.entry.identity != identity) {
            continue;
        }
        if (candidate.device) {
            element = OpenMonitoredDevice(candidate.device.get());
            why = "the device cannot be opened";
        } else if (candidate.factory) {
            element = Sink(gst_element_factory_create(candidate.factory.get(), nullptr));
            why = "its element cannot be made";
        } else {
            element = OpenAddress(candidate.entry.identity,
                                  category == DeviceCategory::AudioCaptureSource);
            why =
                "not an address this station opens (test://PATTERN[/WIDTHxHEIGHT], "
                "rtsp://, http://, https://, file://)";
        }
        if (element) {
            break;
        }
    }
    // Retried every few seconds while it fails: said once for each device.
    static log::RepeatGuard unopened;
    if (!element && identity != kNoDevice && unopened.IsNew(std::string(identity), why)) {
        log::Warning(log::Category::Camera,
                     log::WithoutCredentials(identity) + " cannot be opened: " + why);
    }
    return element;
}

DeviceCatalogue::DeviceCatalogue(fs::path networkCameraList)
    : m_networkCameraList(std::move(networkCameraList)),
      m_enumerations(std::make_shared<std::atomic<std::uint64_t>>(0)) {
    EnsureGstreamer();
}

std::shared_ptr<const DeviceSnapshot> DeviceCatalogue::Snapshot() const {
    return std::make_shared<const DeviceSnapshot>(m_networkCameraList, m_enumerations);
}

bool DeviceCatalogue::List(DeviceCategory category, std::vector<DeviceEntry>& list) const {
    return Snapshot()->List(category, list);
}

GstPtr<GstElement> DeviceCatalogue::CreateElement(DeviceCategory category,
                                                  std::string_view identity) const {
    return Snapshot()->CreateElement(category, identity);
}

}  // namespace vyra
