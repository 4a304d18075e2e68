#pragma once

#include <atomic>

#include "viewer/registry/ComInterfaces.h"

namespace vyra::viewer {

class CVyraClientModule;

// Makes the objects of one class. Factories live as long as the module; a reference to one
// keeps the library in use, as an object does.
class ClassFactory final : public com::IClassFactory {
public:
    // Returns a new object holding one reference for its caller.
    using Creator = com::IUnknown* (*)(CVyraClientModule& module);

    ClassFactory(CVyraClientModule& module, Creator creator);
    ~ClassFactory() = default;
    ClassFactory(const ClassFactory&) = delete;
    ClassFactory& operator=(const ClassFactory&) = delete;

    com::HRESULT QueryInterface(const com::GUID& iid, void** object) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;

    com::HRESULT CreateInstance(com::IUnknown* outer, const com::GUID& iid, void** object) override;
    com::HRESULT LockServer(bool lock) override;

private:
    CVyraClientModule& m_module;
    Creator m_creator;
    std::atomic<std::uint32_t> m_references{0};
};

}  // namespace vyra::viewer
