/*
 * Holds one typed value with its doc text and overridable flag, keyed tables of such values, and
 * text overrides applied to them. Scalars lie inline in m_value; strings and arrays lie in a heap
 * block whose size follows from the type, element size and count, so those fields must agree at
 * all times. Values come in through constructors, checked record bytes, a metadata script or
 * override text, and go out through typed getters, comparison and printing. Overrides are
 * collected first and then applied to one settings table at a time, and each entry keeps the
 * status of the last table that had a matching key.
 */
#include "qd_tile_cache/image_cache_setting.h"

#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "qd_base/core_log.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

namespace {

// printf into a string of any length.
CoreString format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Tries a stack buffer first and formats a second time only when the text is longer. A formatting
// error gives an empty string.
CoreString format(const char* fmt, ...)
{
    // vsnprintf returns the length without the closing zero, so 127 characters still fit here,
    // while 128 take the second pass.
    char small[128];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(small, sizeof(small), fmt, args);
    va_end(args);
    if (n < 0) return CoreString();
    if (static_cast<size_t>(n) < sizeof(small)) return CoreString(small, n);
    CoreString out;
    out.set_length(static_cast<unsigned int>(n));
    // The first vsnprintf used up the argument list, so it must be started again before a second
    // pass. The size n + 1 covers the closing zero behind the n characters.
    va_start(args, fmt);
    std::vsnprintf(out.get_data_ptr(), static_cast<size_t>(n) + 1, fmt, args);
    va_end(args);
    return out;
}

// C truncation towards zero, held inside int (atof may give any double).
int truncate_to_int(const double& value)
{
    // Casting NaN or a value outside int is undefined in C++, so these cases leave before the
    // cast. For example -2.7 gives -2, 1e12 gives INT_MAX and NaN gives 0.
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT_MAX;
    if (value <= -2147483648.0) return INT_MIN;
    return static_cast<int>(value);
}

// Goes through memcpy because the bytes may sit at any alignment in a record or block, where a
// cast pointer would break the alignment and aliasing rules. The caller must make sure that
// sizeof(T) bytes are there.
template <class T>
T read_as(const unsigned char* bytes)
{
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

// Counterpart of read_as. It touches only sizeof(T) bytes, so the rest of m_value keeps the zeros
// it had before.
template <class T>
void write_as(unsigned char* bytes, const T& value)
{
    std::memcpy(bytes, &value, sizeof(T));
}

// Rounds up to a multiple of 4: 13 becomes 16 and 16 stays 16. The sum is made in 64 bits and then
// cut to 32.
uint32_t round4(const uint64_t& n) { return static_cast<uint32_t>((n + 3) & ~uint64_t(3)); }

}  // namespace

// ---------------------------------------------------------------------------
// Construction

ImageCacheSetting::ImageCacheSetting() : m_type(TYPE_NULL), m_type_size(0), m_count(0), m_overridable(false), m_value{} {}

// A bool is stored as a 32-bit 0 or 1, which matches the 4 bytes that get_type_size gives for the
// kind and the int32_t that get_element_text reads.
ImageCacheSetting::ImageCacheSetting(const bool& value) : ImageCacheSetting()
{
    m_type = TYPE_BOOL;
    m_type_size = 4;
    m_count = 1;
    write_as<int32_t>(m_value, value ? 1 : 0);
}

ImageCacheSetting::ImageCacheSetting(const int& value) : ImageCacheSetting()
{
    m_type = TYPE_INT;
    m_type_size = 4;
    m_count = 1;
    write_as<int32_t>(m_value, value);
}

// There is no unsigned kind, so the bits are kept under TYPE_INT. A value above INT_MAX reads back
// as negative: 4294967295 prints as -1.
ImageCacheSetting::ImageCacheSetting(const unsigned int& value) : ImageCacheSetting()
{
    m_type = TYPE_INT;
    m_type_size = 4;
    m_count = 1;
    write_as<uint32_t>(m_value, value);
}

ImageCacheSetting::ImageCacheSetting(const float& value) : ImageCacheSetting()
{
    m_type = TYPE_FLOAT;
    m_type_size = 4;
    m_count = 1;
    write_as<float>(m_value, value);
}

ImageCacheSetting::ImageCacheSetting(const double& value) : ImageCacheSetting()
{
    m_type = TYPE_DOUBLE;
    m_type_size = 8;
    m_count = 1;
    write_as<double>(m_value, value);
}

ImageCacheSetting::ImageCacheSetting(const long long& value) : ImageCacheSetting()
{
    m_type = TYPE_LONG_INT;
    m_type_size = 8;
    m_count = 1;
    write_as<int64_t>(m_value, value);
}

// The caller names the kind for these 8 bytes, for instance TYPE_TIME for a time stamp. A type
// outside the scalar kinds leaves the setting null.
ImageCacheSetting::ImageCacheSetting(const unsigned long long& value, const int& type) : ImageCacheSetting()
{
    if (type <= int(TYPE_NULL) || type > int(TYPE_TIME)) return;
    m_type = static_cast<uint32_t>(type);
    m_type_size = 8;
    m_count = 1;
    write_as<uint64_t>(m_value, value);
}

// A null pointer gives a null setting, while an empty text gives a TYPE_STRING whose block holds
// just the closing zero.
ImageCacheSetting::ImageCacheSetting(const char* text) : ImageCacheSetting()
{
    if (text) set_string(CoreBasicString(text));
}

ImageCacheSetting::ImageCacheSetting(const CoreString& text) : ImageCacheSetting() { set_string(text); }

// As in the other block constructors, type, size and count are set before set_block, because
// set_block turns them back to null when memory runs out. Setting them afterwards would describe a
// block that does not exist.
ImageCacheSetting::ImageCacheSetting(const RUzuzVec3<float>& value) : ImageCacheSetting()
{
    const float v[3] = {value.x, value.y, value.z};
    m_type = TYPE_FLOAT_ARRAY;
    m_type_size = 4;
    m_count = 3;
    set_block(v, sizeof(v));
}

ImageCacheSetting::ImageCacheSetting(const RUzuzVec3<double>& value) : ImageCacheSetting()
{
    const double v[3] = {value.x, value.y, value.z};
    m_type = TYPE_DOUBLE_ARRAY;
    m_type_size = 8;
    m_count = 3;
    set_block(v, sizeof(v));
}

ImageCacheSetting::ImageCacheSetting(const RUzuzVec4<int>& value) : ImageCacheSetting()
{
    const int32_t v[4] = {value.x, value.y, value.z, value.w};
    m_type = TYPE_INT_ARRAY;
    m_type_size = 4;
    m_count = 4;
    set_block(v, sizeof(v));
}

ImageCacheSetting::ImageCacheSetting(const RUzuzVec4<float>& value) : ImageCacheSetting()
{
    const float v[4] = {value.x, value.y, value.z, value.w};
    m_type = TYPE_FLOAT_ARRAY;
    m_type_size = 4;
    m_count = 4;
    set_block(v, sizeof(v));
}

// Copies 16 elements in one run from m[0][0], so the matrix must keep its elements in one
// contiguous 4 by 4 array.
ImageCacheSetting::ImageCacheSetting(const RUzuzMatrix4x4<float>& value) : ImageCacheSetting()
{
    m_type = TYPE_FLOAT_ARRAY;
    m_type_size = 4;
    m_count = 16;
    set_block(&value.m[0][0], 16 * sizeof(float));
}

ImageCacheSetting::ImageCacheSetting(const RUzuzMatrix4x4<double>& value) : ImageCacheSetting()
{
    m_type = TYPE_DOUBLE_ARRAY;
    m_type_size = 8;
    m_count = 16;
    set_block(&value.m[0][0], 16 * sizeof(double));
}

// An empty array gives a null setting, not an array of count 0. The string array constructor
// differs here: it keeps TYPE_STRING_ARRAY with count 0.
ImageCacheSetting::ImageCacheSetting(const CoreBasicArray<int>& values, const unsigned int&) : ImageCacheSetting()
{
    if (values.get_count() == 0) return;
    m_type = TYPE_INT_ARRAY;
    m_type_size = 4;
    m_count = values.get_count();
    set_block(values.get_data(), m_count * 4u);
}

ImageCacheSetting::ImageCacheSetting(const CoreBasicArray<float>& values, const unsigned int&) : ImageCacheSetting()
{
    if (values.get_count() == 0) return;
    m_type = TYPE_FLOAT_ARRAY;
    m_type_size = 4;
    m_count = values.get_count();
    set_block(values.get_data(), m_count * 4u);
}

ImageCacheSetting::ImageCacheSetting(const CoreBasicArray<CoreString>& texts) : ImageCacheSetting()
{
    set_string_array(texts);
}

ImageCacheSetting::ImageCacheSetting(const ImageCacheSetting& other) : ImageCacheSetting() { copy_from(other); }

ImageCacheSetting::ImageCacheSetting(ImageCacheSetting&& other) noexcept : ImageCacheSetting() { take(other); }

// Builds the copy before the old value is released, then moves it in. If the copy's block can't be
// allocated, the result is a null setting.
ImageCacheSetting& ImageCacheSetting::operator=(const ImageCacheSetting& other)
{
    if (this != &other) {
        ImageCacheSetting copy(other);
        release();
        take(copy);
    }
    return *this;
}

ImageCacheSetting& ImageCacheSetting::operator=(ImageCacheSetting&& other) noexcept
{
    if (this != &other) {
        release();
        take(other);
    }
    return *this;
}

ImageCacheSetting::~ImageCacheSetting() = default;

// Makes the value null but leaves the doc text and the overridable flag alone; callers that
// replace the whole setting overwrite both themselves. Clearing m_value matters because later
// writes may fill only 4 of its 8 bytes, while the bool getter reads all 8.
void ImageCacheSetting::release()
{
    m_block.reset();
    m_type = TYPE_NULL;
    m_type_size = 0;
    m_count = 0;
    std::memset(m_value, 0, sizeof(m_value));
}

// Copies the describing fields first, so that a failed allocation in set_block can null them. The
// block is duplicated, so two settings never share one.
void ImageCacheSetting::copy_from(const ImageCacheSetting& other)
{
    m_type = other.m_type;
    m_type_size = other.m_type_size;
    m_count = other.m_count;
    m_overridable = other.m_overridable;
    m_doc = other.m_doc;
    std::memcpy(m_value, other.m_value, sizeof(m_value));
    m_block.reset();
    const uint32_t bytes = other.get_array_byte_count();
    if (bytes && other.m_block) set_block(other.m_block.get(), bytes);
}

// Moves the block over and leaves the source null. The source's type, size and count must be
// cleared with it, or they would describe a block it no longer owns. The old value here needs no
// separate handling, since each field is overwritten.
void ImageCacheSetting::take(ImageCacheSetting& other)
{
    m_type = other.m_type;
    m_type_size = other.m_type_size;
    m_count = other.m_count;
    m_overridable = other.m_overridable;
    m_doc = other.m_doc;
    std::memcpy(m_value, other.m_value, sizeof(m_value));
    m_block = std::move(other.m_block);
    other.release();
}

// Replaces the block with byte_count bytes copied from data, or zeroed when data is null, which
// lets a caller fill them in later. A count of 0 just drops the block and keeps the type, so an
// empty array stays an array.
void ImageCacheSetting::set_block(const void* data, const uint32_t& byte_count)
{
    m_block.reset();
    if (byte_count == 0) return;
    m_block.reset(new (std::nothrow) unsigned char[byte_count]);
    if (!m_block) {
        // No room: the setting becomes null rather than lie about its size.
        m_type = TYPE_NULL;
        m_type_size = 0;
        m_count = 0;
        return;
    }
    if (data) std::memcpy(m_block.get(), data, byte_count);
    else std::memset(m_block.get(), 0, byte_count);
}

// Turns the setting into a TYPE_STRING whatever kind it had before. The count includes the closing
// zero, so "abc" has count 4 and a block of 4 bytes.
void ImageCacheSetting::set_string(const CoreBasicString& text)
{
    std::memset(m_value, 0, sizeof(m_value));
    m_type = TYPE_STRING;
    m_type_size = 1;
    m_count = text.get_length() + 1;
    m_block.reset();
    m_block.reset(new (std::nothrow) unsigned char[m_count]);
    if (!m_block) {
        m_type = TYPE_NULL;
        m_type_size = 0;
        m_count = 0;
        return;
    }
    std::memcpy(m_block.get(), text.get_data(), text.get_length());
    m_block[text.get_length()] = 0;
}

// Builds one block with a table of 32-bit offsets followed by the texts, each with its closing
// zero. Offsets count from the start of the block. For "a" and "bc" the table takes 8 bytes, the
// offsets are 8 and 10, and the block has 13 bytes.
void ImageCacheSetting::set_string_array(const CoreBasicArray<CoreString>& texts)
{
    std::memset(m_value, 0, sizeof(m_value));
    uint64_t total = 0;
    for (const CoreString& text : texts) total += uint64_t(text.get_length()) + 1;
    const uint64_t block = total + 4ull * texts.get_count();
    m_block.reset();
    // Offsets and byte counts are 32-bit, so a block they can't address makes the setting null
    // before anything is narrowed.
    if (block > 0xFFFFFFFFull) {
        release();
        return;
    }
    m_type = TYPE_STRING_ARRAY;
    // For this kind the type size is the total of all text bytes with their zeros, 5 for "a" and
    // "bc", and not the size of one element. get_array_byte_count and get_record_size rely on
    // that.
    m_type_size = static_cast<uint32_t>(total);
    m_count = texts.get_count();
    set_block(nullptr, static_cast<uint32_t>(block));
    // No block means either an empty array, which is complete already, or a failed allocation,
    // which set_block has turned to null.
    if (!m_block) return;
    uint32_t offset = 4u * m_count;
    for (unsigned int i = 0; i < m_count; ++i) {
        write_as<uint32_t>(m_block.get() + 4u * i, offset);
        std::memcpy(m_block.get() + offset, texts[i].get_data(), texts[i].get_length());
        offset += texts[i].get_length();
        m_block[offset++] = 0;
    }
}

// ---------------------------------------------------------------------------
// Queries

uint32_t ImageCacheSetting::get_pod_type() const
{
    // Each array kind lies 7 above its scalar kind, here and in get_type_name. The type numbers
    // must keep that distance.
    if (m_type >= TYPE_INT_ARRAY && m_type <= TYPE_TIME_ARRAY) return m_type - 7;
    if (m_type >= TYPE_STRING_ARRAY) return TYPE_STRING;
    return m_type;
}

// Rebuilds the setting from the fields of a stored record and checks that they agree before the
// type is set. On false the setting stays null, because release ran first and the type is written
// only at the end. A null type is refused. The value bytes are copied, so the caller's buffer need
// not outlive the call.
bool ImageCacheSetting::assign_from_record(const uint32_t& type, const bool& overridable, const CoreString& doc,
                                           const uint32_t& type_size, const uint32_t& count, const unsigned char* value,
                                           const uint32_t& value_bytes)
{
    release();
    if (type == TYPE_NULL) return false;
    if (type <= TYPE_TIME) {
        // The size must fit the 8 inline bytes and equal the bytes given. A shorter value leaves
        // zeros behind it from the release.
        if (type_size == 0 || type_size > 8 || value_bytes != type_size) return false;
        std::memcpy(m_value, value, type_size);
        m_count = 1;
    } else if (type == TYPE_STRING) {
        // The text and its zero, nothing inside it.
        if (count == 0 || value_bytes != count || value[count - 1] != 0 || std::memchr(value, 0, count) != value + count - 1)
            return false;
        // The test above wants the first zero at the very last byte: "abc" with its zero needs
        // count 4. That lets get_value take count - 1 as the length.
        set_block(value, count);
        if (!m_block) return false;
        m_count = count;
    } else if (type == TYPE_STRING_ARRAY) {
        // count texts, each with its zero, rebuilt with their offsets table.
        if (value_bytes != type_size || uint64_t(count) * 4 + type_size > 0xFFFFFFFFull) return false;
        // Counting the zeros proves that there are exactly count texts, and the test of the last
        // byte proves that the final one is closed. The strlen walk below depends on both to stay
        // within the value.
        uint32_t texts = 0;
        for (uint32_t i = 0; i < value_bytes; ++i) texts += value[i] == 0;
        if (texts != count || (value_bytes > 0 && value[value_bytes - 1] != 0)) return false;
        set_block(nullptr, 4u * count + type_size);
        if (!m_block && count + type_size > 0) return false;
        // This offset runs within the texts alone; the table size 4 * count is added when an entry
        // is written. With 2 texts of 2 and 3 bytes the entries become 8 and 10, the same layout
        // that set_string_array builds.
        uint32_t offset = 0;
        for (uint32_t i = 0; i < count; ++i) {
            write_as<uint32_t>(m_block.get() + 4u * i, 4u * count + offset);
            offset += static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(value) + offset)) + 1;
        }
        if (type_size) std::memcpy(m_block.get() + 4u * count, value, type_size);
        m_count = count;
    } else {
        // The product is made in 64 bits, so a large count can't wrap round and match a small
        // value_bytes. An element size of 0 is refused, but a count of 0 with no bytes is a valid
        // empty array.
        if (type_size == 0 || uint64_t(count) * type_size != value_bytes) return false;
        set_block(value, value_bytes);
        if (!m_block && value_bytes > 0) return false;
        m_count = count;
    }
    m_type = type;
    m_type_size = type == TYPE_STRING ? 1 : type_size;
    m_overridable = overridable;
    m_doc = doc;
    return true;
}

