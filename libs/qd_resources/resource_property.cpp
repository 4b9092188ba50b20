/*
 * Holds a named table of items whose values share one element type, kept in a single malloc'ed
 * buffer, and turns it into a binary record and back. With m_offsets null, each item has
 * m_values_per_item values; otherwise item i runs from m_offsets[i] to m_offsets[i + 1] and the
 * last entry is the total. init or deserialize picks the layout and allocates; the typed
 * accessors, bulk copies and blends then work within that buffer and never resize it. Byte sizes
 * are derived from type, counts and offsets together, so code that changes these has to bring the
 * buffer in line with them.
 */
#include "qd_resources/resource_property.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "qd_base/core_log.h"

CORE_IMPLEMENT_CLASS(ResourceProperty, CoreBaseObject)

const unsigned long long ResourceProperty::s_type_size[ResourceProperty::s_type_count] = {1, 1, 2, 2, 4, 4, 8,
                                                                                           8, 2, 4, 8, 1, 2};

namespace {

// get_type_size returns a reference, so the answer for an unknown type needs an object with static
// lifetime rather than a literal 0.
const unsigned long long s_no_size = 0;

// The type may come straight from a record as a raw 32-bit number, so both ends are tested,
// negatives included, before it indexes the size or name table.
inline bool is_valid_type(const ResourceProperty::Type& type)
{
    return static_cast<int32_t>(type) >= 0 && static_cast<int32_t>(type) < static_cast<int32_t>(ResourceProperty::s_type_count);
}

// Truncation toward zero that stays defined for NaN and out-of-range values
// (NaN gives 0, the rest saturates).
inline long long to_signed_64(const double& x)
{
    // NaN is the one value that differs from itself. It has to be caught first, because it fails
    // both range tests below and converting it to an integer is undefined.
    if (!(x == x)) return 0;
    // The bound is 2^63 because the largest long long, 2^63 - 1, has no exact double. The lower
    // test is strict since -2^63 itself converts exactly.
    if (x >= 9223372036854775808.0) return std::numeric_limits<long long>::max();
    if (x < -9223372036854775808.0) return std::numeric_limits<long long>::min();
    return static_cast<long long>(x);
}

// Same purpose for the full unsigned range: 2^64 and above saturate, and -1.0 becomes 2^64 - 1.
// Values between -1 and 0 truncate to 0.
inline unsigned long long to_unsigned_64(const double& x)
{
    if (!(x == x)) return 0;
    if (x >= 18446744073709551616.0) return std::numeric_limits<unsigned long long>::max();
    if (x <= -1.0) return static_cast<unsigned long long>(to_signed_64(x));  // low bits, as a wrapped value
    if (x < 0.0) return 0;
    return static_cast<unsigned long long>(x);
}

// Copies the bytes instead of dereferencing a T pointer, so the buffers handed to the blends may
// have any alignment.
template <class T>
inline T load(const void* values, const unsigned int& i)
{
    T v;
    std::memcpy(&v, static_cast<const unsigned char*>(values) + static_cast<size_t>(i) * sizeof(T), sizeof(T));
    return v;
}

// Counterpart of load: i counts elements of T, not bytes, and the address is computed in size_t so
// large indices do not wrap.
template <class T>
inline void store(void* values, const unsigned int& i, const T& v)
{
    std::memcpy(static_cast<unsigned char*>(values) + static_cast<size_t>(i) * sizeof(T), &v, sizeof(T));
}

// Integer elements: read with their own signedness, stored through a signed
// conversion whose low bits are kept.
template <class T>
void blend_integer(void* out, const void* a, const void* b, const unsigned int& count, const double& t)
{
    // Both inputs are read before the element is written, so a or b may be the output buffer
    // itself. With t = 0.25, 10 and 20 give 5 + 7.5 = 12.5, stored as 12. Outside 0..1 a result
    // can leave the type: for uint8_t, a = 100, b = 200 and t = 2 give 300, whose low byte is 44.
    // 64-bit integers beyond 2^53 are rounded by the trip through double.
    for (unsigned int i = 0; i < count; ++i) {
        const double r = static_cast<double>(load<T>(b, i)) * t + static_cast<double>(load<T>(a, i)) * (1.0 - t);
        store<T>(out, i, static_cast<T>(to_signed_64(r)));
    }
}

// Both terms are computed even when a weight is 0, so an infinite or NaN element in a yields NaN
// also at t = 1.
template <class T>
void blend_real(void* out, const void* a, const void* b, const unsigned int& count, const double& t)
{
    for (unsigned int i = 0; i < count; ++i) {
        const double r = static_cast<double>(load<T>(b, i)) * t + static_cast<double>(load<T>(a, i)) * (1.0 - t);
        store<T>(out, i, static_cast<T>(r));
    }
}

// The level is tested before the stream is built, so a suppressed warning costs no formatting. The
// position is added for the "big" case, where it shows how far the record reached within the
// serial.
void log_serial_warning(const char* operation, const char* what, const CoreSerial& serial, const bool& with_position)
{
    if (!core_log_admits(2)) return;
    CoreLogStream stream;
    stream << "ResourceProperty." << operation << ": serial is too " << what << ": ";
    if (with_position) stream << "position=" << serial.get_position() << " ";
    stream << "size=" << serial.get_size() << "\n";
    CoreLogHandler::s_main_log_handler.log(2, stream);
}

// Takes the text as a stream so that init's fail_init lambdas can compose it in one expression.
void log_init_failure(const CoreLogStream& what)
{
    if (!core_log_admits(2)) return;
    CoreLogStream stream;
    stream << "ResourceProperty.init: " << what.get_text() << "\n";
    CoreLogHandler::s_main_log_handler.log(2, stream);
}

}  // namespace

