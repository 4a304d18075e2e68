#pragma once

// Capture devices as the system's device monitor finds them, registered for the rest of the
// process:
// - a camera that offers only JPEG pictures, as most USB webcams do at their larger sizes: red
//   640 x 480 pictures, path "/dev/vyra-test-jpeg";
// - three cameras of one model without a path, which only their order tells apart (identity
//   "Test Twin Camera"): the first refuses to make its element, the second's element cannot
//   open its device, the third works and names its element "third twin".
namespace vyra::test {

inline constexpr const char* kFakeJpegCameraPath = "/dev/vyra-test-jpeg";
inline constexpr const char* kTwinCameraName = "Test Twin Camera";
inline constexpr const char* kWorkingTwinElement = "third twin";
void RegisterFakeCameras();

}  // namespace vyra::test
