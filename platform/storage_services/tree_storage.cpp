/*
 * Keeps a tree of named nodes in memory, where each node holds named variant values and child
 * nodes, and hands it out through a reference-counted interface. SetValue stores a value with its
 * own type, while GetValue reads it back as UTF-16 text by way of ValueText. Flush takes the other
 * route: JsonTree walks the node and its children recursively, JsonOf keeps numbers and booleans
 * typed, and the text replaces the content of the stream. Lookups by name are linear scans over
 * the vectors, which keep insertion order for the access by index.
 */
#include "tree_storage.h"

#include <json/value.h>
#include <json/writer.h>

#include <boost/lexical_cast.hpp>
#include <cstring>

#include "ura/text/conversions.h"

namespace platform::storage {

namespace {

// Serves a two-call protocol: a null buffer only asks for the size, and the second call copies.
// Sizes include the terminating null, so "abc" needs 4. When the buffer is too small nothing is
// copied and *length tells the size to retry with.
ura::result_t CopyName(const std::string& name, char* buffer, std::uint32_t* length) {
    if (!length) return ura::errors::eInvalidArgument;
    const auto needed = static_cast<std::uint32_t>(name.size() + 1);
    if (!buffer) {
        *length = needed;
        return ura::sOk;
    }
    if (*length < needed) {
        *length = needed;
        return ura::errors::eBufferTooSmall;
    }
    std::memcpy(buffer, name.c_str(), needed);
    *length = needed;
    return ura::sOk;
}

// The comparison clips to the length of the name, so a shorter name such as "item" is simply
// unequal and needs no length check. The bare "item_" matches.
bool IsItemName(const std::string& name) {
    return name.compare(0, 5, "item_") == 0;
}

// Empty values become JSON null, and numbers and booleans keep their type. Tags without a case
// here, such as characters and both string kinds, go through ValueText and become JSON strings.
Json::Value JsonOf(const ura::types::variant_t& value) {
    using namespace ura::types;
    switch (value.tag()) {
        case kVariantEmpty:
            return Json::Value();
        case kVariantBool:
            return Json::Value(value.as_bool());
        case kVariantInt8:
            return Json::Value(value.as_int8());
        case kVariantInt16:
            return Json::Value(value.as_int16());
        case kVariantInt32:
            return Json::Value(value.as_int32());
        case kVariantInt64:
            return Json::Value(static_cast<Json::Int64>(value.as_int64()));
        case kVariantUInt8:
            return Json::Value(value.as_uint8());
        case kVariantUInt16:
            return Json::Value(value.as_uint16());
        case kVariantUInt32:
            return Json::Value(value.as_uint32());
        case kVariantUInt64:
            return Json::Value(static_cast<Json::UInt64>(value.as_uint64()));
        case kVariantDouble:
            return Json::Value(value.as_double());
        default:
            return Json::Value(ValueText(value));
    }
}

}  // namespace

std::string ValueText(const ura::types::variant_t& value) {
    using namespace ura::types;
    switch (value.tag()) {
        case kVariantEmpty:
            return std::string();
        case kVariantBool:
            return value.as_bool() ? "true" : "false";
        case kVariantChar:
            return std::string(1, value.as_char());
        case kVariantInt8:
            return std::to_string(value.as_int8());
        case kVariantInt16:
            return std::to_string(value.as_int16());
        case kVariantInt32:
            return std::to_string(value.as_int32());
        case kVariantInt64:
            return std::to_string(value.as_int64());
        case kVariantUInt8:
            return std::to_string(value.as_uint8());
        case kVariantUInt16:
            return std::to_string(value.as_uint16());
        case kVariantUInt32:
            return std::to_string(value.as_uint32());
        case kVariantUInt64:
            return std::to_string(value.as_uint64());
        case kVariantDouble:
            // std::to_string would print six fixed decimals and turn 1e-7 into "0.000000";
            // lexical_cast writes enough digits to keep the value.
            return boost::lexical_cast<std::string>(value.as_double());
        case kVariantString8:
            return std::string(value.as_string8().data(), value.as_string8().size());
        case kVariantString16:
            // The strict conversion reports text it cannot convert by throwing bad_cast; the lossy
            // one then still yields some text, so a bad string does not make the read or the dump
            // fail.
            try {
                return ura::text::ConvertUtf16ToUtf8(value.as_string16());
            } catch (const std::bad_cast&) {
                return ura::text::ConvertUtf16ToMultibyteLossy(value.as_string16());
            }
        default:
            return std::string();
    }
}

// The cast holds because CreateNode alone fills m_children, and it makes nothing but TreeStorage
// nodes. The index is not checked here, and the pointer carries no reference of its own.
TreeStorage* TreeStorage::ChildAt(std::size_t index) const {
    return static_cast<TreeStorage*>(m_children[index].get());
}

ura::result_t TreeStorage::CreateNode(const char* name, ura::IStorage** child) {
    if (!name || !child) return ura::errors::eInvalidArgument;
    // Names are keys: creating a node that exists opens it.
    if (ura::Succeeded(OpenNode(name, child))) return ura::sOk;
    try {
        // The local pointer owns the new node until the vector has taken its own reference. If
        // push_back throws, the node is released and *child stays as it was; afterwards detach
        // passes the local reference to the caller.
        ura::objptr_t<ura::IStorage> made = ura::object::make<TreeStorage>(name);
        m_children.push_back(made);
        *child = made.detach();
        return ura::sOk;
    } catch (const std::bad_alloc&) {
        return ura::errors::eOutOfMemory;
    }
}

ura::result_t TreeStorage::RemoveNode(const char* name) {
    if (!name) return ura::errors::eInvalidArgument;
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        if (static_cast<TreeStorage*>(it->get())->m_name == name) {
            // Drops the tree's reference only, so a caller that still holds the node can go on
            // using it. Later children move down by one index, and the iterator is invalid from
            // here on, hence the immediate return.
            m_children.erase(it);
            return ura::sOk;
        }
    }
    return ura::errors::eNotFound;
}

