#pragma once

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "viewer/registry/ComInterfaces.h"

namespace vyra::com {

// A property bag of named texts, as a page's PARAM elements give them. Its owner keeps it alive
// (usually on the stack around one Load): the last Release does not delete it.
class TextPropertyBag final : public IPropertyBag {
public:
    using Property = std::pair<std::string, std::string>;

    explicit TextPropertyBag(std::vector<Property> properties = {});

    HRESULT QueryInterface(const GUID& iid, void** object) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;

    // When a name is given twice, the first one counts.
    HRESULT Read(std::string_view name, std::string& value) override;
    HRESULT Write(std::string_view name, std::string_view value) override;

    const std::vector<Property>& Properties() const { return m_properties; }

private:
    std::vector<Property>::iterator Find(std::string_view name);

    std::vector<Property> m_properties;
    std::atomic<std::uint32_t> m_references{0};
};

}  // namespace vyra::com
