#pragma once
// Byte strings. CoreBasicString is the read side: a pointer and a length over
// zero-terminated text it does not own (cheap to pass by value). CoreString
// owns its bytes. Positions and lengths are 32-bit; 0xFFFFFFFF means "none".

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>

#include "qd_base/core_vector.h"

class CoreSerial;
class CoreString;

class CoreBasicString {
public:
    static constexpr unsigned int npos = 0xFFFFFFFFu;

    CoreBasicString() : m_data(s_empty), m_length(0) {}
    CoreBasicString(const char* text);
    CoreBasicString(const CoreBasicString&) = default;
    CoreBasicString& operator=(const CoreBasicString&) = default;

    // Always zero-terminated.
    const char* get_data() const { return m_data; }
    const unsigned int& get_length() const { return m_length; }
    unsigned int get_count() const { return m_length; }
    bool is_empty() const { return m_length == 0; }
    const char& operator[](const unsigned int& index) const { return m_data[index]; }
    const char* begin() const { return m_data; }
    const char* end() const { return m_data + m_length; }

    // Byte-wise three-way comparison: <0, 0, >0.
    int compare(const CoreBasicString& other) const;
    int compare_no_case(const CoreBasicString& other) const;
    bool begins_with(const CoreBasicString& prefix) const;
    bool ends_with(const CoreBasicString& suffix) const;

    unsigned int find(const char& c, const unsigned int& start = 0) const;
    unsigned int find(const CoreBasicString& text, const unsigned int& start = 0) const;
    unsigned int find(const char* text, const unsigned int& start = 0) const { return find(CoreBasicString(text), start); }
    // Searches backwards from start (default: the end).
    unsigned int rev_find(const char& c, const unsigned int& start = npos) const;
    unsigned int rev_find(const CoreBasicString& text, const unsigned int& start = npos) const;
    unsigned int rev_find(const char* text, const unsigned int& start = npos) const { return rev_find(CoreBasicString(text), start); }
    // Index of the first byte that is one of the characters, or npos.
    unsigned int find_first_of(const CoreBasicString& characters, const unsigned int& start = 0) const;

    // Clamped to the text: a start past the end gives an empty string.
    CoreString sub_string(const unsigned int& start, const unsigned int& count = npos) const;

    // Pieces between separators, in order. By default every character of
    // separators separates; with whole_separator the whole text does.
    // keep_empty false drops empty pieces.
    CoreVector<CoreString> split(const CoreBasicString& separators, const bool& keep_empty = false,
                                 const bool& whole_separator = false) const;
    void split(CoreVector<CoreString>& pieces, const CoreBasicString& separators, const bool& keep_empty,
               const bool& whole_separator) const;
    void split(const CoreBasicString& separators, CoreVector<CoreString>& pieces, const bool& keep_empty = false) const
    {
        split(pieces, separators, keep_empty, false);
    }
    // Pieces between exact occurrences of word.
    CoreVector<CoreString> split_word(const CoreBasicString& word, const bool& keep_empty = false) const
    {
        return split(word, keep_empty, true);
    }
    void split_word(const CoreBasicString& word, CoreVector<CoreString>& pieces, const bool& keep_empty = false) const
    {
        split(pieces, word, keep_empty, true);
    }

    CoreString get_trim() const;            // without leading/trailing blanks (space, \t, \n, \r, \f, \v)
    CoreString get_trim_right() const;      // without trailing blanks
    CoreString get_lower_case() const;      // ASCII only
    CoreString get_upper_case() const;
    // A valid C identifier: every byte outside [A-Za-z0-9_] becomes '_', and a
    // leading digit or an empty text gets a '_' in front.
    CoreString get_identifier() const;
    // "my_objectName" -> "My Object Name": '_' and '-' become spaces, words
    // start upper case, a space goes before an upper case letter that follows
    // a lower case one.
    CoreString get_title() const;

    // A decimal number: optional sign, digits with an optional fraction and
    // exponent; no blanks. "1", "-2.5", "3e-4", ".5".
    bool is_number() const;
    bool is_integer() const;
    // Conversions read a leading number (blanks skipped); 0 when there is none.
    int to_int() const;
    unsigned int to_uint() const;
    long long to_longlong() const;
    unsigned long long to_ulonglong() const;
    double to_double() const;
    float to_float() const;
    // "true", "yes", "on" (any case) or a non-zero number.
    bool to_bool() const;
    // The first byte, 0 when empty.
    char to_char() const;
    explicit operator double() const { return to_double(); }

    // 4-byte little-endian length, then the bytes.
    unsigned long long get_serial_size() const { return 4ull + m_length; }
    bool serialize(CoreSerial& serial) const;

    size_t get_hash() const;

    static CoreString before_first(const CoreBasicString& text, const char& c); // empty when c is absent
    static CoreString before_last(const CoreBasicString& text, const char& c);  // empty when c is absent
    static CoreString after_first(const CoreBasicString& text, const char& c);  // whole text when c is absent
    static CoreString after_last(const CoreBasicString& text, const char& c);   // whole text when c is absent

protected:
    static const char s_empty[1];
    CoreBasicString(const char* data, unsigned int length) : m_data(data), m_length(length) {}

    const char* m_data;
    unsigned int m_length;
};

class CoreString : public CoreBasicString {
public:
    CoreString() : CoreBasicString(), m_capacity(0) {}
    CoreString(const char* text);
    CoreString(const char* text, const int& length);
    CoreString(const CoreBasicString& other);
    CoreString(const CoreString& other);
    CoreString(CoreString&& other) noexcept;
    explicit CoreString(const char& c);
    ~CoreString();