// The child comes back with an added reference that the caller must release. When the name is not
// found, *child is left untouched.
ura::result_t TreeStorage::OpenNode(const char* name, ura::IStorage** child) {
    if (!name || !child) return ura::errors::eInvalidArgument;
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        if (ChildAt(i)->m_name == name) {
            ura::IStorage* found = m_children[i].get();
            found->AddRef();
            *child = found;
            return ura::sOk;
        }
    }
    return ura::errors::eNotFound;
}

ura::result_t TreeStorage::GetName(char* buffer, std::uint32_t* length) {
    return CopyName(m_name, buffer, length);
}

ura::result_t TreeStorage::GetNodesCount(std::uint32_t* count) {
    if (!count) return ura::errors::eInvalidArgument;
    *count = static_cast<std::uint32_t>(m_children.size());
    return ura::sOk;
}

// Indexes follow insertion order and shift when an earlier child is removed, so a walk by index
// must not remove nodes on its way.
ura::result_t TreeStorage::GetNodeName(std::uint32_t index, char* buffer, std::uint32_t* length) {
    if (index >= m_children.size()) return ura::errors::eInvalidArgument;
    return CopyName(ChildAt(index)->m_name, buffer, length);
}

ura::result_t TreeStorage::GetNode(std::uint32_t index, ura::IStorage** child) {
    if (!child || index >= m_children.size()) return ura::errors::eInvalidArgument;
    ura::IStorage* found = m_children[index].get();
    found->AddRef();
    *child = found;
    return ura::sOk;
}

ura::result_t TreeStorage::GetValuesCount(std::uint32_t* count) {
    if (!count) return ura::errors::eInvalidArgument;
    *count = static_cast<std::uint32_t>(m_values.size());
    return ura::sOk;
}

ura::result_t TreeStorage::GetValueName(std::uint32_t index, char* buffer, std::uint32_t* length) {
    if (index >= m_values.size()) return ura::errors::eInvalidArgument;
    return CopyName(m_values[index].first, buffer, length);
}

