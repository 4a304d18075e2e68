/*
 * Brings a page's embedded control to life and takes it down again. Open goes from registration to
 * library, factory, object, safety check, parameters and window interface, and hands out a
 * HostedControl only when all of these succeed. Activate then makes the window, and the destructor
 * removes it before the references go. Failures leave a message in error and return null or false.
 */
#include "viewer/host/HostedControl.h"

#include <QWidget>

#include "viewer/registry/TextPropertyBag.h"

namespace vyra::viewer {

using namespace com;

std::unique_ptr<HostedControl> HostedControl::Open(const ObjectElement& object,
                                                   const RegistryData& registry,
                                                   std::string& error) {
    const std::string name = "the control " + FormatGuid(object.classId);
    const std::optional<std::filesystem::path> path = RegisteredLibrary(registry, object.classId);
    if (!path) {
        error = name + " that the page embeds is not registered; run VyraViewer --register";
        if (!object.codebase.empty()) {
            error += " (the page's codebase \"" + object.codebase + "\" is never downloaded)";
        }
        return nullptr;
    }
    std::optional<ControlLibrary> library = LoadControlLibrary(*path, error);
    if (!library) {
        return nullptr;
    }

    // Owned from here on, so a failed return below destroys it and releases what was already
    // filled.
    std::unique_ptr<HostedControl> hosted(new HostedControl);
    hosted->m_library = std::move(*library);
    hosted->m_classId = object.classId;
    const auto failed = [&](const std::string& what, HRESULT result) {
        error = name + " " + what + " (" + FormatResult(result) + ")";
        return nullptr;
    };
    HRESULT result = hosted->m_factory.Fill([&](void** out) {
        return hosted->m_library.getClassObject(&object.classId, &IID_IClassFactory, out);
    });
    if (Failed(result)) {
        return failed("is not offered by " + path->string(), result);
    }
    // No outer object is passed, so the control is not aggregated; its other interfaces are asked
    // for from this IUnknown.
    result = hosted->m_control.Fill(
        [&](void** out) { return hosted->m_factory->CreateInstance(nullptr, IID_IUnknown, out); });
    if (Failed(result)) {
        return failed("could not be created", result);
    }

    // The parameters come from a page over the network: only a control that declares itself
    // safe for untrusted data gets them.
    ComPtr<IObjectSafety> safety;
    result = hosted->m_control.As(IID_IObjectSafety, safety);
    if (Succeeded(result)) {
        result = safety->SetInterfaceSafetyOptions(IID_IPersistPropertyBag,
                                                   INTERFACESAFE_FOR_UNTRUSTED_DATA,
                                                   INTERFACESAFE_FOR_UNTRUSTED_DATA);
    }
    // Covers both a control without IObjectSafety and one that refuses the option; Load is reached
    // in neither case.
    if (Failed(result)) {
        return failed("is not safe for parameters from a page", result);
    }

    ComPtr<IPersistPropertyBag> persist;
    result = hosted->m_control.As(IID_IPersistPropertyBag, persist);
    // The bag is local, so the control can read from it only while Open runs.
    TextPropertyBag bag(object.params);
    if (Succeeded(result)) {
        result = persist->Load(&bag);
    }
    if (Failed(result)) {
        return failed("did not take the page's parameters", result);
    }
    // Asked for last, so m_window is set in a HostedControl that Open returns, and Activate relies
    // on that.
    result = hosted->m_control.As(IID_IControlWindow, hosted->m_window);
    if (Failed(result)) {
        return failed("cannot be given a window", result);
    }
    return hosted;
}

HostedControl::~HostedControl() {
    Deactivate();
    // The window interface first: the control may live on only through it.
    m_window.Reset();
    m_control.Reset();
    m_factory.Reset();
}

bool HostedControl::Activate(QWidget* parent, std::string& error) {
    if (parent == nullptr) {
        error = "no window to put the control in";
        return false;
    }
    // Covers the parent at its present size: one of 800 by 600 gives 0, 0, 800, 600.
    const WindowRect rect{0, 0, parent->width(), parent->height()};
    const HRESULT result = m_window->CreateControlWindow(parent, rect);
    if (Failed(result)) {
        error = "the control " + FormatGuid(m_classId) + " could not make its window (" +
                FormatResult(result) + ")";
        return false;
    }
    return true;
}

void HostedControl::Deactivate() {
    // m_window is still null when Open failed before its last step, and the destructor comes
    // through here then too.
    if (m_window) {
        m_window->DestroyControlWindow();
    }
}

}  // namespace vyra::viewer
