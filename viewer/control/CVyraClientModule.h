#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <string>

#include "protocol/Cameras.h"
#include "viewer/ViewerState.h"
#include "viewer/control/ClassFactory.h"
#include "viewer/registry/ComInterfaces.h"

class QWidget;

namespace vyra::viewer {

// Makes the viewer window as a child of the control's window; the window frees itself with its
// parent. A seam so that the control can be tested without connections.
using ViewerWindowFactory =
    std::function<QWidget*(ViewerState& state, const std::string& hostName,
                           const std::array<int, kCameraCount>& videoPorts, QWidget* parent)>;

// The viewer window of the product: CMainMenuDlg.
QWidget* MakeMainMenuDlg(ViewerState& state, const std::string& hostName,
                         const std::array<int, kCameraCount>& videoPorts, QWidget* parent);

// What the control library holds once per load: the viewer's shared state, the class factories
// and the count of what keeps the library in use (objects, factory references, server locks).
class CVyraClientModule {
public:
    explicit CVyraClientModule(ViewerWindowFactory windowFactory = MakeMainMenuDlg);
    CVyraClientModule(const CVyraClientModule&) = delete;
    CVyraClientModule& operator=(const CVyraClientModule&) = delete;

    ViewerState& State() { return m_state; }
    const ViewerWindowFactory& WindowFactory() const { return m_windowFactory; }

    void Lock();
    void Unlock();

    // The class factory of the control or of its property page; CLASS_E_CLASSNOTAVAILABLE for
    // any other class.
    com::HRESULT GetClassObject(const com::GUID* classId, const com::GUID* iid, void** object);
    // S_OK when nothing of the library is in use, else S_FALSE.
    com::HRESULT CanUnloadNow() const;

private:
    ViewerState m_state;
    ViewerWindowFactory m_windowFactory;
    std::atomic<long> m_locks{0};
    ClassFactory m_controlFactory;
    ClassFactory m_propPageFactory;
};

}  // namespace vyra::viewer
