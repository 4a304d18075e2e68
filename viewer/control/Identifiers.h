#pragma once

#include <cstdint>
#include <string_view>

#include "viewer/registry/ComInterfaces.h"

// The fixed names of the viewer control: the station's page refers to the control by its class
// identifier, and registration writes the rest.
namespace vyra::viewer {

inline constexpr com::GUID CLSID_VyraClientCtrl{
    0xDF46477C, 0x1404, 0x11D0, {0x8F, 0x00, 0x00, 0xAA, 0x00, 0xBB, 0xF1, 0x19}};
inline constexpr com::GUID CLSID_VyraClientPropPage{
    0xDF46477D, 0x1404, 0x11D0, {0x8F, 0x00, 0x00, 0xAA, 0x00, 0xBB, 0xF1, 0x19}};
// The type library SAFECTLLib, version 1.0, and the event interface `_DSafeEvents`.
inline constexpr com::GUID LIBID_SAFECTLLib{
    0xDF464779, 0x1404, 0x11D0, {0x8F, 0x00, 0x00, 0xAA, 0x00, 0xBB, 0xF1, 0x19}};
inline constexpr com::GUID DIID_DSafeEvents{
    0xDF46477B, 0x1404, 0x11D0, {0x8F, 0x00, 0x00, 0xAA, 0x00, 0xBB, 0xF1, 0x19}};

inline constexpr com::GUID CATID_SafeForScripting{
    0x7DD95801, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};
inline constexpr com::GUID CATID_SafeForInitializing{
    0x7DD95802, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};

inline constexpr std::string_view kControlProgId = "VyraClient.VyraClientCtrl.1";
inline constexpr std::string_view kPropPageProgId = "VyraClient.VyraClientPropPage.1";
inline constexpr std::string_view kControlTypeName = "Vyra Client 16.0.0.1";       // string 1140
inline constexpr std::string_view kPropPageTypeName = "VyraClient Property Page";  // string 1141
inline constexpr std::string_view kPropPageCaption = "General";                    // string 1142
inline constexpr int kToolboxBitmapId = 1135;
inline constexpr std::string_view kThreadingModel = "Apartment";
// Activate when visible, set client site first, inside-out, cannot link inside, recompose on
// resize.
inline constexpr std::uint32_t kControlMiscStatus = 0x20191;

inline constexpr std::string_view kTypeLibName = "SAFECTLLib";
inline constexpr int kTypeLibMajor = 1;
inline constexpr int kTypeLibMinor = 0;
inline constexpr std::string_view kDispatchName = "_DSafe";
inline constexpr std::string_view kDispatchHelp = "Dispatch interface for Vyra Client Control";
inline constexpr std::string_view kEventsName = "_DSafeEvents";
inline constexpr std::string_view kEventsHelp = "Event interface for VyraClient Control";

inline constexpr std::string_view kScriptingDescription = "Controls that are safely scriptable";
inline constexpr std::string_view kInitializingDescription =
    "Controls safely initializable from persistent data";
// Category descriptions are kept for this locale (English, United States), at most this long.
inline constexpr int kCategoryLocale = 0x409;
inline constexpr std::size_t kCategoryDescriptionLimit = 127;

}  // namespace vyra::viewer
