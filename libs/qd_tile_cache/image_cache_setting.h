#pragma once
// Typed settings of the render cache: one value (ImageCacheSetting), a table
// of named values (ImageCacheMetadata), the settings of one cache object
// (ImageCacheObjectSettings) and the overrides that change them from text.
//
// Tables iterate in the order of CoreHashTable; cache files, printing and
// the pairwise comparison of metadata follow it.

#include <cstdint>
#include <memory>

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_vec.h"

class ImageCacheObjectBase;

class ImageCacheSetting {
public:
    enum Type : uint32_t {
        TYPE_NULL = 0,
        TYPE_INT = 1,
        TYPE_LONG_INT = 2,
        TYPE_FLOAT = 3,
        TYPE_DOUBLE = 4,
        TYPE_BOOL = 5,
        TYPE_TIME = 6,
        TYPE_STRING = 7,
        TYPE_INT_ARRAY = 8,
        TYPE_LONG_INT_ARRAY = 9,
        TYPE_FLOAT_ARRAY = 10,
        TYPE_DOUBLE_ARRAY = 11,
        TYPE_BOOL_ARRAY = 12,
        TYPE_TIME_ARRAY = 13,
        TYPE_STRING_ARRAY = 14,
        TYPE_CUSTOM = 15
    };

    ImageCacheSetting();
    ImageCacheSetting(const bool& value);
    ImageCacheSetting(const int& value);
    ImageCacheSetting(const unsigned int& value);
    ImageCacheSetting(const float& value);
    ImageCacheSetting(const double& value);
    ImageCacheSetting(const long long& value);
    // A 64-bit scalar of the given type (a time, for instance). A type that is
    // not a scalar gives a null value: it would need a heap block.
    ImageCacheSetting(const unsigned long long& value, const int& type);
    ImageCacheSetting(const char* text);
    ImageCacheSetting(const CoreString& text);
    ImageCacheSetting(const RUzuzVec3<float>& value);
    ImageCacheSetting(const RUzuzVec3<double>& value);
    ImageCacheSetting(const RUzuzVec4<int>& value);
    ImageCacheSetting(const RUzuzVec4<float>& value);
    ImageCacheSetting(const RUzuzMatrix4x4<float>& value);
    ImageCacheSetting(const RUzuzMatrix4x4<double>& value);
    // The unsigned int of the two array forms is not used.
    ImageCacheSetting(const CoreBasicArray<int>& values, const unsigned int& unused = 0);
    ImageCacheSetting(const CoreBasicArray<float>& values, const unsigned int& unused = 0);
    ImageCacheSetting(const CoreBasicArray<CoreString>& texts);
    ImageCacheSetting(const ImageCacheSetting& other);
    ImageCacheSetting(ImageCacheSetting&& other) noexcept;
    ImageCacheSetting& operator=(const ImageCacheSetting& other);
    ImageCacheSetting& operator=(ImageCacheSetting&& other) noexcept;
    ~ImageCacheSetting();

    uint32_t get_type() const { return m_type > TYPE_CUSTOM ? uint32_t(TYPE_CUSTOM) : m_type; }
    uint32_t get_pod_type() const;
    uint32_t get_custom_type() const { return m_type > TYPE_STRING_ARRAY ? m_type - TYPE_CUSTOM : m_type; }
    // The stored type, custom types unfolded.
    uint32_t get_raw_type() const { return m_type; }
    uint32_t get_type_size() const { return m_type_size; }
    uint32_t get_element_count() const { return m_count; }
    uint32_t get_array_byte_count() const;
    bool is_null() const { return m_type == TYPE_NULL; }
    bool is_pod_array() const { return m_type >= TYPE_INT_ARRAY && m_type <= TYPE_TIME_ARRAY; }
    bool is_overridable() const { return m_overridable; }
    void set_is_overridable(const bool& overridable) { m_overridable = overridable; }
    const CoreString& get_doc() const { return m_doc; }
    void set_doc(const CoreString& doc) { m_doc = doc; }

    // The scalar forms read the value bytes of the scalar types 1 to 6; any
    // other type answers false and leaves the result alone.
    bool get_value(int& value) const;
    bool get_value(long& value) const;  // 32 bits, sign-extended
    bool get_value(float& value) const;
    bool get_value(double& value) const;
    bool get_value(bool& value) const;
    bool get_value(CoreString& value) const;
    bool get_value(CoreArray<CoreString>& values) const;
    bool get_value(RUzuzMatrix4x4<float>& value) const;
    bool get_value(RUzuzMatrix4x4<double>& value) const;
    bool get_value(RUzuzVec4<int>& value) const;

    // The 8 value bytes of a scalar type (zero for the others) and the heap
    // block of the other types (null when it is empty).
    const unsigned char* get_value_bytes() const { return m_value; }
    const unsigned char* get_block() const { return m_block.get(); }

    bool operator==(const ImageCacheSetting& other) const;
    bool operator!=(const ImageCacheSetting& other) const { return !(*this == other); }

    // One line on standard output.
    void print(const CoreString& name, const CoreString& prefix) const;
    CoreString get_value_as_string() const;
    // 0 done, 1 type not supported, 2 the number of values does not fit.
    int set_value_from_string(const CoreString& text);

    static const char* get_type_name(const uint32_t& type);
    const char* get_type_name() const { return get_type_name(m_type); }
    static const char* format_str(const uint32_t& index);
    static int get_type_size(const uint32_t& index);

private:
    friend class ImageCacheReader;
    // The value of a setting record; false (and null) when the bytes do not
    // hold what the type says.
    bool assign_from_record(const uint32_t& type, const bool& overridable, const CoreString& doc, const uint32_t& type_size,
                            const uint32_t& count, const unsigned char* value, const uint32_t& value_bytes);
    void release();
    void copy_from(const ImageCacheSetting& other);
    void take(ImageCacheSetting& other);
    void set_block(const void* data, const uint32_t& byte_count);
    void set_string(const CoreBasicString& text);
    void set_string_array(const CoreBasicArray<CoreString>& texts);
    CoreString get_element_text(const uint32_t& pod_type, const unsigned char* bytes) const;

