/*
 * Makes objects of one class through a creator function and passes them on under the interface the
 * caller asks for. References to the factory and server locks both go to the module's Lock and
 * Unlock, so AddRef and LockServer(true) weigh the same there. Release destroys nothing, even at
 * 0.
 */
#include "viewer/control/ClassFactory.h"

#include <new>

#include "viewer/control/CVyraClientModule.h"

namespace vyra::viewer {

using namespace com;

ClassFactory::ClassFactory(CVyraClientModule& module, Creator creator)
    : m_module(module), m_creator(creator) {}

HRESULT ClassFactory::QueryInterface(const GUID& iid, void** object) {
    return AnswerQuery(static_cast<IClassFactory*>(this), IID_IClassFactory, iid, object);
}

std::uint32_t ClassFactory::AddRef() {
    m_module.Lock();
    return ++m_references;
}

std::uint32_t ClassFactory::Release() {
    // Taken from the decrement itself, since another thread may change the count before the
    // return.
    const std::uint32_t left = --m_references;
    m_module.Unlock();
    return left;
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, const GUID& iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (outer != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    // An exception must not unwind into the host, so it becomes a result.
    IUnknown* created = nullptr;
    try {
        created = m_creator(m_module);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
    // The caller's reference comes from QueryInterface; when it fails the object goes at once.
    const HRESULT result = created->QueryInterface(iid, object);
    created->Release();
    return result;
}

HRESULT ClassFactory::LockServer(bool lock) {
    if (lock) {
        m_module.Lock();
    } else {
        m_module.Unlock();
    }
    return S_OK;
}

}  // namespace vyra::viewer