// Gives the size of the heap block, 0 for scalars and for empty arrays. Copying, comparing and
// reading string arrays use it as their bound, so it must follow the layout that the setters
// write.
uint32_t ImageCacheSetting::get_array_byte_count() const
{
    if (m_type <= TYPE_TIME || m_count == 0) return 0;
    if (m_type == TYPE_STRING_ARRAY) return m_type_size + 4u * m_count;
    return m_count * m_type_size;
}

// Reads the stored bytes as they are, without converting between kinds, so the caller should ask
// for the type that was stored. Strings, arrays and null settings return false and leave the
// argument untouched.
bool ImageCacheSetting::get_value(int& value) const
{
    if (m_type < TYPE_INT || m_type > TYPE_TIME) return false;
    value = read_as<int32_t>(m_value);
    return true;
}

bool ImageCacheSetting::get_value(long& value) const
{
    if (m_type < TYPE_INT || m_type > TYPE_TIME) return false;
    value = read_as<int32_t>(m_value);
    return true;
}

bool ImageCacheSetting::get_value(float& value) const
{
    if (m_type < TYPE_INT || m_type > TYPE_TIME) return false;
    value = read_as<float>(m_value);
    return true;
}

bool ImageCacheSetting::get_value(double& value) const
{
    if (m_type < TYPE_INT || m_type > TYPE_TIME) return false;
    value = read_as<double>(m_value);
    return true;
}

