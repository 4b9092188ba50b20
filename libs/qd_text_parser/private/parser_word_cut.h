#pragma once
// The word cutter, inline where words are read one after another: a call a
// word, and its state's loads and stores, cost as much as a short word's
// characters.

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "qd_text_parser/parser_word.h"

namespace parser_cut {

// Classes of the characters for the word cutter; every other one is plain.
enum CharClass : unsigned char { CHAR_WORD, CHAR_DELIMITER, CHAR_LINE_END, CHAR_BLANK, CHAR_OTHER };
struct CharClasses {
    unsigned char of[256];
    constexpr CharClasses() : of()
    {
        for (const char c : {'(', ')', ',', ':', '=', '{', '}'}) of[static_cast<unsigned char>(c)] = CHAR_DELIMITER;
        of[static_cast<unsigned char>('\n')] = CHAR_LINE_END;
        of[static_cast<unsigned char>('\r')] = CHAR_LINE_END;
        of[static_cast<unsigned char>(' ')] = CHAR_BLANK;
        of[static_cast<unsigned char>('\t')] = CHAR_BLANK;
        of[static_cast<unsigned char>('"')] = CHAR_OTHER;  // quotes and backslashes keep the string state
        of[static_cast<unsigned char>('\\')] = CHAR_OTHER;
    }
};
static constexpr CharClasses s_char_classes;
// The bytes that end a string's plain part: its quote, a backslash, a line end.
struct StringStops {
    bool of[256];
    constexpr StringStops() : of()
    {
        for (const char c : {'"', '\\', '\n', '\r'}) of[static_cast<unsigned char>(c)] = true;
    }
};
static constexpr StringStops s_string_stops;

// The quote that closes the string whose quote is at position, or end when
// the string does not close on its line without a backslash.
static inline unsigned int closing_quote(const char* text, const unsigned int& position, const unsigned int& end)
{
    unsigned int close = position + 1;
    while (close < end && s_string_stops.of[static_cast<unsigned char>(text[close])] == 0) ++close;
    return close < end && text[close] == '"' ? close : end;
}

// The characters of a name's base: name characters and dots (a lookup per
// character: every entry name is checked).
struct BaseChars {
    bool of[256];
    constexpr BaseChars() : of()
    {
        for (int c = 0; c < 256; ++c)
            of[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    }
};
static constexpr BaseChars s_base_chars;

// The class of a character with what the cut notes of a plain run: whether
// the character may start a name, whether it may stand in a name's base, and
// whether a number holding it might read back otherwise ('#', '/').
constexpr unsigned char s_class_bits = 7;
constexpr unsigned char MARK_NAME_START = 8;
constexpr unsigned char MARK_NOT_BASE = 16;
constexpr unsigned char MARK_NUMBER_STOP = 32;
struct CutMarks {
    unsigned char of[256];
    constexpr CutMarks() : of()
    {
        constexpr CharClasses classes;
        constexpr BaseChars base;
        for (int c = 0; c < 256; ++c) {
            of[c] = classes.of[c];
            if (!base.of[c]) of[c] |= MARK_NOT_BASE;
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') of[c] |= MARK_NAME_START;
            if (c == '#' || c == '/') of[c] |= MARK_NUMBER_STOP;
        }
    }
};
static constexpr CutMarks s_cut_marks;

// The bytes that end a plain run, as the blocks below compare them: those
// CharClasses classes as other than word characters, each once.
constexpr char RUN_ENDS[] = {'(', ')', ',', ':', '=', '{', '}', '\n', '\r', ' ', '\t', '"', '\\'};
constexpr bool run_ends_are_the_classes()
{
    int others = 0;
    for (int c = 0; c < 256; ++c)
        if (s_char_classes.of[c] != CHAR_WORD) ++others;
    bool seen[256] = {};
    for (const char c : RUN_ENDS) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (seen[u] || s_char_classes.of[u] == CHAR_WORD) return false;
        seen[u] = true;
    }
    return others == int(sizeof(RUN_ENDS));
}
static_assert(run_ends_are_the_classes(), "end_of_plain_run's block compares must find what CharClasses ends a run on");

#if defined(__SSE2__)
static inline __m128i is_byte(const __m128i& chunk, const char& byte)
{
    return _mm_cmpeq_epi8(chunk, _mm_set1_epi8(byte));
}

// The bytes of a 16-byte block that may not stand in a name's base, as bits.
static inline unsigned int not_base_bits(const __m128i& chunk)
{
    // Letters are the bytes that fall in a..z once 0x20 is set.
    const __m128i lower = _mm_sub_epi8(_mm_or_si128(chunk, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(lower, _mm_set1_epi8(25)), lower);
    const __m128i digit_offset = _mm_sub_epi8(chunk, _mm_set1_epi8('0'));
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(digit_offset, _mm_set1_epi8(9)), digit_offset);
    const __m128i underscore_or_dot =
        _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('_')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('.')));
    const __m128i base = _mm_or_si128(_mm_or_si128(letter, digit), underscore_or_dot);
    return ~static_cast<unsigned int>(_mm_movemask_epi8(base)) & 0xFFFFu;
}
#endif

