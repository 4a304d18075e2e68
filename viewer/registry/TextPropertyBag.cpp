/*
 * Serves named texts from a list that Read and Write both search through Find, ignoring ASCII
 * case; references are counted, but the count never frees the object.
 */
#include "viewer/registry/TextPropertyBag.h"

#include <algorithm>

#include "protocol/TextCase.h"

namespace vyra::com {

TextPropertyBag::TextPropertyBag(std::vector<Property> properties)
    : m_properties(std::move(properties)) {}

HRESULT TextPropertyBag::QueryInterface(const GUID& iid, void** object) {
    return AnswerQuery(static_cast<IPropertyBag*>(this), IID_IPropertyBag, iid, object);
}

std::uint32_t TextPropertyBag::AddRef() {
    return ++m_references;
}

std::uint32_t TextPropertyBag::Release() {
    return --m_references;
}

std::vector<TextPropertyBag::Property>::iterator TextPropertyBag::Find(std::string_view name) {
    return std::find_if(m_properties.begin(), m_properties.end(),
                        [name](const Property& p) { return EqualsIgnoringCase(p.first, name); });
}

// An unknown name leaves value as it was, so a default put there beforehand survives.
HRESULT TextPropertyBag::Read(std::string_view name, std::string& value) {
    const auto found = Find(name);
    if (found == m_properties.end()) {
        return E_INVALIDARG;
    }
    value = found->second;
    return S_OK;
}

HRESULT TextPropertyBag::Write(std::string_view name, std::string_view value) {
    const auto found = Find(name);
    if (found == m_properties.end()) {
        m_properties.emplace_back(std::string(name), std::string(value));
    } else {
        // The entry keeps its place and the spelling of its name. Where a name occurs twice, the
        // first entry changes, which is also the one Read finds.
        found->second = std::string(value);
    }
    return S_OK;
}

}  // namespace vyra::com
