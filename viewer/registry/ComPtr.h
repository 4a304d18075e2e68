#pragma once

#include <utility>

#include "viewer/registry/ComInterfaces.h"

namespace vyra::com {

// Holds one counted reference to an interface and releases it when it goes.
template <class Interface>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : m_pointer(std::exchange(other.m_pointer, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            Reset();
            m_pointer = std::exchange(other.m_pointer, nullptr);
        }
        return *this;
    }

    Interface* Get() const { return m_pointer; }
    Interface* operator->() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }

    void Reset() {
        if (m_pointer != nullptr) {
            std::exchange(m_pointer, nullptr)->Release();
        }
    }

    // Takes the reference that call hands back through its out parameter, the way
    // QueryInterface, CreateInstance and DllGetClassObject do; keeps nothing on failure.
    template <class Call>
    HRESULT Fill(Call&& call) {
        Reset();
        void* raw = nullptr;
        const HRESULT result = std::forward<Call>(call)(&raw);
        if (Succeeded(result)) {
            m_pointer = static_cast<Interface*>(raw);
        }
        return result;
    }

    // Asks the object for another of its interfaces.
    template <class Other>
    HRESULT As(const GUID& iid, ComPtr<Other>& other) const {
        if (m_pointer == nullptr) {
            other.Reset();
            return E_POINTER;
        }
        return other.Fill([&](void** out) { return m_pointer->QueryInterface(iid, out); });
    }

private:
    Interface* m_pointer = nullptr;
};

}  // namespace vyra::com
