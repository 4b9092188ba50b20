#pragma once
// ResourceProperty: a named, typed array of values grouped into items. Every
// item holds the same number of values (homogeneous) or its own number, given
// by item count + 1 running offsets (non-homogeneous). Values are packed in
// item order in one malloc'ed buffer. No operation checks item or value
// indices: callers keep them in range.
//
// The binary record (serialize / deserialize) is embedded in other records
// and its bytes are fixed:
//   int32 version (1), uint64 name length, name (CoreString serial form),
//   int32 type, uint32 values per item (0: offsets follow), uint32 item
//   count, [uint32 offsets x (item count + 1)], values.

#include <cstdint>

#include "qd_base/core_base_object.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_serial.h"
#include "qd_base/core_string.h"
#include "qd_math/ruzuz_half_float.h"

class ResourceProperty : public CoreBaseObject {
public:
    enum Type : int32_t {
        INT_8 = 0,
        UINT_8 = 1,
        INT_16 = 2,
        UINT_16 = 3,
        INT_32 = 4,
        UINT_32 = 5,
        INT_64 = 6,
        UINT_64 = 7,
        FLOAT_16 = 8,
        FLOAT_32 = 9,
        FLOAT_64 = 10,
        CHAR = 11,
        WCHAR = 12
    };
    static constexpr unsigned int s_type_count = 13;
    // Bytes of one value of each type.
    static const unsigned long long s_type_size[s_type_count];

    ResourceProperty();
    explicit ResourceProperty(const CoreString& name);
    ResourceProperty(const ResourceProperty& other);
    // A deep copy: the two properties never share a buffer.
    ResourceProperty& operator=(const ResourceProperty& other);
    ~ResourceProperty() override;

    CORE_DECLARE_CLASS(ResourceProperty, CoreBaseObject)
    unsigned long long get_memory_size() const override;

    // A new deep copy, owned by the caller.
    ResourceProperty* get_copy() const;

    const CoreString& get_name() const { return m_name; }
    void set_name(const CoreString& name) { m_name = name; }

    // Shaping. The buffer is kept (bytes and all) when its byte size does not
    // change; a new buffer's contents are undefined.
    void init(const Type& type, const unsigned int& values_per_item, const unsigned int& item_count);
    void init(const Type& type, const unsigned int* item_value_counts, const unsigned int& item_count);
    // Reshapes to a homogeneous layout of the same value count; the values
    // stay where they are. False (nothing changed) for another value count.
    bool remap(const unsigned int& values_per_item, const unsigned int& item_count);
    bool is_homogeneous() const { return m_offsets == nullptr; }

    // Counts and raw access.
    const Type& get_value_type() const { return m_type; }
    // 0 for a type outside 0 to 12.
    const unsigned long long& get_value_size() const { return get_type_size(m_type); }
    const unsigned int& get_item_count() const { return m_item_count; }
    // 0 for a non-homogeneous property.
    const unsigned int& get_values_per_item() const { return m_values_per_item; }
    // Item count + 1 entries, or null for a homogeneous property.
    const unsigned int* get_offsets() const { return m_offsets; }
    unsigned int get_value_count() const;
    unsigned int get_item_value_count(const unsigned int& item) const
    {
        return m_offsets ? m_offsets[item + 1] - m_offsets[item] : m_values_per_item;
    }
    unsigned int get_item_value_offset(const unsigned int& item) const
    {
        return m_offsets ? m_offsets[item] : item * m_values_per_item;
    }
    const void* get_values() const { return m_values; }
    const void* get_value(const unsigned int& index) const
    {
        return static_cast<const unsigned char*>(m_values) + static_cast<unsigned long long>(index) * get_value_size();
    }
    const void* get_item_values(const unsigned int& item) const { return get_value(get_item_value_offset(item)); }

    // The exact length of the binary record.
    unsigned long long get_serial_size() const;
    // The type name, then "[" item 0's value count "]" "[" item count "]".
    CoreString get_type_description() const;

    // "INT_8" ... "WCHAR", "UNKNOWN" for any other value.
    static const char* get_type_name(Type type);
    // 0 for a type outside 0 to 12.
    static const unsigned long long& get_type_size(const Type& type);

