/*
 * Implements a text view and an owning string on top of it. CoreBasicString points at bytes it
 * does not own and offers comparison, search, splitting and number parsing. CoreString derives
 * from it and keeps its own copy. Its contents change mostly through set_data and append, which
 * get room from grow; several edits instead build a second string and swap it in. A capacity of 0
 * means that m_data points at the shared byte s_empty and must not be freed, and any other
 * capacity means an owned array with one extra byte for the terminating zero.
 */
#include "qd_base/core_string.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qd_base/core_hash.h"
#include "qd_base/core_identifier.h"
#include "qd_base/core_serial.h"

// Stands in for null and empty text, so that m_data can be read as a zero-terminated string
// without a null check. All empty strings may share it, so it must never be written or deleted.
const char CoreBasicString::s_empty[1] = {0};

namespace {

// The largest length is 0xFFFFFFFE because 0xFFFFFFFF is kept to mean "none" in positions. Longer
// text is cut, not refused.
unsigned int clamp_length(size_t length) { return length > 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<unsigned int>(length); }

// These tests compare plain byte values, so they do not depend on the locale and accept negative
// char values, which the C functions do not take.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
// Changes only A to Z. Bytes above 127, such as those of a multi-byte UTF-8 letter, pass
// unchanged, so the length stays the same.
char to_lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
char to_upper(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// The text from its first non-blank byte, with a leading '+' dropped.
const char* number_start(const char* p)
{
    while (is_blank(*p)) ++p;
    return p;
}

} // namespace

// ---------------------------------------------------------------- CoreBasicString

CoreBasicString::CoreBasicString(const char* text) : m_data(text ? text : s_empty), m_length(text ? clamp_length(std::strlen(text)) : 0) {}

// Orders by unsigned byte value, so "Z" comes before "a". If one text is the start of the other,
// the shorter comes first: "ab" against "abc" gives -1.
int CoreBasicString::compare(const CoreBasicString& other) const
{
    const unsigned int n = std::min(m_length, other.m_length);
    const int c = n ? std::memcmp(m_data, other.m_data, n) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    return m_length < other.m_length ? -1 : (m_length > other.m_length ? 1 : 0);
}

int CoreBasicString::compare_no_case(const CoreBasicString& other) const
{
    const unsigned int n = std::min(m_length, other.m_length);
    for (unsigned int i = 0; i < n; ++i) {
        // Both sides are lowered before the comparison, which also decides the order against the
        // characters between the cases: "A" comes after "_" here but before it in compare. The
        // unsigned cast puts bytes above 127 after ASCII.
        const unsigned char a = static_cast<unsigned char>(to_lower(m_data[i]));
        const unsigned char b = static_cast<unsigned char>(to_lower(other.m_data[i]));
        if (a != b) return a < b ? -1 : 1;
    }
    return m_length < other.m_length ? -1 : (m_length > other.m_length ? 1 : 0);
}

bool CoreBasicString::begins_with(const CoreBasicString& prefix) const
{
    // The length test must come first, since memcmp would otherwise read past the end of this
    // text. An empty prefix matches any text.
    return prefix.m_length <= m_length && std::memcmp(m_data, prefix.m_data, prefix.m_length) == 0;
}

bool CoreBasicString::ends_with(const CoreBasicString& suffix) const
{
    return suffix.m_length <= m_length && std::memcmp(m_data + m_length - suffix.m_length, suffix.m_data, suffix.m_length) == 0;
}

unsigned int CoreBasicString::find(const char& c, const unsigned int& start) const
{
    if (start >= m_length) return npos;
    const void* p = std::memchr(m_data + start, c, m_length - start);
    return p ? static_cast<unsigned int>(static_cast<const char*>(p) - m_data) : npos;
}

unsigned int CoreBasicString::find(const CoreBasicString& text, const unsigned int& start) const
{
    // The first test ensures that the subtraction in the second cannot wrap below zero. A start
    // equal to the length is allowed, so empty text is found there: in "abc" from 3 the result is
    // 3.
    if (start > m_length || text.m_length > m_length - start) return npos;
    if (text.m_length == 0) return start;
    const char* end = m_data + m_length;
    const char* p = std::search(m_data + start, end, text.m_data, text.m_data + text.m_length);
    return p == end ? npos : static_cast<unsigned int>(p - m_data);
}

unsigned int CoreBasicString::rev_find(const char& c, const unsigned int& start) const
{
    if (m_length == 0) return npos;
    // A start past the end, npos included, means the last byte.
    unsigned int i = start >= m_length ? m_length - 1 : start;
    // The loop has no condition because an unsigned i is never below 0. It has to test for 0 after
    // the comparison and before the decrement.
    for (;; --i) {
        if (m_data[i] == c) return i;
        if (i == 0) return npos;
    }
}

unsigned int CoreBasicString::rev_find(const CoreBasicString& text, const unsigned int& start) const
{
    if (text.m_length > m_length) return npos;
    unsigned int i = m_length - text.m_length;
    // start limits where a match may begin, not where it ends: "abab" searched for "ab" with start
    // 1 gives 0, and with start 2 gives 2.
    if (start < i) i = start;
    for (;; --i) {
        if (std::memcmp(m_data + i, text.m_data, text.m_length) == 0) return i;
        if (i == 0) return npos;
    }
}

unsigned int CoreBasicString::find_first_of(const CoreBasicString& characters, const unsigned int& start) const
{
    for (unsigned int i = start; i < m_length; ++i)
        if (std::memchr(characters.m_data, m_data[i], characters.m_length)) return i;
    return npos;
}

CoreString CoreBasicString::sub_string(const unsigned int& start, const unsigned int& count) const
{
    if (start >= m_length) return CoreString();
    // Limiting count to what is left lets a caller pass a huge count to mean "to the end".
    const unsigned int n = std::min(count, m_length - start);
    return CoreString(m_data + start, static_cast<int>(n));
}

CoreVector<CoreString> CoreBasicString::split(const CoreBasicString& separators, const bool& keep_empty,
                                              const bool& whole_separator) const
{
    CoreVector<CoreString> pieces;
    split(pieces, separators, keep_empty, whole_separator);
    return pieces;
}

void CoreBasicString::split(CoreVector<CoreString>& pieces, const CoreBasicString& separators, const bool& keep_empty,
                            const bool& whole_separator) const
{
    pieces.remove_all();
    // Without separators the whole text is one piece. This must be handled here, because an empty
    // whole separator would be found at begin each time and the loop would never advance.
    if (separators.is_empty()) {
        if (m_length || keep_empty) pieces.add(CoreString(*this));
        return;
    }
    unsigned int begin = 0;
    for (;;) {
        unsigned int at;
        unsigned int skip;
        if (whole_separator) {
            at = find(separators, begin);
            skip = separators.m_length;
        } else {
            at = find_first_of(separators, begin);
            skip = 1;
        }
        // With no further separator the piece runs to the end of the text. "a,,b" split at ","
        // gives "a", "" and "b" with keep_empty, and "a" and "b" without.
        const unsigned int end = at == npos ? m_length : at;
        if (end > begin || keep_empty) pieces.add(CoreString(m_data + begin, static_cast<int>(end - begin)));
        if (at == npos) break;
        // After a trailing separator begin equals m_length. The next round then finds nothing and
        // adds one last empty piece if keep_empty is set, so "a," gives "a" and "".
        begin = at + skip;
    }
}

CoreString CoreBasicString::get_trim() const
{
    unsigned int b = 0, e = m_length;
    while (b < e && is_blank(m_data[b])) ++b;
    while (e > b && is_blank(m_data[e - 1])) --e;
    return CoreString(m_data + b, static_cast<int>(e - b));
}

CoreString CoreBasicString::get_trim_right() const
{
    unsigned int e = m_length;
    while (e > 0 && is_blank(m_data[e - 1])) --e;
    return CoreString(m_data, static_cast<int>(e));
}

CoreString CoreBasicString::get_lower_case() const
{
    CoreString s(*this);
    s.lower_case();
    return s;
}

CoreString CoreBasicString::get_upper_case() const
{
    CoreString s(*this);
    s.upper_case();
    return s;
}

CoreString CoreBasicString::get_identifier() const
{
    CoreString s(*this);
    s.make_identifier();
    return s;
}

CoreString CoreBasicString::get_title() const
{
    CoreString title;
    // Only an estimate for the added spaces; appending grows the buffer further if needed.
    title.reserve(m_length + m_length / 2);
    bool word_start = true;  // the next letter begins a word
    for (unsigned int i = 0; i < m_length; ++i) {
        const char c = m_data[i];
        if (c == '_' || c == '-' || is_blank(c)) {
            word_start = true;
            continue;
        }
        // A capital directly after a small letter starts a word, so "maxRay_depth" becomes "Max
        // Ray Depth". A run of capitals is not split.
        const bool camel = i > 0 && is_upper(c) && is_lower(m_data[i - 1]);
        // The space is written when the next word begins, not when a separator is read. Leading,
        // trailing and repeated separators therefore leave no extra spaces.
        if ((word_start || camel) && !title.is_empty()) title += ' ';
        title += (word_start || camel) ? to_upper(c) : c;
        word_start = false;
    }
    return title;
}

bool CoreBasicString::is_number() const
{
    unsigned int i = 0;
    if (i < m_length && (m_data[i] == '+' || m_data[i] == '-')) ++i;
    // Counts digits on both sides of the point together, so "5." and ".5" are numbers but "." is
    // not.
    unsigned int digits = 0;
    while (i < m_length && is_digit(m_data[i])) ++i, ++digits;
    if (i < m_length && m_data[i] == '.') {
        ++i;
        while (i < m_length && is_digit(m_data[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < m_length && (m_data[i] == 'e' || m_data[i] == 'E')) {
        ++i;
        if (i < m_length && (m_data[i] == '+' || m_data[i] == '-')) ++i;
        unsigned int exponent_digits = 0;
        while (i < m_length && is_digit(m_data[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    // Anything left over makes the text no number, blanks included: "12 " fails here, although the
    // to_ conversions read it as 12.
    return i == m_length;
}

// Checks the form only, not the range: a digit string too long for any integer type still passes,
// and the conversions then saturate.
bool CoreBasicString::is_integer() const
{
    unsigned int i = 0;
    if (i < m_length && (m_data[i] == '+' || m_data[i] == '-')) ++i;
    if (i == m_length) return false;
    for (; i < m_length; ++i)
        if (!is_digit(m_data[i])) return false;
    return true;
}

long long CoreBasicString::to_longlong() const
{
    errno = 0;
    return std::strtoll(number_start(m_data), nullptr, 10);  // saturates on overflow
}

int CoreBasicString::to_int() const
{
    const long long v = to_longlong();
    // Clamps instead of cutting off high bits: "3000000000" gives 2147483647.
    return v < INT_MIN ? INT_MIN : (v > INT_MAX ? INT_MAX : static_cast<int>(v));
}

unsigned long long CoreBasicString::to_ulonglong() const
{
    const char* p = number_start(m_data);
    if (*p == '-') return 0;  // no wrap-around of negative text
    errno = 0;
    return std::strtoull(p, nullptr, 10);
}

unsigned int CoreBasicString::to_uint() const
{
    const unsigned long long v = to_ulonglong();
    // Negative text has already become 0 in to_ulonglong, so only the upper end needs a limit:
    // "4294967296" gives 4294967295.
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<unsigned int>(v);
}

double CoreBasicString::to_double() const
{
    // from_chars does not depend on the locale.
    const char* p = number_start(m_data);
    // from_chars accepts a leading '-' but not a '+', so the plus sign must be skipped for "+1.5"
    // to be read.
    if (*p == '+') ++p;
    double value = 0.0;
    const std::from_chars_result r = std::from_chars(p, m_data + m_length, value);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small: the C scan gives +-HUGE_VAL or 0.
        return std::strtod(p, nullptr);
    }
    // Text that does not begin with a number gives 0. Text after the number is ignored, so "2.5mm"
    // gives 2.5.
    return r.ec == std::errc() ? value : 0.0;
}

float CoreBasicString::to_float() const { return static_cast<float>(to_double()); }

bool CoreBasicString::to_bool() const
{
    const CoreString t = get_trim().get_lower_case();
    if (t == "true" || t == "yes" || t == "on") return true;
    if (t.is_empty() || t == "false" || t == "no" || t == "off") return false;
    // Other text counts as a number: "2" is true and "0.0" is false. An unknown word such as
    // "maybe" converts to 0 and so is false.
    return t.to_double() != 0.0;
}

char CoreBasicString::to_char() const { return m_length ? m_data[0] : '\0'; }

bool CoreBasicString::serialize(CoreSerial& serial) const
{
    // Room for the whole record is checked before the first write, so a serial that is too short
    // does not receive a length without its text.
    if (serial.get_remaining() < get_serial_size()) return false;
    serial.write(static_cast<uint32_t>(m_length));
    serial.write_bytes(m_data, m_length);
    return true;
}

size_t CoreBasicString::get_hash() const { return CoreHash::generate_jenkins(m_data, m_length); }

// When c is absent the before_ functions give empty text, while the after_ functions give the
// whole text. With "a.b.c" and '.', before_first gives "a", before_last "a.b", after_first "b.c"
// and after_last "c".
CoreString CoreBasicString::before_first(const CoreBasicString& text, const char& c)
{
    const unsigned int at = text.find(c);
    return at == npos ? CoreString() : text.sub_string(0, at);
}

CoreString CoreBasicString::before_last(const CoreBasicString& text, const char& c)
{
    const unsigned int at = text.rev_find(c);
    return at == npos ? CoreString() : text.sub_string(0, at);
}

CoreString CoreBasicString::after_first(const CoreBasicString& text, const char& c)
{
    const unsigned int at = text.find(c);
    return at == npos ? CoreString(text) : text.sub_string(at + 1);
}

CoreString CoreBasicString::after_last(const CoreBasicString& text, const char& c)
{
    const unsigned int at = text.rev_find(c);
    return at == npos ? CoreString(text) : text.sub_string(at + 1);
}

// ---------------------------------------------------------------- CoreString

CoreString::CoreString(const char* text) : CoreString() { set_data(text, -1); }

CoreString::CoreString(const char* text, const int& length) : CoreString() { set_data(text, length); }

CoreString::CoreString(const CoreBasicString& other) : CoreString() { append(other.get_data(), other.get_length()); }

// Copies the text but not the capacity: a copy of a short string in a large buffer gets a small
// buffer, and a copy of an empty string allocates nothing.
CoreString::CoreString(const CoreString& other) : CoreString() { append(other.m_data, other.m_length); }

CoreString::CoreString(CoreString&& other) noexcept : CoreBasicString(other.m_data, other.m_length), m_capacity(other.m_capacity)
{
    // The source must give up the buffer, or both destructors would delete it. With capacity 0 it
    // is an ordinary empty string that can be used again.
    other.m_data = s_empty;
    other.m_length = 0;
    other.m_capacity = 0;
}

CoreString::CoreString(const char& c) : CoreString() { append(&c, 1); }

CoreString::~CoreString()
{
    if (m_capacity) delete[] m_data;
}

CoreString& CoreString::operator=(const CoreString& other)
{
    if (this != &other) set_data(other.m_data, static_cast<int>(other.m_length));
    return *this;
}

CoreString& CoreString::operator=(CoreString&& other) noexcept
{
    if (this != &other) {
        // The temporary takes the buffer of other, and after the swap it holds our old one, which
        // its destructor frees. other is left empty.
        CoreString moved(static_cast<CoreString&&>(other));
        swap(moved);
    }
    return *this;
}

CoreString& CoreString::operator=(const CoreBasicString& other)
{
    if (this != &other) set_data(other.get_data(), static_cast<int>(other.get_length()));
    return *this;
}

CoreString& CoreString::operator=(const char* text)
{
    set_data(text, -1);
    return *this;
}

void CoreString::set_data(const char* text, const int& length)
{
    unsigned int n = 0;
    // A negative length means zero-terminated text. Null text counts as empty.
    if (text) n = length < 0 ? clamp_length(std::strlen(text)) : static_cast<unsigned int>(length);
    // The copy is needed because emptying the string below writes a zero into byte 0: keeping the
    // first 3 bytes of "hello" would otherwise lose the 'h'. The range includes the terminator,
    // and the shared empty byte needs no such care.
    if (text >= m_data && text < m_data + m_length + 1 && m_capacity) {
        // Text inside our own bytes: copy first.
        CoreString copy(text, static_cast<int>(n));
        swap(copy);
        return;
    }
    m_length = 0;
    if (m_capacity) get_data_ptr()[0] = '\0';
    append(text, n);
}

void CoreString::grow(const unsigned int& needed)
{
    if (needed <= m_capacity) return;
    if (needed > 0xFFFFFFFEu) throw std::bad_alloc();  // lengths are 32-bit, 0xFFFFFFFF means none
    // Capacity does not count the terminator, so the first buffer has 16 bytes. Doubling gives 15,
    // 30, 60 and so on, which keeps repeated small appends cheap; the 64-bit product cannot
    // overflow.
    unsigned long long capacity = m_capacity ? m_capacity * 2ull : 15ull;
    if (capacity < needed) capacity = needed;
    if (capacity > 0xFFFFFFFEull) capacity = 0xFFFFFFFEull;
    // The old buffer is freed only after this allocation and the copy. If new throws, the string
    // is unchanged.
    char* data = new char[capacity + 1];
    std::memcpy(data, m_data, m_length + 1);
    if (m_capacity) delete[] m_data;
    m_data = data;
    m_capacity = static_cast<unsigned int>(capacity);
}

void CoreString::reserve(const unsigned int& capacity) { grow(capacity); }

void CoreString::set_length(const unsigned int& length)
{
    if (length > m_length) {
        grow(length);
        // Clears the added bytes and the terminator in one call: going from 3 to 5 sets the bytes
        // at 3, 4 and 5.
        std::memset(get_data_ptr() + m_length, 0, length - m_length + 1);
    } else if (m_capacity) {
        get_data_ptr()[length] = '\0';
    }
    m_length = length;
}

void CoreString::clear()
{
    // The buffer is kept, so filling the string again needs no allocation up to the old capacity.
    m_length = 0;
    if (m_capacity) get_data_ptr()[0] = '\0';
}

void CoreString::swap(CoreString& other) noexcept
{
    std::swap(m_data, other.m_data);
    std::swap(m_length, other.m_length);
    std::swap(m_capacity, other.m_capacity);
}

void CoreString::append(const char* text, const unsigned int& length)
{
    if (length == 0 || text == nullptr) return;
    const unsigned long long total = m_length + static_cast<unsigned long long>(length);
    if (total > m_capacity) {
        if (total > 0xFFFFFFFEu) throw std::bad_alloc();
        // grow deletes the old buffer, so text that lies in it would dangle. The copy has its own
        // buffer, and the second append therefore goes on to grow.
        if (text >= m_data && text < m_data + m_length) {
            CoreString copy(text, static_cast<int>(length));  // appending part of ourselves
            append(copy.m_data, copy.m_length);
            return;
        }
        grow(m_length + length);
    }
    // Must be fetched after grow, which may have replaced the buffer.
    char* data = get_data_ptr();
    std::memmove(data + m_length, text, length);
    m_length += length;
    data[m_length] = '\0';
}

CoreString& CoreString::operator+=(const CoreBasicString& text)
{
    append(text.get_data(), text.get_length());
    return *this;
}

CoreString& CoreString::operator+=(const char* text)
{
    if (text) append(text, clamp_length(std::strlen(text)));
    return *this;
}

CoreString& CoreString::operator+=(const char& c)
{
    append(&c, 1);
    return *this;
}

// The conditional yields a const char pointer, so this calls the text overload and not itself.
CoreString& CoreString::operator+=(const bool& value) { return *this += value ? "true" : "false"; }

namespace {
template <class T>
void append_integer(CoreString& s, const T& value)
{
    // Enough for any 64-bit value, whose longest form has 20 characters, sign included. to_chars
    // writes no terminator, so the length comes from r.ptr.
    char buffer[24];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof(buffer), value);
    s.append(buffer, static_cast<unsigned int>(r.ptr - buffer));
}
} // namespace

CoreString& CoreString::operator+=(const int& value)
{
    append_integer(*this, value);
    return *this;
}

CoreString& CoreString::operator+=(const unsigned int& value)
{
    append_integer(*this, value);
    return *this;
}

CoreString& CoreString::operator+=(const long& value)
{
    append_integer(*this, value);
    return *this;
}

CoreString& CoreString::operator+=(const unsigned long& value)
{
    append_integer(*this, value);
    return *this;
}

CoreString& CoreString::operator+=(const long long& value)
{
    append_integer(*this, value);
    return *this;
}

CoreString& CoreString::operator+=(const unsigned long long& value)
{
    append_integer(*this, value);
    return *this;
}

CoreString& CoreString::operator+=(const double& value)
{
    char buffer[64];
    // Shortest round-trip form; exponents are written "e+20" / "e-07".
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof(buffer), value);
    append(buffer, static_cast<unsigned int>(r.ptr - buffer));
    return *this;
}

// Formatted as float, not widened to double first: 0.1f appends "0.1", where the double form would
// show the digits of its rounding error.
CoreString& CoreString::operator+=(const float& value)
{
    char buffer[48];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof(buffer), value);
    append(buffer, static_cast<unsigned int>(r.ptr - buffer));
    return *this;
}

unsigned int CoreString::replace(const CoreBasicString& what, const CoreBasicString& by, const bool& all)
{
    // Empty text would match at every position without advancing, so it replaces nothing.
    if (what.is_empty() || m_length < what.get_length()) return 0;
    unsigned int at = find(what);
    if (at == npos) return 0;
    CoreString result;
    result.reserve(m_length);
    unsigned int begin = 0, count = 0;
    // The search runs over the old text, so inserted text is not searched again and replacing "a"
    // by "aa" ends. Matches do not overlap: in "aaa", replacing "aa" by "b" gives "ba" and a count
    // of 1. The old bytes stay in place until the swap, so both arguments may point into this
    // string.
    while (at != npos) {
        result.append(m_data + begin, at - begin);
        result += by;
        begin = at + what.get_length();
        ++count;
        if (!all) break;
        at = find(what, begin);
    }
    result.append(m_data + begin, m_length - begin);
    swap(result);
    return count;
}

unsigned int CoreString::replace(const char& what, const char& by)
{
    unsigned int count = 0;
    char* data = get_data_ptr();
    for (unsigned int i = 0; i < m_length; ++i)
        if (data[i] == what) data[i] = by, ++count;
    return count;
}

void CoreString::trim()
{
    CoreString t = get_trim();
    // Trimming can only shorten, so an equal length means equal text and the present buffer is
    // kept.
    if (t.m_length != m_length) swap(t);
}

void CoreString::lower_case()
{
    char* data = get_data_ptr();
    for (unsigned int i = 0; i < m_length; ++i) data[i] = to_lower(data[i]);
}

void CoreString::upper_case()
{
    char* data = get_data_ptr();
    for (unsigned int i = 0; i < m_length; ++i) data[i] = to_upper(data[i]);
}

void CoreString::make_identifier()
{
    if (core_is_identifier(*this)) return;
    char* data = get_data_ptr();
    for (unsigned int i = 0; i < m_length; ++i)
        if (!core_is_identifier_char(data[i])) data[i] = '_';
    // Empty text that gets here becomes "_", and a leading digit is kept behind the underscore.
    // This comes last because insert can replace the buffer that data points into.
    if (m_length == 0 || is_digit(m_data[0])) insert(0, "_");
}

void CoreString::remove(const unsigned int& start, const unsigned int& count)
{
    if (start >= m_length || count == 0) return;
    const unsigned int n = std::min(count, m_length - start);
    char* data = get_data_ptr();
    // The extra byte moves the terminator along. Removing 2 bytes at 1 from "abcdef" moves the 4
    // bytes "def" and zero, which leaves "adef".
    std::memmove(data + start, data + start + n, m_length - start - n + 1);
    m_length -= n;
}

void CoreString::insert(const unsigned int& position, const CoreBasicString& text)
{
    if (position >= m_length) {
        *this += text;
        return;
    }
    // Building the result apart leaves the old bytes intact until the swap, so text may be a part
    // of this string.
    CoreString result;
    result.reserve(m_length + text.get_length());
    result.append(m_data, position);
    result += text;
    result.append(m_data + position, m_length - position);
    swap(result);
}

bool CoreString::deserialize(CoreSerial& serial)
{
    const unsigned long long start = serial.get_position();
    uint32_t length = 0;
    if (!serial.read(length)) return false;
    // A length beyond the remaining bytes is refused before anything is copied. The position goes
    // back to before the length, and the string keeps its old text.
    if (length > serial.get_remaining() || length > 0xFFFFFFFEu) {
        serial.set_position(start);
        return false;
    }
    // get_current must be read before skip moves the position. For "abc" the serial advances 7
    // bytes in all: 4 for the length and 3 for the text.
    set_data(reinterpret_cast<const char*>(serial.get_current()), static_cast<int>(length));
    serial.skip(length);
    return true;
}

CoreString CoreString::join(const CoreBasicArray<CoreString>& pieces, const CoreBasicString& separator, const bool& skip_empty)
{
    CoreString result;
    // A flag is needed because an empty result does not mean that no piece was added: "" and "a"
    // joined by "," give ",a", or "a" with skip_empty.
    bool first = true;
    for (const CoreString& piece : pieces) {
        if (skip_empty && piece.is_empty()) continue;
        if (!first) result += separator;
        result += piece;
        first = false;
    }
    return result;
}

namespace {
// These two overloads let one comparison serve arrays of strings and arrays of pointers. The
// pointers must not be null.
const CoreString& text_of(const CoreString& s) { return s; }
const CoreString& text_of(const CoreString* s) { return *s; }

template <class Item>
void sort_by_bytes(CoreBasicArray<Item>& items, const bool& ascending)
{
    // Descending order swaps the operands instead of negating the result. Equal texts then still
    // compare as not less, as the sort requires, and keep their order in both directions.
    std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        return ascending ? text_of(a).compare(text_of(b)) < 0 : text_of(b).compare(text_of(a)) < 0;
    });
}
} // namespace

void CoreString::alpha_sort(CoreBasicArray<const CoreString*>& items, const bool& ascending) { sort_by_bytes(items, ascending); }
void CoreString::alpha_sort(CoreBasicArray<CoreString*>& items, const bool& ascending) { sort_by_bytes(items, ascending); }
void CoreString::alpha_sort(CoreBasicArray<CoreString>& items, const bool& ascending) { sort_by_bytes(items, ascending); }

const CoreString& CoreString::get_null_string()
{
    // Created on the first call, so it can also be used while other static objects are being
    // built. Callers share this one object by reference.
    static const CoreString s_null;
    return s_null;
}

// ---------------------------------------------------------------- operators

bool operator==(const CoreBasicString& a, const char* b) { return a == CoreBasicString(b); }
bool operator<(const CoreBasicString& a, const CoreBasicString& b) { return a.compare(b) < 0; }
bool operator<(const CoreBasicString& a, const char* b) { return a.compare(CoreBasicString(b)) < 0; }
bool operator<(const char* a, const CoreBasicString& b) { return CoreBasicString(a).compare(b) < 0; }

CoreString operator+(const CoreBasicString& a, const CoreBasicString& b)
{
    CoreString s;
    // Reserving the sum of both lengths means at most one allocation for the two appends.
    s.reserve(a.get_length() + b.get_length());
    s += a;
    s += b;
    return s;
}

CoreString operator+(const CoreBasicString& a, const char* b) { return a + CoreBasicString(b); }
CoreString operator+(const char* a, const CoreBasicString& b) { return CoreBasicString(a) + b; }

CoreString operator+(const CoreBasicString& a, const char& b)
{
    CoreString s(a);
    s += b;
    return s;
}

CoreString operator+(const char& a, const CoreBasicString& b)
{
    CoreString s(a);
    s += b;
    return s;
}

// Takes over the buffer of the temporary, so a chain such as a + b + c keeps appending to one
// string instead of copying the text at each step.
CoreString operator+(CoreString&& a, const CoreBasicString& b)
{
    CoreString s(static_cast<CoreString&&>(a));
    s += b;
    return s;
}

CoreString operator+(CoreString&& a, const char* b)
{
    CoreString s(static_cast<CoreString&&>(a));
    s += b;
    return s;
}
