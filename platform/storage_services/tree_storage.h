#pragma once

// The storage tree of the stand-in: nodes keep their values and children in insertion order,
// so every walk and every dump comes out the same. A tree made with a stream writes itself
// into it as JSON on Flush.

#include <json/value.h>

#include <string>
#include <utility>
#include <vector>

#include "ura/rtl/object.h"
#include "ura/storage/storage.h"

namespace platform::storage {

class TreeStorage : public ura::object::Ifaces<ura::IStorage> {
public:
    explicit TreeStorage(std::string name, ura::objptr_t<ura::IIO> jsonStream = {})
        : m_name(std::move(name)), m_jsonStream(std::move(jsonStream)) {}
    virtual ~TreeStorage() = default;

    // A child of that name that exists already is opened instead.
    ura::result_t CreateNode(const char* name, ura::IStorage** child) override;
    ura::result_t RemoveNode(const char* name) override;
    ura::result_t OpenNode(const char* name, ura::IStorage** child) override;
    ura::result_t GetName(char* buffer, std::uint32_t* length) override;
    ura::result_t GetNodesCount(std::uint32_t* count) override;
    ura::result_t GetNodeName(std::uint32_t index, char* buffer, std::uint32_t* length) override;
    ura::result_t GetNode(std::uint32_t index, ura::IStorage** child) override;
    ura::result_t GetValuesCount(std::uint32_t* count) override;
    ura::result_t GetValueName(std::uint32_t index, char* buffer, std::uint32_t* length) override;
    ura::result_t SetValue(const char* name, const ura::types::variant_t* value, std::uint32_t flags) override;
    // Every value comes back as its UTF-16 text.
    ura::result_t GetValue(const char* name, ura::types::variant_t* value, std::uint32_t flags) override;
    // A tree made with a stream replaces the stream's content by its JSON text; others do nothing.
    ura::result_t Flush() override;

    // The stored value itself, or null.
    [[nodiscard]] const ura::types::variant_t* FindValue(const std::string& name) const;

private:
    using Child = ura::objptr_t<ura::IStorage>;

    TreeStorage* ChildAt(std::size_t index) const;
    Json::Value JsonTree() const;

    std::string m_name;
    std::vector<std::pair<std::string, ura::types::variant_t>> m_values;
    std::vector<Child> m_children;
    ura::objptr_t<ura::IIO> m_jsonStream;
};

// The text a stored value reads back as.
std::string ValueText(const ura::types::variant_t& value);

}  // namespace platform::storage
