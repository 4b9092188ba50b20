/*
 * Holds one value of the text tree in up to two forms, native and text, and makes the second from
 * the first when it is asked for. Two flags tell which forms are current; make_value goes from
 * text to native and make_text the other way, both under const. The characters are either an owned
 * string or a span in an arena, and a third flag tells which of the two is alive. Setters drop the
 * old forms before they store a new one. The last part writes and reads a little-endian binary
 * form, where readers move a position that the caller passes along.
 */
#include "qd_text_parser/parser_value.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <new>

#include "qd_base/core_log.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_word.h"
#include "qd_text_parser/private/parser_arena.h"
#include "qd_text_parser/private/parser_number.h"
#include "qd_text_parser/private/parser_split.h"
#include "qd_text_parser/private/parser_writer.h"

const CoreVersion default_parser_serial_version(1.2);

namespace {

const char s_hex_digits[] = "0123456789ABCDEF";

// Takes upper case only, the digits that s_hex_digits writes. Other characters give -1, and
// text_to_binary_data then stores a zero byte for the pair.
int hex_value(const char& c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Compares by subtraction, since position + size could wrap around for a huge size read from the
// data. With 10 bytes, position 8 and size 4, it asks whether 4 <= 2 and refuses.
bool fits(const CoreVector<char>& data, const unsigned long long& position, const unsigned long long& size)
{
    const unsigned long long count = data.get_count();
    return position <= count && size <= count - position;
}

void put_bytes(CoreVector<char>& out, const void* bytes, const unsigned int& size)
{
    out.add_array(static_cast<const char*>(bytes), size);
}

// Writes the low size bytes, lowest first, whatever the byte order of the machine: 0x0102 in 4
// bytes gives 02 01 00 00. size may be 8 at most, the room in bytes.
template <class T>
void put_le(CoreVector<char>& out, T value, const unsigned int& size)
{
    char bytes[8];
    unsigned long long v = static_cast<unsigned long long>(value);
    for (unsigned int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(v & 0xFF);
        v >>= 8;
    }
    out.add_array(bytes, size);
}

// Goes from the last byte down, so that the lowest byte is shifted in last. It checks no range:
// the caller must have asked fits first. The cast to unsigned char keeps a byte such as 0xFF from
// being sign-extended over the others.
unsigned long long get_le(const CoreVector<char>& data, const unsigned long long& position, const unsigned int& size)
{
    unsigned long long v = 0;
    for (unsigned int i = size; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(data[static_cast<unsigned int>(position + i)]);
    return v;
}

}  // namespace

const char* ParserValue::get_type_name(const Type& type)
{
    switch (type) {
    case TYPE_GROUP: return "TYPE_GROUP";
    case TYPE_BOOL: return "TYPE_BOOL";
    case TYPE_CHAR: return "TYPE_CHAR";
    case TYPE_INT: return "TYPE_INT";
    case TYPE_DOUBLE: return "TYPE_DOUBLE";
    case TYPE_STRING: return "TYPE_STRING";
    default: return "TYPE_UNKNOWN";
    }
}

double ParserValue::clamp_double(const double& value)
{
    // NaN stays NaN: as a finite extreme it would pass for a number.
    if (std::isnan(value)) return value;
    // Infinities end here too: plus infinity becomes s_max_double and minus infinity its negative.
    const double low = value > -s_max_double ? value : -s_max_double;
    return low < s_max_double ? low : s_max_double;
}

ParserValue::ParserValue(const bool& value)
    : m_type(TYPE_BOOL), m_block_size(0), m_native_valid(true), m_text_valid(false), m_text_in_arena(false)
{
    m_native.b = value;
}

ParserValue::ParserValue(const char& value)
    : m_type(TYPE_CHAR), m_block_size(0), m_native_valid(true), m_text_valid(false), m_text_in_arena(false)
{
    m_native.c = value;
}

ParserValue::ParserValue(const int& value)
    : m_type(TYPE_INT), m_block_size(0), m_native_valid(true), m_text_valid(false), m_text_in_arena(false)
{
    m_native.i = value;
}

ParserValue::ParserValue(const double& value)
    : m_type(TYPE_DOUBLE), m_block_size(0), m_native_valid(true), m_text_valid(false), m_text_in_arena(false)
{
    m_native.d = clamp_double(value);
}

// For a string the text is the value itself, so both forms count as current from the start and
// make_value has nothing to convert.
ParserValue::ParserValue(const CoreString& value)
    : m_type(TYPE_STRING), m_block_size(0), m_native_valid(true), m_text_valid(true), m_text_in_arena(false)
{
    m_native.bin = nullptr;
    m_text.owned = value;
}

// Copies the bytes, so the caller keeps its own buffer. Size 0 gives a current value with a null
// pointer, and data is not read then.
ParserValue::ParserValue(void* data, const unsigned int& size)
    : m_type(TYPE_BINARY_DATA), m_block_size(0), m_native_valid(true), m_text_valid(false), m_text_in_arena(false)
{
    m_native.bin = nullptr;
    if (size > 0) {
        unsigned char* block = static_cast<unsigned char*>(std::malloc(size));
        if (!block) throw std::bad_alloc();
        std::memcpy(block, data, size);
        set_native_block(block, size);
    }
}

// Takes ownership of the group, which free_forms deletes later; null stands for a new empty group.
// The pointer is in use although m_native_valid stays false: that flag speaks of converted values,
// and groups are told by m_type alone. The text flag is set so that make_text leaves a group
// alone.
ParserValue::ParserValue(ParserGroup* group)
    : m_type(TYPE_GROUP), m_block_size(0), m_native_valid(false), m_text_valid(true), m_text_in_arena(false)
{
    m_native.group = group ? group : new ParserGroup();
}

// Groups and binary data are parsed here at once. The other types only keep the text, and
// make_value converts it when a getter first needs it, so a value that is merely written out again
// costs no conversion.
ParserValue::ParserValue(const Type& type, const CoreString& text)
    : m_type(type), m_block_size(0), m_native_valid(false), m_text_valid(false), m_text_in_arena(false)
{
    m_native.bin = nullptr;
    if (type == TYPE_GROUP) {
        m_native.group = new ParserGroup(text);
        m_text_valid = true;
    } else if (type == TYPE_BINARY_DATA) {
        void* data = nullptr;
        unsigned int size = 0;
        text_to_binary_data(data, size, text.get_data(), text.get_length());
        set_native_block(static_cast<unsigned char*>(data), size);
        m_native_valid = true;
    } else {
        m_text.owned = text;
        m_text_valid = true;
    }
}

ParserValue::ParserValue(const Type& type, CoreString&& text)
    : m_type(type), m_block_size(0), m_native_valid(false), m_text_valid(false), m_text_in_arena(false)
{
    // Must be null before the assignment below: operator= first runs free_forms, which for a group
    // deletes the pointer held here.
    m_native.bin = nullptr;
    if (type == TYPE_GROUP || type == TYPE_BINARY_DATA) {
        *this = ParserValue(type, static_cast<const CoreString&>(text));
        return;
    }
    // Takes the storage over instead of copying it; the caller's string is left with the empty one
    // that was here.
    m_text.owned.swap(text);
    m_text_valid = true;
}

ParserValue::ParserValue(const Type& type, const char* text, const unsigned int& length)
    : m_type(type), m_block_size(0), m_native_valid(false), m_text_valid(true), m_text_in_arena(false)
{
    m_native.bin = nullptr;
    // Null means that the arena gave no copy, and the value then keeps an owned string.
    const char* copy = ParserArena::copy_text(text, length);
    if (copy) {
        // The string and the span share storage, so the string has to be ended before the span is
        // written over it. From here on m_text_in_arena must be true, or the span would be used as
        // a string.
        m_text.owned.~CoreString();
        m_text.span = {copy, length};
        m_text_in_arena = true;
    } else {
        m_text.owned.set_data(text, static_cast<int>(length));
    }
}

ParserValue::ParserValue(const ParserValue& other)
    : m_type(other.m_type), m_block_size(0), m_native_valid(false), m_text_valid(false), m_text_in_arena(false)
{
    m_native.bin = nullptr;
    copy_from(other);
}

// free_forms must run while m_type still names the old type, and copy_from needs the new one,
// hence the order. Without the self test, the value would free its forms and then copy from what
// is left.
ParserValue& ParserValue::operator=(const ParserValue& other)
{
    if (this != &other) {
        free_forms();
        m_type = other.m_type;
        copy_from(other);
    }
    return *this;
}

// free_forms leaves a live string behind in both cases, also where the text was in the arena. Its
// destructor is called by hand, because a member that shares its storage is not destroyed by
// itself.
ParserValue::~ParserValue()
{
    free_forms();
    if (!m_text_in_arena) m_text.owned.~CoreString();
}

// Storage for a value comes from ParserArena and has to go back through it, so these two operators
// must stay a pair.
void* ParserValue::operator new(size_t size) { return ParserArena::allocate_object(size); }

void ParserValue::operator delete(void* value) { ParserArena::release_object(value); }

// Gives the text as an owned string, first turning arena characters into one. The pointer and
// length are read out before the string is constructed, since it is built over them. If the text
// is not current, the new string stays empty. After the call m_text_in_arena is false.
CoreString& ParserValue::owned_text() const
{
    if (m_text_in_arena) {
        const char* data = m_text.span.data;
        const unsigned int length = m_text.span.length;
        new (&m_text.owned) CoreString();
        m_text_in_arena = false;
        if (m_text_valid) m_text.owned.set_data(data, static_cast<int>(length));
    }
    return m_text.owned;
}

// Takes over a block that must come from malloc, as it is released with free. A null pointer and
// size 0 go together afterwards: size 0 frees the block and null data sets the size to 0. A block
// held before is not freed here, so callers clear first.
void ParserValue::set_native_block(unsigned char* data, const unsigned int& size)
{
    m_native.bin = size ? data : nullptr;
    m_block_size = data ? size : 0u;
    if (!size) std::free(data);
}

// A copy owns all it holds: arena characters become its own string.
void ParserValue::copy_from(const ParserValue& other)
{
    // Expects this value to be cleared and m_type to be set already. The flags are taken over as
    // they are, so a form the source has not made yet is made later by the copy itself.
    m_native_valid = other.m_native_valid;
    m_text_valid = other.m_text_valid;
    if (other.m_text_valid) owned_text().set_data(other.text_data(), static_cast<int>(other.text_length()));
    // Groups are copied in depth, as two values must not own one group: both would delete it.
    if (m_type == TYPE_GROUP) {
        m_native.group = other.m_native.group ? new ParserGroup(*other.m_native.group) : new ParserGroup();
        m_text_valid = true;
    } else if (m_type == TYPE_BINARY_DATA) {
        m_native.bin = nullptr;
        m_block_size = 0;
        if (other.m_native_valid && other.m_block_size > 0) {
            unsigned char* block = static_cast<unsigned char*>(std::malloc(other.m_block_size));
            if (!block) throw std::bad_alloc();
            std::memcpy(block, other.m_native.bin, other.m_block_size);
            set_native_block(block, other.m_block_size);
        }
    } else {
        m_native = other.m_native;
    }
}

// Releases both forms and leaves m_type as it is. What to free is chosen by m_type, so callers
// that change the type must do so afterwards. The pointer is null and the flags are false at the
// end, so a second call frees nothing twice.
void ParserValue::free_forms() const
{
    if (m_type == TYPE_BINARY_DATA && m_native_valid) std::free(m_native.bin);
    if (m_type == TYPE_GROUP) delete m_native.group;
    m_native.bin = nullptr;
    const_cast<ParserValue*>(this)->m_block_size = 0;
    // Arena characters are the arena's; an owned string keeps its storage.
    if (m_text_in_arena) {
        // The span needs no destructor; a fresh string is constructed over it, so that the members
        // below can rely on a live one.
        new (&m_text.owned) CoreString();
        m_text_in_arena = false;
    } else {
        m_text.owned.clear();
    }
    m_native_valid = false;
    m_text_valid = false;
}

void ParserValue::clear() { free_forms(); }

namespace {

// The core string's conversions over characters that are not a CoreString.
class TextView : public CoreBasicString {
public:
    TextView(const char* data, const unsigned int& length) : CoreBasicString(data, length) {}
};

}  // namespace

// Doubles beyond the int range saturate instead of overflowing.
int ParserValue::double_to_int(const double& value)
{
    if (value >= 2147483647.0) return INT_MAX;
    if (value <= -2147483648.0) return INT_MIN;
    // The cast drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int>(value);
}

// Only the exact text "yes" is true. "no", "YES" and "1" are false, without a warning.
bool ParserValue::text_to_bool(const char* text, const unsigned int& length)
{
    return length == 3 && std::memcmp(text, "yes", 3) == 0;
}

int ParserValue::text_to_int(const char* text, const unsigned int& length)
{
    // Up to nine digits after a minus sign or none, the whole text (the
    // usual count, index or id): read here as the general scan reads them,
    // which also stops at the first byte after the text that is no digit.
    if (text && length > 0) {
        const unsigned int first = text[0] == '-' ? 1 : 0;
        // Nine digits reach 999999999 at most, which fits an int, so the loop needs no overflow
        // test. A lone "-" has no digit left and goes to the general scan.
        if (length > first && length - first <= 9) {
            int value = 0;
            unsigned int i = first;
            for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
            // Reads the byte behind the text, so the characters must be followed by a readable
            // one, such as the closing zero. For "-42" the loop ends at i = 3 with value 42, and
            // -42 is returned. If a digit follows the text, or another character broke the loop,
            // the general scan decides.
            if (i == length && !(text[length] >= '0' && text[length] <= '9')) return first ? -value : value;
        }
    }
    return TextView(text, length).to_int();
}

double ParserValue::text_to_double(const char* text, const unsigned int& length)
{
    double value;
    // The short reader tells by its result whether it took the text. If not, value is unset and
    // the core string's conversion is used, clamped as stored doubles are.
    if (parser_number::read_short_decimal(text, length, value)) return value;
    return clamp_double(TextView(text, length).to_double());
}

// Makes the native form once and keeps the text beside it, so later getters only test the flag.
// The first call writes to the value although it is const.
void ParserValue::make_value() const
{
    if (m_native_valid) return;
    // Arena characters end with a zero byte, as owned strings do.
    const TextView text(m_text_valid ? text_data() : "", m_text_valid ? text_length() : 0u);
    switch (m_type) {
    case TYPE_BOOL: m_native.b = text_to_bool(text.get_data(), text.get_length()); break;
    // The text of a char is its number, not the character: "65" gives the char with code 65.
    // format_native writes it in the same way.
    case TYPE_CHAR: m_native.c = static_cast<char>(text.to_int()); break;
    case TYPE_INT: m_native.i = text_to_int(text.get_data(), text.get_length()); break;
    case TYPE_DOUBLE: m_native.d = text_to_double(text.get_data(), text.get_length()); break;
    case TYPE_STRING: break;  // the text is the string
    case TYPE_BINARY_DATA: {
        void* data = nullptr;
        unsigned int size = 0;
        text_to_binary_data(data, size, text.get_data(), text.get_length());
        // The size is not changeable under const as the native form is, hence the cast.
        const_cast<ParserValue*>(this)->set_native_block(static_cast<unsigned char*>(data), size);
        break;
    }
    // Returns without setting the flag, so that m_native_valid stays false for a group.
    default: return;  // groups and empty values have no native form
    }
    m_native_valid = true;
}

void ParserValue::mismatch(const char* getter) const
{
    CORE_LOG_WARNING("ParserValue." << getter << ": type mismatch, value type is '" << get_type_name(m_type) << "' \n");
}

// Numbers are true when they are not zero. A string value is not parsed, even if it reads "yes":
// it logs a mismatch and gives false, as do groups and binary data. The other numeric getters
// treat those types alike and give 0.
bool ParserValue::get_as_bool() const
{
    make_value();
    switch (m_type) {
    case TYPE_BOOL: return m_native.b;
    case TYPE_CHAR: return m_native.c != 0;
    case TYPE_INT: return m_native.i != 0;
    case TYPE_DOUBLE: return m_native.d != 0.0;
    default: mismatch("get_as_bool"); return false;
    }
}

char ParserValue::get_as_char() const
{
    make_value();
    switch (m_type) {
    case TYPE_BOOL: return m_native.b ? 1 : 0;
    case TYPE_CHAR: return m_native.c;
    // Keeps the low eight bits: 300 gives 44. A double is brought into the int range first and
    // then cut in the same way.
    case TYPE_INT: return static_cast<char>(m_native.i);
    case TYPE_DOUBLE: return static_cast<char>(double_to_int(m_native.d));
    default: mismatch("get_as_char"); return 0;
    }
}

int ParserValue::get_as_int() const
{
    make_value();
    switch (m_type) {
    case TYPE_BOOL: return m_native.b ? 1 : 0;
    // Whether a plain char is signed depends on the platform; through signed char the byte 0xFF
    // reads as -1 on all of them.
    case TYPE_CHAR: return static_cast<signed char>(m_native.c);
    case TYPE_INT: return m_native.i;
    case TYPE_DOUBLE: return double_to_int(m_native.d);
    default: mismatch("get_as_int"); return 0;
    }
}

double ParserValue::get_as_double() const
{
    make_value();
    switch (m_type) {
    case TYPE_BOOL: return m_native.b ? 1.0 : 0.0;
    case TYPE_CHAR: return static_cast<signed char>(m_native.c);
    case TYPE_INT: return m_native.i;
    case TYPE_DOUBLE: return m_native.d;
    default: mismatch("get_as_double"); return 0.0;
    }
}

// The reference points to the string inside this value, or to the shared null string, and the
// former ends with the value's next change or its destruction. Text in the arena is first made an
// owned string, since a CoreString has to be returned. Bool, char, int and double log a mismatch,
// while groups and binary data give the null string silently.
const CoreString& ParserValue::get_as_string() const
{
    make_value();
    switch (m_type) {
    case TYPE_BOOL:
    case TYPE_CHAR:
    case TYPE_INT:
    case TYPE_DOUBLE: mismatch("get_as_string"); return CoreString::get_null_string();
    case TYPE_STRING: return owned_text();
    default: return CoreString::get_null_string();
    }
}

// The block still belongs to the value and must not be freed by the caller. Null with size 0 means
// an empty block or a value of another type; of those, only bool, char, int and double are logged.
void* ParserValue::get_as_binary_data(unsigned int& size) const
{
    make_value();
    size = 0;
    switch (m_type) {
    case TYPE_BOOL:
    case TYPE_CHAR:
    case TYPE_INT:
    case TYPE_DOUBLE: mismatch("get_as_binary_data"); return nullptr;
    case TYPE_BINARY_DATA: size = m_block_size; return m_native.bin;
    default: return nullptr;
    }
}

// clear comes before the new type, since free_forms looks at m_type to find what it has to free.
// Only the native form is set; make_text builds the text when it is wanted. The next three setters
// keep the same order.
void ParserValue::set_bool(const bool& value)
{
    clear();
    m_type = TYPE_BOOL;
    m_native.b = value;
    m_native_valid = true;
}

void ParserValue::set_char(const char& value)
{
    clear();
    m_type = TYPE_CHAR;
    m_native.c = value;
    m_native_valid = true;
}

void ParserValue::set_int(const int& value)
{
    clear();
    m_type = TYPE_INT;
    m_native.i = value;
    m_native_valid = true;
}

void ParserValue::set_double(const double& value)
{
    clear();
    m_type = TYPE_DOUBLE;
    // Clamped as in the constructor, so the two ways to store a double give the same value.
    m_native.d = clamp_double(value);
    m_native_valid = true;
}

void ParserValue::set_string(const CoreString& value)
{
    // Setting the value's own string changes nothing. The arena test comes first, because
    // m_text.owned is a live string only when the text is not in the arena.
    if (m_type == TYPE_STRING && !m_text_in_arena && &value == &m_text.owned) return;
    CoreString copy(value);  // value may live in this value
    clear();
    m_type = TYPE_STRING;
    // clear has left a live, empty string here even if the old text was in the arena, so a swap is
    // enough.
    m_text.owned.swap(copy);
    m_native_valid = true;
    m_text_valid = true;
}

// The copy is made before clear for two reasons: data may point into the block this value holds,
// and a failed allocation then throws with the old value still whole.
void ParserValue::set_binary_data(void* data, const unsigned int& size)
{
    unsigned char* block = nullptr;
    if (size > 0) {
        block = static_cast<unsigned char*>(std::malloc(size));
        if (!block) throw std::bad_alloc();
        std::memcpy(block, data, size);
    }
    clear();
    m_type = TYPE_BINARY_DATA;
    set_native_block(block, block ? size : 0u);
    m_native_valid = true;
}

// Writes the text of one native value and returns its length, without a closing zero. The buffer
// must have room for 40 characters. Only the argument that matches type is read; a type without
// such a form gives 0 and leaves the buffer untouched.
unsigned int ParserValue::format_native(char* buffer, const Type& type, const bool& b, const char& c, const int& i,
                                        const double& d)
{
    char* const end = buffer + 40;
    switch (type) {
    case ParserValue::TYPE_BOOL:
        std::memcpy(buffer, b ? "yes" : "no", b ? 3 : 2);
        return b ? 3 : 2;
    case ParserValue::TYPE_CHAR:
        // Written as a signed number, which get_as_int also gives: the byte 0xFF becomes "-1".
        return static_cast<unsigned int>(std::to_chars(buffer, end, static_cast<int>(static_cast<signed char>(c))).ptr - buffer);
    case ParserValue::TYPE_INT: return static_cast<unsigned int>(std::to_chars(buffer, end, i).ptr - buffer);
    case ParserValue::TYPE_DOUBLE:
        return static_cast<unsigned int>(parser_number::write_double_value(buffer, ParserValue::clamp_double(d)) - buffer);
    default: return 0;
    }
}


void ParserValue::make_text() const
{
    if (m_text_valid) return;
    // If the text was marked as lying in the arena, this switches to an owned string before
    // anything is appended.
    CoreString& text = owned_text();
    text.clear();
    if (m_type == TYPE_BINARY_DATA) {
        binary_data_to_word(text, m_native.bin, m_block_size);
    } else if (m_type >= TYPE_BOOL && m_type <= TYPE_DOUBLE) {
        char buffer[40];
        text.append(buffer, format_native(buffer, m_type, m_native.b, m_native.c, m_native.i, m_native.d));
    } else {
        // Groups, strings and empty values have no native form to write from, so the text stays
        // marked as not current.
        return;
    }
    m_text_valid = true;
}

// Gives the bare text: a string comes without the quotes and escapes that write_text adds, a bool
// as "yes" or "no". A group has no single word and gives the null string. The reference has the
// lifetime of the value's own string.
const CoreString& ParserValue::get_word() const
{
    if (m_type == TYPE_GROUP) return CoreString::get_null_string();
    make_text();
    return owned_text();
}

void ParserValue::escape_string(CoreString& out, const CoreBasicString& text)
{
    escape_string(out, text.get_data(), text.get_length());
}

void ParserValue::escape_string(CoreString& out, const char* p, const unsigned int& n)
{
    ParserTextWriter writer(out);
    escape_string(writer, p, n);
    // The writer collects its output, so it has to be flushed before the caller looks at out.
    writer.flush();
}

// Writes the text without its quotes. ParserTextOut::value_string tests for the same set of bytes
// to see whether it can skip this function, so a change to the escaped bytes has to be made in
// both.
void ParserValue::escape_string(ParserTextWriter& out, const char* p, const unsigned int& n)
{
    // Unescaped bytes are counted and written together in front of the next escape or at the end.
    // For a"b the quote finds run = 1, so "a" goes out from p + 1 - 1, then the escape; the final
    // "b" is written after the loop.
    unsigned int run = 0;  // bytes copied as they are
    for (unsigned int i = 0; i < n; ++i) {
        const char c = p[i];
        const char* escape = nullptr;
        switch (c) {
        case '\t': escape = "\\t"; break;
        case '\n': escape = "\\n"; break;
        case '\r': escape = "\\r"; break;
        case '"': escape = "\\\""; break;
        case '\'': escape = "\\'"; break;
        case '\\': escape = "\\\\"; break;
        default: {
            // Other control bytes are written as "\xHH", so that the text
            // stays text and reads back the same.
            const unsigned char byte = static_cast<unsigned char>(c);
            // Compared as unsigned, so bytes from 0x80 up, such as those of UTF-8 letters, pass
            // unchanged.
            if (byte >= 0x20 && byte != 0x7f) {
                ++run;
                continue;
            }
            if (run) out.write(p + i - run, run);
            run = 0;
            static const char s_hex[] = "0123456789abcdef";
            // The high half comes first: byte 0x1b gives the four characters \x1b. The continue
            // below goes on with the outer loop and so passes by the two-character write.
            const char hex[4] = {'\\', 'x', s_hex[byte >> 4], s_hex[byte & 15]};
            out.write(hex, 4);
            continue;
        }
        }
        if (run) out.write(p + i - run, run);
        run = 0;
        out.write(escape, 2);
    }
    if (run) out.write(p + n - run, run);
}

// Writes prefix and value in one step if the value has only its native form. False means that
// nothing was written and the caller has to use write_text; that is so for a value with current
// text, whose spelling must be kept.
bool ParserValue::write_native_text(ParserTextWriter& out, const char* prefix, const unsigned int& prefix_length) const
{
    if (m_text_valid || !m_native_valid || m_type < TYPE_BOOL || m_type > TYPE_DOUBLE) return false;
    // format_native counts on 40 characters behind the prefix, which leaves 8 for the prefix
    // itself.
    char* at = out.room(48);
    std::memcpy(at, prefix, prefix_length);
    out.commit(prefix_length + format_native(at + prefix_length, m_type, m_native.b, m_native.c, m_native.i, m_native.d));
    return true;
}

void ParserValue::get_text(CoreString& out, const bool& multi_line, const unsigned int& level) const
{
    ParserTextWriter writer(out);
    write_text(writer, multi_line, level);
    writer.flush();
}

void ParserValue::write_text(ParserTextWriter& out, const bool& multi_line, const unsigned int& level) const
{
    if (m_type == TYPE_GROUP) {
        if (m_native.group) m_native.group->write_text(out, true, multi_line, level);
        return;
    }
    // Taken only when there is no text yet. A number that was read from text keeps its spelling:
    // "1.50" is written as "1.50", even after a getter has converted it.
    if (!m_text_valid && m_native_valid && m_type >= TYPE_BOOL && m_type <= TYPE_DOUBLE) {
        // Written straight from the native form: the text is made when asked for.
        char* at = out.room(40);
        out.commit(format_native(at, m_type, m_native.b, m_native.c, m_native.i, m_native.d));
        return;
    }
    make_text();
    if (m_type == TYPE_STRING) {
        out.put('"');
        // The stored text is unescaped, so the escapes are added here, between the quotes.
        if (m_text_valid) escape_string(out, text_data(), text_length());
        out.put('"');
        return;
    }
    if (m_text_valid) out.write(text_data(), text_length());
}

// Appends "0x", two digits per byte and eight digits with the 32-bit sum of the bytes, lowest byte
// of the sum first. The bytes 01 FF have the sum 0x100, so the word is 0x01FF00010000.
void ParserValue::binary_data_to_word(CoreString& out, const void* data, const unsigned int& size)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    const unsigned int start = out.get_length();
    // The length is set first, because the digits are then stored straight through the pointer: 2
    // for "0x", 2 per byte and 8 for the sum.
    out.set_length(start + 2 + 2 * size + 8);
    char* p = out.get_data_ptr() + start;
    *p++ = '0';
    *p++ = 'x';
    uint32_t sum = 0;
    for (unsigned int i = 0; i < size; ++i) {
        sum += bytes[i];
        *p++ = s_hex_digits[bytes[i] >> 4];
        *p++ = s_hex_digits[bytes[i] & 15];
    }
    for (unsigned int i = 0; i < 4; ++i) {
        const unsigned int b = (sum >> (8 * i)) & 0xFF;
        *p++ = s_hex_digits[b >> 4];
        *p++ = s_hex_digits[b & 15];
    }
}

// Reads the digits between the prefix and the sum of a word made by binary_data_to_word. The
// result comes from malloc and belongs to the caller. Null with size 0 is the answer for a word
// without data bytes, for an odd length and when memory runs out.
void ParserValue::text_to_binary_data(void*& data, unsigned int& size, const char* text, const unsigned int& length)
{
    data = nullptr;
    size = 0;
    if (length <= 10 || (length & 1)) return;
    // The 10 characters are "0x" and the sum's eight digits: a word of 14 characters holds 2
    // bytes.
    const unsigned int count = (length - 10) / 2;
    unsigned char* block = static_cast<unsigned char*>(std::malloc(count));
    if (!block) {
        if (!parser_split_holds_message())
            CORE_LOG_WARNING("ParserValue.text_to_binary_data: no memory for " << count << " bytes\n");
        return;
    }
    for (unsigned int i = 0; i < count; ++i) {
        const int high = hex_value(text[2 + 2 * i]);
        const int low = hex_value(text[3 + 2 * i]);
        block[i] = (high < 0 || low < 0) ? 0 : static_cast<unsigned char>(high * 16 + low);
    }
    data = block;
    size = count;
}

void ParserValue::word_to_binary_data(void*& data, unsigned int& size, const ParserWord& word)
{
    text_to_binary_data(data, size, word.get_chars(), word.get_length());
}

// Binary form ---------------------------------------------------------------

unsigned long long ParserValue::bool_to_bin(CoreVector<char>& out, const bool& value)
{
    out.add(value ? 1 : 0);
    return 1;
}

unsigned long long ParserValue::char_to_bin(CoreVector<char>& out, const char& value)
{
    out.add(value);
    return 1;
}

// Goes through uint32_t, so negative numbers are stored in two's complement: -2 gives FE FF FF FF.
unsigned long long ParserValue::int_to_bin(CoreVector<char>& out, const int& value)
{
    put_le(out, static_cast<uint32_t>(value), 4);
    return 4;
}

unsigned long long ParserValue::double_to_bin(CoreVector<char>& out, const double& value)
{
    uint64_t bits;
    // The bits are copied as they are, so the stored number is exact and NaN stays NaN.
    std::memcpy(&bits, &value, 8);
    put_le(out, bits, 8);
    return 8;
}

unsigned long long ParserValue::size_to_bin(CoreVector<char>& out, const unsigned long long& value)
{
    put_le(out, value, 8);
    return 8;
}

// No length is stored, since bin_to_string finds the end by the zero: "ab" takes three bytes.
unsigned long long ParserValue::string_to_bin(CoreVector<char>& out, const CoreString& value)
{
    const unsigned int n = value.get_length();
    put_bytes(out, value.get_data(), n + 1);  // with its terminating zero
    return n + 1ull;
}

// The size comes first, as 8 bytes, so three bytes of data take 11. An empty block is just its
// size, and data may be null then.
unsigned long long ParserValue::binary_data_to_bin(CoreVector<char>& out, void* data, const unsigned int& size)
{
    size_to_bin(out, size);
    if (size) put_bytes(out, data, size);
    return 8ull + size;
}

unsigned long long ParserValue::group_to_bin(CoreVector<char>& out, const ParserGroup& group)
{
    const unsigned int before = out.get_count();
    group.get_binary(out, false);
    // The bytes are counted by how much out has grown.
    return out.get_count() - before;
}

// Adds to count what it appends to out and does not reset it; a tagged int adds 5. The getters
// convert a value that so far has only text.
void ParserValue::get_binary(CoreVector<char>& out, unsigned long long& count, const bool& with_tag) const
{
    if (with_tag) {
        // The tag is the number of the type in one byte, and bin_to_value chooses by it.
        // Renumbering the types would make stored data unreadable.
        out.add(static_cast<char>(m_type));
        ++count;
    }
    switch (m_type) {
    case TYPE_GROUP: count += group_to_bin(out, *m_native.group); break;
    case TYPE_BOOL: count += bool_to_bin(out, get_as_bool()); break;
    case TYPE_CHAR: count += char_to_bin(out, get_as_char()); break;
    case TYPE_INT: count += int_to_bin(out, get_as_int()); break;
    case TYPE_DOUBLE: count += double_to_bin(out, get_as_double()); break;
    case TYPE_STRING: count += string_to_bin(out, get_as_string()); break;
    case TYPE_BINARY_DATA: {
        unsigned int size = 0;
        void* data = get_as_binary_data(size);
        count += binary_data_to_bin(out, data, size);
        break;
    }
    default: break;
    }
}

// If the bytes run out, this reader and the next four return zero or false, leave position where
// it was and set *ok to false. They do not set it to true, so the caller has to start with true;
// ok may be null.
bool ParserValue::bin_to_bool(const CoreVector<char>& data, unsigned long long& position, bool* ok)
{
    if (!fits(data, position, 1)) {
        if (ok) *ok = false;
        return false;
    }
    return data[static_cast<unsigned int>(position++)] != 0;
}

char ParserValue::bin_to_char(const CoreVector<char>& data, unsigned long long& position, bool* ok)
{
    if (!fits(data, position, 1)) {
        if (ok) *ok = false;
        return 0;
    }
    return data[static_cast<unsigned int>(position++)];
}

int ParserValue::bin_to_int(const CoreVector<char>& data, unsigned long long& position, bool* ok)
{
    if (!fits(data, position, 4)) {
        if (ok) *ok = false;
        return 0;
    }
    const uint32_t v = static_cast<uint32_t>(get_le(data, position, 4));
    position += 4;
    // Through the 32-bit pattern the sign comes back: FE FF FF FF gives -2.
    return static_cast<int>(v);
}

double ParserValue::bin_to_double(const CoreVector<char>& data, unsigned long long& position, bool* ok)
{
    if (!fits(data, position, 8)) {
        if (ok) *ok = false;
        return 0.0;
    }
    const uint64_t bits = get_le(data, position, 8);
    position += 8;
    double value;
    std::memcpy(&value, &bits, 8);
    // Clamped like other stored doubles, so an infinity in the data becomes the largest value
    // allowed.
    return clamp_double(value);
}

unsigned long long ParserValue::bin_to_size(const CoreVector<char>& data, unsigned long long& position, bool* ok)
{
    if (!fits(data, position, 8)) {
        if (ok) *ok = false;
        return 0;
    }
    const unsigned long long v = get_le(data, position, 8);
    position += 8;
    return v;
}

CoreString ParserValue::bin_to_string(const CoreVector<char>& data, unsigned long long& position)
{
    const unsigned long long count = data.get_count();
    if (position < count) {
        const char* start = data.get_data() + position;
        // The search stops at the end of the data, so a string without its zero is noticed and not
        // read past the end.
        const void* zero = std::memchr(start, 0, static_cast<size_t>(count - position));
        if (zero) {
            const unsigned int length = static_cast<unsigned int>(static_cast<const char*>(zero) - start);
            position += length + 1ull;
            return CoreString(start, static_cast<int>(length));
        }
    }
    CORE_LOG_WARNING("ParserValue.bin_to_string: Failed to parse string\n");
    // The place where the next item would start is unknown, so the rest is skipped and later reads
    // find no bytes left.
    position = count;
    return CoreString();
}

// The caller owns the returned block, which comes from malloc. Null with size 0 stands for an
// empty block as well as for a failure; after a failure a warning is logged and position is at the
// end of the data.
void* ParserValue::bin_to_binary_data(const CoreVector<char>& data, unsigned long long& position, unsigned int& size)
{
    size = 0;
    bool ok = true;
    const unsigned long long announced = bin_to_size(data, position, &ok);
    const unsigned int block = static_cast<unsigned int>(announced & 0xFFFFFFFFull);
    // An empty block is valid, and position already stands behind its eight size bytes.
    if (ok && block == 0) return nullptr;
    // The size is checked against the bytes present before anything is made.
    if (!ok || !fits(data, position, block)) {
        CORE_LOG_WARNING("ParserValue.bin_to_binary_data: Failed to parse string\n");
        position = data.get_count();
        return nullptr;
    }
    void* bytes = std::malloc(block);
    std::memcpy(bytes, data.get_data() + position, block);
    position += block;
    size = block;
    return bytes;
}

ParserValue* ParserValue::bin_to_value(const CoreVector<char>& data, unsigned long long& position)
{
    return bin_to_value(data, position, 0);
}

// Reads a tag and the value behind it. The caller owns the result; null means an unknown tag,
// missing bytes or groups nested too deep, and position may have moved by then.
ParserValue* ParserValue::bin_to_value(const CoreVector<char>& data, unsigned long long& position,
                                       const unsigned int& depth)
{
    bool ok = true;
    const char tag = bin_to_char(data, position, &ok);
    if (!ok) return nullptr;
    switch (tag) {
    case TYPE_GROUP: {
        // depth is the number of groups around this value. At depth s_max_depth one more group is
        // refused before anything is allocated, which bounds how deep reading can nest.
        if (depth + 1 > s_max_depth) {
            CORE_LOG_WARNING("ParserGroup.set_binary: groups nested deeper than " << s_max_depth << " levels\n");
            return nullptr;
        }
        // The cast picks the constructor for groups, which makes an empty group for null;
        // set_binary then fills it.
        ParserValue* value = new ParserValue(static_cast<ParserGroup*>(nullptr));
        if (!value->m_native.group->set_binary(data, position, depth + 1)) {
            // Deleting the value also deletes the partly filled group it owns.
            delete value;
            return nullptr;
        }
        return value;
    }
    case TYPE_BOOL: {
        const bool v = bin_to_bool(data, position, &ok);
        return ok ? new ParserValue(v) : nullptr;
    }
    case TYPE_CHAR: {
        const char v = bin_to_char(data, position, &ok);
        return ok ? new ParserValue(v) : nullptr;
    }
    case TYPE_INT: {
        const int v = bin_to_int(data, position, &ok);
        return ok ? new ParserValue(v) : nullptr;
    }
    case TYPE_DOUBLE: {
        const double v = bin_to_double(data, position, &ok);
        return ok ? new ParserValue(v) : nullptr;
    }
    // There is no ok to ask here: a string without its closing zero gives a value with an empty
    // string, not null.
    case TYPE_STRING: return new ParserValue(bin_to_string(data, position));
    case TYPE_BINARY_DATA: {
        unsigned int size = 0;
        void* bytes = bin_to_binary_data(data, position, size);
        // Made empty first and then given the block, so that the bytes are not copied a second
        // time. The constructor has already marked the native form as current.
        ParserValue* value = new ParserValue(nullptr, 0);
        value->set_native_block(static_cast<unsigned char*>(bytes), size);
        return value;
    }
    default: return nullptr;
    }
}
