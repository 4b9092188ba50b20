#pragma once
// A named entry of a serial group: its values in order, its kind, an
// optional template and array mark, and where it stood in the source text.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_list.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_text_parser/parser_value.h"

class ParserGroup;
class ParserTextWriter;
class ParserWord;

class ParserEntry {
public:
    enum Type : int32_t { TYPE_IDENTIFIER = 0, TYPE_KEYWORD = 1, TYPE_FUNCTION = 2, TYPE_RAW_TEXT = 3 };
    static constexpr unsigned int s_no_array = 0xFFFFFFFFu;

    ParserEntry(const CoreString& name, const ParserEntry::Type& kind, const uint32_t& line, const uint32_t& column);
    ParserEntry(CoreString&& name, const ParserEntry::Type& kind, const uint32_t& line, const uint32_t& column);
    ParserEntry(const ParserEntry& other);
    ParserEntry& operator=(const ParserEntry& other);
    virtual ~ParserEntry();
    // Copies everything of entry, replacing this entry's values.
    void copy_from(const ParserEntry& entry);

    // Appending values.
    void add_bool(const bool& value);
    void add_char(const char& value);
    void add_int(const int& value);
    void add_double(const double& value);
    void add_string(const CoreString& value);
    void add_binary_data(void* data, const unsigned int& size);
    void add_vec2i(const RUzuzVec2<int>& value);
    void add_vec2d(const RUzuzVec2<double>& value);
    void add_vec3d(const RUzuzVec3<double>& value);
    void add_vec4d(const RUzuzVec4<double>& value);
    void add_word(const ParserWord& word, const ParserValue::Type& type);
    // Takes the value over.
    void add_value(ParserValue* value);
    // With a group: a group value that takes it over. With null: a new empty
    // unnamed group whose source entry is this entry.
    ParserGroup* add_group(ParserGroup* group);

    // Getters by value index (the caller checks the index).
    bool get_bool(const unsigned int& i) const;
    char get_char(const unsigned int& i) const { return value_at(i)->get_as_char(); }
    int get_int(const unsigned int& i) const;
    double get_double(const unsigned int& i) const;
    const CoreString& get_string(const unsigned int& i) const { return value_at(i)->get_as_string(); }
    void* get_binary_data(const unsigned int& i) const;
    unsigned int get_binary_data_size(const unsigned int& i) const;
    ParserValue::Type get_value_type(const unsigned int& i) const;
    CoreString get_word(const unsigned int& i) const;
    RUzuzVec2<int> get_vec2i(const unsigned int& i) const;
    RUzuzVec2<double> get_vec2d(const unsigned int& i) const;
    RUzuzVec3<double> get_vec3d(const unsigned int& i) const;
    RUzuzVec4<double> get_vec4d(const unsigned int& i) const;
    ParserValue* get_value(const unsigned int& i) const { return value_at(i); }
    // An entry without values first gets a new group value.
    ParserGroup* get_group(const unsigned int& i);

    bool has_value() const { return m_values.get_count() > 0; }
    bool is_group() const;
    bool is_array() const { return get_array_count() != s_no_array; }
    bool is_template() const { return m_extras && !m_extras->templ.is_empty(); }
    bool is_value_bool(const unsigned int& i) const { return get_value_type(i) == ParserValue::TYPE_BOOL; }
    bool is_value_char(const unsigned int& i) const { return get_value_type(i) == ParserValue::TYPE_CHAR; }
    bool is_value_int(const unsigned int& i) const { return get_value_type(i) == ParserValue::TYPE_INT; }
    bool is_value_double(const unsigned int& i) const;
    bool is_value_string(const unsigned int& i) const { return get_value_type(i) == ParserValue::TYPE_STRING; }
    bool is_value_group(const unsigned int& i) const { return get_value_type(i) == ParserValue::TYPE_GROUP; }