// Tests all 8 inline bytes, which works for 4-byte kinds because the upper half is kept at zero.
bool ImageCacheSetting::get_value(bool& value) const
{
    if (m_type < TYPE_INT || m_type > TYPE_TIME) return false;
    value = read_as<uint64_t>(m_value) != 0;
    return true;
}

bool ImageCacheSetting::get_value(CoreString& value) const
{
    if (m_type != TYPE_STRING) return false;
    if (m_count == 0 || !m_block) value = CoreString();
    else value = CoreString(reinterpret_cast<const char*>(m_block.get()), static_cast<int>(m_count - 1));
    return true;
}

// Returns false only for another kind; an empty array succeeds with an empty result.
bool ImageCacheSetting::get_value(CoreArray<CoreString>& values) const
{
    if (m_type != TYPE_STRING_ARRAY) return false;
    values.set_count(0);
    if (m_count == 0 || !m_block) return true;
    values.set_count(m_count);
    const uint32_t bytes = get_array_byte_count();
    const char* block = reinterpret_cast<const char*>(m_block.get());
    for (unsigned int i = 0; i < m_count; ++i) {
        const uint32_t offset = read_as<uint32_t>(m_block.get() + 4u * i);
        // Offsets are checked against the block before use. One that points outside gives an empty
        // text, and a text without a closing zero ends at the end of the block.
        if (offset >= bytes) {
            values[i] = CoreString();
            continue;
        }
        const void* zero = std::memchr(block + offset, 0, bytes - offset);
        const uint32_t length = zero ? static_cast<uint32_t>(static_cast<const char*>(zero) - (block + offset)) : bytes - offset;
        values[i] = CoreString(block + offset, static_cast<int>(length));
    }
    return true;
}

