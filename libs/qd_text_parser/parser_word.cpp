/*
 * Turns serial text into words and decides what kind each word is. A word is a range over
 * characters it does not own. Its kind stays unclassified until one of the tests accepts it, and
 * that answer is then kept, so the order in which the tests are asked decides between overlapping
 * rules. The identifier test also splits off a template or array part and shortens the word to the
 * bare name. The stream scans from a saved cursor, keeping line, column and string state between
 * calls, and stores what it found in itself as the current word.
 */
#include "qd_text_parser/parser_word.h"

#include <cstring>

#include "qd_text_parser/private/parser_word_cut.h"

namespace {

bool is_letter(const char& c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(const char& c) { return c >= '0' && c <= '9'; }
bool is_name_char(const char& c) { return is_letter(c) || is_digit(c) || c == '_'; }
// The gap to 1.1 must exceed epsilon before escapes are off, so a version a rounding error below
// 1.1 still counts as 1.1.
bool version_uses_escapes(const double& version) { return !(1.1 - version > CoreVersion::epsilon); }

// Folds the case of text alone, so word must be given in lower case. A match on the start is
// enough: "INFINITY" matches "inf".
bool same_no_case(const char* text, const unsigned int& length, const char* word)
{
    const unsigned int n = static_cast<unsigned int>(std::strlen(word));
    if (length < n) return false;
    for (unsigned int i = 0; i < n; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

// Templates being checked on this thread, inner in outer: bounded as groups
// are, so that a text of nested templates cannot exhaust the stack.
thread_local unsigned int s_template_depth = 0;

// Leading white space of a C scan; words hold none, but the rule is the scan's.
unsigned int skip_space(const char* text, const unsigned int& length)
{
    unsigned int i = 0;
    while (i < length && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    return i;
}

}  // namespace

ParserWord::ParserWord(const CoreString& text, const bool& whole, const CoreVersion& version)
    : m_type(TYPE_UNCLASSIFIED), m_text(text.get_data()), m_start(0), m_length(whole ? text.get_length() : 0),
      m_line(0), m_column(0), m_array_count(s_no_array), m_escapes(version_uses_escapes(version))
{
}

ParserWord::ParserWord(const CoreVersion& version)
    : m_type(TYPE_UNCLASSIFIED), m_text(""), m_start(0), m_length(0), m_line(0), m_column(0),
      m_array_count(s_no_array), m_escapes(version_uses_escapes(version))
{
}

ParserWord::ParserWord(const char* text, const unsigned int& start, const unsigned int& length,
                       const CoreVersion& version)
    : m_type(TYPE_UNCLASSIFIED), m_text(text), m_start(start), m_length(length), m_line(0), m_column(0),
      m_array_count(s_no_array), m_escapes(version_uses_escapes(version))
{
}

// The copy looks at the same source characters but gets its own template part, copied level by
// level.
ParserWord::ParserWord(const ParserWord& other)
    : m_type(other.m_type), m_text(other.m_text), m_start(other.m_start), m_length(other.m_length),
      m_line(other.m_line), m_column(other.m_column), m_array_count(other.m_array_count),
      m_template(other.m_template ? std::make_unique<ParserWord>(*other.m_template) : nullptr), m_escapes(other.m_escapes)
{
}

ParserWord& ParserWord::operator=(const ParserWord& other)
{
    if (this == &other) return *this;
    // Copied before the fields change, so a failed allocation leaves this word as it was.
    std::unique_ptr<ParserWord> copy = other.m_template ? std::make_unique<ParserWord>(*other.m_template) : nullptr;
    m_type = other.m_type;
    m_text = other.m_text;
    m_start = other.m_start;
    m_length = other.m_length;
    m_line = other.m_line;
    m_column = other.m_column;
    m_array_count = other.m_array_count;
    m_template = std::move(copy);
    m_escapes = other.m_escapes;
    return *this;
}

ParserWord::~ParserWord() = default;

// Keeps the start, line and column; the next += sets a new start because the length is zero.
void ParserWord::clear()
{
    m_length = 0;
    m_type = TYPE_UNCLASSIFIED;
    m_array_count = s_no_array;
    m_template.reset();
}

ParserWord& ParserWord::operator+=(const unsigned int& position)
{
    // Later positions are not looked at: the word just grows by one, so callers must add adjoining
    // characters in order.
    if (m_length == 0) m_start = position;
    ++m_length;
    return *this;
}

// A prefix test, unlike equals: the word "yesterday" == "yes" is true here, while equals("yes") is
// false.
bool ParserWord::operator==(const char* text) const
{
    const unsigned int n = static_cast<unsigned int>(std::strlen(text));
    if (m_length == 0) return n == 0;
    return n <= m_length && std::memcmp(m_text + m_start, text, n) == 0;
}

CoreString ParserWord::get_string() const
{
    CoreString out;
    if (m_escapes) get_string_0110(out);
    else get_string_0100(out);
    return out;
}

// Raw characters: a string word keeps its quotes, and its backslashes stay undecoded.
void ParserWord::get_string_0100(CoreString& out) const { out.set_data(m_text + m_start, static_cast<int>(m_length)); }

void ParserWord::get_string_0110(CoreString& out) const
{
    const char* p = m_text + m_start;
    // Classifies even though the method is const, as the kind is a cached answer; afterwards the
    // other tests see a string. A word already given another kind is left alone and copied raw
    // below.
    if (m_type == TYPE_UNCLASSIFIED && m_length >= 2 && p[0] == '"' && p[m_length - 1] == '"')
        const_cast<ParserWord*>(this)->m_type = TYPE_STRING;
    if (m_type != TYPE_STRING) {
        out.set_data(p, static_cast<int>(m_length));
        return;
    }
    out.clear();
    // The quotes go back around decoded contents, so an escaped quote comes out bare: "a\"b"
    // becomes "a"b". The result is therefore not fit to be cut into words again.
    out += '"';
    get_string_contents(out);
    out += '"';
}

namespace {
int hex_digit(const char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

// Appends to out without clearing it. The first and last characters are dropped unseen, so the
// caller must know that they are quotes.
void ParserWord::get_string_contents(CoreString& out) const
{
    if (m_length < 2) return;
    const char* p = m_text + m_start + 1;
    const unsigned int n = m_length - 2;
    if (!m_escapes) {
        out.append(p, n);
        return;
    }
    // Decoding does not lengthen the text, so the raw length is enough room.
    out.reserve(out.get_length() + n);
    // Plain characters waiting to be appended; they are flushed in one piece before an escape and
    // at the end.
    unsigned int run = 0;
    for (unsigned int i = 0; i < n; ++i) {
        // A backslash that is the last character of the contents has nothing to escape and is kept
        // as it is.
        if (p[i] != '\\' || i + 1 >= n) {
            ++run;
            continue;
        }
        if (run) out.append(p + i - run, run);
        run = 0;
        const char next = p[++i];
        // Here i stands on the character after the backslash. Both digits must lie inside the
        // contents; otherwise -1 turns the hex form off.
        const int high = i + 2 < n ? hex_digit(p[i + 1]) : -1, low = i + 2 < n ? hex_digit(p[i + 2]) : -1;
        // For \x41 the digits give 4 * 16 + 1 = 65, the letter A. Without two hex digits the x is
        // taken as an ordinary escaped character, and what follows is read as plain text.
        if (next == 'x' && high >= 0 && low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
            continue;
        }
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
    }
    if (run) out.append(p + n - run, run);
}

// Looks for a numeric start, not a whole number: "12abc" passes. A '.' or 'e' anywhere rules the
// text out and leaves it to the double rule.
bool ParserWord::text_is_int(const char* text, const unsigned int& length)
{
    if (std::memchr(text, '.', length) || std::memchr(text, 'e', length)) return false;
    unsigned int i = skip_space(text, length);
    if (i < length && (text[i] == '+' || text[i] == '-')) ++i;
    return i < length && is_digit(text[i]);
}

// Accepts integers too, so callers that tell the two apart must ask text_is_int first.
bool ParserWord::text_is_double(const char* text, const unsigned int& length)
{
    // What a "%lf" scan accepts as the start of a number.
    unsigned int i = skip_space(text, length);
    if (i < length && (text[i] == '+' || text[i] == '-')) ++i;
    if (same_no_case(text + i, length - i, "inf") || same_no_case(text + i, length - i, "nan")) return true;
    if (i < length && is_digit(text[i])) return true;
    return i + 1 < length && text[i] == '.' && is_digit(text[i + 1]);
}

// Expects an unclassified word. A plain false leaves it unclassified, so other tests may still
// claim it; TYPE_INVALID makes the later tests fail as well.
bool ParserWord::check_identifier()
{
    const char* p = m_text + m_start;
    const unsigned int n = m_length;
    // The two flag words look like names but are left for is_bool.
    if (n == 0 || equals("yes") || equals("no")) return false;
    if (!is_letter(p[0]) && p[0] != '_') return false;
    // Four characters a step while all are name characters: every entry
    // name of a file comes here.
    const bool* const base = parser_cut::s_base_chars.of;
    // As a number, so that four are tested at once without a branch each.
    const auto at = [&](const unsigned int& k) { return static_cast<unsigned int>(base[static_cast<unsigned char>(p[k])]); };
    // Starts at 1 because the first character has passed its own, stricter test.
    unsigned int i = 1;
    while (i + 4 <= n && (at(i) & at(i + 1) & at(i + 2) & at(i + 3))) i += 4;
    while (i < n && at(i)) ++i;
    const unsigned int name_length = i;
    if (p[name_length - 1] == '.') return false;
    if (i == n) {
        m_type = TYPE_IDENTIFIER;
        return true;
    }
    // "a<>" is invalid, as the part needs at least one character. So is "a<b>[3]", because the
    // word must end with '>'; "a<b[3]>" is fine, the array then belonging to the inner name.
    if (p[i] == '<') {
        // A template part "<T>" closes the word; T is an identifier itself.
        if (p[n - 1] != '>' || n - 1 - (i + 1) < 1 || n < i + 3) {
            m_type = TYPE_INVALID;
            return false;
        }
        if (s_template_depth >= ParserValue::s_max_depth) {
            m_type = TYPE_INVALID;
            return false;
        }
        // The inner word shares the source characters: for "a<b>" it starts 2 further on and has
        // length 4 - 1 - 2 = 1. The version is picked just to give it the same escape rule as this
        // word.
        auto inner = std::make_unique<ParserWord>(m_text, m_start + i + 1, n - i - 2, CoreVersion(m_escapes ? 1.2 : 1.0));
        // The inner word reports the position of the whole word, not its own place inside it.
        inner->m_line = m_line;
        inner->m_column = m_column;
        // Counted around the recursive call, so the depth is that of the templates now open.
        ++s_template_depth;
        const bool inner_ok = inner->is_identifier();
        --s_template_depth;
        if (!inner_ok) {
            m_type = TYPE_INVALID;
            return false;
        }
        m_template = std::move(inner);
        // From here on the word covers the bare name; the closing part is reached through the
        // template.
        m_length = name_length;
        m_type = TYPE_IDENTIFIER;
        return true;
    }
    if (p[i] == '[') {
        if (p[n - 1] != ']') {
            m_type = TYPE_INVALID;
            return false;
        }
        const char* inside = p + i + 1;
        // For "a[12]" this is 5 - 1 - 2 = 2. It cannot wrap, since the test above proved that the
        // ']' is a separate character after the '['.
        const unsigned int inside_length = n - i - 2;
        if (inside_length == 0) {
            // "a[]" is an array with count 0, which is distinct from s_no_array.
            m_array_count = 0;
        } else {
            if (!text_is_int(inside, inside_length)) {
                m_type = TYPE_INVALID;
                return false;
            }
            const long long count = CoreString(inside, static_cast<int>(inside_length)).to_longlong();
            if (count < 0) {
                m_type = TYPE_INVALID;
                return false;
            }
            // Held one below s_no_array, or a huge count would read as no array: 5000000000
            // becomes 4294967294.
            m_array_count = count > 0xFFFFFFFEll ? 0xFFFFFFFEu : static_cast<unsigned int>(count);
        }
        m_length = name_length;
        m_type = TYPE_IDENTIFIER;
        return true;
    }
    // Some other character follows the name; the word stays unclassified for the remaining tests.
    return false;
}

// Like the tests below, answers from the stored kind once there is one, so a word accepted as one
// kind is refused by the tests for the others.
bool ParserWord::is_identifier()
{
    if (m_type != TYPE_UNCLASSIFIED) return m_type == TYPE_IDENTIFIER;
    return check_identifier();
}

bool ParserWord::is_keyword()
{
    if (m_type != TYPE_UNCLASSIFIED) return m_type == TYPE_KEYWORD;
    const char* p = m_text + m_start;
    // The '#' needs a letter or underscore after it; a lone '#' or "#1" is no keyword.
    if (m_length < 2 || p[0] != '#' || !(is_letter(p[1]) || p[1] == '_')) return false;
    for (unsigned int i = 2; i < m_length; ++i)
        if (!is_name_char(p[i])) return false;
    m_type = TYPE_KEYWORD;
    return true;
}

bool ParserWord::is_operator()
{
    if (m_type != TYPE_UNCLASSIFIED) return m_type == TYPE_OPERATOR;
    if (!equals("=")) return false;
    m_type = TYPE_OPERATOR;
    return true;
}

bool ParserWord::is_separator()
{
    if (m_type != TYPE_UNCLASSIFIED) return m_type == TYPE_SEPARATOR;
    if (!equals(",")) return false;
    m_type = TYPE_SEPARATOR;
    return true;
}

bool ParserWord::is_bool()
{
    if (m_type != TYPE_UNCLASSIFIED) return m_type == TYPE_BOOL;
    if (!equals("yes") && !equals("no")) return false;
    m_type = TYPE_BOOL;
    return true;
}

bool ParserWord::is_int()
{
    if (m_type != TYPE_UNCLASSIFIED) return m_type == TYPE_INT;
    if (!text_is_int(m_text + m_start, m_length)) return false;
    m_type = TYPE_INT;
    return true;
}

// Also true for "5" on an unclassified word, so is_int has to be asked first.
bool ParserWord::is_double()
{
    if (m_type != TYPE_UNCLASSIFIED) return m_type == TYPE_DOUBLE;
    if (!text_is_double(m_text + m_start, m_length)) return false;
    m_type = TYPE_DOUBLE;
    return true;
}

bool ParserWord::is_string()
{
    if (m_type != TYPE_UNCLASSIFIED) return m_type == TYPE_STRING;
    const char* p = m_text + m_start;
    // Two characters at least, so that a lone quote is not taken as both the opening and the
    // closing one. What lies between is not looked at.
    if (m_length < 2 || p[0] != '"' || p[m_length - 1] != '"') return false;
    m_type = TYPE_STRING;
    return true;
}

bool ParserWord::is_binary_data()
{
    if (m_type != TYPE_UNCLASSIFIED) return m_type == TYPE_BINARY_DATA;
    // Needs something after "0x"; whether it is made of hex digits is not checked here.
    if (m_length <= 2 || m_text[m_start] != '0' || m_text[m_start + 1] != 'x') return false;
    m_type = TYPE_BINARY_DATA;
    return true;
}

bool ParserWord::is_empty_tag()
{
    if (m_type != TYPE_UNCLASSIFIED) return m_type == TYPE_EMPTY_TAG;
    if (!equals("<empty>")) return false;
    m_type = TYPE_EMPTY_TAG;
    return true;
}

// The order matters: "0x1F" would pass as an integer and "5" as a double if the earlier tests did
// not claim them. On false, type is left unset.
bool ParserWord::is_value(ParserValue::Type& type)
{
    if (is_empty_tag()) type = ParserValue::TYPE_EMPTY;
    else if (is_binary_data()) type = ParserValue::TYPE_BINARY_DATA;
    else if (is_bool()) type = ParserValue::TYPE_BOOL;
    else if (is_int()) type = ParserValue::TYPE_INT;
    else if (is_double()) type = ParserValue::TYPE_DOUBLE;
    else if (is_string()) type = ParserValue::TYPE_STRING;
    else return false;
    return true;
}

bool ParserWord::is_value_type(const Type& type)
{
    return type == TYPE_BOOL || type == TYPE_BINARY_DATA || type == TYPE_INT || type == TYPE_DOUBLE ||
           type == TYPE_STRING || type == TYPE_EMPTY_TAG;
}

// Stream ---------------------------------------------------------------------

ParserWordStream::ParserWordStream(const char* text, const unsigned int& length, const CoreVersion& version)
    : ParserWord(text, 0, 0, version), m_current_line(1), m_current_column(0), m_cursor(0), m_end(length),
      m_in_string(false), m_version(version)
{
}

// Drops the kind of cut that cut_next_word returns; callers of this form classify the word
// themselves.
void ParserWordStream::next_word() { cut_next_word(); }

// Works on copies of the scan state and stores them after the loop, so every way out must be a
// break. The word's kind, array count and template are not touched.
void ParserWordStream::cut_rest(unsigned int cursor, unsigned int start, unsigned int length, uint32_t word_line,
                                uint32_t line, uint32_t column, uint32_t first_column, bool in_string)
{
    const char* const text = m_text;
    const unsigned int end = m_end;
    // An odd count means the next quote is escaped. It starts at zero, so a backslash before
    // cursor is not counted.
    unsigned int backslashes = 0;  // consecutive backslashes just read
    bool ended_by_blank = false;
    while (cursor < end) {
        const char c = text[cursor];
        const unsigned char kind = parser_cut::s_char_classes.of[static_cast<unsigned char>(c)];
        if (kind == parser_cut::CHAR_WORD) {
            // A run of plain characters, alike in and out of strings.
            if (length == 0) {
                // Column counts the characters already passed on this line, so the word's first
                // one is at column + 1.
                start = cursor;
                word_line = line;
                first_column = column + 1;
            }
            unsigned char marks = 0;
            // The search starts one past cursor because the character there is already known to be
            // plain.
            const unsigned int stop = parser_cut::end_of_plain_run(text, cursor + 1, end, marks);
            column += stop - cursor;
            length += stop - cursor;
            cursor = stop;
            backslashes = 0;
            continue;
        }
        if (!in_string && kind == parser_cut::CHAR_DELIMITER) {
            // With no word begun, the delimiter is a word of its own, one character long.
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
            // A string does not run over a line end: an unclosed one stops here, and the next line
            // starts outside strings.
            in_string = false;
            if (length > 0) {
                ended_by_blank = true;
                break;
            }
            // No word has begun yet, so empty lines are passed over.
            continue;
        }
        if (!in_string && kind == parser_cut::CHAR_BLANK) {
            if (length > 0) {
                // The blank is consumed with the word, while a delimiter is left for the next
                // call.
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
            // whole, as in cut_next_word.
            const unsigned int close = parser_cut::closing_quote(text, cursor, end);
            // If no plain close is found, the quote goes to the single steps below, which follow
            // the string state one character at a time.
            if (close != end) {
                if (length == 0) {
                    start = cursor;
                    word_line = line;
                    first_column = column + 1;
                }
                // Both quotes are counted: from 4 to a close at 8 makes 5 characters. The word
                // goes on afterwards, so text touching the closing quote still belongs to it.
                const unsigned int taken = close + 1 - cursor;
                column += taken;
                length += taken;
                cursor = close + 1;
                backslashes = 0;
                continue;
            }
        }
        // Single steps, for backslashes, quotes, and blanks or delimiters inside a string.
        ++column;
        if (length == 0) {
            start = cursor;
            word_line = line;
            first_column = column;
        }
        ++length;
        // Must come before the count is updated: in \" one backslash precedes the quote and the
        // state stays, in \\" two do and it flips.
        if (c == '"' && (backslashes & 1) == 0) in_string = !in_string;
        backslashes = c == '\\' ? backslashes + 1 : 0;
        ++cursor;
    }
    m_start = start;
    m_length = length;
    m_line = word_line;
    // A word closed by a blank or a line end reports its first column counted from 1; one closed
    // by a delimiter or by the end of the text reports it counted from 0. The inner test keeps
    // zero from wrapping.
    m_column = ended_by_blank ? first_column : (first_column > 0 ? first_column - 1 : 0);
    m_cursor = cursor;
    m_current_line = line;
    m_current_column = column;
    // Still true only if the text ended inside an open string, as the breaks above all happen
    // outside one.
    m_in_string = in_string;
}
