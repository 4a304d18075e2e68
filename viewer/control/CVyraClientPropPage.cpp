/*
 * Implements a property page whose page information is just a title. It shares the control's
 * lifetime scheme: the object counts its references, deletes itself at zero and keeps the module
 * locked meanwhile.
 */
#include "viewer/control/CVyraClientPropPage.h"

#include "viewer/control/CVyraClientModule.h"
#include "viewer/control/Identifiers.h"

namespace vyra::viewer {

using namespace com;

CVyraClientPropPage::CVyraClientPropPage(CVyraClientModule& module) : m_module(module) {
    m_module.Lock();
}

CVyraClientPropPage::~CVyraClientPropPage() {
    m_module.Unlock();
}

HRESULT CVyraClientPropPage::QueryInterface(const GUID& iid, void** object) {
    return AnswerQuery(static_cast<IPropertyPage*>(this), IID_IPropertyPage, iid, object);
}

std::uint32_t CVyraClientPropPage::AddRef() {
    return ++m_references;
}

std::uint32_t CVyraClientPropPage::Release() {
    // The count is copied because m_references is gone once the object has deleted itself.
    const std::uint32_t left = --m_references;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT CVyraClientPropPage::GetPageInfo(std::string& title) {
    title = std::string(kPropPageCaption);
    return S_OK;
}

}  // namespace vyra::viewer
