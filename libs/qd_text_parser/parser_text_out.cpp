// Values and line ends of the serial text written without a tree, in the
// forms of the tree's writer.
#include "qd_text_parser/parser_text_out.h"

#include <charconv>

#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_value.h"
#include "qd_text_parser/private/parser_number.h"

void ParserTextOut::new_deep_line(const unsigned int& level)
{
    static const char s_line[] =
        "\n                                                                "
        "                                                                ";  // 128 spaces
    unsigned long long n = 4ull * level;
    const unsigned int first = n > 128 ? 128u : static_cast<unsigned int>(n);
    write(s_line, first + 1);
    n -= first;
    while (n > 0) {
        const unsigned int piece = n > 128 ? 128u : static_cast<unsigned int>(n);
        write(s_line + 1, piece);
        n -= piece;
    }
}

void ParserTextOut::write_number(const unsigned int& n)
{
    char* at = room(16);
    m_used += static_cast<unsigned int>(std::to_chars(at, at + 16, n).ptr - at);
}

void ParserTextOut::value(const bool& b)
{
    if (b) write(" yes", 4);
    else write(" no", 3);
}

void ParserTextOut::value(const int& i)
{
    char* at = room(16);
    at[0] = ' ';
    m_used += static_cast<unsigned int>(std::to_chars(at + 1, at + 16, i).ptr - at);
}

void ParserTextOut::value(const double& d)
{
    char* at = room(1 + parser_number::s_double_room + 2);
    at[0] = ' ';
    // Held clamped, as an entry holds a double added to it.
    m_used += static_cast<unsigned int>(parser_number::write_double_value(at + 1, ParserValue::clamp_double(d)) - at);
}

void ParserTextOut::value_string(const char* text, const unsigned int& length)
{
    put(' ');
    put('"');
    // Most texts hold no byte that the writer escapes: they go as they are.
    bool plain = true;
    for (unsigned int i = 0; i < length && plain; ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        plain = byte >= 0x20 && byte != 0x7f && byte != '"' && byte != '\'' && byte != '\\';
    }
    if (plain) {
        write(text, length);
    } else {
        flush();
        ParserValue::escape_string(m_out, text, length);
    }
    put('"');
}

void ParserTextOut::entry(const ParserEntry& entry, const unsigned int& level)
{
    flush();
    entry.get_text(m_out, true, level);
}
