#pragma once
// Keyed custom data: strings stored on an object under process-wide keys.
// No storage until the first value is set.

#include "qd_base/core_base_object.h"
#include "qd_base/core_string.h"

class CoreCustomData : public CoreBaseObject {
public:
    typedef unsigned int Key;
    static constexpr Key s_invalid_key = 0xFFFFFFFFu;

    CoreCustomData() = default;
    CoreCustomData(const CoreCustomData& other);
    CoreCustomData& operator=(const CoreCustomData& other);
    ~CoreCustomData() override;

    CORE_DECLARE_CLASS(CoreCustomData, CoreBaseObject)
    unsigned long long get_memory_size() const override;

    // The same key for the same name, for the life of the process.
    static Key get_custom_data_key(const CoreBasicString& name);
    // The name of a key (the null string for an unknown key).
    static const CoreString& get_custom_data_key_name(const Key& key);

    // Copies the value into out; out is emptied and false returned when there is none.
    bool get_custom_data(const Key& key, CoreString& out) const;
    bool has_custom_data(const Key& key) const;
    // Stores the value, replacing any previous one.
    void set_custom_data(const Key& key, const CoreBasicString& value);
    // Stores the value only when there is none yet; false otherwise.
    bool add_custom_data(const Key& key, const CoreBasicString& value);
    // False when there was none.
    bool remove_custom_data(const Key& key);
    void remove_all_custom_data();
    unsigned int get_custom_data_count() const;

private:
    struct Entry {
        Key key;
        CoreString value;
    };
    Entry* find_entry(const Key& key) const;
    CoreVector<Entry>* m_custom_data = nullptr;
};
