#pragma once
// One value of a serial entry. A value keeps its text (as read, or as made
// for writing) and its native form; each is made from the other when first
// needed, so a number read as "+5" is written back as "+5" until changed.

#include <cstddef>
#include <cstdint>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_base/core_version.h"

class ParserGroup;
class ParserTextWriter;
class ParserWord;

// The serial version every writer stamps (1.2).
extern const CoreVersion default_parser_serial_version;

class ParserValue {
public:
    // Fixed numbers: they are also the tags of the binary form.
    enum Type : int32_t {
        TYPE_GROUP = 0,
        TYPE_BOOL = 1,
        TYPE_CHAR = 2,
        TYPE_INT = 3,
        TYPE_DOUBLE = 4,
        TYPE_STRING = 5,
        TYPE_BINARY_DATA = 6,
        TYPE_EMPTY = 7
    };

    static constexpr double s_max_double = 1.7976931348623157e308;
    // Groups nested deeper than this are refused by the readers.
    static constexpr unsigned int s_max_depth = 1000;

    static const char* get_type_name(const Type& type);
    // Infinities become the largest finite values; NaN stays NaN.
    static double clamp_double(const double& value);

    explicit ParserValue(const bool& value);
    explicit ParserValue(const char& value);
    explicit ParserValue(const int& value);
    explicit ParserValue(const double& value);
    explicit ParserValue(const CoreString& value);
    ParserValue(void* data, const unsigned int& size);
    // Takes the group over; null makes a new empty unnamed group.
    explicit ParserValue(ParserGroup* group);
    // Text form; a binary-data text is decoded at once.
    ParserValue(const Type& type, const CoreString& text);
    ParserValue(const Type& type, CoreString&& text);
    ParserValue(const ParserValue& other);
    ParserValue& operator=(const ParserValue& other);
    virtual ~ParserValue();

    const Type& get_type() const { return m_type; }
    bool is_native_valid() const { return m_native_valid; }
    bool is_text_valid() const { return m_text_valid; }

    // Converts the text form into the native form when that is not set.
    void make_value() const;

    bool get_as_bool() const;
    char get_as_char() const;
    int get_as_int() const;
    double get_as_double() const;
    const CoreString& get_as_string() const;
    void* get_as_binary_data(unsigned int& size) const;
    // The group of a group value, else null.
    ParserGroup* get_group() const { return m_type == TYPE_GROUP ? m_native.group : nullptr; }

    void set_bool(const bool& value);
    void set_char(const char& value);
    void set_int(const int& value);
    void set_double(const double& value);
    void set_string(const CoreString& value);
    void set_binary_data(void* data, const unsigned int& size);
    // Frees both forms; the type stays.
    void clear();

    // The text form, made from the native form when missing (empty for a group).
    const CoreString& get_word() const;
    // The value as serial text (strings quoted and escaped).
    void get_text(CoreString& out, const bool& multi_line, const unsigned int& level) const;

    // Binary form: the tag (when with_tag) and the payload; count grows by
    // the bytes appended.
    void get_binary(CoreVector<char>& out, unsigned long long& count, const bool& with_tag) const;

    static unsigned long long bool_to_bin(CoreVector<char>& out, const bool& value);
    static unsigned long long char_to_bin(CoreVector<char>& out, const char& value);
    static unsigned long long int_to_bin(CoreVector<char>& out, const int& value);
    static unsigned long long double_to_bin(CoreVector<char>& out, const double& value);
    static unsigned long long size_to_bin(CoreVector<char>& out, const unsigned long long& value);
    static unsigned long long string_to_bin(CoreVector<char>& out, const CoreString& value);
    static unsigned long long binary_data_to_bin(CoreVector<char>& out, void* data, const unsigned int& size);
    static unsigned long long group_to_bin(CoreVector<char>& out, const ParserGroup& group);

