/*
 * Drives the control and its module through the COM interfaces a host uses: safety options,
 * dispatch, window creation and destruction, class factories and unloading. A typical test makes a
 * control, reaches an interface with As, and compares the returned codes with the state seen
 * through Control() or m_requests. Two tables feed the safety tests, one for reading options and
 * one for setting them. References and server locks have to be gone by the end of a fixture test,
 * because the fixture then asks the module whether it can unload.
 */
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ControlFixture.h"
#include "viewer/control/CVyraClientCtrl.h"
#include "viewer/control/Identifiers.h"
#include "viewer/control/ObjectSafety.h"
#include "viewer/registry/ComPtr.h"
#include "viewer/registry/TextPropertyBag.h"

namespace vyra::viewer::testing {
namespace {

using namespace com;

// An object that exposes IUnknown and nothing else.
class BareObject final : public IUnknown {
public:
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        *object = iid == IID_IUnknown ? this : nullptr;
        return *object != nullptr ? S_OK : E_NOINTERFACE;
    }
    // The counts are fixed because the tests keep this object on the stack; Release must not
    // delete it.
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
};

// One row for reading the options. The supported bits have no field, since the test expects 3 for
// every row, refused interfaces included.
struct GetCase {
    const char* name;
    GUID iid;
    HRESULT result;
    std::uint32_t enabled;
};

// Dispatch reports bit 1 and the persistence interfaces bit 2. The refused rows pair E_NOINTERFACE
// with 0, whether the control exposes the interface or not.
const GetCase kGetCases[] = {
    {"IDispatch", IID_IDispatch, S_OK, 1},
    {"IPersistPropertyBag", IID_IPersistPropertyBag, S_OK, 2},
    {"IPersistStreamInit", IID_IPersistStreamInit, S_OK, 2},
    {"IPersistStorage", IID_IPersistStorage, S_OK, 2},
    {"IPersistMemory", IID_IPersistMemory, S_OK, 2},
    // Exposed, but not one the control declares safe.
    {"IUnknown", IID_IUnknown, E_NOINTERFACE, 0},
    {"_DSafe", DIID_DSafe, E_NOINTERFACE, 0},
    {"IObjectSafety", IID_IObjectSafety, E_NOINTERFACE, 0},
    {"IPersist", IID_IPersist, E_NOINTERFACE, 0},
    // Not exposed at all.
    {"IClassFactory", IID_IClassFactory, E_NOINTERFACE, 0},
    {"unknown", CATID_SafeForScripting, E_NOINTERFACE, 0},
};

struct SetCase {
    const char* name;
    GUID iid;
    std::uint32_t mask;
    std::uint32_t enabled;
    HRESULT result;
};

// A row succeeds when mask and enabled are both zero, or both equal the bits reported for that
// interface. IPersistPropertyBag reports 2, so 2 2 passes, while 3 2 fails although the enabled
// bits match, because the mask asks about one bit more. The 0 0 rows pass even for IClassFactory,
// which the control does not expose.
const SetCase kSetCases[] = {
    {"IDispatch 1 1", IID_IDispatch, 1, 1, S_OK},
    {"IDispatch 3 3", IID_IDispatch, 3, 3, E_FAIL},
    {"IDispatch 1 0", IID_IDispatch, 1, 0, E_FAIL},
    {"IDispatch 2 2", IID_IDispatch, 2, 2, E_FAIL},
    {"IDispatch 0 0", IID_IDispatch, 0, 0, S_OK},
    {"IPersistPropertyBag 2 2", IID_IPersistPropertyBag, 2, 2, S_OK},
    {"IPersistPropertyBag 1 1", IID_IPersistPropertyBag, 1, 1, E_FAIL},
    {"IPersistPropertyBag 3 2", IID_IPersistPropertyBag, 3, 2, E_FAIL},
    {"IPersistMemory 2 2", IID_IPersistMemory, 2, 2, S_OK},
    {"IUnknown 1 1", IID_IUnknown, 1, 1, E_FAIL},
    {"IClassFactory 0 0", IID_IClassFactory, 0, 0, S_OK},
    {"IClassFactory 1 1", IID_IClassFactory, 1, 1, E_FAIL},
};

TEST_F(ControlTest, SafetyOptionsAsReported) {
    const ComPtr<IUnknown> control = CreateControl();
    ComPtr<IObjectSafety> safety;
    ASSERT_EQ(control.As(IID_IObjectSafety, safety), S_OK);
    for (const GetCase& c : kGetCases) {
        SCOPED_TRACE(c.name);
        // 99 is no valid answer, so the checks below prove that both outputs are written even when
        // the call returns E_NOINTERFACE.
        std::uint32_t supported = 99;
        std::uint32_t enabled = 99;
        EXPECT_EQ(safety->GetInterfaceSafetyOptions(c.iid, &supported, &enabled), c.result);
        EXPECT_EQ(supported, 3u);
        EXPECT_EQ(enabled, c.enabled);
    }
    std::uint32_t options = 0;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &options), E_POINTER);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &options, nullptr), E_POINTER);
}