// Delegates so that the empty starting state is written in one place: no items and null buffers,
// which get_byte_size turns into 0.
ResourceProperty::ResourceProperty() : ResourceProperty(CoreString()) {}

ResourceProperty::ResourceProperty(const CoreString& name)
    : m_name(name), m_type(CHAR), m_values_per_item(0), m_item_count(0), m_values(nullptr), m_offsets(nullptr)
{
}

// The buffers start null because copy_from sets a pointer only when the source has that buffer.
ResourceProperty::ResourceProperty(const ResourceProperty& other)
    : CoreBaseObject(other), m_name(other.m_name), m_type(CHAR), m_values_per_item(0), m_item_count(0),
      m_values(nullptr), m_offsets(nullptr)
{
    copy_from(other);
}

ResourceProperty& ResourceProperty::operator=(const ResourceProperty& other)
{
    // Self-assignment has to be skipped: free_buffers would release the very values that copy_from
    // is about to read.
    if (this != &other) {
        CoreBaseObject::operator=(other);
        m_name = other.m_name;
        free_buffers();
        copy_from(other);
    }
    return *this;
}

ResourceProperty::~ResourceProperty() { free_buffers(); }

// Overwrites both pointers without freeing them, so callers pass in an object whose buffers are
// already null. The copy has its own buffers and shares none with the source.
void ResourceProperty::copy_from(const ResourceProperty& other)
{
    m_type = other.m_type;
    m_values_per_item = other.m_values_per_item;
    m_item_count = other.m_item_count;
    const unsigned long long bytes = other.get_byte_size();
    if (other.m_values && bytes) {
        m_values = std::malloc(bytes);
        std::memcpy(m_values, other.m_values, bytes);
    }
    if (other.m_offsets) {
        // The table has one entry more than there are items. Widening before the + 1 keeps the
        // largest item count from wrapping to 0.
        const size_t entries = static_cast<size_t>(other.m_item_count) + 1;
        m_offsets = static_cast<unsigned int*>(std::malloc(entries * sizeof(unsigned int)));
        std::memcpy(m_offsets, other.m_offsets, entries * sizeof(unsigned int));
    }
}

// Nulling the pointers allows repeated calls, and a null m_offsets also switches the size
// computations to the fixed layout. The counts stay as they were, so callers that keep the object
// go on to set them.
void ResourceProperty::free_buffers()
{
    std::free(m_values);
    std::free(m_offsets);
    m_values = nullptr;
    m_offsets = nullptr;
}

