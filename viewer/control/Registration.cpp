/*
 * Writes and removes the registry keys by which hosts find the type library, the control and its
 * property page. Small functions build the key paths from the fixed identifiers, and registering
 * and unregistering share them, so that one names the same keys as the other. The work is split
 * into separate Update calls on the store, in a fixed order: type library, classes, categories,
 * then the control's marks. Nothing here undoes an earlier call when a later one fails, so a
 * failed registration can leave its first keys in place.
 */
#include "viewer/control/Registration.h"

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "viewer/control/Identifiers.h"

namespace vyra::viewer {
namespace {

using namespace com;

// Gives "1.0", used both as the key name below the type library and as the version value
// elsewhere, so the two stay the same.
std::string TypeLibVersion() {
    return std::to_string(kTypeLibMajor) + "." + std::to_string(kTypeLibMinor);
}

std::string TypeLibKey() {
    return "TypeLib\\" + FormatGuid(LIBID_SAFECTLLib);
}

std::string InterfaceKey(const GUID& iid) {
    return "Interface\\" + FormatGuid(iid);
}

std::string CategoryKey(const GUID& category) {
    return "Component Categories\\" + FormatGuid(category);
}

std::string ImplementedCategoryKey(const GUID& classId, const GUID& category) {
    return ClassKey(classId) + "\\Implemented Categories\\" + FormatGuid(category);
}

// Writes the locale as lower-case hexadecimal without prefix or padding: 0x409 becomes "409".
std::string LocaleName(int locale) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(locale));
    return text;
}

void RegisterTypeLib(RegistryData& data, const std::string& libraryPath) {
    const std::string version = TypeLibKey() + "\\" + TypeLibVersion();
    data.Set(version, "", kTypeLibName);
    // Locale neutral; "linux" where the platform writes "win32".
    data.Set(version + "\\0\\linux", "", libraryPath);
    data.Set(version + "\\FLAGS", "", "0");
    data.Set(version + "\\HELPDIR", "", std::filesystem::path(libraryPath).parent_path().string());
    // Both interfaces get the same entries, which point back to the library by identifier and
    // version.
    const struct {
        const GUID& iid;
        std::string_view name;
        std::string_view help;
    } interfaces[] = {{DIID_DSafe, kDispatchName, kDispatchHelp},
                      {DIID_DSafeEvents, kEventsName, kEventsHelp}};
    for (const auto& item : interfaces) {
        const std::string key = InterfaceKey(item.iid);
        data.Set(key, "", item.name);
        data.Set(key, "HelpString", item.help);
        data.Set(key + "\\TypeLib", "", FormatGuid(LIBID_SAFECTLLib));
        data.Set(key + "\\TypeLib", "Version", TypeLibVersion());
    }
}

void RegisterInprocClass(RegistryData& data, const GUID& classId, std::string_view typeName,
                         std::string_view progId, const std::string& libraryPath) {
    const std::string key = ClassKey(classId);
    data.Set(key, "", typeName);
    data.Set(InprocServerKey(classId), "", libraryPath);
    data.Set(InprocServerKey(classId), "ThreadingModel", kThreadingModel);
    // The links go both ways: the class names its ProgID, and the ProgID's own top-level key leads
    // back to the class identifier.
    data.Set(key + "\\ProgID", "", progId);
    data.Set(progId, "", typeName);
    data.Set(std::string(progId) + "\\CLSID", "", FormatGuid(classId));
}

void RegisterClasses(RegistryData& data, const std::string& libraryPath) {
    RegisterInprocClass(data, CLSID_VyraClientCtrl, kControlTypeName, kControlProgId, libraryPath);
    const std::string control = ClassKey(CLSID_VyraClientCtrl);
    // A control, not insertable into documents.
    data.Set(control + "\\Control", "", "");
    data.Set(control + "\\MiscStatus", "", "0");
    // The subkey 1 is for the content aspect, whose status takes the place of the general 0 above.
    // The value is decimal text: 0x20191 is written as "131473".
    data.Set(control + "\\MiscStatus\\1", "", std::to_string(kControlMiscStatus));
    // Path, comma, blank and resource number, for example "/opt/libVyraClient.so, 1135".
    data.Set(control + "\\ToolboxBitmap32", "",
             libraryPath + ", " + std::to_string(kToolboxBitmapId));
    data.Set(control + "\\TypeLib", "", FormatGuid(LIBID_SAFECTLLib));
    data.Set(control + "\\Version", "", TypeLibVersion());

    RegisterInprocClass(data, CLSID_VyraClientPropPage, kPropPageTypeName, kPropPageProgId,
                        libraryPath);
}