TEST_F(ControlTest, SafetyOptionsAcceptedOnlyAsReported) {
    const ComPtr<IUnknown> control = CreateControl();
    ComPtr<IObjectSafety> safety;
    ASSERT_EQ(control.As(IID_IObjectSafety, safety), S_OK);
    for (const SetCase& c : kSetCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(safety->SetInterfaceSafetyOptions(c.iid, c.mask, c.enabled), c.result);
    }
}

// Calls the free functions directly, with an object that refuses every interface but IUnknown. The
// answer must therefore depend on what the object exposes and not on the interface identifier
// alone: IDispatch, which gives 1 for the control, gives 0 here. Setting nothing (0 0) still
// succeeds.
TEST(ObjectSafetyTest, InterfacesTheObjectDoesNotExposeAreNeverSafe) {
    BareObject object;
    std::uint32_t supported = 0;
    std::uint32_t enabled = 99;
    EXPECT_EQ(GetInterfaceSafetyOptions(object, IID_IDispatch, &supported, &enabled),
              E_NOINTERFACE);
    EXPECT_EQ(supported, 3u);
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(SetInterfaceSafetyOptions(object, IID_IDispatch, 1, 1), E_FAIL);
    EXPECT_EQ(SetInterfaceSafetyOptions(object, IID_IPersistPropertyBag, 2, 2), E_FAIL);
    EXPECT_EQ(SetInterfaceSafetyOptions(object, IID_IPersistPropertyBag, 0, 0), S_OK);
}