// The caller owns the returned object.
ResourceProperty* ResourceProperty::get_copy() const { return new ResourceProperty(*this); }

// Counts the object, the value buffer and, for the variable layout, 4 bytes for each of the
// m_item_count + 1 offsets.
unsigned long long ResourceProperty::get_memory_size() const
{
    unsigned long long size = sizeof(ResourceProperty) + get_byte_size();
    if (m_offsets) size += 4ull * (static_cast<unsigned long long>(m_item_count) + 1);
    return size;
}

// Computed in 64 bits so that a buffer is never smaller than its items.
unsigned long long ResourceProperty::get_byte_size() const
{
    // Items with 2, 3 and 1 values have the offsets {0, 2, 5, 6}, so the entry at m_item_count is
    // the total: 6 values, or 12 bytes for INT_16.
    const unsigned long long count = m_offsets ? static_cast<unsigned long long>(m_offsets[m_item_count])
                                               : static_cast<unsigned long long>(m_item_count) * m_values_per_item;
    return count * get_value_size();
}

unsigned int ResourceProperty::get_value_count() const
{
    return m_offsets ? m_offsets[m_item_count] : m_item_count * m_values_per_item;
}

// Makes the buffer fit the layout already stored in the members; old_size is the byte size from
// before that change. Only bytes are compared, so going from four INT_32 to two FLOAT_64 keeps the
// buffer and its old contents. A new buffer is uninitialised, and a failed allocation leaves
// m_values null for the caller to detect.
void ResourceProperty::resize_values(const unsigned long long& old_size)
{
    const unsigned long long size = get_byte_size();
    // An equal size is not enough when the buffer is absent although bytes are needed; in that
    // case it is allocated.
    if (size == old_size && (m_values || size == 0)) return;
    std::free(m_values);
    m_values = size ? std::malloc(size) : nullptr;
}

// Sets up the fixed layout. Values are not cleared: they are either the previous bytes, when the
// byte size is unchanged, or uninitialised memory.
void ResourceProperty::init(const Type& type, const unsigned int& values_per_item, const unsigned int& item_count)
{
    // A failure leaves the property empty.
    const auto fail_init = [this](const CoreLogStream& what) {
        free_buffers();
        m_values_per_item = 0;
        m_item_count = 0;
        log_init_failure(what);
    };
    // Taken before the offsets, type and counts change. Afterwards get_byte_size would describe
    // the new layout, and resize_values would keep a buffer of the wrong size.
    const unsigned long long old_size = get_byte_size();
    std::free(m_offsets);
    m_offsets = nullptr;
    m_type = type;
    m_values_per_item = values_per_item;
    m_item_count = item_count;
    // A byte size beyond the address space can never be allocated (and would wrap).
    const unsigned long long count = static_cast<unsigned long long>(values_per_item) * item_count;
    const unsigned long long size = get_value_size();
    // Dividing the limit avoids the overflow that count * size could have. A value size of 0 is
    // let through, which avoids a division by zero and needs no buffer.
    if (size && count > std::numeric_limits<size_t>::max() / size) {
        fail_init(CoreLogStream() << "cannot allocate " << count << " values of " << size << " bytes");
        return;
    }
    resize_values(old_size);
    // A null buffer is normal when there is nothing to store, so it counts as a failure only if
    // both count and value size are non-zero.
    if (!m_values && count && size)
        fail_init(CoreLogStream() << "cannot allocate " << count << " values of " << size << " bytes");
}