// The end of the run of plain characters from position (16 at a time where
// the text allows, the rest one by one); marks gathers the characters' marks
// (of a run longer than a block only MARK_NOT_BASE and MARK_NUMBER_STOP).
__attribute__((always_inline)) static inline unsigned int end_of_plain_run(const char* text, unsigned int position,
                                                                          const unsigned int& end, unsigned char& marks)
{
    // Most words are short: their first bytes one by one, before a block's
    // compares cost more than they pass.
    const unsigned int quick = end - position > 8 ? position + 8 : end;
    for (; position < quick; ++position) {
        const unsigned char mark = s_cut_marks.of[static_cast<unsigned char>(text[position])];
        if (mark & s_class_bits) return position;
        marks |= mark;
    }
#if defined(__SSE2__)
    while (position + 16 <= end) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + position));
        // The characters that end a run (RUN_ENDS): delimiters, line ends,
        // blanks, quotes and backslashes.
        const __m128i a = _mm_or_si128(is_byte(chunk, RUN_ENDS[0]), is_byte(chunk, RUN_ENDS[1]));
        const __m128i b = _mm_or_si128(is_byte(chunk, RUN_ENDS[2]), is_byte(chunk, RUN_ENDS[3]));
        const __m128i c = _mm_or_si128(is_byte(chunk, RUN_ENDS[4]), is_byte(chunk, RUN_ENDS[5]));
        const __m128i d = _mm_or_si128(is_byte(chunk, RUN_ENDS[6]), is_byte(chunk, RUN_ENDS[7]));
        const __m128i e = _mm_or_si128(is_byte(chunk, RUN_ENDS[8]), is_byte(chunk, RUN_ENDS[9]));
        const __m128i f = _mm_or_si128(is_byte(chunk, RUN_ENDS[10]), is_byte(chunk, RUN_ENDS[11]));
        const __m128i g = is_byte(chunk, RUN_ENDS[12]);
        static_assert(sizeof(RUN_ENDS) == 13, "one compare a byte of RUN_ENDS");
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)),
                                             _mm_or_si128(_mm_or_si128(e, f), g));
        const unsigned int mask = static_cast<unsigned int>(_mm_movemask_epi8(special));
        const unsigned int stop = mask ? static_cast<unsigned int>(__builtin_ctz(mask)) : 16u;
        if (not_base_bits(chunk) & ((1u << stop) - 1u)) marks |= MARK_NOT_BASE | MARK_NUMBER_STOP;
        if (mask) return position + stop;
        position += 16;
    }
#endif
    for (; position < end; ++position) {
        const unsigned char mark = s_cut_marks.of[static_cast<unsigned char>(text[position])];
        if (mark & s_class_bits) return position;
        marks |= mark;
    }
    return position;
}

// The end of the run of spaces and tabs from position.
static inline unsigned int end_of_blank_run(const char* text, unsigned int position, const unsigned int& end)
{
    // A lone blank (between the words of a line) ends at once.
    if (position < end && text[position] != ' ' && text[position] != '\t') return position;
#if defined(__SSE2__)
    while (position + 16 <= end) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + position));
        const __m128i blank =
            _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\t')));
        const unsigned int mask = ~static_cast<unsigned int>(_mm_movemask_epi8(blank)) & 0xFFFFu;
        if (mask) return position + static_cast<unsigned int>(__builtin_ctz(mask));
        position += 16;
    }
#endif
    while (position < end && (text[position] == ' ' || text[position] == '\t')) ++position;
    return position;
}

}  // namespace parser_cut