TEST_F(ControlTest, CaptionAndAboutBoxThroughDispatch) {
    const ComPtr<IUnknown> control = CreateControl();
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(control.As(IID_IDispatch, dispatch), S_OK);
    ComPtr<IPersistStreamInit> persist;
    ASSERT_EQ(control.As(IID_IPersistStreamInit, persist), S_OK);

    DISPID caption = 0;
    DISPID aboutBox = 0;
    EXPECT_EQ(dispatch->GetIDOfName("caption", caption), S_OK);
    // -518 and -552 are the standard DISPID_CAPTION and DISPID_ABOUTBOX, which hosts may use
    // without looking up the name, so they must not change.
    EXPECT_EQ(caption, -518);
    EXPECT_EQ(dispatch->GetIDOfName("AboutBox", aboutBox), S_OK);
    EXPECT_EQ(aboutBox, -552);
    DISPID unknown = 7;
    EXPECT_EQ(dispatch->GetIDOfName("Click", unknown), DISP_E_UNKNOWNNAME);

    // The old text shows that the getter replaces the string instead of leaving it when the
    // caption is empty.
    std::string text = "stale";
    EXPECT_EQ(dispatch->Invoke(caption, DispatchCall::PropertyGet, text), S_OK);
    EXPECT_EQ(text, "");
    // IsDirty answers S_FALSE for unchanged and S_OK for changed, so reading the caption must not
    // mark the control, and the put below must.
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    // Outer blanks, a tab and a byte outside ASCII have to come back unchanged, so the caption may
    // be neither trimmed nor converted.
    text = " Front door \t\xE9 ";
    EXPECT_EQ(dispatch->Invoke(caption, DispatchCall::PropertyPut, text), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_OK);
    std::string read;
    EXPECT_EQ(dispatch->Invoke(caption, DispatchCall::PropertyGet, read), S_OK);
    EXPECT_EQ(read, text);

    std::string none;
    EXPECT_EQ(dispatch->Invoke(aboutBox, DispatchCall::Method, none), S_OK);
    // A known member called in the wrong way gives the same error as the unknown number -600: the
    // caption is no method, and the about box is no property.
    EXPECT_EQ(dispatch->Invoke(caption, DispatchCall::Method, none), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(dispatch->Invoke(aboutBox, DispatchCall::PropertyGet, none), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(dispatch->Invoke(-600, DispatchCall::Method, none), DISP_E_MEMBERNOTFOUND);
}

TEST_F(ControlTest, WindowCreationMakesTheViewerWindowOnceInItsLife) {
    const ComPtr<IUnknown> control = CreateControl();
    TextPropertyBag bag({{"ServerHostname", "station"}, {"ServerVideoPort02", "2272"}});
    ComPtr<IPersistPropertyBag> persist;
    ASSERT_EQ(control.As(IID_IPersistPropertyBag, persist), S_OK);
    ASSERT_EQ(persist->Load(&bag), S_OK);
    ComPtr<IControlWindow> window;
    ASSERT_EQ(control.As(IID_IControlWindow, window), S_OK);

    // Declared after the control, the host is destroyed first when the test ends, taking the
    // control's window with it while the control still lives.
    QWidget host;
    host.resize(640, 480);
    ASSERT_EQ(window->CreateControlWindow(&host, {0, 0, 640, 480}), S_OK);
    QWidget* own = Control(control).ControlWidget();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->parentWidget(), &host);
    EXPECT_EQ(own->geometry(), QRect(0, 0, 640, 480));
    ASSERT_EQ(m_requests.size(), 1u);
    EXPECT_EQ(m_requests[0].hostName, "station");
    // Property names count cameras from 01 and the array from 0, so ServerVideoPort02 lands in
    // element 1; element 0 has no property and stays 0.
    EXPECT_EQ(m_requests[0].videoPorts[1], 2272);
    EXPECT_EQ(m_requests[0].videoPorts[0], 0);
    EXPECT_EQ(m_requests[0].parent, own);
    QWidget* viewer = Control(control).ViewerWindow();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->parentWidget(), own);
    // Qt reports a child as visible only when its ancestors are shown too, so the host must be
    // shown before the check.
    host.show();
    EXPECT_TRUE(viewer->isVisible());

    EXPECT_EQ(window->CreateControlWindow(&host, {0, 0, 640, 480}), E_UNEXPECTED);
    // The control still has its window here, yet the answer is E_POINTER and not E_UNEXPECTED: the
    // null parent takes precedence over the existing window.
    EXPECT_EQ(window->CreateControlWindow(nullptr, {0, 0, 640, 480}), E_POINTER);

    // The viewer window goes with the control's window, and a new window gets none.
    EXPECT_EQ(window->DestroyControlWindow(), S_OK);
    EXPECT_EQ(Control(control).ViewerWindow(), nullptr);
    EXPECT_EQ(window->DestroyControlWindow(), S_FALSE);
    ASSERT_EQ(window->CreateControlWindow(&host, {0, 0, 640, 480}), S_OK);
    // Still one request: the second window was created without asking the factory again, so it has
    // no children.
    EXPECT_EQ(m_requests.size(), 1u);
    EXPECT_TRUE(Control(control).ControlWidget()->findChildren<QWidget*>().isEmpty());
}