    void set_bool(const bool& value, const unsigned int& i);
    void set_int(const int& value, const unsigned int& i);
    void set_double(const double& value, const unsigned int& i);
    void set_string(const CoreString& value, const unsigned int& i) { value_at(i)->set_string(value); }
    void set_binary_data(void* data, const unsigned int& size, const unsigned int& i)
    {
        value_at(i)->set_binary_data(data, size);
    }

    const CoreString& get_name() const { return m_name_in_arena ? take_name() : m_name.owned; }
    void rename(const CoreString& name);
    const Type& get_type() const { return m_kind; }
    const CoreString& get_template() const { return m_extras ? m_extras->templ : CoreString::get_null_string(); }
    void set_template(const CoreString& text);
    const unsigned int& get_array_count() const { return m_extras ? m_extras->array_count : s_no_array; }
    void set_array(const bool& is_array, const unsigned int& count);
    void set_as_raw_text(const bool& raw) { m_kind = raw ? TYPE_RAW_TEXT : TYPE_IDENTIFIER; }
    unsigned int get_value_count() const { return m_values.get_count(); }
    const uint32_t& get_line() const { return m_line; }
    const uint32_t& get_column() const { return m_column; }

    void reset();
    void remove_value(const unsigned int& i);
    void remove_value(const CoreBasicArray<unsigned int>& positions);
    void remove_value(const CoreList<unsigned int>& positions);
    void move_value(const unsigned int& from, const unsigned int& to);

    // Serial text.
    void get_text(CoreString& out, const bool& multi_line, const unsigned int& level) const;
    void get_value_text(CoreString& out, const bool& multi_line, const unsigned int& level) const;

    // Binary form: the name, the size of the rest, a reserved byte, the values.
    CoreVector<char> get_binary() const;
    void get_binary(CoreVector<char>& out) const;
    // Reads the part after the name, appending the values.
    bool set_binary(const CoreVector<char>& data, unsigned long long& position);
    bool set_binary(const CoreVector<char>& data, unsigned long long& position, const unsigned int& depth);

    // The enciphered block of get_text, as bytes or as upper-case hexadecimal.
    void get_encrypted_text(CoreArray<unsigned char>& out, const CoreString& key, const bool& multi_line,
                            const unsigned int& level) const;
    void get_encrypted_text(CoreString& out, const CoreString& key, const bool& multi_line,
                            const unsigned int& level) const;

    // Entries made while a text is read come from the tree's arena.
    static void* operator new(size_t size);
    static void operator delete(void* entry);

private:
    friend class ParserGroup;
    // One value: an owned value object, an owned group (a group value), or
    // (for the numbers, flags and strings a read makes) the value's type and
    // its text in the tree's arena. The value object of a group or a text is
    // made when a caller asks for it.
    struct Slot {
        union {
            ParserValue* object;
            ParserGroup* group;
            const char* text;
            bool b;
            char c;
            int i;
            double d;
        };
        unsigned int length;
        // s_object_slot, TYPE_GROUP, the type of a text, or s_native plus
        // the type of a number or flag held natively (made by the program).
        int16_t type;
        // A read's short text is held in the slot's first s_inline_text + 1
        // bytes (zero-terminated): its length plus one, else 0.
        uint8_t inline_size;
        const char* chars() const { return inline_size ? reinterpret_cast<const char*>(this) : text; }
        unsigned int size() const { return inline_size ? inline_size - 1u : length; }
    };
    static constexpr unsigned int s_inline_text = 11;
    static constexpr int32_t s_object_slot = -1;
    static constexpr int32_t s_native = 16;