// Accepts a block of 16 elements of 4 bytes; anything else returns false and leaves the matrix
// alone. The double form needs 8-byte elements and does not convert from float.
bool ImageCacheSetting::get_value(RUzuzMatrix4x4<float>& value) const
{
    if (m_type <= TYPE_STRING || m_type == TYPE_STRING_ARRAY || m_type_size != 4 || m_count != 16 || !m_block) return false;
    std::memcpy(&value.m[0][0], m_block.get(), 16 * sizeof(float));
    return true;
}

bool ImageCacheSetting::get_value(RUzuzMatrix4x4<double>& value) const
{
    if (m_type <= TYPE_STRING || m_type == TYPE_STRING_ARRAY || m_type_size != 8 || m_count != 16 || !m_block) return false;
    std::memcpy(&value.m[0][0], m_block.get(), 16 * sizeof(double));
    return true;
}

bool ImageCacheSetting::get_value(RUzuzVec4<int>& value) const
{
    if (m_type <= TYPE_STRING || m_type == TYPE_STRING_ARRAY || m_type_size != 4 || m_count != 4 || !m_block) return false;
    const int32_t* v = reinterpret_cast<const int32_t*>(m_block.get());
    value.x = read_as<int32_t>(reinterpret_cast<const unsigned char*>(v));
    value.y = read_as<int32_t>(reinterpret_cast<const unsigned char*>(v + 1));
    value.z = read_as<int32_t>(reinterpret_cast<const unsigned char*>(v + 2));
    value.w = read_as<int32_t>(reinterpret_cast<const unsigned char*>(v + 3));
    return true;
}

