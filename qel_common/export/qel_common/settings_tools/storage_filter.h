#pragma once

// A write-side storage that passes on to the storage it wraps only the nodes and values that a
// list of dotted masks selects ("*" stands for any one name); the rest is dropped with success,
// and everything that is not writing is refused. Nodes of the wrapped storage are made when the
// first selected value beneath them is written.

#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "ura/exceptions/report.h"
#include "ura/rtl/object.h"
#include "ura/storage/storage.h"
#include "ura/types/string.h"
#include "ura/types/vector.h"

namespace qel::tools::storage_filter::detail {

struct FilterNode {
    std::map<std::string, FilterNode> children;
    bool terminal = false;
};

template <class Masks>
void BuildFilterTree(const Masks& masks, FilterNode& root) {
    for (const auto& mask : masks) {
        FilterNode* node = &root;
        std::istringstream stream(std::string(mask.data(), mask.size()));
        std::string segment;
        bool taken = false;
        while (std::getline(stream, segment, '.')) {
            // Leading full stops are ignored; an empty name further on is a name like any other.
            if (segment.empty() && !taken) continue;
            taken = true;
            node = &node->children[segment];
        }
        node->terminal = true;
    }
}

template <class Masks>
class StorageFilter : public ura::object::Ifaces<ura::IStorage> {
public:
    // The root: wraps storage, owns the mask tree.
    StorageFilter(ura::IStorage* storage, std::unique_ptr<FilterNode> tree)
        : m_ownTree(std::move(tree)), m_node(m_ownTree.get()), m_wrapped(storage) {}
    // A node below parent, governed by node (null: filtered out).
    StorageFilter(const char* name, const FilterNode* node, StorageFilter* parent)
        : m_name(name), m_node(node), m_parent(parent), m_parentRef(parent) {}
    virtual ~StorageFilter() = default;

    ura::result_t CreateNode(const char* name, ura::IStorage** child) override {
        if (!name || !child) return ura::errors::eInvalidArgument;
        const FilterNode* chosen = ChildNode(name);
        ura::objptr_t<ura::IStorage> made;
        StorageFilter* filter = nullptr;
        try {
            auto object = ura::object::make<StorageFilter>(name, chosen, this);
            filter = object.get();
            made = std::move(object);
        } catch (...) {
            *child = nullptr;
            return ura::ReportCurrentException(nullptr, nullptr);
        }
        if (chosen && chosen->terminal) {
            ura::result_t r = EnsureNodeOpen();
            if (ura::Succeeded(r)) r = m_wrapped->CreateNode(name, filter->m_wrapped.Ref());
            if (ura::Failed(r)) {
                *child = nullptr;
                return r;
            }
        }
        *child = made.detach();
        return ura::sOk;
    }

    ura::result_t SetValue(const char* name, const ura::types::variant_t* value, std::uint32_t flags) override {
        if (!m_node) return ura::sOk;
        if (m_node->children.empty()) {
            if (!m_node->terminal) return ura::sOk;
        } else {
            const FilterNode* selected = Find("*");
            if (!selected) {
                if (!name) return ura::sOk;
                selected = Find(name);
            }
            if (!selected || !selected->terminal) return ura::sOk;
        }
        const ura::result_t r = EnsureNodeOpen();
        if (ura::Failed(r)) return r;
        return m_wrapped->SetValue(name, value, flags);
    }

    ura::result_t Flush() override { return m_wrapped ? m_wrapped->Flush() : ura::sOk; }

    ura::result_t RemoveNode(const char*) override { return ura::errors::eNotSupported; }
    ura::result_t OpenNode(const char*, ura::IStorage**) override { return ura::errors::eNotSupported; }
    ura::result_t GetName(char*, std::uint32_t*) override { return ura::errors::eNotSupported; }
    ura::result_t GetNodesCount(std::uint32_t*) override { return ura::errors::eNotSupported; }
    ura::result_t GetNodeName(std::uint32_t, char*, std::uint32_t*) override { return ura::errors::eNotSupported; }
    ura::result_t GetNode(std::uint32_t, ura::IStorage**) override { return ura::errors::eNotSupported; }
    ura::result_t GetValuesCount(std::uint32_t*) override { return ura::errors::eNotSupported; }
    ura::result_t GetValueName(std::uint32_t, char*, std::uint32_t*) override { return ura::errors::eNotSupported; }
    ura::result_t GetValue(const char*, ura::types::variant_t*, std::uint32_t) override {
        return ura::errors::eNotSupported;
    }
    ura::result_t Reserved14() override { return ura::errors::eNotSupported; }

private:
    const FilterNode* Find(const std::string& name) const {
        const auto found = m_node->children.find(name);
        return found == m_node->children.end() ? nullptr : &found->second;
    }

    // Below a filtered-out node everything is out; a terminal leaf lets everything through; "*"
    // governs every name where it stands, also one with an entry of its own.
    const FilterNode* ChildNode(const char* name) const {
        if (!m_node) return nullptr;
        if (m_node->children.empty()) return m_node;
        if (const FilterNode* any = Find("*")) return any;
        return Find(name);
    }

    ura::result_t EnsureNodeOpen() {
        if (m_wrapped) return ura::sOk;
        const ura::result_t r = m_parent->EnsureNodeOpen();
        if (ura::Failed(r)) return r;
        const ura::result_t created = m_parent->m_wrapped->CreateNode(m_name.c_str(), m_wrapped.Ref());
        return ura::Failed(created) ? created : ura::sOk;
    }

    std::string m_name;
    std::unique_ptr<FilterNode> m_ownTree;
    const FilterNode* m_node = nullptr;
    ura::objptr_t<ura::IStorage> m_wrapped;
    StorageFilter* m_parent = nullptr;
    // Keeps the parent, and through it the root's mask tree, alive.
    ura::objptr_t<ura::IStorage> m_parentRef;
};

}  // namespace qel::tools::storage_filter::detail

namespace qel::tools::storage_filter {

using Masks = ura::types::vector_t<ura::types::basic_string_t<char>>;

// A new root filter over storage (which must not be null) with count 1 in *filter; on failure
// the code of the exception and *filter untouched.
template <class MaskList = Masks>
ura::result_t CreateStorageFilter(const MaskList& masks, ura::IStorage* storage, ura::IStorage** filter) {
    try {
        auto tree = std::make_unique<detail::FilterNode>();
        detail::BuildFilterTree(masks, *tree);
        auto made = ura::object::make<detail::StorageFilter<MaskList>>(storage, std::move(tree));
        *filter = made.detach();
        return ura::sOk;
    } catch (...) {
        return ura::ReportCurrentException(nullptr, nullptr);
    }
}

}  // namespace qel::tools::storage_filter
