/*
 * Sets up the module under test with a factory that logs a viewer window request before it returns
 * a plain widget or throws. Controls come from the module's class factory, so tests take the path
 * a host takes. When a test is over, the destructor checks that nothing still holds the module.
 */
#include "ControlFixture.h"

#include <stdexcept>

#include "viewer/control/Identifiers.h"

namespace vyra::viewer::testing {

using namespace com;

ControlTest::ControlTest()
    : m_module([this](ViewerState&, const std::string& hostName,
                      const std::array<int, kCameraCount>& videoPorts, QWidget* parent) {
          m_requests.push_back({hostName, videoPorts, parent});
          if (m_windowFails) {
              throw std::runtime_error("no viewer window");
          }
          auto* window = new QWidget(parent);
          window->setObjectName("viewer window");
          return window;
      }) {}

ControlTest::~ControlTest() {
    EXPECT_EQ(m_module.CanUnloadNow(), S_OK) << "a test left an object of the library alive";
}

ComPtr<IClassFactory> ClassFactoryOf(CVyraClientModule& module, const GUID& classId) {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(factory.Fill([&](void** out) {
        return module.GetClassObject(&classId, &IID_IClassFactory, out);
    }),
              S_OK);
    return factory;
}

ComPtr<IUnknown> CreateControlIn(CVyraClientModule& module) {
    const ComPtr<IClassFactory> factory = ClassFactoryOf(module, CLSID_VyraClientCtrl);
    ComPtr<IUnknown> control;
    if (factory) {
        EXPECT_EQ(control.Fill([&](void** out) {
            return factory->CreateInstance(nullptr, IID_IUnknown, out);
        }),
                  S_OK);
    }
    return control;
}

CVyraClientCtrl& ControlOf(const ComPtr<IUnknown>& control) {
    // The static_casts check nothing at run time, so the pointer must come from a CVyraClientCtrl
    // and be the IUnknown of its DSafe base.
    return *static_cast<CVyraClientCtrl*>(static_cast<DSafe*>(control.Get()));
}

}  // namespace vyra::viewer::testing