    CoreString& operator=(const CoreString& other);
    CoreString& operator=(CoreString&& other) noexcept;
    CoreString& operator=(const CoreBasicString& other);
    CoreString& operator=(const char* text);

    // Copies length bytes; -1 means up to the terminating zero.
    void set_data(const char* text, const int& length = -1);
    // Writable bytes (count = get_length()); stays zero-terminated.
    char* get_data_ptr() { return const_cast<char*>(m_data); }
    void set_length(const unsigned int& length);  // grows with '\0' bytes
    void reserve(const unsigned int& capacity);
    const unsigned int& capacity() const { return m_capacity; }
    const unsigned int& get_capacity() const { return m_capacity; }
    void clear();  // keeps the storage
    void swap(CoreString& other) noexcept;

    CoreString& operator+=(const CoreBasicString& text);
    CoreString& operator+=(const CoreString& text) { return *this += static_cast<const CoreBasicString&>(text); }
    CoreString& operator+=(const char* text);
    CoreString& operator+=(const char& c);
    CoreString& operator+=(const bool& value);  // "true" / "false"
    CoreString& operator+=(const int& value);
    CoreString& operator+=(const unsigned int& value);
    CoreString& operator+=(const long& value);
    CoreString& operator+=(const unsigned long& value);
    CoreString& operator+=(const long long& value);
    CoreString& operator+=(const unsigned long long& value);
    CoreString& operator+=(const short& value) { return *this += static_cast<int>(value); }
    CoreString& operator+=(const unsigned short& value) { return *this += static_cast<unsigned int>(value); }
    CoreString& operator+=(const unsigned char& value) { return *this += static_cast<unsigned int>(value); }
    CoreString& operator+=(const signed char& value) { return *this += static_cast<int>(value); }
    // Shortest text that reads back to the same value, lower-case exponent;
    // "inf", "-inf", "nan".
    CoreString& operator+=(const double& value);
    // Shortest text that reads back to the same float.
    CoreString& operator+=(const float& value);
    void append(const char* text, const unsigned int& length);

    // Replaces what by by: every occurrence when all is true, else the first.
    // Returns the number of replacements.
    unsigned int replace(const CoreBasicString& what, const CoreBasicString& by, const bool& all = true);
    unsigned int replace(const char& what, const char& by);
    void trim();
    void lower_case();
    void upper_case();
    void make_identifier();
    void make_title() { *this = get_title(); }
    void remove(const unsigned int& start, const unsigned int& count = npos);
    void insert(const unsigned int& position, const CoreBasicString& text);

    bool deserialize(CoreSerial& serial);

    // The pieces with the separator between them; skip_empty leaves out
    // empty pieces.
    static CoreString join(const CoreBasicArray<CoreString>& pieces, const CoreBasicString& separator,
                           const bool& skip_empty = false);
    // Byte order (ascending true) or its reverse; stable.
    static void alpha_sort(CoreBasicArray<const CoreString*>& items, const bool& ascending = true);
    static void alpha_sort(CoreBasicArray<CoreString*>& items, const bool& ascending = true);
    static void alpha_sort(CoreBasicArray<CoreString>& items, const bool& ascending = true);

    // The shared empty string.
    static const CoreString& get_null_string();

private:
    void grow(const unsigned int& needed);
    unsigned int m_capacity;  // 0: m_data points at the shared empty text
};

// Inline: hash tables and sets compare keys with it on every lookup.
inline bool operator==(const CoreBasicString& a, const CoreBasicString& b)
{
    return a.get_length() == b.get_length() && std::memcmp(a.get_data(), b.get_data(), a.get_length()) == 0;
}
bool operator==(const CoreBasicString& a, const char* b);
bool operator<(const CoreBasicString& a, const CoreBasicString& b);
bool operator<(const CoreBasicString& a, const char* b);
bool operator<(const char* a, const CoreBasicString& b);
inline bool operator>(const CoreBasicString& a, const CoreBasicString& b) { return b < a; }
inline bool operator<=(const CoreBasicString& a, const CoreBasicString& b) { return !(b < a); }
inline bool operator>=(const CoreBasicString& a, const CoreBasicString& b) { return !(a < b); }

CoreString operator+(const CoreBasicString& a, const CoreBasicString& b);
CoreString operator+(const CoreBasicString& a, const char* b);
CoreString operator+(const char* a, const CoreBasicString& b);
CoreString operator+(const CoreBasicString& a, const char& b);
CoreString operator+(const char& a, const CoreBasicString& b);
CoreString operator+(CoreString&& a, const CoreBasicString& b);
CoreString operator+(CoreString&& a, const char* b);
template <class T>
    requires(std::is_arithmetic_v<T> && !std::is_same_v<T, char>)
CoreString operator+(const CoreBasicString& a, const T& value)
{
    CoreString result(a);
    result += value;
    return result;
}
template <class T>
    requires(std::is_arithmetic_v<T> && !std::is_same_v<T, char>)
CoreString operator+(CoreString&& a, const T& value)
{
    CoreString result(static_cast<CoreString&&>(a));
    result += value;
    return result;
}

template <> struct std::hash<CoreBasicString> {
    size_t operator()(const CoreBasicString& s) const noexcept { return s.get_hash(); }
};
template <> struct std::hash<CoreString> {
    size_t operator()(const CoreString& s) const noexcept { return s.get_hash(); }
};
