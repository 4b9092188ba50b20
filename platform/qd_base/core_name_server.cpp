/*
 * Keeps the names already given out in a hash table of two parallel vectors, texts and their
 * hashes, whose size is a power of two so that a mask picks the slot. make_unique does the whole
 * search and insertion under the mutex; contains, insert and grow take no lock and rely on their
 * caller to hold it.
 */
#include "qd_base/core_name_server.h"

#include <algorithm>
#include <functional>

CoreString CoreNameServer::get_next_name(const CoreBasicString& base)
{
    unsigned int digits_at = base.get_length();
    while (digits_at > 0 && base[digits_at - 1] >= '0' && base[digits_at - 1] <= '9') --digits_at;
    CoreString name = base.sub_string(0, digits_at);
    if (digits_at == base.get_length()) {
        name += '1';
        return name;
    }
    // Increment the decimal digits in place, keeping their width ("09" -> "10",
    // "99" -> "100"), so that long runs never overflow.
    CoreString number = base.sub_string(digits_at);
    char* d = number.get_data_ptr();
    int i = static_cast<int>(number.get_length()) - 1;
    // Carries from the last digit: "199" turns both nines to 0, then 1 to 2, giving "200".
    for (; i >= 0; --i) {
        if (d[i] == '9') {
            d[i] = '0';
        } else {
            ++d[i];
            break;
        }
    }
    // Below zero only when each digit was 9, so "99" is now "00" and needs the leading 1.
    if (i < 0) number.insert(0, "1");
    name += number;
    return name;
}

void CoreNameServer::generate_name(const CoreBasicString& base, CoreString& out) const { out = get_next_name(base); }

CoreNameServer::CoreNameServer(const CoreNameServer& other)
{
    std::lock_guard<std::mutex> lock(other.m_mutex);
    m_slots = other.m_slots;
    m_hashes = other.m_hashes;
    m_count = other.m_count;
    m_holds_empty = other.m_holds_empty;
}

CoreNameServer& CoreNameServer::operator=(const CoreNameServer& other)
{
    if (this == &other) return *this;
    // Copying first means the two mutexes are never held together, so opposite assignments in two
    // threads cannot deadlock.
    CoreNameServer copy(other);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_slots.swap(copy.m_slots);
    m_hashes.swap(copy.m_hashes);
    m_count = copy.m_count;
    m_holds_empty = copy.m_holds_empty;
    return *this;
}

bool CoreNameServer::contains(const std::string_view& name, const size_t& hash) const
{
    if (name.empty()) return m_holds_empty;
    if (m_slots.empty()) return false;
    const size_t mask = m_slots.size() - 1;
    // Ends because insert keeps at least half the slots free. The stored hash is compared first to
    // avoid most text comparisons.
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        if (m_slots[i].empty()) return false;
        if (m_hashes[i] == hash && m_slots[i] == name) return true;
    }
}

// Does not look for duplicates: the caller has checked that the name is absent, and hash must be
// that of name.
void CoreNameServer::insert(std::string name, const size_t& hash)
{
    if (name.empty()) {
        m_holds_empty = true;
        return;
    }
    // With 16 slots the eighth name still fits (2 * 8 = 16); the ninth doubles the table to 32.
    if (2 * (m_count + 1) > m_slots.size()) grow(std::max<size_t>(16, 2 * m_slots.size()));
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    while (!m_slots[i].empty()) i = (i + 1) & mask;
    m_slots[i] = std::move(name);
    m_hashes[i] = hash;
    ++m_count;
}

// Slots depend on the mask, so each name is placed anew from its stored hash. slot_count must be a
// power of two.
void CoreNameServer::grow(const size_t& slot_count)
{
    std::vector<std::string> slots(slot_count);
    std::vector<size_t> hashes(slot_count);
    const size_t mask = slot_count - 1;
    for (size_t from = 0; from < m_slots.size(); ++from) {
        if (m_slots[from].empty()) continue;
        size_t i = m_hashes[from] & mask;
        while (!slots[i].empty()) i = (i + 1) & mask;
        slots[i] = std::move(m_slots[from]);
        hashes[i] = m_hashes[from];
    }
    m_slots.swap(slots);
    m_hashes.swap(hashes);
}

void CoreNameServer::reserve(const size_t& count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // For count 100 this stops at 256, the first doubling that reaches 200. The table never
    // shrinks.
    size_t slots = 16;
    while (slots < 2 * count) slots *= 2;
    if (slots > m_slots.size()) grow(slots);
}

void CoreNameServer::make_unique(CoreString& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string_view candidate(name.get_data(), name.get_length());
    size_t hash = std::hash<std::string_view>()(candidate);
    if (contains(candidate, hash)) {
        // Each step makes a longer or larger trailing number, so this ends.
        CoreString next = name;
        do {
            next = get_next_name(next);
            // The assignment to next may move its text, so the view is taken again.
            candidate = std::string_view(next.get_data(), next.get_length());
            hash = std::hash<std::string_view>()(candidate);
        } while (contains(candidate, hash));
        name = next;
    }
    // hash belongs to the final name on both paths.
    insert(std::string(name.get_data(), name.get_length()), hash);
}

void CoreNameServer::split_name(const CoreBasicString& name, CoreString& base, int& number)
{
    const char* data = name.get_data();
    unsigned int end = name.get_length();
    while (end > 0 && data[end - 1] >= '0' && data[end - 1] <= '9') --end;
    base = CoreString(data, static_cast<int>(end));
    if (end == name.get_length()) {
        number = -1;
        return;
    }
    long long value = 0;
    for (unsigned int i = end; i < name.get_length(); ++i) {
        value = value * 10 + (data[i] - '0');
        // Clamping at each digit keeps value far from overflowing, however long the run.
        if (value > 2147483647LL) {
            value = 2147483647LL;
            break;
        }
    }
    number = static_cast<int>(value);
}
