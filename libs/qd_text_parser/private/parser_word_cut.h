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

// The end of the run of plain characters from position (16 at a time where
// the text allows, the rest one by one).
static inline unsigned int end_of_plain_run(const char* text, unsigned int position, const unsigned int& end)
{
    // Most words are short: their first bytes one by one, before a block's
    // compares cost more than they pass.
    const unsigned int quick = end - position > 8 ? position + 8 : end;
    for (; position < quick; ++position)
        if (s_char_classes.of[static_cast<unsigned char>(text[position])] != CHAR_WORD) return position;
#if defined(__SSE2__)
    while (position + 16 <= end) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + position));
        // The characters that end a run: delimiters, line ends, blanks, quotes
        // and backslashes; all but the backslash lie below 0x7E.
        const __m128i a = _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('(')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8(')')));
        const __m128i b = _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(',')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8(':')));
        const __m128i c = _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('=')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('{')));
        const __m128i d = _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('}')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\n')));
        const __m128i e = _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8(' ')));
        const __m128i f = _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('"')));
        const __m128i g = _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\\'));
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)),
                                             _mm_or_si128(_mm_or_si128(e, f), g));
        const unsigned int mask = static_cast<unsigned int>(_mm_movemask_epi8(special));
        if (mask) return position + static_cast<unsigned int>(__builtin_ctz(mask));
        position += 16;
    }
#endif
    while (position < end && s_char_classes.of[static_cast<unsigned char>(text[position])] == CHAR_WORD) ++position;
    return position;
}

// The end of the run of spaces and tabs from position.
static inline unsigned int end_of_blank_run(const char* text, unsigned int position, const unsigned int& end)
{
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

__attribute__((always_inline)) inline void ParserWordStream::cut_next_word()
{
    m_type = TYPE_UNCLASSIFIED;
    m_array_count = s_no_array;
    if (m_template) {
        delete m_template;
        m_template = nullptr;
    }
    // Locals, not members: stores through members would have to be kept in
    // order with every character read.
    const char* const text = m_text;
    const unsigned int end = m_end;
    unsigned int cursor = m_cursor;
    unsigned int start = m_start;
    unsigned int length = 0;
    uint32_t word_line = m_line;
    uint32_t line = m_current_line;
    uint32_t column = m_current_column;
    uint32_t first_column = 0;
    bool in_string = m_in_string;
    unsigned int backslashes = 0;  // consecutive backslashes just read
    bool ended_by_blank = false;
    while (cursor < end) {
        const char c = text[cursor];
        const unsigned char kind = parser_cut::s_char_classes.of[static_cast<unsigned char>(c)];
        if (kind == parser_cut::CHAR_WORD) {
            // A run of plain characters, alike in and out of strings.
            if (length == 0) {
                start = cursor;
                word_line = line;
                first_column = column + 1;
            }
            const unsigned int stop = parser_cut::end_of_plain_run(text, cursor + 1, end);
            column += stop - cursor;
            length += stop - cursor;
            cursor = stop;
            backslashes = 0;
            continue;
        }
        if (!in_string && kind == parser_cut::CHAR_DELIMITER) {
            if (length == 0) {
                start = cursor;
                length = 1;
                word_line = line;
                ++cursor;
                ++column;
                first_column = column;
            }
            break;  // a delimiter after a word is read again by the next call
        }
        if (kind == parser_cut::CHAR_LINE_END) {
            ++cursor;
            ++line;
            column = 0;
            in_string = false;
            if (length > 0) {
                ended_by_blank = true;
                break;
            }
            continue;
        }
        if (!in_string && kind == parser_cut::CHAR_BLANK) {
            if (length > 0) {
                ++cursor;
                ++column;
                ended_by_blank = true;
                break;
            }
            // Blanks before a word (indentation) are passed as one run.
            const unsigned int stop = parser_cut::end_of_blank_run(text, cursor + 1, end);
            column += stop - cursor;
            cursor = stop;
            continue;
        }
        if (c == '"' && !in_string && (backslashes & 1) == 0) {
            // A string that closes on its line without a backslash is taken
            // whole: its bytes between the quotes change nothing but the
            // word's length.
            unsigned int close = cursor + 1;
            while (close < end && parser_cut::s_string_stops.of[static_cast<unsigned char>(text[close])] == 0) ++close;
            if (close < end && text[close] == '"') {
                if (length == 0) {
                    start = cursor;
                    word_line = line;
                    first_column = column + 1;
                }
                const unsigned int taken = close + 1 - cursor;
                column += taken;
                length += taken;
                cursor = close + 1;
                backslashes = 0;
                continue;
            }
        }
        ++column;
        if (length == 0) {
            start = cursor;
            word_line = line;
            first_column = column;
        }
        ++length;
        if (c == '"' && (backslashes & 1) == 0) in_string = !in_string;
        backslashes = c == '\\' ? backslashes + 1 : 0;
        ++cursor;
    }
    m_start = start;
    m_length = length;
    m_line = word_line;
    m_column = ended_by_blank ? first_column : (first_column > 0 ? first_column - 1 : 0);
    m_cursor = cursor;
    m_current_line = line;
    m_current_column = column;
    m_in_string = in_string;
}