// Sets up the variable layout from one count per item. m_values_per_item becomes 0, which is also
// how deserialize recognises a record with offsets.
void ResourceProperty::init(const Type& type, const unsigned int* item_value_counts, const unsigned int& item_count)
{
    // A failure leaves the property empty.
    const auto fail_init = [this](const CoreLogStream& what) {
        free_buffers();
        m_values_per_item = 0;
        m_item_count = 0;
        log_init_failure(what);
    };
    // Has to precede the new type and offsets, since both enter into the old byte size.
    const unsigned long long old_size = get_byte_size();
    m_values_per_item = 0;
    m_type = type;
    // The offsets are 32 bits: a larger total would wrap them.
    unsigned long long total = 0;
    // The 64-bit sum cannot wrap, as fewer than 2^32 counts below 2^32 are added. It is checked
    // before the table is written, so the running sums below fit in 32 bits.
    for (unsigned int i = 0; i < item_count; ++i) total += item_value_counts[i];
    if (total > 0xFFFFFFFFull) {
        fail_init(CoreLogStream() << "too many values: count=" << total);
        return;
    }
    // A table of the right length is reused. Coming from the fixed layout there is none, so one is
    // allocated even if the item count is the same.
    if (item_count != m_item_count || !m_offsets) {
        std::free(m_offsets);
        const size_t entries = static_cast<size_t>(item_count) + 1;
        m_offsets = static_cast<unsigned int*>(std::malloc(entries * sizeof(unsigned int)));
        if (!m_offsets) {
            fail_init(CoreLogStream() << "cannot allocate " << entries << " offsets");
            return;
        }
    }
    // Updated only once a table of this length exists, because get_byte_size reads
    // m_offsets[m_item_count].
    m_item_count = item_count;
    m_offsets[0] = 0;
    // Running sum: counts {2, 3, 1} produce {0, 2, 5, 6}. An item without values repeats the
    // previous offset.
    for (unsigned int i = 0; i < item_count; ++i) m_offsets[i + 1] = m_offsets[i] + item_value_counts[i];
    resize_values(old_size);
    const unsigned long long size = get_value_size();
    if (!m_values && total && size)
        fail_init(CoreLogStream() << "cannot allocate " << total << " values of " << size << " bytes");
}

// Changes the grouping into items without touching the values, and ends in the fixed layout even
// if offsets were in use. Twelve values held as 4 items of 3 can become 6 items of 2; 5 items of 2
// is refused and leaves everything as it was.
bool ResourceProperty::remap(const unsigned int& values_per_item, const unsigned int& item_count)
{
    const unsigned long long current =
        m_offsets ? m_offsets[m_item_count] : static_cast<unsigned long long>(m_item_count) * m_values_per_item;
    // The product is formed in 64 bits so that a wrapped value cannot match the current count by
    // chance.
    if (static_cast<unsigned long long>(values_per_item) * item_count != current) return false;
    std::free(m_offsets);
    m_offsets = nullptr;
    m_values_per_item = values_per_item;
    m_item_count = item_count;
    return true;
}

// The 24 bytes are the fixed fields serialize writes: version 4, name length 8, type 4, values per
// item 4 and item count 4. A change to the record has to be made here, in serialize and in
// deserialize alike.
unsigned long long ResourceProperty::get_serial_size() const
{
    unsigned long long size = 24 + m_name.get_serial_size() + get_byte_size();
    if (m_offsets) size += 4ull * (static_cast<unsigned long long>(m_item_count) + 1);
    return size;
}

CoreString ResourceProperty::get_type_description() const
{
    // In the variable layout the first bracket shows the count of item 0 alone, or 0 without
    // items; other items may differ.
    const unsigned int first = m_offsets ? (m_item_count ? get_item_value_count(0) : 0) : m_values_per_item;
    CoreString text(get_type_name(m_type));
    text += "[";
    text += first;
    text += "][";
    text += m_item_count;
    text += "]";
    return text;
}

const char* ResourceProperty::get_type_name(Type type)
{
    // Indexed by Type like s_type_size, so a new type needs an entry at the same place in both
    // tables.
    static const char* const s_names[s_type_count] = {"INT_8",    "UINT_8",   "INT_16",   "UINT_16", "INT_32",
                                                      "UINT_32",  "INT_64",   "UINT_64",  "FLOAT_16", "FLOAT_32",
                                                      "FLOAT_64", "CHAR",     "WCHAR"};
    return is_valid_type(type) ? s_names[type] : "UNKNOWN";
}

const unsigned long long& ResourceProperty::get_type_size(const Type& type)
{
    return is_valid_type(type) ? s_type_size[type] : s_no_size;
}

// ---- Typed access -----------------------------------------------------------