// Compares type, sizes and the raw bytes, not the doc text or the overridable flag. Being
// bytewise, it sees 0.0 and -0.0 as different, and a NaN as equal to one with the same bits.
bool ImageCacheSetting::operator==(const ImageCacheSetting& other) const
{
    if (m_type != other.m_type || m_type_size != other.m_type_size || m_count != other.m_count) return false;
    if (m_type <= TYPE_TIME) {
        const uint32_t n = m_type_size < 8 ? m_type_size : 8;
        return std::memcmp(m_value, other.m_value, n) == 0;
    }
    const uint32_t bytes = get_array_byte_count();
    if (bytes == 0) return true;
    if (!m_block || !other.m_block) return m_block == other.m_block;
    return std::memcmp(m_block.get(), other.m_block.get(), bytes) == 0;
}

// ---------------------------------------------------------------------------
// Type tables

const char* ImageCacheSetting::get_type_name(const uint32_t& type)
{
    static const char* const names[] = {"NULL", "int", "long_int", "float", "double", "bool", "time", "string"};
    if (type <= TYPE_STRING) return names[type];
    if (type <= TYPE_TIME_ARRAY) return names[type - 7];
    return "string";
}

const char* ImageCacheSetting::format_str(const uint32_t& index)
{
    static const char* const formats[] = {"NULL", "%d", "%" PRId64, "%f", "%f", "%d", "CUSTOM"};
    return index <= TYPE_TIME ? formats[index] : nullptr;
}

// Gives bytes per element by kind, with bool at 4 because it is stored as an int32_t. Numbers past
// TYPE_STRING give -1, which no real element size equals.
int ImageCacheSetting::get_type_size(const uint32_t& index)
{
    static const int sizes[] = {0, 4, 8, 4, 8, 4, 8, 1};
    return index <= TYPE_STRING ? sizes[index] : -1;
}

// ---------------------------------------------------------------------------
// Text

CoreString ImageCacheSetting::get_element_text(const uint32_t& pod_type, const unsigned char* bytes) const
{
    switch (pod_type) {
    case TYPE_INT: return format("%d", read_as<int32_t>(bytes));
    case TYPE_LONG_INT: return format("%" PRId64, read_as<int64_t>(bytes));
    case TYPE_FLOAT: return format("%f", double(read_as<float>(bytes)));
    case TYPE_DOUBLE: return format("%f", read_as<double>(bytes));
    case TYPE_BOOL: return read_as<int32_t>(bytes) ? CoreString("true") : CoreString("false");
    case TYPE_TIME: {
        // Re-entrant forms: two caches may print at once.
        const time_t seconds = static_cast<time_t>(read_as<int64_t>(bytes));
        struct tm calendar;
        char text[64];
        if (!localtime_r(&seconds, &calendar) || !asctime_r(&calendar, text)) return CoreString("BAD TIMESTAMP\n");
        CoreString out(text);
        // asctime_r ends its text with a newline, which would break the one-line output of print.
        if (!out.is_empty() && out[out.get_length() - 1] == '\n') out.set_length(out.get_length() - 1);
        return out;
    }
    default: return CoreString("UNKNOWN");
    }
}

