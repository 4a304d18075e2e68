/*
 * Implements the control that a host drives through COM-style interfaces. The properties are meant
 * to be loaded first, by InitNew or Load, which sets the host name and video ports and initialises
 * the shared state; CreateControlWindow then makes the container window and has the module's
 * factory put the viewer inside it with those values. The object counts its references and deletes
 * itself, while its windows are held weakly and may go earlier. It keeps the module locked as long
 * as it lives.
 */
#include "viewer/control/CVyraClientCtrl.h"

#include "protocol/TextCase.h"
#include "viewer/control/CVyraClientModule.h"
#include "viewer/control/Identifiers.h"
#include "viewer/control/ObjectSafety.h"
#include "viewer/control/PropertyExchange.h"

namespace vyra::viewer {

using namespace com;

CVyraClientCtrl::CVyraClientCtrl(CVyraClientModule& module) : m_module(module) {
    m_module.Lock();
}

CVyraClientCtrl::~CVyraClientCtrl() {
    DestroyControlWindow();
    m_module.Unlock();
}

HRESULT CVyraClientCtrl::QueryInterface(const GUID& iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    // Each cast picks the base whose functions the caller will use; a plain this turned into void*
    // could be the wrong address. IUnknown goes through DSafe every time, because COM identifies
    // an object by that one pointer.
    void* found = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID_DSafe) {
        found = static_cast<DSafe*>(this);
    } else if (iid == IID_IPersist || iid == IID_IPersistPropertyBag) {
        found = static_cast<IPersistPropertyBag*>(this);
    } else if (iid == IID_IPersistStreamInit) {
        found = static_cast<IPersistStreamInit*>(this);
    } else if (iid == IID_IPersistStorage) {
        found = static_cast<IPersistStorage*>(this);
    } else if (iid == IID_IPersistMemory) {
        found = static_cast<IPersistMemory*>(this);
    } else if (iid == IID_IObjectSafety) {
        found = static_cast<IObjectSafety*>(this);
    } else if (iid == IID_IControlWindow) {
        found = static_cast<IControlWindow*>(this);
    }
    *object = found;
    if (found == nullptr) {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

std::uint32_t CVyraClientCtrl::AddRef() {
    return ++m_references;
}

std::uint32_t CVyraClientCtrl::Release() {
    // Kept in a local because the members are gone after the delete. An object made and queried
    // once has two references: the first Release returns 1, the second destroys it and returns 0.
    const std::uint32_t left = --m_references;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT CVyraClientCtrl::GetIDOfName(std::string_view name, DISPID& id) {
    if (EqualsIgnoringCase(name, "Caption")) {
        id = DISPID_CAPTION;
    } else if (EqualsIgnoringCase(name, "AboutBox")) {
        id = DISPID_ABOUTBOX;
    } else {
        return DISP_E_UNKNOWNNAME;
    }
    return S_OK;
}

HRESULT CVyraClientCtrl::Invoke(DISPID id, DispatchCall call, std::string& value) {
    // The id and the kind of call must match as a pair: reading DISPID_ABOUTBOX as a property ends
    // in DISP_E_MEMBERNOTFOUND.
    if (id == DISPID_CAPTION && call == DispatchCall::PropertyGet) {
        return GetCaption(value);
    }
    if (id == DISPID_CAPTION && call == DispatchCall::PropertyPut) {
        return PutCaption(value);
    }
    if (id == DISPID_ABOUTBOX && call == DispatchCall::Method) {
        return AboutBox();
    }
    return DISP_E_MEMBERNOTFOUND;
}

HRESULT CVyraClientCtrl::GetCaption(std::string& caption) {
    caption = m_caption;
    return S_OK;
}

HRESULT CVyraClientCtrl::PutCaption(std::string_view caption) {
    m_caption = std::string(caption);
    m_modified = true;
    return S_OK;
}

HRESULT CVyraClientCtrl::AboutBox() {
    return S_OK;
}

HRESULT CVyraClientCtrl::GetClassID(GUID& classId) {
    classId = CLSID_VyraClientCtrl;
    return S_OK;
}

HRESULT CVyraClientCtrl::IsDirty() {
    return m_modified ? S_OK : S_FALSE;
}

HRESULT CVyraClientCtrl::InitNew() {
    return LoadProperties(nullptr);
}

HRESULT CVyraClientCtrl::Load(IPropertyBag* bag) {
    if (bag == nullptr) {
        return E_POINTER;
    }
    return LoadProperties(bag);
}

HRESULT CVyraClientCtrl::Save(IPropertyBag*, bool, bool) {
    return E_NOTIMPL;
}

// InitNew comes here with null, Load with its bag. The answer is S_OK even when the exchange takes
// nothing, and the modified flag is cleared either way.
HRESULT CVyraClientCtrl::LoadProperties(IPropertyBag* bag) {
    ControlProperties properties;
    // A property set of another version takes nothing and leaves the shared state alone.
    if (viewer::ExchangeProperties(bag, properties)) {
        m_hostName = properties.hostName;
        m_videoPorts = properties.videoPorts;
        // The control port is not the control's: it goes straight to the shared state.
        m_module.State().Initialise(properties.hostName, properties.controlPort);
    }
    m_modified = false;
    return S_OK;
}

HRESULT CVyraClientCtrl::GetInterfaceSafetyOptions(const GUID& iid, std::uint32_t* supported,
                                                   std::uint32_t* enabled) {
    // The viewer:: prefix reaches the free function; the bare name would find this member.
    return viewer::GetInterfaceSafetyOptions(*static_cast<DSafe*>(this), iid, supported, enabled);
}

HRESULT CVyraClientCtrl::SetInterfaceSafetyOptions(const GUID& iid, std::uint32_t optionMask,
                                                   std::uint32_t enabledOptions) {
    return viewer::SetInterfaceSafetyOptions(*static_cast<DSafe*>(this), iid, optionMask,
                                             enabledOptions);
}

HRESULT CVyraClientCtrl::CreateControlWindow(QWidget* parent, const WindowRect& rect) {
    if (parent == nullptr) {
        return E_POINTER;
    }
    // m_window turns null when the host's widget takes the window with it, so a new one can then
    // be made.
    if (m_window) {
        return E_UNEXPECTED;
    }
    try {
        auto* window = new QWidget(parent);
        window->setObjectName("VyraClientCtrl");
        window->setGeometry(rect.left, rect.top, rect.width, rect.height);
        window->show();
        m_window = window;
    } catch (...) {
        return E_FAIL;
    }
    // The flag stays false when the factory throws or returns null, so the next window creation
    // tries again; once true, a later control window gets no viewer.
    if (!m_viewerWindowMade) {
        CreateViewerWindow();
    }
    return S_OK;
}

void CVyraClientCtrl::CreateViewerWindow() {
    try {
        QWidget* viewer =
            m_module.WindowFactory()(m_module.State(), m_hostName, m_videoPorts, m_window);
        if (viewer != nullptr) {
            m_viewerWindow = viewer;
            m_viewerWindowMade = true;
            viewer->show();
        }
    } catch (...) {
        // The control stays an empty window; the host carries on.
    }
}

// Also runs from the destructor, where S_FALSE just means that the window went earlier or was
// never made.
HRESULT CVyraClientCtrl::DestroyControlWindow() {
    if (!m_window) {
        return S_FALSE;
    }
    delete m_window.data();
    return S_OK;
}

}  // namespace vyra::viewer