template <class T>
CoreBasicArray<T> ResourceProperty::view(const unsigned int& item, const Type& a, const Type& b) const
{
    // Callers pass the signed and unsigned type of one width, or the same type twice. Unsigned
    // elements are therefore handed out as signed with the same bits: a UINT_8 of 200 appears as
    // -56 where char is signed. Any other type gives an empty array.
    if (m_type != a && m_type != b) return CoreBasicArray<T>();
    return CoreBasicArray<T>(static_cast<T*>(get_item_data(item)), get_item_value_count(item));
}

// Copies as many values as both sides have. Five values into an item of three store the first
// three; two values leave the third as it was. Both cases return true, since false means only that
// the type does not match.
template <class T>
bool ResourceProperty::set_array(const unsigned int& item, const CoreBasicArray<T>& values, const Type& a, const Type& b)
{
    if (m_type != a && m_type != b) return false;
    const unsigned int count = get_item_value_count(item);
    const unsigned int n = values.get_count() < count ? values.get_count() : count;
    if (n) std::memcpy(get_item_data(item), values.get_data(), static_cast<size_t>(n) * sizeof(T));
    return true;
}

// Only the type is checked: index counts within the item and has to be below the item's value
// count.
template <class T>
bool ResourceProperty::set_one(const unsigned int& item, const T& value, const unsigned int& index, const Type& a,
                               const Type& b)
{
    if (m_type != a && m_type != b) return false;
    store<T>(get_item_data(item), index, value);
    return true;
}

// Returns 0 when the type does not match, which a caller cannot tell from a stored 0. As in
// set_one, the index is not checked.
template <class T>
T ResourceProperty::get_one(const unsigned int& item, const unsigned int& index, const Type& type) const
{
    if (m_type != type) return T(0);
    return load<T>(get_item_values(item), index);
}

CoreBasicArray<char> ResourceProperty::get_byte(const unsigned int& item) const { return view<char>(item, INT_8, UINT_8); }
CoreBasicArray<short> ResourceProperty::get_short(const unsigned int& item) const { return view<short>(item, INT_16, UINT_16); }
CoreBasicArray<int> ResourceProperty::get_int(const unsigned int& item) const { return view<int>(item, INT_32, UINT_32); }
CoreBasicArray<long long> ResourceProperty::get_long(const unsigned int& item) const
{
    return view<long long>(item, INT_64, UINT_64);
}
CoreBasicArray<RUzuzHalfFloat> ResourceProperty::get_half(const unsigned int& item) const
{
    return view<RUzuzHalfFloat>(item, FLOAT_16, FLOAT_16);
}
CoreBasicArray<float> ResourceProperty::get_float(const unsigned int& item) const { return view<float>(item, FLOAT_32, FLOAT_32); }
CoreBasicArray<double> ResourceProperty::get_double(const unsigned int& item) const
{
    return view<double>(item, FLOAT_64, FLOAT_64);
}

char ResourceProperty::get_byte_value(const unsigned int& item, const unsigned int& index) const
{
    return get_one<char>(item, index, INT_8);
}
short ResourceProperty::get_short_value(const unsigned int& item, const unsigned int& index) const
{
    return get_one<short>(item, index, INT_16);
}
int ResourceProperty::get_int_value(const unsigned int& item, const unsigned int& index) const
{
    return get_one<int>(item, index, INT_32);
}
long long ResourceProperty::get_long_value(const unsigned int& item, const unsigned int& index) const
{
    return get_one<long long>(item, index, INT_64);
}
RUzuzHalfFloat ResourceProperty::get_half_value(const unsigned int& item, const unsigned int& index) const
{
    return get_one<RUzuzHalfFloat>(item, index, FLOAT_16);
}
float ResourceProperty::get_float_value(const unsigned int& item, const unsigned int& index) const
{
    return get_one<float>(item, index, FLOAT_32);
}
double ResourceProperty::get_double_value(const unsigned int& item, const unsigned int& index) const
{
    return get_one<double>(item, index, FLOAT_64);
}

