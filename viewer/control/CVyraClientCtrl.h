#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <atomic>
#include <string>

#include "protocol/Cameras.h"
#include "viewer/registry/ComInterfaces.h"

namespace vyra::viewer {

class CVyraClientModule;

// The viewer control. It draws nothing and does little: it reads where the station is from its
// properties, initialises the viewer's shared state and, once the host gives it a window, puts the
// viewer window (which opens the connections and runs the whole user interface) inside it.
//
// The control object lives by its references, its window by its parent: the window is made at
// window creation as a child of the host's widget and may go with it, so the object holds it
// only weakly.
class CVyraClientCtrl final : public com::DSafe,
                              public com::IPersistPropertyBag,
                              public com::IPersistStreamInit,
                              public com::IPersistStorage,
                              public com::IPersistMemory,
                              public com::IObjectSafety,
                              public com::IControlWindow {
public:
    // Holds one reference for its creator.
    explicit CVyraClientCtrl(CVyraClientModule& module);
    CVyraClientCtrl(const CVyraClientCtrl&) = delete;
    CVyraClientCtrl& operator=(const CVyraClientCtrl&) = delete;

    com::HRESULT QueryInterface(const com::GUID& iid, void** object) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;

    com::HRESULT GetIDOfName(std::string_view name, com::DISPID& id) override;
    com::HRESULT Invoke(com::DISPID id, com::DispatchCall call, std::string& value) override;
    com::HRESULT GetCaption(std::string& caption) override;
    // Marks the control as modified; the caption is neither kept with the properties nor drawn.
    com::HRESULT PutCaption(std::string_view caption) override;
    com::HRESULT AboutBox() override;

    com::HRESULT GetClassID(com::GUID& classId) override;
    com::HRESULT IsDirty() override;
    // The property exchange with no stored properties.
    com::HRESULT InitNew() override;
    com::HRESULT Load(com::IPropertyBag* bag) override;
    // Nothing in the system saves the control, so it keeps no saved form: E_NOTIMPL.
    com::HRESULT Save(com::IPropertyBag* bag, bool clearDirty, bool saveAllProperties) override;

    com::HRESULT GetInterfaceSafetyOptions(const com::GUID& iid, std::uint32_t* supported,
                                           std::uint32_t* enabled) override;
    com::HRESULT SetInterfaceSafetyOptions(const com::GUID& iid, std::uint32_t optionMask,
                                           std::uint32_t enabledOptions) override;

    // E_UNEXPECTED when the control has a window already. The viewer window is made at the
    // first window creation only; a failure to make it is swallowed and leaves the control
    // empty.
    com::HRESULT CreateControlWindow(QWidget* parent, const com::WindowRect& rect) override;
    com::HRESULT DestroyControlWindow() override;

    const std::string& HostName() const { return m_hostName; }
    const std::array<int, kCameraCount>& VideoPorts() const { return m_videoPorts; }
    QWidget* ControlWidget() const { return m_window; }
    QWidget* ViewerWindow() const { return m_viewerWindow; }

private:
    ~CVyraClientCtrl();

    com::HRESULT LoadProperties(com::IPropertyBag* bag);
    void CreateViewerWindow();

    CVyraClientModule& m_module;
    std::atomic<std::uint32_t> m_references{1};
    std::string m_hostName;
    std::array<int, kCameraCount> m_videoPorts{};
    std::string m_caption;
    bool m_modified = false;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_viewerWindow;
    bool m_viewerWindowMade = false;
};

}  // namespace vyra::viewer
