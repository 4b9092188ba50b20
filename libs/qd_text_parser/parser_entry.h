#pragma once
// A named entry of a serial group: its values in order, its kind, an
// optional template and array mark, and where it stood in the source text.

#include <cstddef>
#include <cstdint>
#include <cstring>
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
    // The characters of string value i (zero-terminated) without making its
    // value object; false, leaving data and length, when it is no string.
    bool get_string_chars(const unsigned int& i, const char*& data, unsigned int& length) const;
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
    bool is_template() const { return name_mode() == NAME_EXTRAS && !m_name.extras->templ.is_empty(); }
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

    const CoreString& get_name() const { return name_mode() == NAME_OWNED ? m_name.owned : take_name(); }
    // The name's length and a compare with it, without copying it out of the tree.
    unsigned int get_name_length() const { return name_length(); }
    bool is_named(const CoreBasicString& name) const { return has_name(name); }
    void rename(const CoreString& name);
    const Type& get_type() const { return s_kinds[kind_bits()]; }
    const CoreString& get_template() const
    {
        return name_mode() == NAME_EXTRAS ? m_name.extras->templ : CoreString::get_null_string();
    }
    void set_template(const CoreString& text);
    const unsigned int& get_array_count() const
    {
        return name_mode() == NAME_EXTRAS ? m_name.extras->array_count : s_no_array;
    }
    void set_array(const bool& is_array, const unsigned int& count);
    void set_as_raw_text(const bool& raw) { set_kind(raw ? TYPE_RAW_TEXT : TYPE_IDENTIFIER); }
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
        // Not the value's: an entry holding its one value inline keeps its
        // own marks here, so assignment leaves this byte as it is.
        uint8_t marks;
        Slot() = default;
        Slot(const Slot&) = default;
        Slot& operator=(const Slot& other)
        {
            std::memcpy(static_cast<void*>(this), &other, offsetof(Slot, marks));
            return *this;
        }
        const char* chars() const { return inline_size ? reinterpret_cast<const char*>(this) : text; }
        unsigned int size() const { return inline_size ? inline_size - 1u : length; }
    };
    static constexpr unsigned int s_inline_text = 11;
    static constexpr int32_t s_object_slot = -1;
    static constexpr int32_t s_native = 16;

    // The values: most entries hold one, kept in place; more are an array
    // that a read grows in the tree's arena, else one on the heap. The last
    // byte also holds the entry's own marks (kind, name form), which the
    // list leaves alone.
    class ValueList {
    public:
        ValueList() : m_one() {}
        ValueList(const ValueList&) = delete;
        ValueList& operator=(const ValueList&) = delete;
        ~ValueList();
        unsigned int get_count() const
        {
            return (m_one.marks & s_list) ? m_list.count : ((m_one.marks & s_one) ? 1u : 0u);
        }
        bool is_empty() const { return get_count() == 0; }
        Slot& operator[](const unsigned int& i) { return (m_one.marks & s_list) ? m_list.items[i] : m_one; }
        const Slot& operator[](const unsigned int& i) const { return (m_one.marks & s_list) ? m_list.items[i] : m_one; }
        Slot* begin() const { return (m_one.marks & s_list) ? m_list.items : const_cast<Slot*>(&m_one); }
        Slot* end() const { return begin() + get_count(); }
        void add(ParserValue* value);
        // A read's text: held in the slot when short, else copied into the
        // tree's arena.
        void add_read_text(const ParserValue::Type& type, const char* text, const unsigned int& length);
        void add_group(ParserGroup* group);
        Slot& add_native(const ParserValue::Type& type);
        void reserve(const unsigned int& capacity);
        void remove(const unsigned int& i);
        void set_count(const unsigned int& count);
        // Swaps the values, not the owners' marks.
        void swap(ValueList& other);
        // The marks of the owning entry: the bits above s_owner_shift.
        unsigned int owner_marks() const { return m_one.marks >> s_owner_shift; }
        void set_owner_marks(const unsigned int& marks)
        {
            m_one.marks = static_cast<uint8_t>((m_one.marks & s_value_marks) | (marks << s_owner_shift));
        }

    private:
        static constexpr uint8_t s_list = 1;   // the values are in m_list
        static constexpr uint8_t s_one = 2;    // m_one holds a value
        static constexpr uint8_t s_heap = 4;   // m_list's array is the heap's
        static constexpr uint8_t s_value_marks = 7;
        static constexpr unsigned int s_owner_shift = 3;
        // A heap array's capacity stands in front of its items; an arena
        // array's capacity is its count (it only grows at the arena's end).
        struct HeapHead {
            uint64_t capacity;
        };
        static HeapHead* head_of(Slot* items) { return reinterpret_cast<HeapHead*>(items) - 1; }
        unsigned int capacity() const;
        Slot& grow();
        // The list form with room for capacity values (on the heap).
        void to_heap(const unsigned int& capacity);
        union {
            Slot m_one;
            struct {
                Slot* items;
                unsigned int count;
            } m_list;
        };
    };
    static_assert(sizeof(Slot) == 16, "a value slot is 16 bytes");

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

    // What few entries have: a template, an array mark. Such an entry's name
    // is held here too.
    struct Extras {
        CoreString name;
        CoreString templ;
        unsigned int array_count = s_no_array;
    };
    // Where the name is: an owned string, characters in the tree's arena,
    // the characters themselves (a read's short name), or the extras.
    enum NameMode : unsigned int { NAME_OWNED = 0, NAME_SPAN = 1, NAME_INLINE = 2, NAME_EXTRAS = 3 };
    // The entry's marks: its kind, whether a read made it in the tree's arena
    // (its values may be texts there), and the name's form.
    static constexpr unsigned int s_kind_mask = 3;
    static constexpr unsigned int s_in_arena = 4;
    static constexpr unsigned int s_name_shift = 3;
    static constexpr Type s_kinds[4] = {TYPE_IDENTIFIER, TYPE_KEYWORD, TYPE_FUNCTION, TYPE_RAW_TEXT};
    unsigned int kind_bits() const { return m_values.owner_marks() & s_kind_mask; }
    void set_kind(const Type& kind)
    {
        m_values.set_owner_marks((m_values.owner_marks() & ~s_kind_mask) | (static_cast<unsigned int>(kind) & s_kind_mask));
    }
    bool in_arena() const { return (m_values.owner_marks() & s_in_arena) != 0; }
    NameMode name_mode() const { return static_cast<NameMode>(m_values.owner_marks() >> s_name_shift); }
    void set_name_mode(const NameMode& mode) const
    {
        m_values.set_owner_marks((m_values.owner_marks() & ((1u << s_name_shift) - 1)) | (mode << s_name_shift));
    }
    // The name's characters, wherever they are.
    const char* name_data() const
    {
        switch (name_mode()) {
        case NAME_SPAN: return m_name.span.data;
        case NAME_INLINE: return m_name.chars;
        case NAME_EXTRAS: return m_name.extras->name.get_data();
        default: return m_name.owned.get_data();
        }
    }
    unsigned int name_length() const
    {
        switch (name_mode()) {
        case NAME_SPAN: return m_name.span.length;
        case NAME_INLINE: return s_inline_name - static_cast<unsigned char>(m_name.chars[s_inline_name]);
        case NAME_EXTRAS: return m_name.extras->name.get_length();
        default: return m_name.owned.get_length();
        }
    }
    bool has_name(const CoreBasicString& name) const;
    // The name as an owned string (arena characters are copied into it).
    const CoreString& take_name() const;
    CoreString& owned_name() { return const_cast<CoreString&>(take_name()); }
    // The extras, made when the entry has none yet (the name moves in).
    Extras& extras();
    // The template and array mark of other (none when it has none).
    void copy_extras(const ParserEntry& other);
    // Ends whatever form the name has (the union holds nothing after).
    void destroy_name() const;

    // The name: an owned string, characters in the tree's arena, (for a
    // read's short name) the characters themselves, whose last byte is
    // s_inline_name less the length (the terminating zero when full), or the
    // extras that hold it.
    static constexpr unsigned int s_inline_name = 15;
    struct ReadName {};
    mutable union Name {
        Name() : owned() {}
        // A read's name: the characters, all zero.
        explicit Name(const ReadName&) : chars() {}
        ~Name() {}
        CoreString owned;
        struct {
            const char* data;
            unsigned int length;
        } span;
        char chars[s_inline_name + 1];
        std::unique_ptr<Extras> extras;
    } m_name;
    mutable ValueList m_values;
    uint32_t m_line;
    uint32_t m_column;
};
