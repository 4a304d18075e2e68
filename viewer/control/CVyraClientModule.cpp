/*
 * Sets up what the loaded library shares and hands out its two class factories. A host's request
 * for a class goes to GetClassObject, whose factories are given the functions here that make the
 * control and the property page. Both kinds of object take a lock in their constructor and give it
 * back in their destructor, and CanUnloadNow reads that count.
 */
#include "viewer/control/CVyraClientModule.h"

#include <utility>

#include "viewer/CMainMenuDlg.h"
#include "viewer/control/CVyraClientCtrl.h"
#include "viewer/control/CVyraClientPropPage.h"
#include "viewer/control/Identifiers.h"

namespace vyra::viewer {
namespace {

// The control has several interface bases, so the way to IUnknown is named: through DSafe, the
// same one QueryInterface answers with.
com::IUnknown* NewControl(CVyraClientModule& module) {
    return static_cast<com::DSafe*>(new CVyraClientCtrl(module));
}

com::IUnknown* NewPropPage(CVyraClientModule& module) {
    return new CVyraClientPropPage(module);
}

}  // namespace

QWidget* MakeMainMenuDlg(ViewerState& state, const std::string& hostName,
                         const std::array<int, kCameraCount>& videoPorts, QWidget* parent) {
    return new CMainMenuDlg(state, hostName, videoPorts, parent);
}

// The platform's module start also brings up its socket layer and warns when it cannot. On
// Linux sockets need no start-up, so there is nothing to do and nothing that could fail here.
CVyraClientModule::CVyraClientModule(ViewerWindowFactory windowFactory)
    : m_windowFactory(std::move(windowFactory)),
      m_controlFactory(*this, NewControl),
      m_propPageFactory(*this, NewPropPage) {}

void CVyraClientModule::Lock() {
    ++m_locks;
}

void CVyraClientModule::Unlock() {
    --m_locks;
}

com::HRESULT CVyraClientModule::GetClassObject(const com::GUID* classId, const com::GUID* iid,
                                               void** object) {
    if (object == nullptr) {
        return com::E_POINTER;
    }
    *object = nullptr;
    // The caller's pointer is null by now, so a refusal for a missing or unknown class id leaves
    // nothing to release.
    if (classId == nullptr || iid == nullptr) {
        return com::E_POINTER;
    }
    ClassFactory* factory = nullptr;
    if (*classId == CLSID_VyraClientCtrl) {
        factory = &m_controlFactory;
    } else if (*classId == CLSID_VyraClientPropPage) {
        factory = &m_propPageFactory;
    } else {
        return com::CLASS_E_CLASSNOTAVAILABLE;
    }
    return factory->QueryInterface(*iid, object);
}

com::HRESULT CVyraClientModule::CanUnloadNow() const {
    return m_locks == 0 ? com::S_OK : com::S_FALSE;
}

}  // namespace vyra::viewer