    // Typed access. A type mismatch gives an empty view, 0, or false (and
    // writes nothing). Views point into the buffer and stay valid until the
    // property is reshaped or read again.
    CoreBasicArray<char> get_byte(const unsigned int& item) const;
    CoreBasicArray<short> get_short(const unsigned int& item) const;
    CoreBasicArray<int> get_int(const unsigned int& item) const;
    CoreBasicArray<long long> get_long(const unsigned int& item) const;
    CoreBasicArray<RUzuzHalfFloat> get_half(const unsigned int& item) const;
    CoreBasicArray<float> get_float(const unsigned int& item) const;
    CoreBasicArray<double> get_double(const unsigned int& item) const;

    // The single integer getters accept only the signed type of their width.
    char get_byte_value(const unsigned int& item, const unsigned int& index) const;
    short get_short_value(const unsigned int& item, const unsigned int& index) const;
    int get_int_value(const unsigned int& item, const unsigned int& index) const;
    long long get_long_value(const unsigned int& item, const unsigned int& index) const;
    RUzuzHalfFloat get_half_value(const unsigned int& item, const unsigned int& index) const;
    float get_float_value(const unsigned int& item, const unsigned int& index) const;
    double get_double_value(const unsigned int& item, const unsigned int& index) const;

    // Array setters copy min(item's value count, array count) values to the
    // item's first values; the rest of the item is unchanged.
    bool set_byte(const unsigned int& item, const CoreBasicArray<char>& values);
    bool set_short(const unsigned int& item, const CoreBasicArray<short>& values);
    bool set_int(const unsigned int& item, const CoreBasicArray<int>& values);
    bool set_long(const unsigned int& item, const CoreBasicArray<long long>& values);
    bool set_half(const unsigned int& item, const CoreBasicArray<RUzuzHalfFloat>& values);
    bool set_float(const unsigned int& item, const CoreBasicArray<float>& values);
    bool set_double(const unsigned int& item, const CoreBasicArray<double>& values);

    bool set_byte(const unsigned int& item, const char& value, const unsigned int& index);
    bool set_short(const unsigned int& item, const short& value, const unsigned int& index);
    bool set_int(const unsigned int& item, const int& value, const unsigned int& index);
    bool set_long(const unsigned int& item, const long long& value, const unsigned int& index);
    bool set_half(const unsigned int& item, const RUzuzHalfFloat& value, const unsigned int& index);
    bool set_float(const unsigned int& item, const float& value, const unsigned int& index);
    bool set_double(const unsigned int& item, const double& value, const unsigned int& index);

    // Strings: an item of a CHAR (WCHAR) property holds one string, not
    // terminated. The setters copy min(item's value count, text length)
    // characters and write no terminator.
    const char* get_string(const unsigned int& item) const;
    const char16_t* get_wstring(const unsigned int& item) const;
    bool set_string(const unsigned int& item, const char* text);
    bool set_wstring(const unsigned int& item, const char16_t* text);

    // Bulk copies of raw bytes.
    void set_values(const void* values);
    void set_item_values(const unsigned int& first_item, const void* values, unsigned int item_count);
    // Value i becomes b[i] * t + a[i] * (1 - t), computed in double and
    // truncated toward zero into integer types.
    void set_values(const void* a, const void* b, const double& t);

    bool serialize(CoreSerial& serial) const;
    bool deserialize(CoreSerial& serial);

private:
    unsigned long long get_byte_size() const;
    void* get_item_data(const unsigned int& item) const
    {
        return const_cast<void*>(get_item_values(item));
    }
    void free_buffers();
    void resize_values(const unsigned long long& old_size);
    void copy_from(const ResourceProperty& other);
    template <class T>
    CoreBasicArray<T> view(const unsigned int& item, const Type& a, const Type& b) const;
    template <class T>
    bool set_array(const unsigned int& item, const CoreBasicArray<T>& values, const Type& a, const Type& b);
    template <class T>
    bool set_one(const unsigned int& item, const T& value, const unsigned int& index, const Type& a, const Type& b);
    template <class T>
    T get_one(const unsigned int& item, const unsigned int& index, const Type& type) const;

    CoreString m_name;
    Type m_type;
    unsigned int m_values_per_item;
    unsigned int m_item_count;
    void* m_values;
    unsigned int* m_offsets;
};