    // The values: an array that a read grows in the tree's arena, else on
    // the heap.
    class ValueList {
    public:
        ValueList() = default;
        ValueList(const ValueList&) = delete;
        ValueList& operator=(const ValueList&) = delete;
        ~ValueList();
        unsigned int get_count() const { return m_count; }
        bool is_empty() const { return m_count == 0; }
        Slot& operator[](const unsigned int& i) { return m_items[i]; }
        const Slot& operator[](const unsigned int& i) const { return m_items[i]; }
        Slot* begin() const { return m_items; }
        Slot* end() const { return m_items + m_count; }
        void add(ParserValue* value);
        // A read's text: held in the slot when short, else copied into the
        // tree's arena.
        void add_read_text(const ParserValue::Type& type, const char* text, const unsigned int& length);
        void add_group(ParserGroup* group);
        Slot& add_native(const ParserValue::Type& type);
        void reserve(const unsigned int& capacity);
        void remove(const unsigned int& i);
        void set_count(const unsigned int& count) { m_count = count; }
        void swap(ValueList& other);

    private:
        static constexpr unsigned int s_on_heap = 0x80000000u;
        Slot& grow();
        unsigned int capacity() const { return m_capacity & ~s_on_heap; }
        bool on_heap() const { return (m_capacity & s_on_heap) != 0; }
        Slot* m_items = nullptr;
        unsigned int m_count = 0;
        unsigned int m_capacity = 0;  // with s_on_heap when the array is the heap's
    };

    // Value i as an object, made from its text when it has none yet.
    ParserValue* value_at(const unsigned int& i) const;
    // A copy of value i that owns what it holds.
    ParserValue* copy_value(const unsigned int& i) const;
    static void delete_slot(const Slot& slot);
    // A number or flag held as its text or natively, set natively (an object
    // or a group is left to the value's setter): false when it is not.
    bool set_native(const unsigned int& i, const ParserValue::Type& type, Slot& native);
    // The writers of get_text and get_value_text.
    void write_text(ParserTextWriter& out, const bool& multi_line, const unsigned int& level) const;
    void write_value_text(ParserTextWriter& out, const bool& multi_line, const unsigned int& level) const;
    static void write_slot_text(ParserTextWriter& out, const Slot& slot, const bool& multi_line,
                                const unsigned int& level);
    // A native slot's text after prefix (at most 8 characters).
    static void write_native_slot(ParserTextWriter& out, const Slot& slot, const char* prefix,
                                  const unsigned int& prefix_length);
    // A read's entry: the name is copied into the tree's arena.
    ParserEntry(const char* name, const unsigned int& length, const ParserEntry::Type& kind, const uint32_t& line,
                const uint32_t& column);
    void delete_values();
    // The name's characters, wherever they are.
    const char* name_data() const
    {
        return m_name_in_arena ? (m_name_inline ? m_name.chars : m_name.span.data) : m_name.owned.get_data();
    }
    unsigned int name_length() const
    {
        return m_name_in_arena ? (m_name_inline ? s_inline_name - static_cast<unsigned char>(m_name.chars[s_inline_name])
                                                : m_name.span.length)
                               : m_name.owned.get_length();
    }
    bool has_name(const CoreBasicString& name) const;
    // The name as an owned string (arena characters are copied into it).
    const CoreString& take_name() const;
    CoreString& owned_name() { return const_cast<CoreString&>(take_name()); }

    // The name: an owned string, characters in the tree's arena, or (for a
    // read's short name) the characters themselves; the last byte of those
    // is s_inline_name less the length (the terminating zero when full).
    static constexpr unsigned int s_inline_name = 15;
    mutable union Name {
        Name() : owned() {}
        ~Name() {}
        CoreString owned;
        struct {
            const char* data;
            unsigned int length;
        } span;
        char chars[s_inline_name + 1];
    } m_name;
    mutable ValueList m_values;
    // What few entries have: a template, an array mark (null without both).
    struct Extras {
        CoreString templ;
        unsigned int array_count = s_no_array;
    };
    std::unique_ptr<Extras> m_extras;
    uint32_t m_line;
    uint32_t m_column;
    Type m_kind;
    // Made by a read in the tree's arena: its values may be texts there.
    bool m_in_arena = false;
    mutable bool m_name_in_arena = false;
    mutable bool m_name_inline = false;
};