    uint32_t m_type;
    uint32_t m_type_size;
    uint32_t m_count;
    bool m_overridable;
    CoreString m_doc;
    unsigned char m_value[8];
    std::unique_ptr<unsigned char[]> m_block;
};

using ImageCacheSettingTable = CoreHashTable<CoreString, ImageCacheSetting>;

class ImageCacheObjectSettings;

class ImageCacheMetadata {
public:
    ImageCacheMetadata() = default;
    ImageCacheMetadata(const ImageCacheMetadata&) = default;
    ImageCacheMetadata(ImageCacheMetadata&&) noexcept = default;
    ImageCacheMetadata& operator=(const ImageCacheMetadata&) = default;
    ImageCacheMetadata& operator=(ImageCacheMetadata&&) noexcept = default;

    void store_settings(const CoreString& prefix, ImageCacheObjectSettings& out) const;
    void fetch_settings(const CoreString& prefix, const ImageCacheObjectSettings& in);
    bool operator==(const ImageCacheMetadata& other) const;
    bool operator!=(const ImageCacheMetadata& other) const { return !(*this == other); }
    // The padded payload bytes of the setting records of this table.
    unsigned int get_size() const;
    void print() const;
    void add_metadata_script(const CoreString& text);

    void add(const CoreString& key, const ImageCacheSetting& setting) { m_table.add(key, setting); }
    ImageCacheSettingTable& get_table() { return m_table; }
    const ImageCacheSettingTable& get_table() const { return m_table; }
    unsigned int get_count() const { return m_table.get_count(); }

    // The payload of a setting record under key, padded to 4 bytes (the
    // record's chunk header not counted).
    static unsigned int get_record_size(const CoreString& key, const ImageCacheSetting& setting);

private:
    ImageCacheSettingTable m_table;
};

class ImageCacheObjectSettings : public ImageCacheSettingTable {
public:
    ImageCacheObjectSettings(const unsigned int& id, const CoreString& name) : m_id(id), m_name(name) {}
    // The object's id and name, then the object's store_settings into it.
    explicit ImageCacheObjectSettings(ImageCacheObjectBase& object);
    ImageCacheObjectSettings(const ImageCacheObjectSettings&) = default;
    ImageCacheObjectSettings(ImageCacheObjectSettings&&) noexcept = default;
    ImageCacheObjectSettings& operator=(const ImageCacheObjectSettings&) = default;
    ImageCacheObjectSettings& operator=(ImageCacheObjectSettings&&) noexcept = default;

    const unsigned int& get_id() const { return m_id; }
    const CoreString& get_name() const { return m_name; }
    void store(const CoreString& key, const ImageCacheSetting& setting) { add(key, setting); }
    bool is_key_exists(const CoreString& key) const { return contains(key); }
    bool is_match(const ImageCacheObjectSettings& other) const;
    CoreString get_setting_value_as_string(const char* key) const;
    void print(const bool& overridable_only) const;

private:
    unsigned int m_id;
    CoreString m_name;
};

class ImageCacheSettingOverride {
public:
    enum Status : int32_t {
        OVERRIDE_APPLIED = 0,
        OVERRIDE_NOT_APPLIED = 1,
        OVERRIDE_NOT_MODIFIABLE = 2,
        OVERRIDE_UNSUPPORTED = 3,
        OVERRIDE_BAD_ARGUMENTS = 4
    };

    ImageCacheSettingOverride() : m_status(OVERRIDE_NOT_APPLIED) {}
    ImageCacheSettingOverride(const CoreString& name, const CoreString& value)
        : m_name(name), m_value(value), m_status(OVERRIDE_NOT_APPLIED) {}
    ImageCacheSettingOverride(const ImageCacheSettingOverride&) = default;
    ImageCacheSettingOverride(ImageCacheSettingOverride&&) noexcept = default;
    ImageCacheSettingOverride& operator=(const ImageCacheSettingOverride&) = default;
    ImageCacheSettingOverride& operator=(ImageCacheSettingOverride&&) noexcept = default;

    bool is_applied() const { return m_status == OVERRIDE_APPLIED; }
    const char* get_error_string() const;
    // "override(name = value)".
    CoreString get_name() const;
    // The override line, logged (Warning unless applied, then Info).
    void print() const;

    const CoreString& get_setting_name() const { return m_name; }
    const CoreString& get_value() const { return m_value; }
    void set_value(const CoreString& value) { m_value = value; }
    const int32_t& get_status() const { return m_status; }
    const CoreString& get_object() const { return m_object; }

private:
    friend class ImageCacheSettingOverrides;
    CoreString m_name;
    CoreString m_value;
    int32_t m_status;
    CoreString m_object;
};

class ImageCacheSettingOverrides {
public:
    bool add(const CoreString& name, const CoreString& value);
    // "name=value" (a text with no "=" or with several is refused).
    bool add(const CoreString& assignment);
    void add(const CoreBasicArray<CoreString>& assignments);
    void apply(ImageCacheObjectSettings& settings);
    void print() const;

    unsigned int get_count() const { return m_overrides.get_count(); }
    const ImageCacheSettingOverride& get(const unsigned int& index) const { return m_overrides[index]; }
    void clear() { m_overrides.remove_all(); }

private:
    CoreVector<ImageCacheSettingOverride> m_overrides;
};
