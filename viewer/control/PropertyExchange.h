#pragma once

#include <array>
#include <string>
#include <string_view>

#include "protocol/Cameras.h"
#include "viewer/registry/ComInterfaces.h"

// The control's persistent properties as they come from a host's property bag (a page's PARAM
// elements).
namespace vyra::viewer {

// The property set version travels in the bag as the text "MAJOR.MINOR" (or "MAJOR") under this
// name. A bag without it, such as the station's page, holds version 1.0.
inline constexpr std::string_view kVersionProperty = "_Version";
inline constexpr std::string_view kHostNameProperty = "ServerHostname";
inline constexpr std::string_view kControlPortProperty = "ServerControlPort";
inline constexpr std::string_view kVideoPortPrefix = "ServerVideoPort";

struct ControlProperties {
    std::string hostName;
    int controlPort = 0;
    std::array<int, kCameraCount> videoPorts{};  // cameras 1 to 16
};

// Leading blanks, an optional sign and the leading decimal digits; text without digits gives 0.
int ConvertPortText(std::string_view text);

// "ServerVideoPort01" to "ServerVideoPort16".
std::string VideoPortPropertyName(int camera);

// Exchanges the version and, only when it is 1.0, reads every property, a missing one as empty
// text (port 0). A null bag is a new control: version 1.0 and no properties. False, with
// properties untouched, for any other version.
bool ExchangeProperties(com::IPropertyBag* bag, ControlProperties& properties);

}  // namespace vyra::viewer
