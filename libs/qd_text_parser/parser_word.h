#pragma once
// Words of the serial text: a start and a length over the source characters
// (not owned), classified lazily by the word rules. ParserWordStream cuts a
// text into words one call at a time and keeps the line and column.

#include <cstdint>
#include <cstring>
#include <memory>

#include "qd_base/core_string.h"
#include "qd_base/core_version.h"
#include "qd_text_parser/parser_value.h"

class ParserWord {
public:
    enum Type : int32_t {
        TYPE_IDENTIFIER = 0,
        TYPE_OPERATOR = 1,
        TYPE_SEPARATOR = 2,
        TYPE_KEYWORD = 3,
        TYPE_BOOL = 4,
        TYPE_BINARY_DATA = 5,
        TYPE_BRACE = 6,
        TYPE_INT = 7,
        TYPE_DOUBLE = 8,
        TYPE_STRING = 9,
        TYPE_EMPTY_TAG = 10,
        TYPE_INVALID = 11,
        TYPE_UNCLASSIFIED = 12
    };
    static constexpr unsigned int s_no_array = 0xFFFFFFFFu;

    // A word over text: all of it when whole, else empty. The text must
    // outlive the word.
    ParserWord(const CoreString& text, const bool& whole, const CoreVersion& version);
    explicit ParserWord(const CoreVersion& version);
    ParserWord(const char* text, const unsigned int& start, const unsigned int& length, const CoreVersion& version);
    ParserWord(const ParserWord& other);
    ParserWord& operator=(const ParserWord& other);
    virtual ~ParserWord();

    const Type& get_type() const { return m_type; }
    const unsigned int& get_length() const { return m_length; }
    const unsigned int& get_start() const { return m_start; }
    const char* get_chars() const { return m_text + m_start; }
    const uint32_t& get_line() const { return m_line; }
    void set_line(const uint32_t& line) { m_line = line; }
    const uint32_t& get_column() const { return m_column; }
    void set_column(const uint32_t& column) { m_column = column; }
    const unsigned int& get_array_count() const { return m_array_count; }
    bool is_array() const { return m_array_count != s_no_array; }
    const ParserWord* get_template() const { return m_template.get(); }
    bool has_template() const { return m_template != nullptr; }
    bool is_empty() const { return m_length == 0; }
    void clear();

    const char& operator[](const unsigned int& i) const { return m_text[m_start + i]; }
    // Grows the word by one character; an empty word first starts at position.
    ParserWord& operator+=(const unsigned int& position);
    // text is a prefix of the word (an empty word matches only an empty text).
    bool operator==(const char* text) const;

    // The word through its string extractor (chosen from the version).
    CoreString get_string() const;
    void get_string_0100(CoreString& out) const;
    void get_string_0110(CoreString& out) const;
    // The characters exactly as they are.
    CoreString get_raw() const { return CoreString(m_text + m_start, static_cast<int>(m_length)); }
    bool uses_escapes() const { return m_escapes; }

    bool is_identifier();
    bool is_keyword();
    bool is_operator();
    bool is_separator();
    bool is_bool();
    bool is_int();
    bool is_double();
    bool is_string();
    bool is_binary_data();
    bool is_empty_tag();
    bool is_brace() const { return m_type == TYPE_BRACE; }
    bool is_invalid() const { return m_type == TYPE_INVALID; }
    bool is_value(ParserValue::Type& type);
    static bool is_value_type(const Type& type);
    void set_brace(const bool& brace) { m_type = brace ? TYPE_BRACE : TYPE_UNCLASSIFIED; }

    // The contents of a string word (between the quotes), escapes decoded
    // when the word's version uses them.
    void get_string_contents(CoreString& out) const;

    // The rules on a range of characters, without a word.
    static bool text_is_int(const char* text, const unsigned int& length);
    static bool text_is_double(const char* text, const unsigned int& length);

protected:
    // The whole word is the literal text.
    template <unsigned int N>
    bool equals(const char (&text)[N]) const
    {
        return m_length == N - 1 && std::memcmp(m_text + m_start, text, N - 1) == 0;
    }
    bool check_identifier();

    Type m_type;
    const char* m_text;
    unsigned int m_start;
    unsigned int m_length;
    uint32_t m_line;
    uint32_t m_column;
    unsigned int m_array_count;
    std::unique_ptr<ParserWord> m_template;  // a name's "<...>" part
    bool m_escapes;  // versions from 1.1 decode backslash escapes
};

class ParserWordStream : public ParserWord {
public:
    ParserWordStream(const char* text, const unsigned int& length, const CoreVersion& version);

    // Cuts the next word into this word; empty at the end of the text.
    void next_word();

    const unsigned int& get_cursor() const { return m_cursor; }
    const unsigned int& get_end() const { return m_end; }
    const uint32_t& get_current_line() const { return m_current_line; }
    const double& get_version() const { return m_version; }
    // Characters remain after the current word.
    bool has_more_after_word() const { return m_start + m_length < m_end; }

private:
    friend class ParserGroup;
    // What a cut found: no word, a run of plain characters (of a name's
    // characters, the first a letter or an underscore, or of others but '#'
    // and '/'), a string closed on its line (no backslash in it), a
    // delimiter, or any other word.
    enum Cut : unsigned int { CUT_END, CUT_NAME, CUT_PLAIN, CUT_STRING, CUT_DELIMITER, CUT_MIXED };
    // next_word's body, inline where the reader cuts its words.
    inline Cut cut_next_word();
    // The cut of a word that is none of the common ones, on from cursor with
    // the word's first length characters taken.
    void cut_rest(unsigned int cursor, unsigned int start, unsigned int length, uint32_t word_line, uint32_t line,
                  uint32_t column, uint32_t first_column, bool in_string);
    // A string the cut took whole: what classify_value would make of it.
    void take_string(ParserValue::Type& type)
    {
        m_type = TYPE_STRING;
        type = ParserValue::TYPE_STRING;
    }
    // A run of a name's characters (CUT_NAME) that check_identifier takes as
    // a whole name gets its type; false (the word left unclassified) for
    // any other.
    inline bool take_plain_name();
    // A word that starts as a number or a string gets its type in one pass,
    // as is_value would give it; false (the word left unclassified) for any
    // other word.
    bool classify_value(ParserValue::Type& type)
    {
        const char* p = m_text + m_start;
        const unsigned int n = m_length;
        if (m_type != TYPE_UNCLASSIFIED || n == 0) return false;
        if (p[0] == '"') {
            if (n < 2 || p[n - 1] != '"') return false;
            m_type = TYPE_STRING;
            type = ParserValue::TYPE_STRING;
            return true;
        }
        unsigned int i = p[0] == '+' || p[0] == '-' ? 1u : 0u;
        if (i >= n || p[i] < '0' || p[i] > '9') return false;
        if (p[0] == '0' && n > 2 && p[1] == 'x') return false;  // binary data
        for (unsigned int k = i + 1; k < n; ++k)
            if (p[k] == '.' || p[k] == 'e') {
                m_type = TYPE_DOUBLE;
                type = ParserValue::TYPE_DOUBLE;
                return true;
            }
        m_type = TYPE_INT;
        type = ParserValue::TYPE_INT;
        return true;
    }

    uint32_t m_current_line;
    uint32_t m_current_column;
    unsigned int m_cursor;
    unsigned int m_end;
    bool m_in_string;
    double m_version;
};
