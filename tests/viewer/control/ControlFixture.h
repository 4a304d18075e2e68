#pragma once

#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "protocol/Cameras.h"
#include "viewer/control/CVyraClientCtrl.h"
#include "viewer/control/CVyraClientModule.h"
#include "viewer/registry/ComPtr.h"

namespace vyra::viewer::testing {

// What the control asked of the viewer window factory.
struct WindowRequest {
    std::string hostName;
    std::array<int, kCameraCount> videoPorts{};
    QWidget* parent = nullptr;
};

// A class factory of the module, and a control made through it, as a host makes one.
com::ComPtr<com::IClassFactory> ClassFactoryOf(CVyraClientModule& module, const com::GUID& classId);
com::ComPtr<com::IUnknown> CreateControlIn(CVyraClientModule& module);
CVyraClientCtrl& ControlOf(const com::ComPtr<com::IUnknown>& control);

// A module whose viewer window is a plain widget (or a failure), so the control is tested
// without connections; a control made through its class factory, as a host makes it.
class ControlTest : public ::testing::Test {
protected:
    ControlTest();
    ~ControlTest() override;

    com::ComPtr<com::IUnknown> CreateControl() { return CreateControlIn(m_module); }
    static CVyraClientCtrl& Control(const com::ComPtr<com::IUnknown>& control) {
        return ControlOf(control);
    }

    std::vector<WindowRequest> m_requests;
    bool m_windowFails = false;
    CVyraClientModule m_module;
};

}  // namespace vyra::viewer::testing
