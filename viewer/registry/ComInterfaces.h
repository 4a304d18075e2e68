#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "viewer/registry/Guid.h"

class QWidget;

// The small object model that the control library and its host share. Objects are reference
// counted and reached through interfaces asked for by identifier, so that a host that knows only
// a class identifier can create and drive the control across the library boundary. Both sides are
// built from this header by one compiler, so the interfaces carry C++ types directly.
namespace vyra::com {

using HRESULT = std::int32_t;
using DISPID = std::int32_t;

constexpr HRESULT MakeResult(std::uint32_t code) {
    return static_cast<HRESULT>(code);
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeResult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeResult(0x80004002);
inline constexpr HRESULT E_POINTER = MakeResult(0x80004003);
inline constexpr HRESULT E_FAIL = MakeResult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeResult(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = MakeResult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeResult(0x80070057);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeResult(0x80020003);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = MakeResult(0x80020006);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeResult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeResult(0x80040111);
inline constexpr HRESULT SELFREG_E_TYPELIB = MakeResult(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = MakeResult(0x80040201);

constexpr bool Succeeded(HRESULT result) {
    return result >= 0;
}

constexpr bool Failed(HRESULT result) {
    return result < 0;
}

// "0x80040111", the way results are quoted in messages.
std::string FormatResult(HRESULT result);

// Interface identifiers of the platform's object model, kept so that the safety answers speak
// of the same interfaces as everywhere else.
inline constexpr GUID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IPersist{0x0000010C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IPersistStorage{
    0x0000010A, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IPersistPropertyBag{
    0x37D84F60, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
inline constexpr GUID IID_IPersistStreamInit{
    0x7FD52380, 0x4E07, 0x101B, {0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13}};
inline constexpr GUID IID_IPersistMemory{
    0xBD1AE5E0, 0xA6AE, 0x11CE, {0xBD, 0x37, 0x50, 0x42, 0x00, 0xC1, 0x00, 0x00}};
inline constexpr GUID IID_IObjectSafety{
    0xCB5BDC81, 0x93C1, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};

// Our own interfaces: what a host on Linux needs in place of the platform's property bag,
// in-place activation and property page machinery.
inline constexpr GUID IID_IPropertyBag{
    0x11DCC508, 0xB589, 0x4307, {0xAD, 0xF1, 0xCC, 0x79, 0xE0, 0xD5, 0x00, 0xD4}};
inline constexpr GUID IID_IControlWindow{
    0xF8B72BD7, 0x16CF, 0x4C0E, {0x84, 0xE5, 0x4A, 0x96, 0xCD, 0x6F, 0xA9, 0x08}};
inline constexpr GUID IID_IPropertyPage{
    0xB87CD999, 0x573D, 0x45CD, {0x86, 0xFE, 0x94, 0xB1, 0x31, 0x55, 0x6D, 0x8E}};

// Options of IObjectSafety.
inline constexpr std::uint32_t INTERFACESAFE_FOR_UNTRUSTED_CALLER = 1;
inline constexpr std::uint32_t INTERFACESAFE_FOR_UNTRUSTED_DATA = 2;

// An object dies with its last Release, never through delete from outside.
class IUnknown {
public:
    // On success *object holds a counted reference; on failure it is null.
    virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
public:
    // outer must be null: no class of ours can be aggregated.
    virtual HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** object) = 0;
    // Keeps the library in use while no object of it exists.
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

// What a caller may do with a member of a dispatch interface.
enum class DispatchCall { Method, PropertyGet, PropertyPut };

// Late-bound calls by dispatch id. Every member the control has takes or gives one text or
// nothing, so one text carries the argument or the result.
class IDispatch : public IUnknown {
public:
    // Names compare without regard to case.
    virtual HRESULT GetIDOfName(std::string_view name, DISPID& id) = 0;
    virtual HRESULT Invoke(DISPID id, DispatchCall call, std::string& value) = 0;

protected:
    ~IDispatch() = default;
};

// Properties as named texts. The host implements it; the control reads from it when it loads.
class IPropertyBag : public IUnknown {
public:
    // E_INVALIDARG when the bag has no property of that name; names compare without case.
    virtual HRESULT Read(std::string_view name, std::string& value) = 0;
    virtual HRESULT Write(std::string_view name, std::string_view value) = 0;

protected:
    ~IPropertyBag() = default;
};

class IPersist : public IUnknown {
public:
    virtual HRESULT GetClassID(GUID& classId) = 0;

protected:
    ~IPersist() = default;
};

class IPersistPropertyBag : public IPersist {
public:
    // Starts from no stored properties at all.
    virtual HRESULT InitNew() = 0;
    virtual HRESULT Load(IPropertyBag* bag) = 0;
    virtual HRESULT Save(IPropertyBag* bag, bool clearDirty, bool saveAllProperties) = 0;

protected:
    ~IPersistPropertyBag() = default;
};

// The other persistence interfaces a control answers to. Nothing in the system stores a control
// in a stream, a storage or a memory block, so they carry only what does not need one.
class IPersistStreamInit : public IPersist {
public:
    // S_OK when the control changed since it was loaded, else S_FALSE.
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT InitNew() = 0;

protected:
    ~IPersistStreamInit() = default;
};

class IPersistStorage : public IPersist {
public:
    virtual HRESULT IsDirty() = 0;

protected:
    ~IPersistStorage() = default;
};

class IPersistMemory : public IPersist {
public:
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT InitNew() = 0;

protected:
    ~IPersistMemory() = default;
};

// What an object tells a host about being driven by untrusted scripts and data.
class IObjectSafety : public IUnknown {
public:
    virtual HRESULT GetInterfaceSafetyOptions(const GUID& iid, std::uint32_t* supported,
                                              std::uint32_t* enabled) = 0;
    virtual HRESULT SetInterfaceSafetyOptions(const GUID& iid, std::uint32_t optionMask,
                                              std::uint32_t enabledOptions) = 0;

protected:
    ~IObjectSafety() = default;
};

// Where the control's window goes inside the host's window, in the host window's pixels.
struct WindowRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// In-place activation: the host hands the control a parent widget to make its window in.
class IControlWindow : public IUnknown {
public:
    // The control's window becomes a child of parent (which stays the host's).
    virtual HRESULT CreateControlWindow(QWidget* parent, const WindowRect& rect) = 0;
    // Destroys the control's window and what it holds; S_FALSE when there was none.
    virtual HRESULT DestroyControlWindow() = 0;

protected:
    ~IControlWindow() = default;
};

class IPropertyPage : public IUnknown {
public:
    virtual HRESULT GetPageInfo(std::string& title) = 0;

protected:
    ~IPropertyPage() = default;
};

// `_DSafe`, the control's automation interface. Its members are reached directly or through
// IDispatch by their dispatch ids.
inline constexpr GUID DIID_DSafe{
    0xDF46477A, 0x1404, 0x11D0, {0x8F, 0x00, 0x00, 0xAA, 0x00, 0xBB, 0xF1, 0x19}};
inline constexpr DISPID DISPID_CAPTION = -518;
inline constexpr DISPID DISPID_ABOUTBOX = -552;

class DSafe : public IDispatch {
public:
    virtual HRESULT GetCaption(std::string& caption) = 0;
    virtual HRESULT PutCaption(std::string_view caption) = 0;
    virtual HRESULT AboutBox() = 0;

protected:
    ~DSafe() = default;
};

// QueryInterface of an object that has one interface besides IUnknown.
template <class Interface>
HRESULT AnswerQuery(Interface* self, const GUID& ownIid, const GUID& iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (iid != IID_IUnknown && iid != ownIid) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = self;
    self->AddRef();
    return S_OK;
}

// The exports of a control library, as a host looks them up.
extern "C" {
using DllGetClassObjectFunction = HRESULT (*)(const GUID* classId, const GUID* iid, void** object);
using DllCanUnloadNowFunction = HRESULT (*)();
using DllRegisterServerFunction = HRESULT (*)();
using DllUnregisterServerFunction = HRESULT (*)();
}

}  // namespace vyra::com