// The common words (a plain run, a string closed on its line, a delimiter,
// each after blanks and line ends and before a blank, a line end, a
// delimiter or the end) are cut in one pass, their first character telling
// which; any other word is left to cut_rest from where the pass stopped.
__attribute__((always_inline)) inline ParserWordStream::Cut ParserWordStream::cut_next_word()
{
    m_type = TYPE_UNCLASSIFIED;
    m_array_count = s_no_array;
    if (m_template) m_template.reset();
    // Locals, not members: stores through members would have to be kept in
    // order with every character read.
    const char* const text = m_text;
    const unsigned int end = m_end;
    unsigned int cursor = m_cursor;
    uint32_t line = m_current_line;
    uint32_t column = m_current_column;
    if (m_in_string) {
        cut_rest(cursor, m_start, 0, m_line, line, column, 0, true);
        return CUT_MIXED;
    }
    unsigned char kind;
    unsigned char marks;
    for (;;) {
        if (cursor >= end) {
            // No word: its start and line stay.
            m_length = 0;
            m_column = 0;
            m_cursor = cursor;
            m_current_line = line;
            m_current_column = column;
            return CUT_END;
        }
        marks = parser_cut::s_cut_marks.of[static_cast<unsigned char>(text[cursor])];
        kind = marks & parser_cut::s_class_bits;
        if (kind == parser_cut::CHAR_BLANK) {
            const unsigned int stop = parser_cut::end_of_blank_run(text, cursor + 1, end);
            column += stop - cursor;
            cursor = stop;
        } else if (kind == parser_cut::CHAR_LINE_END) {
            ++cursor;
            ++line;
            column = 0;
        } else {
            break;
        }
    }
    const unsigned int start = cursor;
    const uint32_t first_column = column + 1;
    m_start = start;
    m_line = line;
    Cut cut;
    if (kind == parser_cut::CHAR_DELIMITER) {
        m_length = 1;
        m_column = column;
        m_cursor = cursor + 1;
        m_current_line = line;
        m_current_column = first_column;
        return CUT_DELIMITER;
    }
    if (kind == parser_cut::CHAR_WORD) {
        // A name starts with a letter or an underscore (both of its base).
        unsigned char rest = 0;
        cursor = parser_cut::end_of_plain_run(text, cursor + 1, end, rest);
        cut = (marks & parser_cut::MARK_NAME_START) && !(rest & parser_cut::MARK_NOT_BASE) ? CUT_NAME
              : (rest & parser_cut::MARK_NUMBER_STOP)                                        ? CUT_MIXED
                                                                                              : CUT_PLAIN;
    } else {
        // A quote or a backslash.
        const unsigned int close = text[cursor] == '"' ? parser_cut::closing_quote(text, cursor, end) : end;
        if (close == end) {
            cut_rest(cursor, start, 0, line, line, column, 0, false);
            return CUT_MIXED;
        }
        // A string that closes on its line without a backslash is taken
        // whole: its bytes between the quotes change nothing but the word's
        // length.
        cursor = close + 1;
        cut = CUT_STRING;
    }
    column += cursor - start;
    const unsigned int length = cursor - start;
    // What ends the word.
    if (cursor < end) {
        kind = parser_cut::s_char_classes.of[static_cast<unsigned char>(text[cursor])];
        if (kind == parser_cut::CHAR_BLANK || kind == parser_cut::CHAR_LINE_END) {
            ++cursor;
            if (kind == parser_cut::CHAR_BLANK) {
                ++column;
            } else {
                ++line;
                column = 0;
            }
            m_length = length;
            m_column = first_column;
            m_cursor = cursor;
            m_current_line = line;
            m_current_column = column;
            return cut;
        }
        if (kind != parser_cut::CHAR_DELIMITER) {
            // A quote or a backslash goes on with the word.
            cut_rest(cursor, start, length, line, line, column, first_column, false);
            return CUT_MIXED;
        }
    }
    m_length = length;
    m_column = column - length;
    m_cursor = cursor;
    m_current_line = line;
    m_current_column = column;
    return cut;
}

inline bool ParserWordStream::take_plain_name()
{
    const char* p = m_text + m_start;
    if (p[m_length - 1] == '.' || equals("yes") || equals("no")) return false;
    m_type = TYPE_IDENTIFIER;
    return true;
}