bool ResourceProperty::set_byte(const unsigned int& item, const CoreBasicArray<char>& values)
{
    return set_array(item, values, INT_8, UINT_8);
}
bool ResourceProperty::set_short(const unsigned int& item, const CoreBasicArray<short>& values)
{
    return set_array(item, values, INT_16, UINT_16);
}
bool ResourceProperty::set_int(const unsigned int& item, const CoreBasicArray<int>& values)
{
    return set_array(item, values, INT_32, UINT_32);
}
bool ResourceProperty::set_long(const unsigned int& item, const CoreBasicArray<long long>& values)
{
    return set_array(item, values, INT_64, UINT_64);
}
bool ResourceProperty::set_half(const unsigned int& item, const CoreBasicArray<RUzuzHalfFloat>& values)
{
    return set_array(item, values, FLOAT_16, FLOAT_16);
}
bool ResourceProperty::set_float(const unsigned int& item, const CoreBasicArray<float>& values)
{
    return set_array(item, values, FLOAT_32, FLOAT_32);
}
bool ResourceProperty::set_double(const unsigned int& item, const CoreBasicArray<double>& values)
{
    return set_array(item, values, FLOAT_64, FLOAT_64);
}

bool ResourceProperty::set_byte(const unsigned int& item, const char& value, const unsigned int& index)
{
    return set_one(item, value, index, INT_8, UINT_8);
}
bool ResourceProperty::set_short(const unsigned int& item, const short& value, const unsigned int& index)
{
    return set_one(item, value, index, INT_16, UINT_16);
}
bool ResourceProperty::set_int(const unsigned int& item, const int& value, const unsigned int& index)
{
    return set_one(item, value, index, INT_32, UINT_32);
}
bool ResourceProperty::set_long(const unsigned int& item, const long long& value, const unsigned int& index)
{
    return set_one(item, value, index, INT_64, UINT_64);
}
bool ResourceProperty::set_half(const unsigned int& item, const RUzuzHalfFloat& value, const unsigned int& index)
{
    return set_one(item, value, index, FLOAT_16, FLOAT_16);
}
bool ResourceProperty::set_float(const unsigned int& item, const float& value, const unsigned int& index)
{
    return set_one(item, value, index, FLOAT_32, FLOAT_32);
}
bool ResourceProperty::set_double(const unsigned int& item, const double& value, const unsigned int& index)
{
    return set_one(item, value, index, FLOAT_64, FLOAT_64);
}

// Points at the item's characters. They end with a zero only if one was stored, so the length
// comes from the item's value count. Null means the type is not CHAR.
const char* ResourceProperty::get_string(const unsigned int& item) const
{
    return m_type == CHAR ? static_cast<const char*>(get_item_values(item)) : nullptr;
}

const char16_t* ResourceProperty::get_wstring(const unsigned int& item) const
{
    return m_type == WCHAR ? static_cast<const char16_t*>(get_item_values(item)) : nullptr;
}

// Copies no terminator and does not pad: "abcdef" into an item of 4 stores "abcd", while "ab"
// leaves the last two characters as they were. Null text writes nothing and still returns true.
bool ResourceProperty::set_string(const unsigned int& item, const char* text)
{
    if (m_type != CHAR) return false;
    const size_t length = text ? std::strlen(text) : 0;
    const unsigned int count = get_item_value_count(item);
    const size_t n = length < count ? length : count;
    if (n) std::memcpy(get_item_data(item), text, n);
    return true;
}

bool ResourceProperty::set_wstring(const unsigned int& item, const char16_t* text)
{
    if (m_type != WCHAR) return false;
    // Lengths and item counts are in 16-bit units here; only the memcpy below converts them to
    // bytes.
    const size_t length = text ? std::char_traits<char16_t>::length(text) : 0;
    const unsigned int count = get_item_value_count(item);
    const size_t n = length < count ? length : count;
    if (n) std::memcpy(get_item_data(item), text, n * sizeof(char16_t));
    return true;
}

// ---- Bulk -------------------------------------------------------------------

void ResourceProperty::set_values(const void* values)
{
    // The source has to hold the values of all items back to back, get_byte_size() bytes in total.
    // An empty property never reads the pointer.
    const unsigned long long bytes = get_byte_size();
    if (bytes) std::memcpy(m_values, values, bytes);
}

