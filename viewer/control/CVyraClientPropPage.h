#pragma once

#include <atomic>

#include "viewer/registry/ComInterfaces.h"

namespace vyra::viewer {

class CVyraClientModule;

// The control's property page: registered so that hosts find it, but it has no controls and
// edits nothing.
class CVyraClientPropPage final : public com::IPropertyPage {
public:
    // Holds one reference for its creator.
    explicit CVyraClientPropPage(CVyraClientModule& module);
    CVyraClientPropPage(const CVyraClientPropPage&) = delete;
    CVyraClientPropPage& operator=(const CVyraClientPropPage&) = delete;

    com::HRESULT QueryInterface(const com::GUID& iid, void** object) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;

    // The caption "General".
    com::HRESULT GetPageInfo(std::string& title) override;

private:
    ~CVyraClientPropPage();

    CVyraClientModule& m_module;
    std::atomic<std::uint32_t> m_references{1};
};

}  // namespace vyra::viewer