bool CreateComponentCategory(RegistryStore& store, const GUID& category,
                             std::string_view description) {
    // The description is a value named after the locale, not the key's default value. substr cuts
    // it at 127 characters and leaves a shorter text whole.
    return store.Update([&](RegistryData& data) {
        data.Set(CategoryKey(category), LocaleName(kCategoryLocale),
                 description.substr(0, kCategoryDescriptionLimit));
    });
}

bool RegisterImplementedCategory(RegistryStore& store, const GUID& classId, const GUID& category) {
    // The mark is the key itself; its default value is empty.
    return store.Update(
        [&](RegistryData& data) { data.Set(ImplementedCategoryKey(classId, category), "", ""); });
}

bool UnregisterImplementedCategory(RegistryStore& store, const GUID& classId,
                                   const GUID& category) {
    return store.Update(
        [&](RegistryData& data) { data.RemoveKey(ImplementedCategoryKey(classId, category)); });
}

}  // namespace

// An empty libraryPath is not absolute, so it ends with SELFREG_E_TYPELIB before the store is
// touched.
HRESULT RegisterServer(RegistryStore& store, const std::string& libraryPath, std::ostream& debug) {
    // Hosts load the library by this path, so it must not depend on their working folder.
    if (!std::filesystem::path(libraryPath).is_absolute() ||
        !store.Update([&](RegistryData& data) { RegisterTypeLib(data, libraryPath); })) {
        return SELFREG_E_TYPELIB;
    }
    if (!store.Update([&](RegistryData& data) { RegisterClasses(data, libraryPath); })) {
        return SELFREG_E_CLASS;
    }
    if (!CreateComponentCategory(store, CATID_SafeForScripting, kScriptingDescription)) {
        debug << "Failed to create component category (scriptable)!\n";
    }
    if (!CreateComponentCategory(store, CATID_SafeForInitializing, kInitializingDescription)) {
        debug << "Failed to create component category (persistence)!\n";
    }
    if (!RegisterImplementedCategory(store, CLSID_VyraClientCtrl, CATID_SafeForScripting)) {
        debug << "Failed to register control as safe for scripting!\n";
    }
    if (!RegisterImplementedCategory(store, CLSID_VyraClientCtrl, CATID_SafeForInitializing)) {
        debug << "Failed to register control as safe for initializing!\n";
        return E_FAIL;
    }
    return S_OK;
}

HRESULT UnregisterServer(RegistryStore& store) {
    const bool typeLibRemoved = store.Update([](RegistryData& data) {
        // Only the 1.0 key is named, not the library's key above it, which may hold other
        // versions.
        data.RemoveKey(TypeLibKey() + "\\" + TypeLibVersion());
        data.RemoveKey(InterfaceKey(DIID_DSafe));
        data.RemoveKey(InterfaceKey(DIID_DSafeEvents));
    });
    if (!typeLibRemoved) {
        return SELFREG_E_TYPELIB;
    }
    const bool classesRemoved = store.Update([](RegistryData& data) {
        for (const GUID& classId : {CLSID_VyraClientCtrl, CLSID_VyraClientPropPage}) {
            data.RemoveKey(ClassKey(classId));
        }
        // The ProgID keys lie outside the class keys, so they are removed by name.
        data.RemoveKey(kControlProgId);
        data.RemoveKey(kPropPageProgId);
    });
    if (!classesRemoved) {
        return SELFREG_E_CLASS;
    }
    // These results do not change the outcome, which is S_OK once the class step has succeeded.
    UnregisterImplementedCategory(store, CLSID_VyraClientCtrl, CATID_SafeForScripting);
    UnregisterImplementedCategory(store, CLSID_VyraClientCtrl, CATID_SafeForInitializing);
    return S_OK;
}

}  // namespace vyra::viewer