void ResourceProperty::set_item_values(const unsigned int& first_item, const void* values, unsigned int item_count)
{
    // Covers item_count consecutive items. With offsets {0, 2, 5, 6}, two items from item 1 on
    // span 6 - 2 = 4 values. The range has to end at or before m_item_count, the last entry of the
    // table.
    const unsigned long long count =
        m_offsets ? static_cast<unsigned long long>(m_offsets[first_item + item_count] - m_offsets[first_item])
                  : static_cast<unsigned long long>(item_count) * m_values_per_item;
    const unsigned long long bytes = count * get_value_size();
    if (bytes) std::memcpy(get_item_data(first_item), values, bytes);
}

// Replaces all values by a * (1 - t) + b * t, so t = 0 selects a and t = 1 selects b. Both sources
// are read as this property's type and need at least as many values as it has.
void ResourceProperty::set_values(const void* a, const void* b, const double& t)
{
    const unsigned int n = get_value_count();
    if (n == 0) return;
    switch (m_type) {
        case INT_8:
        case CHAR: blend_integer<int8_t>(m_values, a, b, n, t); break;
        case UINT_8: blend_integer<uint8_t>(m_values, a, b, n, t); break;
        case INT_16: blend_integer<int16_t>(m_values, a, b, n, t); break;
        case UINT_16:
        case WCHAR: blend_integer<uint16_t>(m_values, a, b, n, t); break;
        case INT_32: blend_integer<int32_t>(m_values, a, b, n, t); break;
        case UINT_32: blend_integer<uint32_t>(m_values, a, b, n, t); break;
        case INT_64: blend_integer<int64_t>(m_values, a, b, n, t); break;
        // Needs its own loop: the signed conversion in blend_integer would cap results from 2^63
        // upwards at 2^63 - 1.
        case UINT_64:
            for (unsigned int i = 0; i < n; ++i) {
                const double r = static_cast<double>(load<uint64_t>(b, i)) * t +
                                 static_cast<double>(load<uint64_t>(a, i)) * (1.0 - t);
                store<uint64_t>(m_values, i, to_unsigned_64(r));
            }
            break;
        case FLOAT_16:
            for (unsigned int i = 0; i < n; ++i) {
                // The 16 stored bits serve as the index into the conversion table. The blend
                // itself runs in double and is narrowed to float and then half only at the end.
                const double va = RUzuzHalfFloatConverter::s_conv_htof[load<uint16_t>(a, i)].f;
                const double vb = RUzuzHalfFloatConverter::s_conv_htof[load<uint16_t>(b, i)].f;
                const float r = static_cast<float>(vb * t + va * (1.0 - t));
                store<uint16_t>(m_values, i, RUzuzHalfFloatConverter::convert_float_to_half(r));
            }
            break;
        case FLOAT_32: blend_real<float>(m_values, a, b, n, t); break;
        case FLOAT_64: blend_real<double>(m_values, a, b, n, t); break;
        default: break;
    }
}

// ---- Binary record ----------------------------------------------------------

bool ResourceProperty::serialize(CoreSerial& serial) const
{
    const unsigned long long name_length = m_name.get_serial_size();
    bool ok = serial.write(static_cast<int32_t>(1));
    ok = ok && serial.write(static_cast<uint64_t>(name_length));
    if (ok) {
        // The name gets a serial of exactly the announced length, which lets the reader delimit it
        // the same way.
        CoreSerial name = serial.sub(name_length);
        ok = m_name.serialize(name);
    }
    ok = ok && serial.write(static_cast<int32_t>(m_type));
    ok = ok && serial.write(static_cast<uint32_t>(m_values_per_item));
    ok = ok && serial.write(static_cast<uint32_t>(m_item_count));
    if (ok) {
        const unsigned long long bytes = get_byte_size();
        if (m_offsets) {
            const unsigned long long entries = static_cast<unsigned long long>(m_item_count) + 1;
            ok = serial.write(m_offsets, entries) == entries;
        }
        ok = ok && serial.write_bytes(m_values, bytes) == bytes;
    }
    if (!ok) {
        log_serial_warning("serialize", "small", serial, false);
        return false;
    }
    // Space left over is reported but is no error, as the record itself is complete.
    if (!serial.is_at_end()) log_serial_warning("serialize", "big", serial, true);
    return true;
}