// A null setting gives UNKNOWN, while an empty string array or number array gives an empty text.
// Strings come out in single quotes, string arrays joined by spaces.
CoreString ImageCacheSetting::get_value_as_string() const
{
    if (m_type == TYPE_NULL) return CoreString("UNKNOWN");
    if (m_type <= TYPE_TIME) return get_element_text(m_type, m_value);
    if (m_count == 0) return CoreString();
    if (m_type == TYPE_STRING) {
        CoreString text;
        get_value(text);
        return format("'%s'", text.get_data());
    }
    if (m_type == TYPE_STRING_ARRAY) {
        CoreArray<CoreString> texts;
        get_value(texts);
        return CoreString::join(texts, CoreBasicString(" "));
    }
    if (m_type == TYPE_TIME_ARRAY || m_type >= TYPE_CUSTOM || !m_block) return CoreString("UNKNOWN");
    const uint32_t pod = get_pod_type();
    // Elements are read at the size of their kind; a short element size
    // (possible in a damaged file) gives UNKNOWN rather than a read past it.
    if (int(m_type_size) != get_type_size(pod)) return CoreString("UNKNOWN");
    CoreString out;
    // Sixteen elements are laid out as a 4 by 4 matrix: a newline before the first row and another
    // after elements 4, 8 and 12.
    if (m_count == 16) out += "\n";
    for (uint32_t i = 0; i < m_count; ++i) {
        out += get_element_text(pod, m_block.get() + uint64_t(i) * m_type_size);
        if (i + 1 < m_count) {
            out += " ";
            if (m_count == 16 && (i + 1) % 4 == 0) out += "\n";
        }
    }
    return out;
}

void ImageCacheSetting::print(const CoreString& name, const CoreString& prefix) const
{
    const CoreString doc = m_doc.is_empty() ? CoreString() : format(" : { %s }", m_doc.get_data());
    const CoreString value = get_value_as_string();
    CoreString line;
    if (m_type == TYPE_STRING)
        line = format("%s%s <string> = [%s] %s\n", prefix.get_data(), name.get_data(), value.get_data(), doc.get_data());
    else if (m_type >= TYPE_INT_ARRAY)
        line = format("%s%s <%s[%d]> = [%s] %s\n", prefix.get_data(), name.get_data(), get_type_name(), int(m_count),
                      value.get_data(), doc.get_data());
    else
        line = format("%s%s <%s> = [%s] %s\n", prefix.get_data(), name.get_data(), get_type_name(), value.get_data(),
                      doc.get_data());
    // Written as data, not as a format, so percent signs in a name or value come out unchanged.
    std::fwrite(line.get_data(), 1, line.get_length(), stdout);
}