TEST_F(ControlTest, FailingViewerWindowLeavesTheControlEmpty) {
    // The factory lambda reads this flag when it is called, so it has to be set before
    // CreateControlWindow.
    m_windowFails = true;
    const ComPtr<IUnknown> control = CreateControl();
    ComPtr<IControlWindow> window;
    ASSERT_EQ(control.As(IID_IControlWindow, window), S_OK);
    QWidget host;
    // The factory's exception must not reach the host. Creation still reports S_OK and the control
    // keeps its own window, only without a viewer in it.
    EXPECT_EQ(window->CreateControlWindow(&host, {0, 0, 640, 480}), S_OK);
    EXPECT_EQ(m_requests.size(), 1u);
    ASSERT_NE(Control(control).ControlWidget(), nullptr);
    EXPECT_TRUE(Control(control).ControlWidget()->findChildren<QWidget*>().isEmpty());
    EXPECT_EQ(Control(control).ViewerWindow(), nullptr);
}

TEST_F(ControlTest, HostWindowMayGoBeforeTheControl) {
    const ComPtr<IUnknown> control = CreateControl();
    ComPtr<IControlWindow> window;
    ASSERT_EQ(control.As(IID_IControlWindow, window), S_OK);
    {
        // Leaving this scope destroys the host, and Qt deletes its child widgets with it. The
        // control must notice this: its accessors then give null instead of dangling pointers, and
        // DestroyControlWindow finds nothing to do.
        QWidget host;
        ASSERT_EQ(window->CreateControlWindow(&host, {0, 0, 640, 480}), S_OK);
    }
    EXPECT_EQ(Control(control).ControlWidget(), nullptr);
    EXPECT_EQ(Control(control).ViewerWindow(), nullptr);
    EXPECT_EQ(window->DestroyControlWindow(), S_FALSE);
}

TEST_F(ControlTest, ClassObjectsAndUnloading) {
    // Starts as a non-null value that must not be dereferenced, so the null check below proves
    // that a failed call clears the output.
    void* object = reinterpret_cast<void*>(1);
    const GUID unknown = CATID_SafeForScripting;
    EXPECT_EQ(m_module.GetClassObject(&unknown, &IID_IClassFactory, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(m_module.GetClassObject(&CLSID_VyraClientCtrl, &IID_IDispatch, &object),
              E_NOINTERFACE);
    // The refused requests above must leave no reference behind, or the module would stay loaded
    // for good.
    EXPECT_EQ(m_module.CanUnloadNow(), S_OK);

    ComPtr<IClassFactory> factory = ClassFactoryOf(m_module, CLSID_VyraClientCtrl);
    ASSERT_TRUE(factory);
    EXPECT_EQ(m_module.CanUnloadNow(), S_FALSE);
    BareObject outer;
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    ComPtr<IDispatch> control;
    ASSERT_EQ(control.Fill(
                  [&](void** out) { return factory->CreateInstance(nullptr, IID_IDispatch, out); }),
              S_OK);
    // With the factory gone, the control alone must keep the module loaded; releasing it then
    // allows unloading.
    factory.Reset();
    EXPECT_EQ(m_module.CanUnloadNow(), S_FALSE);
    control.Reset();
    EXPECT_EQ(m_module.CanUnloadNow(), S_OK);

    ComPtr<IClassFactory> pageFactory = ClassFactoryOf(m_module, CLSID_VyraClientPropPage);
    ASSERT_TRUE(pageFactory);
    // The lock belongs to the module and not to this factory: it still blocks unloading after the
    // factory is released, and another factory can undo it.
    ASSERT_EQ(pageFactory->LockServer(true), S_OK);
    pageFactory.Reset();
    EXPECT_EQ(m_module.CanUnloadNow(), S_FALSE);
    const ComPtr<IClassFactory> again = ClassFactoryOf(m_module, CLSID_VyraClientPropPage);
    ASSERT_TRUE(again);
    ComPtr<IPropertyPage> page;
    ASSERT_EQ(page.Fill([&](void** out) {
        return again->CreateInstance(nullptr, IID_IPropertyPage, out);
    }),
              S_OK);
    std::string title;
    EXPECT_EQ(page->GetPageInfo(title), S_OK);
    EXPECT_EQ(title, "General");
    // Balances the lock taken above; without it the fixture's check in the destructor would fail.
    EXPECT_EQ(again->LockServer(false), S_OK);
}

}  // namespace
}  // namespace vyra::viewer::testing