// Replaces name, layout and values by those of a record. On failure the property ends without
// items or buffers, though name and type may already have been overwritten.
bool ResourceProperty::deserialize(CoreSerial& serial)
{
    int32_t version = 0;
    uint64_t name_length = 0;
    const bool version_read = serial.read(version);
    bool ok = version_read && version == 1;
    ok = ok && serial.read(name_length);
    {
        CoreSerial name = serial.sub(ok ? name_length : 0);
        ok = ok && m_name.deserialize(name);
    }
    // Has to happen before the new layout is read: a leftover offsets table would make a
    // fixed-layout record be treated as a variable one.
    free_buffers();

    // Set when a record is refused for a reason other than missing bytes.
    const char* refusal = nullptr;
    // Index of the offending offset for the message. The first pair tested reports 1, so 0 is free
    // to mean that there is no position.
    unsigned int refused_at = 0;
    if (ok) {
        int32_t type = 0;
        ok = serial.read(type);
        if (ok) m_type = static_cast<Type>(type);
        // From here on the type is known to lie within the tables, so it can index s_type_size
        // below and the size used as divisor is not 0.
        ok = ok && is_valid_type(m_type);
        ok = ok && serial.read(m_values_per_item);
        ok = ok && serial.read(m_item_count);
    }
    unsigned long long bytes = 0;
    if (ok) {
        const unsigned long long size = s_type_size[m_type];
        if (m_values_per_item != 0) {
            // Counts are checked against the bytes present before anything is allocated.
            const unsigned long long count = static_cast<unsigned long long>(m_values_per_item) * m_item_count;
            // Dividing the remaining bytes avoids overflow in count * size. With 10 bytes left and
            // 4-byte values, 10 / 4 = 2, so a record announcing 3 values is refused.
            ok = count <= serial.get_remaining() / size;
            // Larger totals would not fit the 32-bit result of get_value_count.
            if (ok && count > 0xFFFFFFFFull) {
                ok = false;
                refusal = "too many values";
            }
            bytes = count * size;
        } else {
            // Zero values per item marks a record that carries an offsets table, with one entry
            // more than the item count.
            const unsigned long long entries = static_cast<unsigned long long>(m_item_count) + 1;
            ok = entries <= serial.get_remaining() / 4;
            if (ok) {
                m_offsets = static_cast<unsigned int*>(std::malloc(entries * sizeof(unsigned int)));
                ok = serial.read(m_offsets, entries) == entries;
            }
            // Offsets that ascend keep every item inside the buffer.
            for (unsigned int i = 0; ok && i < m_item_count; ++i) {
                if (m_offsets[i + 1] < m_offsets[i]) {
                    ok = false;
                    refusal = "offsets do not ascend";
                    refused_at = i + 1;
                }
            }
            if (ok) {
                // The last offset is the total value count. It fits in 32 bits and sizes are at
                // most 8, so the 64-bit product cannot wrap.
                bytes = static_cast<unsigned long long>(m_offsets[m_item_count]) * size;
                ok = bytes <= serial.get_remaining();
            }
        }
    }
    // A record without values keeps m_values null, in line with resize_values.
    if (ok && bytes) {
        m_values = std::malloc(bytes);
        ok = serial.read_bytes(m_values, bytes) == bytes;
    }
    if (!ok) {
        // Zeroed together with the buffers, so get_byte_size gives 0 and later calls see an empty
        // property rather than counts without storage.
        m_values_per_item = 0;
        m_item_count = 0;
        free_buffers();
        if (refusal) {
            if (core_log_admits(2)) {
                CoreLogStream stream;
                stream << "ResourceProperty.deserialize: " << refusal;
                if (refused_at) stream << ": offset=" << refused_at;
                stream << "\n";
                CoreLogHandler::s_main_log_handler.log(2, stream);
            }
        } else {
            log_serial_warning("deserialize", "small", serial, false);
        }
        return false;
    }
    if (!serial.is_at_end()) log_serial_warning("deserialize", "big", serial, true);
    return true;
}