// Parses the text into the kind the setting already has. Returns 0 when handled, 1 when the kind
// is not supported and 2 when the number of parts does not fit the array;
// ImageCacheSettingOverrides::apply maps these to its statuses. Text that is not a number counts
// as 0, as atof gives it.
int ImageCacheSetting::set_value_from_string(const CoreString& text)
{
    const uint32_t kind = get_pod_type();
    const double number = std::atof(text.get_data());
    const CoreVector<CoreString> parts = text.split(CoreBasicString(", "), false, true);

    if (m_type == TYPE_STRING_ARRAY) {
        // The number of texts may change here, unlike number arrays, which keep their count.
        set_string_array(parts);
        return 0;
    }
    if (m_type < TYPE_INT_ARRAY || m_type > TYPE_TIME_ARRAY) {
        switch (m_type >= TYPE_CUSTOM ? uint32_t(TYPE_STRING) : kind) {
        case TYPE_INT: write_as<int32_t>(m_value, truncate_to_int(number)); return 0;
        case TYPE_FLOAT: write_as<float>(m_value, static_cast<float>(number)); return 0;
        case TYPE_DOUBLE: write_as<double>(m_value, number); return 0;
        // "true", "yes" and positive numbers set 1. Other words parse as 0 and so set 0, and a
        // negative number leaves the old value.
        case TYPE_BOOL:
            if (text == "true" || text == "yes" || number > 0) write_as<int32_t>(m_value, 1);
            else if (text == "false" || text == "no" || number == 0) write_as<int32_t>(m_value, 0);
            return 0;
        case TYPE_STRING: set_string(text); return 0;
        default:
            CORE_LOG_WARNING("ImageCacheSetting[" << get_type_name() << "] : set_value_from_string NOT IMPLEMENTED!\n");
            return 1;
        }
    }
    // Arrays of the scalar kinds; elements are written at their kind's size.
    const bool supported = (kind == TYPE_INT && m_type_size == 4) || (kind == TYPE_FLOAT && m_type_size == 4) ||
                           (kind == TYPE_DOUBLE && m_type_size == 8);
    // One part fills every element: "0.5" on an array of 3 gives 0.5 three times. Otherwise the
    // parts must match the count, so "1, 2" on the same array returns 2 and changes nothing.
    const bool one = parts.get_count() == 1;
    if (!one && parts.get_count() != m_count) return 2;
    if (!supported) {
        CORE_LOG_WARNING("ImageCacheSetting ARRAY[" << get_type_name() << "] : set_value_from_string NOT IMPLEMENTED!\n");
        return 1;
    }
    if (!m_block) return m_count ? 2 : 0;
    for (uint32_t i = 0; i < m_count; ++i) {
        unsigned char* element = m_block.get() + uint64_t(i) * m_type_size;
        const double v = one ? number : std::atof(parts[i].get_data());
        if (kind == TYPE_INT) write_as<int32_t>(element, truncate_to_int(v));
        else if (kind == TYPE_FLOAT) write_as<float>(element, static_cast<float>(v));
        else write_as<double>(element, v);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// ImageCacheMetadata

void ImageCacheMetadata::store_settings(const CoreString& prefix, ImageCacheObjectSettings& out) const
{
    for (auto it = m_table.begin(); it != m_table.end(); ++it) {
        if (prefix.is_empty()) {
            out.add(it.get_key(), it.get_value());
        } else {
            CoreString key(prefix);
            key += ".";
            key += it.get_key();
            out.add(key, it.get_value());
        }
    }
}

void ImageCacheMetadata::fetch_settings(const CoreString& prefix, const ImageCacheObjectSettings& in)
{
    CoreString start(prefix);
    // The dot belongs to the match, so prefix "a" does not pick up a key such as "ab.c". It is
    // also cut off with the prefix when the key is stored.
    if (!prefix.is_empty()) start += ".";
    for (auto it = in.begin(); it != in.end(); ++it) {
        if (!it.get_key().begins_with(start)) continue;
        m_table.add(it.get_key().sub_string(start.get_length()), it.get_value());
    }
}

bool ImageCacheMetadata::operator==(const ImageCacheMetadata& other) const
{
    if (m_table.get_count() != other.m_table.get_count()) return false;
    auto a = m_table.begin();
    auto b = other.m_table.begin();
    for (; a != m_table.end() && b != other.m_table.end(); ++a, ++b) {
        if (a.get_value() != b.get_value()) {
            CORE_LOG_DEBUG(a.get_key() << " != " << b.get_key() << "\n");
            return false;
        }
    }
    return true;
}

// Counts key, doc and value bytes plus a fixed amount for the kind, rounded up to 4. A float with
// a 4-letter key and no doc gives 4 + 4 + 7 = 15, so 16. A string counts its closing zero, and a
// string array counts its text bytes but not the offsets table, which assign_from_record rebuilds.
unsigned int ImageCacheMetadata::get_record_size(const CoreString& key, const ImageCacheSetting& setting)
{
    const uint64_t base = uint64_t(key.get_length()) + setting.get_doc().get_length();
    const uint32_t type = setting.get_raw_type();
    if (type <= ImageCacheSetting::TYPE_TIME) return round4(base + setting.get_type_size() + 7);
    if (type == ImageCacheSetting::TYPE_STRING) return round4(base + setting.get_element_count() + 11);
    if (type == ImageCacheSetting::TYPE_STRING_ARRAY) return round4(base + setting.get_type_size() + 15);
    return round4(base + uint64_t(setting.get_element_count()) * setting.get_type_size() + 15);
}

// Null settings take no space, in line with assign_from_record, which refuses a null type.
unsigned int ImageCacheMetadata::get_size() const
{
    unsigned int size = 0;
    for (auto it = m_table.begin(); it != m_table.end(); ++it)
        if (!it.get_value().is_null()) size += get_record_size(it.get_key(), it.get_value());
    return size;
}

void ImageCacheMetadata::print() const
{
    for (auto it = m_table.begin(); it != m_table.end(); ++it) it.get_value().print(it.get_key(), CoreString());
}

// Parses the text into entries and stores each as the narrowest fitting kind. An entry whose
// single value passes none of the tests is skipped.
void ImageCacheMetadata::add_metadata_script(const CoreString& text)
{
    ParserGroup group;
    group.set_text(text, default_parser_serial_version, nullptr);
    for (unsigned int e = 0; e < group.get_entry_count(); ++e) {
        const ParserEntry* entry = group.get_entry(e);
        if (!entry) continue;
        const unsigned int n = entry->get_value_count();
        // The order of the tests decides the kind when a value passes more than one of them: bool
        // comes first, then int, double and string.
        if (n == 1) {
            if (entry->is_value_bool(0)) m_table.add(entry->get_name(), ImageCacheSetting(entry->get_bool(0)));
            else if (entry->is_value_int(0)) m_table.add(entry->get_name(), ImageCacheSetting(entry->get_int(0)));
            else if (entry->is_value_double(0)) m_table.add(entry->get_name(), ImageCacheSetting(entry->get_double(0)));
            else if (entry->is_value_string(0)) m_table.add(entry->get_name(), ImageCacheSetting(entry->get_string(0)));
            continue;
        }
        // Both flags start true, so an entry without values ends up in the string branch and
        // becomes an empty string array.
        bool numbers = true, strings = true;
        for (unsigned int i = 0; i < n; ++i) {
            numbers = numbers && entry->is_value_double(i);
            strings = strings && entry->is_value_string(i);
        }
        // Only 3, 4 or 16 numbers become a float array, sizes that fit a vector or a matrix. Other
        // counts, such as 2 or 5 numbers, and mixed values are kept as one text by the last
        // branch.
        if (numbers && (n == 3 || n == 4 || n == 16)) {
            CoreArray<float> values(n);
            for (unsigned int i = 0; i < n; ++i) values[i] = static_cast<float>(entry->get_double(i));
            m_table.add(entry->get_name(), ImageCacheSetting(values));
        } else if (strings) {
            CoreArray<CoreString> values(n);
            for (unsigned int i = 0; i < n; ++i) values[i] = entry->get_string(i);
            m_table.add(entry->get_name(), ImageCacheSetting(values));
        } else {
            CoreString value;
            entry->get_value_text(value, false, 1);
            m_table.add(entry->get_name(), ImageCacheSetting(value));
        }
    }
}

// ---------------------------------------------------------------------------
// ImageCacheObjectSettings

bool ImageCacheObjectSettings::is_match(const ImageCacheObjectSettings& other) const
{
    for (auto it = begin(); it != end(); ++it) {
        if (it.get_value().is_overridable()) continue;
        const ImageCacheSetting* theirs = other.find(it.get_key());
        if (theirs && *theirs != it.get_value()) {
            CORE_LOG(2, it.get_key() << " has changed\n");
            return false;
        }
    }
    return true;
}

// A missing key and a null pointer both give "NULL", which differs from the "UNKNOWN" of a setting
// that exists but is null.
CoreString ImageCacheObjectSettings::get_setting_value_as_string(const char* key) const
{
    const ImageCacheSetting* setting = key ? find(CoreString(key)) : nullptr;
    return setting ? setting->get_value_as_string() : CoreString("NULL");
}

void ImageCacheObjectSettings::print(const bool& overridable_only) const
{
    for (auto it = begin(); it != end(); ++it)
        if (!overridable_only || it.get_value().is_overridable()) it.get_value().print(it.get_key(), CoreString());
}

// ---------------------------------------------------------------------------
// Overrides

const char* ImageCacheSettingOverride::get_error_string() const
{
    switch (m_status) {
    case OVERRIDE_APPLIED: return "applied";
    case OVERRIDE_NOT_APPLIED: return "not applied";
    case OVERRIDE_NOT_MODIFIABLE: return "not modifiable";
    case OVERRIDE_UNSUPPORTED: return "not applied : unsupported";
    case OVERRIDE_BAD_ARGUMENTS: return "not applied : bad arguments supplied";
    default: return "not applied";
    }
}

CoreString ImageCacheSettingOverride::get_name() const
{
    return format("override(%s = %s)", m_name.get_data(), m_value.get_data());
}

void ImageCacheSettingOverride::print() const
{
    const int level = is_applied() ? 3 : 2;
    CORE_LOG(level, format("Override : (%s).%s=%s : %s\n", m_object.get_data(), m_name.get_data(), m_value.get_data(),
                           get_error_string()));
}

// Keeps one entry per name: adding a name again replaces its value in place, so the last value
// given wins and the order of entries stays.
bool ImageCacheSettingOverrides::add(const CoreString& name, const CoreString& value)
{
    for (ImageCacheSettingOverride& entry : m_overrides) {
        if (entry.m_name == name) {
            entry.m_value = value;
            return true;
        }
    }
    m_overrides.add(ImageCacheSettingOverride(name, value));
    return true;
}

// Splits "name=value" at the equals sign. A value can't contain one itself, as "a=b=c" has three
// parts and returns false.
bool ImageCacheSettingOverrides::add(const CoreString& assignment)
{
    if (assignment.find('=') == CoreString::npos) return false;
    // Empty parts are kept: "a==b" has three parts and is refused.
    const CoreVector<CoreString> parts = assignment.split(CoreBasicString("="), true);
    if (parts.get_count() == 1) return add(parts[0], CoreString());
    if (parts.get_count() == 2) return add(parts[0], parts[1]);
    return false;
}

void ImageCacheSettingOverrides::add(const CoreBasicArray<CoreString>& assignments)
{
    CORE_LOG_DEBUG("ImageCacheSettingOverrides::add() [" << int(assignments.get_count()) << "]\n");
    for (const CoreString& assignment : assignments)
        if (assignment.find('=') != CoreString::npos) add(assignment);
}

// Tries each override on one settings table and records the outcome in the entry. An entry without
// a matching key keeps its earlier status, so the same list can be applied to several tables in
// turn, and a later match overwrites the status of an earlier one.
void ImageCacheSettingOverrides::apply(ImageCacheObjectSettings& settings)
{
    for (ImageCacheSettingOverride& entry : m_overrides) {
        const CoreVector<CoreString> parts = entry.m_name.split(CoreBasicString("."));
        if (parts.get_count() == 0) continue;
        // The first part alone is tried before any longer key, so a setting with that exact name
        // wins over a dotted one.
        ImageCacheSetting* setting = settings.find(parts[0]);
        if (!setting) {
            // A leading part equal to the settings' own name is dropped. With settings named
            // "cam", both "cam.lens.fov" and "lens.fov" look up "lens.fov". The rest is joined
            // with dots again, the form that store_settings writes.
            const unsigned int first = parts.get_count() >= 2 && parts[0] == settings.get_name() ? 1 : 0;
            CoreString key;
            for (unsigned int i = first; i < parts.get_count(); ++i) {
                if (i > first) key += ".";
                key += parts[i];
            }
            setting = settings.find(key);
        }
        if (!setting) continue;
        // Checked before the text is parsed, so a setting that is not overridable keeps its value.
        if (!setting->is_overridable()) {
            entry.m_status = ImageCacheSettingOverride::OVERRIDE_NOT_MODIFIABLE;
            continue;
        }
        const int result = setting->set_value_from_string(entry.m_value);
        entry.m_object = settings.get_name();
        entry.m_status = result == 0   ? ImageCacheSettingOverride::OVERRIDE_APPLIED
                         : result == 1 ? ImageCacheSettingOverride::OVERRIDE_UNSUPPORTED
                                       : ImageCacheSettingOverride::OVERRIDE_BAD_ARGUMENTS;
    }
}

void ImageCacheSettingOverrides::print() const
{
    for (const ImageCacheSettingOverride& entry : m_overrides) entry.print();
}
