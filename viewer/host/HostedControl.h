#pragma once

#include <memory>
#include <string>

#include "viewer/host/ControlLibrary.h"
#include "viewer/host/ObjectElement.h"
#include "viewer/registry/ComPtr.h"
#include "viewer/registry/RegistryFile.h"

class QWidget;

namespace vyra::viewer {

// A control made the way a browser makes the one a page embeds: found by the object's class
// identifier in the registrations, loaded in-process, created through its class factory and
// given the object's PARAMs. Nothing the page names is ever downloaded or run.
class HostedControl {
public:
    // Nothing, with a one-line reason, when the class is not registered, its library cannot be
    // loaded, the control cannot be created, is not safe for data from a page, or refuses the
    // parameters.
    static std::unique_ptr<HostedControl> Open(const ObjectElement& object,
                                               const RegistryData& registry, std::string& error);

    // Destroys the control's window if it still has one, then releases the control.
    ~HostedControl();
    HostedControl(const HostedControl&) = delete;
    HostedControl& operator=(const HostedControl&) = delete;

    // The control makes its window inside parent, filling it.
    bool Activate(QWidget* parent, std::string& error);
    void Deactivate();

    const ControlLibrary& Library() const { return m_library; }

private:
    HostedControl() = default;

    ControlLibrary m_library;
    com::GUID m_classId;
    com::ComPtr<com::IClassFactory> m_factory;
    com::ComPtr<com::IUnknown> m_control;
    com::ComPtr<com::IControlWindow> m_window;
};

}  // namespace vyra::viewer
