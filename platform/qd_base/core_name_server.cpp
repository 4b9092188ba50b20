#include "qd_base/core_name_server.h"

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
    for (; i >= 0; --i) {
        if (d[i] == '9') {
            d[i] = '0';
        } else {
            ++d[i];
            break;
        }
    }
    if (i < 0) number.insert(0, "1");
    name += number;
    return name;
}

void CoreNameServer::generate_name(const CoreBasicString& base, CoreString& out) const { out = get_next_name(base); }

CoreNameServer::CoreNameServer(const CoreNameServer& other)
{
    std::lock_guard<std::mutex> lock(other.m_mutex);
    m_names = other.m_names;
}

CoreNameServer& CoreNameServer::operator=(const CoreNameServer& other)
{
    if (this == &other) return *this;
    std::unordered_set<std::string> names;
    {
        std::lock_guard<std::mutex> lock(other.m_mutex);
        names = other.m_names;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_names.swap(names);
    return *this;
}

void CoreNameServer::reserve(const size_t& count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_names.reserve(count);
}

void CoreNameServer::make_unique(CoreString& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string candidate(name.get_data(), name.get_length());
    if (m_names.count(candidate)) {
        // Each step makes a longer or larger trailing number, so this ends.
        CoreString next = name;
        do {
            next = get_next_name(next);
            candidate.assign(next.get_data(), next.get_length());
        } while (m_names.count(candidate));
        name = next;
    }
    m_names.insert(std::move(candidate));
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
        if (value > 2147483647LL) {
            value = 2147483647LL;
            break;
        }
    }
    number = static_cast<int>(value);
}
