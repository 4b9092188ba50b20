#pragma once
// Small helpers shared by the override store's sources.

#include <memory>

#include "qd_base/core_string.h"
#include "qd_of/of_overrides.h"
#include "qd_text_parser/parser_entry.h"

namespace of_overrides {

// Source paths sort as paths: "/" below every other byte, so that a path
// and everything below it stay together ("ref1", "ref1/x", then "ref1-a").
inline int compare_source_paths(const CoreString& a, const CoreString& b)
{
    const unsigned int n = a.get_length() < b.get_length() ? a.get_length() : b.get_length();
    for (unsigned int i = 0; i < n; ++i) {
        const unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if (ca == cb) continue;
        if (ca == '/') return -1;
        if (cb == '/') return 1;
        return ca < cb ? -1 : 1;
    }
    return a.get_length() == b.get_length() ? 0 : (a.get_length() < b.get_length() ? -1 : 1);
}

// True when path lies below parent by whole components ("" holds every
// non-empty path).
inline bool is_source_path_below(const CoreString& path, const CoreString& parent)
{
    if (parent.is_empty()) return !path.is_empty();
    return path.get_length() > parent.get_length() + 1 && path.begins_with(parent) &&
           path[parent.get_length()] == '/';
}

// True when key is prefix or lies below it by whole components; an empty
// prefix selects nothing.
inline bool is_key_under(const CoreString& key, const CoreString& prefix)
{
    if (prefix.is_empty() || !key.begins_with(prefix)) return false;
    return key.get_length() == prefix.get_length() || key[prefix.get_length()] == '/';
}

// Does a source path match a stack search (equal, below, or both)?
inline bool source_matches(const CoreString& path, const CoreString& searched, const uint32_t& mode)
{
    if ((mode & OfOverrides::SEARCH_EQUAL) && path == searched) return true;
    return (mode & OfOverrides::SEARCH_BELOW) && is_source_path_below(path, searched);
}

inline std::unique_ptr<ParserEntry> make_entry(const CoreString& name)
{
    return std::make_unique<ParserEntry>(name, ParserEntry::TYPE_IDENTIFIER, 0, 0);
}

// Turns the top override store's listening switch off for a scope.
class ScopedListeningOff {
public:
    explicit ScopedListeningOff(OfOverrides& overrides)
        : m_overrides(overrides), m_previous(overrides.set_listening_events(false))
    {
    }
    ~ScopedListeningOff() { m_overrides.set_listening_events(m_previous); }
    ScopedListeningOff(const ScopedListeningOff&) = delete;
    ScopedListeningOff& operator=(const ScopedListeningOff&) = delete;

private:
    OfOverrides& m_overrides;
    bool m_previous;
};

class ScopedUpdateContentOff {
public:
    explicit ScopedUpdateContentOff(OfOverrides& overrides)
        : m_overrides(overrides), m_previous(overrides.set_allowed_update_content(false))
    {
    }
    ~ScopedUpdateContentOff() { m_overrides.set_allowed_update_content(m_previous); }
    ScopedUpdateContentOff(const ScopedUpdateContentOff&) = delete;
    ScopedUpdateContentOff& operator=(const ScopedUpdateContentOff&) = delete;

private:
    OfOverrides& m_overrides;
    bool m_previous;
};

} // namespace of_overrides

class OfContextEngine;
class OfObject;
struct OfSerialOptions;

namespace of_overrides {

// The calls into the override engines, kept in one place.
// The kind the engine of the nearest override context at or above the
// object's context gives the attribute; 0 without an override context.
uint32_t override_kind(const OfObject& object, const CoreString& attr_name);
void engine_update_content(OfOverridesContextEngine& engine, const OfSerialOptions& options);
OfOverrides* engine_overrides(OfOverridesContextEngine& engine);
// The file a file reference engine reads, "" for any other engine.
CoreString engine_filename(const OfContextEngine& engine);

} // namespace of_overrides