ura::result_t TreeStorage::SetValue(const char* name, const ura::types::variant_t* value, std::uint32_t /*flags*/) {
    if (!name || !value) return ura::errors::eInvalidArgument;
    try {
        for (auto& entry : m_values) {
            if (entry.first == name) {
                // Overwriting in place keeps the position of the value, so its index stays the
                // same and a name occurs only once.
                entry.second = *value;
                return ura::sOk;
            }
        }
        m_values.emplace_back(name, *value);
        return ura::sOk;
    } catch (const std::bad_alloc&) {
        return ura::errors::eOutOfMemory;
    }
}

// The pointer leads into m_values: a SetValue that adds a name may reallocate the vector and leave
// it dangling, so use it before the next change.
const ura::types::variant_t* TreeStorage::FindValue(const std::string& name) const {
    for (const auto& entry : m_values)
        if (entry.first == name) return &entry.second;
    return nullptr;
}

ura::result_t TreeStorage::GetValue(const char* name, ura::types::variant_t* value, std::uint32_t /*flags*/) {
    if (!name || !value) return ura::errors::eInvalidArgument;
    const ura::types::variant_t* found = FindValue(name);
    if (!found) return ura::errors::eNotFound;
    try {
        // Text that is UTF-16 already is copied as it is; a detour through UTF-8 could alter
        // ill-formed units.
        if (found->tag() == ura::types::kVariantString16) {
            *value = *found;
            return ura::sOk;
        }
        // Other types go through their UTF-8 text: an int32 of 42 becomes "42" and then u"42", and
        // an empty value becomes an empty string.
        const std::string text = ValueText(*found);
        ura::types::string16_t wide;
        try {
            // When this throws, the assignment has not taken place, so the fallback below starts
            // with an empty string and adds one unit per byte.
            wide = ura::text::ConvertUtf8ToUtf16(text);
        } catch (const std::bad_cast&) {
            // Bytes that are no UTF-8 read back as '?'.
            for (char c : text) wide.push_back(static_cast<unsigned char>(c) < 0x80 ? char16_t(c) : u'?');
        }
        *value = ura::types::variant_t(std::move(wide));
        return ura::sOk;
    } catch (const std::bad_alloc&) {
        return ura::errors::eOutOfMemory;
    }
}

Json::Value TreeStorage::JsonTree() const {
    // A list node (its "unique_id" empty) is written as an array of its items.
    const ura::types::variant_t* id = FindValue("unique_id");
    // The value must be present and empty; a node without "unique_id" is written as an object.
    const bool list = id && id->empty();
    Json::Value node(list ? Json::arrayValue : Json::objectValue);
    for (const auto& [name, value] : m_values) {
        // In a list this drops "unique_id" itself and other values that are no items. The names of
        // the items are lost, as an array keeps only their order.
        if (list && !IsItemName(name)) continue;
        if (list)
            node.append(JsonOf(value));
        else
            node[name] = JsonOf(value);
    }
    // Children follow the values and, in a list, are appended whatever their name. In an object
    // they share the key space with the values, so a child named like a value takes its place in
    // the output.
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        const TreeStorage* child = ChildAt(i);
        if (list)
            node.append(child->JsonTree());
        else
            node[child->m_name] = child->JsonTree();
    }
    return node;
}

// Nodes made by CreateNode get no stream, so only a node constructed with one writes anything, and
// it writes itself with everything below it.
ura::result_t TreeStorage::Flush() {
    if (!m_jsonStream) return ura::sOk;
    try {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        // The whole text is built before the stream is touched, so running out of memory up to
        // here leaves the old content intact.
        const std::string text = Json::writeString(builder, JsonTree());
        // Emptying the stream first keeps the tail of a longer older text from surviving behind a
        // shorter new one; the seek then makes the write begin at the start.
        ura::result_t r = m_jsonStream->SetSize(0);
        if (ura::Failed(r)) return r;
        r = m_jsonStream->Seek(0, 0, nullptr);
        if (ura::Failed(r)) return r;
        std::uint32_t written = 0;
        return m_jsonStream->Write(text.data(), static_cast<std::uint32_t>(text.size()), &written);
    } catch (const std::bad_alloc&) {
        return ura::errors::eOutOfMemory;
    }
}

}  // namespace platform::storage
