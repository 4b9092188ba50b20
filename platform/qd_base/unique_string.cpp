/*
 * Keeps one stored CoreString per distinct text and gives each UniqueString a pointer to it, so
 * equality is a pointer comparison.
 */
#include "qd_base/unique_string.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

const CoreString& empty_text()
{
    static const CoreString s_empty;
    return s_empty;
}

struct Table {
    std::mutex mutex;
    std::unordered_map<std::string, std::unique_ptr<CoreString>> texts;
};

Table& get_table()
{
    static Table s_table;
    return s_table;
}

const CoreString* intern(const char* data, const unsigned int& length)
{
    // Shares the object the default constructor uses, so all empty strings compare equal.
    if (length == 0) return &empty_text();
    Table& table = get_table();
    std::string key(data, length);
    // Held over both search and insertion; otherwise two threads could each store the same text.
    std::lock_guard<std::mutex> lock(table.mutex);
    auto found = table.texts.find(key);
    if (found != table.texts.end()) return found->second.get();
    auto stored = std::make_unique<CoreString>(data, static_cast<int>(length));
    // Taken before the move below empties stored.
    const CoreString* text = stored.get();
    table.texts.emplace(std::move(key), std::move(stored));
    return text;
}

} // namespace

UniqueString::UniqueString() : m_text(&empty_text()) {}

UniqueString::UniqueString(const CoreBasicString& text) : m_text(intern(text.get_data(), text.get_length())) {}

UniqueString::UniqueString(const char* text) : m_text(text ? intern(text, static_cast<unsigned int>(std::strlen(text))) : &empty_text()) {}