    // Readers of the binary form: each checks that its field lies in data
    // (ok becomes false when not) and moves position past what it read.
    static bool bin_to_bool(const CoreVector<char>& data, unsigned long long& position, bool* ok = nullptr);
    static char bin_to_char(const CoreVector<char>& data, unsigned long long& position, bool* ok = nullptr);
    static int bin_to_int(const CoreVector<char>& data, unsigned long long& position, bool* ok = nullptr);
    static double bin_to_double(const CoreVector<char>& data, unsigned long long& position, bool* ok = nullptr);
    static unsigned long long bin_to_size(const CoreVector<char>& data, unsigned long long& position,
                                          bool* ok = nullptr);
    static CoreString bin_to_string(const CoreVector<char>& data, unsigned long long& position);
    static void* bin_to_binary_data(const CoreVector<char>& data, unsigned long long& position, unsigned int& size);
    // A new value, or null on failure.
    static ParserValue* bin_to_value(const CoreVector<char>& data, unsigned long long& position);
    static ParserValue* bin_to_value(const CoreVector<char>& data, unsigned long long& position,
                                     const unsigned int& depth);

    // "0x", two upper-case digits per byte, then the wrapping byte sum as
    // four bytes, least significant first.
    static void binary_data_to_word(CoreString& out, const void* data, const unsigned int& size);
    // A new block (null for an empty one) from a binary-data word.
    static void word_to_binary_data(void*& data, unsigned int& size, const ParserWord& word);
    static void text_to_binary_data(void*& data, unsigned int& size, const char* text, const unsigned int& length);

    // Appends text with the string escapes of the writer.
    static void escape_string(CoreString& out, const CoreBasicString& text);
    static void escape_string(CoreString& out, const char* text, const unsigned int& length);

    // Values made while a text is read come from the tree's arena.
    static void* operator new(size_t size);
    static void operator delete(void* value);

private:
    friend class ParserEntry;
    friend class ParserGroup;
    // A text value over characters of the running read's arena (copied
    // there), or over an owned copy when no read runs.
    ParserValue(const Type& type, const char* text, const unsigned int& length);
    void free_forms() const;
    void free_text() const { m_text_valid = false; }
    // The writer's text of a native number or flag into buffer (room for 40
    // characters); returns its length.
    static unsigned int format_native(char* buffer, const Type& type, const bool& b, const char& c, const int& i,
                                      const double& d);
    // For a value held only natively as a number or flag: writes prefix
    // (at most 8 characters) and its text; false (nothing written) else.
    bool write_native_text(ParserTextWriter& out, const char* prefix, const unsigned int& prefix_length) const;
    // get_text and escape_string through a writer.
    void write_text(ParserTextWriter& out, const bool& multi_line, const unsigned int& level) const;
    static void escape_string(ParserTextWriter& out, const char* text, const unsigned int& length);
    void copy_from(const ParserValue& other);
    void make_text() const;
    void mismatch(const char* getter) const;
    // The text form's characters (valid only while m_text_valid).
    const char* text_data() const { return m_text_in_arena ? m_text.span.data : m_text.owned.get_data(); }
    unsigned int text_length() const { return m_text_in_arena ? m_text.span.length : m_text.owned.get_length(); }
    // The owned string of the text form, taking over arena characters.
    CoreString& owned_text() const;
    void set_native_block(unsigned char* data, const unsigned int& size);
    // The conversions of make_value, over characters that end with a zero
    // byte (as a string's and the arena's do).
    static bool text_to_bool(const char* text, const unsigned int& length);
    static int text_to_int(const char* text, const unsigned int& length);
    static double text_to_double(const char* text, const unsigned int& length);
    static int double_to_int(const double& value);

    Type m_type;
    unsigned int m_block_size;  // the binary data's size
    mutable union Native {
        bool b;
        char c;
        int i;
        double d;
        unsigned char* bin;
        ParserGroup* group;  // owned, for TYPE_GROUP
    } m_native;
    // The text form: an owned string, or characters that the tree's arena
    // holds (values read from text). A string value's native form is the
    // same text.
    mutable union Text {
        Text() : owned() {}
        ~Text() {}
        CoreString owned;
        struct {
            const char* data;
            unsigned int length;
        } span;
    } m_text;
    mutable bool m_native_valid;
    mutable bool m_text_valid;
    mutable bool m_text_in_arena;
};
