#pragma once

// A capture device as the system's device monitor finds it, which offers only JPEG pictures,
// as most USB webcams do at their larger sizes: red 640 x 480 pictures, path
// "/dev/vyra-test-jpeg". Registered for the rest of the process.
namespace vyra::test {

inline constexpr const char* kFakeJpegCameraPath = "/dev/vyra-test-jpeg";
void RegisterFakeJpegCamera();

}  // namespace vyra::test
