#pragma once
// Test support: hostile archives built group by group, small files whose
// object groups are shared by several parents or contain themselves, so a
// walk that takes them for a tree meets 2^40 objects or names of gigabytes.

#include <cstdint>
#include <string>
#include <vector>

namespace abc_hostile {

// An Ogawa file under construction: groups and data blocks appended, the
// root set at the end.
class RawArchive {
public:
    static constexpr uint64_t DATA = uint64_t(1) << 63;

    RawArchive() : m_bytes(16, '\0') {}
    uint64_t next() const { return m_bytes.size(); }
    uint64_t data(const std::string& bytes)
    {
        const uint64_t at = m_bytes.size();
        put(bytes.size());
        m_bytes += bytes;
        return at | DATA;
    }
    uint64_t group(const std::vector<uint64_t>& children)
    {
        const uint64_t at = m_bytes.size();
        put(children.size());
        for (const uint64_t child : children) put(child);
        return at;
    }
    // The archive's six parts around the top object's group.
    std::string finish(const uint64_t& top)
    {
        const uint64_t version = data(u32(0));
        const uint64_t library = data(u32(10800));
        const uint64_t root = group({version, library, top, DATA, DATA, DATA});
        std::string out = m_bytes;
        out.replace(0, 8, std::string("Ogawa\xff\x00\x01", 8));
        for (int i = 0; i < 8; ++i) out[8 + i] = char(root >> (8 * i));
        return out;
    }

    static std::string u32(const uint32_t& v)
    {
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i) bytes[i] = char(v >> (8 * i));
        return bytes;
    }
    // A child-header block: each name without metadata, then the two hashes.
    static std::string headers(const std::vector<std::string>& names)
    {
        std::string bytes;
        for (const std::string& name : names) bytes += u32(uint32_t(name.size())) + name + std::string(1, '\0');
        return bytes + std::string(32, '\0');
    }

private:
    void put(const uint64_t& v)
    {
        for (int i = 0; i < 8; ++i) m_bytes += char(v >> (8 * i));
    }
    std::string m_bytes;
};

// depth levels, each object with two children that are one group.
inline std::string shared_object_groups(const int& depth)
{
    RawArchive r;
    const uint64_t pair = r.data(RawArchive::headers({"a", "b"}));
    uint64_t level = r.group({0, r.data(RawArchive::headers({}))});
    for (int d = 0; d < depth; ++d) level = r.group({0, level, level, pair});
    return r.finish(level);
}

// The top object whose children (one per name) are its own group.
inline std::string object_containing_itself(const std::vector<std::string>& names)
{
    RawArchive r;
    const uint64_t headers = r.data(RawArchive::headers(names));
    const uint64_t at = r.next();
    std::vector<uint64_t> children{0};
    children.insert(children.end(), names.size(), at);
    children.push_back(headers);
    r.group(children);
    return r.finish(at);
}

// levels objects in a chain, every one with the child name of size bytes.
inline std::string chain_with_shared_name(const int& levels, const size_t& size)
{
    RawArchive r;
    const uint64_t headers = r.data(RawArchive::headers({std::string(size, 'n')}));
    uint64_t level = r.group({0, r.data(RawArchive::headers({}))});
    for (int d = 0; d < levels; ++d) level = r.group({0, level, headers});
    return r.finish(level);
}

}  // namespace abc_hostile
