/*
 * Turns a host's text properties into a host name and port numbers. ExchangeProperties settles the
 * version first, then reads the properties into a local set and moves it to the caller at the end,
 * so an exception on the way also leaves the caller's values alone.
 */
#include "viewer/control/PropertyExchange.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "protocol/Tokens.h"

namespace vyra::viewer {
namespace {

struct Version {
    int major = 1;
    int minor = 0;
    bool operator==(const Version&) const = default;
};

constexpr Version kPropertySetVersion{1, 0};

// A missing property is empty text.
std::string ReadText(com::IPropertyBag* bag, std::string_view name) {
    std::string value;
    // A failed read may have left something in value, so it is cleared.
    if (bag == nullptr || com::Failed(bag->Read(name, value))) {
        value.clear();
    }
    return value;
}

std::optional<int> ReadNumber(std::string_view& text) {
    int value = 0;
    std::size_t digits = 0;
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        // Tested before the multiplication: value is at most 10000 there, so it can reach 100009
        // and int cannot overflow.
        if (value > 10000) {
            return std::nullopt;
        }
        value = value * 10 + (text[digits] - '0');
    }
    if (digits == 0) {
        return std::nullopt;
    }
    text.remove_prefix(digits);
    return value;
}

// Nothing for text that is not "MAJOR" or "MAJOR.MINOR".
std::optional<Version> ParseVersion(std::string_view text) {
    // "1.0" gives major 1 and leaves ".0"; after the dot, minor 0 leaves nothing. "1." has no
    // minor digits and "1.0a" leaves "a", so both are refused.
    const auto major = ReadNumber(text);
    if (!major) {
        return std::nullopt;
    }
    if (text.empty()) {
        return Version{*major, 0};
    }
    if (text.front() != '.') {
        return std::nullopt;
    }
    text.remove_prefix(1);
    const auto minor = ReadNumber(text);
    if (!minor || !text.empty()) {
        return std::nullopt;
    }
    return Version{*major, *minor};
}

std::optional<Version> ExchangeVersion(com::IPropertyBag* bag) {
    std::string text;
    if (bag == nullptr || com::Failed(bag->Read(kVersionProperty, text))) {
        return kPropertySetVersion;
    }
    return ParseVersion(text);
}

}  // namespace

int ConvertPortText(std::string_view text) {
    return ToInteger(text);
}

std::string VideoPortPropertyName(int camera) {
    char name[40];
    const std::string prefix(kVideoPortPrefix);
    std::snprintf(name, sizeof name, "%s%02d", prefix.c_str(), camera);
    return name;
}

bool ExchangeProperties(com::IPropertyBag* bag, ControlProperties& properties) {
    // Malformed version text comes back as an empty optional, which is unequal to 1.0 and so is
    // refused too. The text "1" counts as 1.0.
    if (ExchangeVersion(bag) != kPropertySetVersion) {
        return false;
    }
    // The control has no stock properties, and its extent is the window the host gives it, so
    // the version is all the framework part of the exchange leaves.
    ControlProperties read;
    read.hostName = ReadText(bag, kHostNameProperty);
    read.controlPort = ConvertPortText(ReadText(bag, kControlPortProperty));
    for (int camera = 1; camera <= kCameraCount; ++camera) {
        read.videoPorts[camera - 1] = ConvertPortText(ReadText(bag, VideoPortPropertyName(camera)));
    }
    properties = std::move(read);
    return true;
}

}  // namespace vyra::viewer
