/*
 * Turns compiled-shader text into a type, a name and lists of OsoParameter, one line at a time.
 * open loads a file into a string and passes it to read, which puts a Cursor on each line;
 * parse_type, add_value, check_count and parse_hints then take their tokens from it in the order
 * the format lays them out. Cursor and its tokens are views into the caller's text, so names and
 * strings are copied before they are stored. A helper reports a refusal as false with a reason,
 * and read passes the first one to fail, which drops what earlier lines had stored.
 */
#include "qd_osl_bridge/oso_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "qd_system/sys_file.h"
#include "qd_system/sys_filesystem.h"

namespace {

typedef OIIO::TypeDesc TypeDesc;

bool is_space(const char& c) { return c == ' ' || c == '\t'; }

// The tokens of one line.
class Cursor {
public:
    explicit Cursor(std::string_view text) : m_text(text) {}

    void skip_spaces()
    {
        while (m_at < m_text.size() && is_space(m_text[m_at])) ++m_at;
    }
    bool at_end()
    {
        skip_spaces();
        return m_at >= m_text.size();
    }
    // Skips spaces but takes nothing. '\0' can stand for the end of the line because read refuses
    // a line that holds a null character.
    char peek()
    {
        skip_spaces();
        return m_at < m_text.size() ? m_text[m_at] : '\0';
    }
    // Up to the next space.
    std::string_view word()
    {
        // At the end of the line the result is empty; callers rely on that to notice a missing
        // type or name.
        skip_spaces();
        const size_t start = m_at;
        while (m_at < m_text.size() && !is_space(m_text[m_at])) ++m_at;
        return m_text.substr(start, m_at - start);
    }
    // Up to the next space or one of the stop characters.
    std::string_view word_until(const char* stops)
    {
        // The stop character stays unread for the caller to take: on "float,min,0}" with the stops
        // ",}" the result is "float", and the take(',') that follows succeeds.
        skip_spaces();
        const size_t start = m_at;
        while (m_at < m_text.size() && !is_space(m_text[m_at]) && !std::strchr(stops, m_text[m_at])) ++m_at;
        return m_text.substr(start, m_at - start);
    }
    bool take(const char& c)
    {
        skip_spaces();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    // A string between double quotes with \" \\ \n \t escapes.
    bool quoted(std::string& out)
    {
        // False when no quote opens the text or the line ends before one closes it; out may then
        // hold part of the string. An unknown escape gives the character after the backslash.
        out.clear();
        if (!take('"')) return false;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"') return true;
            if (c == '\\' && m_at < m_text.size()) {
                const char e = m_text[m_at++];
                out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            } else {
                out += c;
            }
        }
        return false;
    }
    // Skips a hint's braces, quoted text inside them included.
    bool skip_braces()
    {
        // Braces do not nest: the first '}' outside quotes ends the hint. In {"a}b"} the inner
        // brace is passed over because in_quote is set.
        if (!take('{')) return false;
        bool in_quote = false;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (in_quote) {
                // The character after a backslash is stepped over unseen, so an escaped quote does
                // not end the quoted text.
                if (c == '\\' && m_at < m_text.size())
                    ++m_at;
                else if (c == '"')
                    in_quote = false;
            } else if (c == '"') {
                in_quote = true;
            } else if (c == '}') {
                return true;
            }
        }
        return false;
    }

private:
    std::string_view m_text;
    size_t m_at = 0;
};

// Takes the whole text or nothing: "12x" leaves end at the 'x' and is refused. value is written
// only on success.
bool parse_int(std::string_view text, int& value)
{
    if (text.empty() || text.size() > 32) return false;
    const std::string s(text);
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    // errno catches numbers past the range of long. The comparison with the int limits is still
    // needed where long is wider than int: there 3000000000 converts without an error but does not
    // fit.
    if (errno != 0 || *end != '\0' || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(v);
    return true;
}

// A finite float only: "nan", "inf" and numbers past the float range
// ("1e999") are no value a parameter or a range can hold; non_finite tells
// such a number from malformed text.
bool parse_float(std::string_view text, float& value, bool& non_finite)
{
    non_finite = false;
    if (text.empty() || text.size() > 64) return false;
    const std::string s(text);
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    // end equal to the start means that no digits were read. errno is not looked at, so a number
    // too small for a float, such as 1e-60, is accepted with the tiny or zero result strtof gives.
    if (*end != '\0' || end == s.c_str()) return false;
    if (!std::isfinite(v)) {
        non_finite = true;
        return false;
    }
    value = v;
    return true;
}

// A type text: ["closure"] base ["[" [n] "]"], the closure word taken by
// the caller. False with the reason.
bool parse_type(std::string_view text, TypeDesc& type, std::string& why)
{
    int arraylen = 0;
    const size_t bracket = text.find('[');
    std::string_view base = text;
    if (bracket != std::string_view::npos) {
        // back() is reached only when a bracket was found, so the text is not empty. With '['
        // found and ']' last, at least two characters follow from bracket on, which keeps the
        // subtraction below from wrapping.
        if (text.back() != ']') {
            why = "malformed array type \"" + std::string(text) + "\"";
            return false;
        }
        // For "color[2]" bracket is 5 and the size 8, so this takes one character from index 6,
        // "2", and base becomes "color".
        const std::string_view length = text.substr(bracket + 1, text.size() - bracket - 2);
        base = text.substr(0, bracket);
        if (length.empty()) {
            // "[]" is stored as -1; a written length must be at least 1, so neither 0 nor -1 can
            // come from the text and be mistaken for "no array" or "unsized".
            arraylen = -1;
        } else if (!parse_int(length, arraylen) || arraylen < 1 || arraylen > OsoReader::s_max_array_length) {
            why = "array length out of range in \"" + std::string(text) + "\"";
            return false;
        }
    }
    struct Base {
        const char* name;
        TypeDesc type;
    };
    static const Base s_bases[] = {
        {"int", TypeDesc(TypeDesc::INT)},
        {"float", TypeDesc(TypeDesc::FLOAT)},
        {"string", TypeDesc(TypeDesc::STRING)},
        {"void", TypeDesc(TypeDesc::NONE)},
        {"point", TypeDesc(TypeDesc::FLOAT, TypeDesc::VEC3, TypeDesc::POINT)},
        {"vector", TypeDesc(TypeDesc::FLOAT, TypeDesc::VEC3, TypeDesc::VECTOR)},
        {"normal", TypeDesc(TypeDesc::FLOAT, TypeDesc::VEC3, TypeDesc::NORMAL)},
        {"color", TypeDesc(TypeDesc::FLOAT, TypeDesc::VEC3, TypeDesc::COLOR)},
        {"matrix", TypeDesc(TypeDesc::FLOAT, TypeDesc::MATRIX44)},
    };
    for (const Base& b : s_bases)
        if (base == b.name) {
            type = b.type;
            // The table's types are shared and have no array length; it is set on the copy.
            type.arraylen = arraylen;
            return true;
        }
    why = "unknown type \"" + std::string(text) + "\"";
    return false;
}

// Values of a type read with next(): count them against the type (an
// unsized array takes any whole number of elements).
bool check_count(const TypeDesc& type, const bool& closure, const size_t& count, std::string& why)
{
    // The base type of a closure says nothing about values, so this test comes before the count is
    // compared with the type.
    if (closure || type.basetype == TypeDesc::NONE) {
        if (count == 0) return true;
        why = "a closure or void takes no values";
        return false;
    }
    // aggregate is the number of components of one element: color[2] needs 3 * 2 = 6 values, a
    // matrix 16, and a plain float (arraylen 0) one. A sized type with no values at all is
    // therefore refused, while "[]" accepts none.
    const size_t element = type.aggregate;
    if (type.arraylen < 0) {
        if (count % element == 0) return true;
    } else if (count == element * static_cast<size_t>(type.arraylen > 0 ? type.arraylen : 1)) {
        return true;
    }
    why = std::to_string(count) + " values for a type of " +
          std::to_string(element * static_cast<size_t>(type.arraylen > 0 ? type.arraylen : 1));
    return false;
}

// One value of the type into the parameter's lists; why holds the reason
// of a refused number that is no finite float (empty for a malformed one).
bool add_value(OsoParameter& p, std::string_view token, std::string& why)
{
    why.clear();
    // Strings are read by the callers with quoted. The other types but INT go to fdefault, one
    // component a call, so a color takes three calls. A void or closure value inside %meta lands
    // here too and is refused later by check_count.
    if (p.type.basetype == TypeDesc::INT) {
        int v = 0;
        if (!parse_int(token, v)) return false;
        p.idefault.push_back(v);
        return true;
    }
    float f = 0.0f;
    bool non_finite = false;
    if (!parse_float(token, f, non_finite)) {
        if (non_finite) why = "\"" + std::string(token) + "\" is not a finite number";
        return false;
    }
    p.fdefault.push_back(f);
    return true;
}

// A value goes into just one of the three lists, so the sum is the number of values read.
size_t value_count(const OsoParameter& p) { return p.idefault.size() + p.fdefault.size() + p.sdefault.size(); }

// "%meta{type,name,value,...}" after the "%meta" word.
bool parse_meta(Cursor& c, OsoParameter& entry, std::string& why)
{
    if (!c.take('{')) {
        why = "%meta without its braces";
        return false;
    }
    // "closure color" is two words: word_until also stops at the space, so the first call gives
    // "closure" and the second the type itself.
    std::string_view type_text = c.word_until(",}");
    bool closure = false;
    if (type_text == "closure") {
        closure = true;
        type_text = c.word_until(",}");
    }
    if (!parse_type(type_text, entry.type, why)) return false;
    entry.is_closure = closure;
    if (!c.take(',')) {
        why = "%meta without a name";
        return false;
    }
    entry.name = std::string(c.word_until(",}"));
    if (entry.name.empty()) {
        why = "%meta without a name";
        return false;
    }
    // Each comma announces one more value. A string goes through quoted, so the comma in
    // %meta{string,help,"a, b"} belongs to the text and does not start a second value.
    while (c.take(',')) {
        if (entry.type.basetype == TypeDesc::STRING) {
            std::string s;
            if (!c.quoted(s)) {
                why = "%meta " + entry.name + ": a string value must be quoted";
                return false;
            }
            entry.sdefault.push_back(std::move(s));
        } else {
            std::string reason;
            if (!add_value(entry, c.word_until(",}"), reason)) {
                why = "%meta " + entry.name + ": " + (reason.empty() ? "malformed value" : reason);
                return false;
            }
        }
    }
    if (!c.take('}')) {
        why = "%meta " + entry.name + ": missing \"}\"";
        return false;
    }
    // Runs after the closing brace, when the number of values is known: %meta{color,tint,1,0} is
    // refused, with two values where three are needed.
    return check_count(entry.type, entry.is_closure, value_count(entry), why);
}

// The hints that end a line: %meta entries go into metadata, the others are
// skipped.
bool parse_hints(Cursor& c, std::vector<OsoParameter>& metadata, std::string& why)
{
    while (!c.at_end()) {
        if (!c.take('%')) {
            why = "unexpected text after the hints";
            return false;
        }
        // Stops at the brace, so "%read{0,0}" gives "read" and leaves "{0,0}" for skip_braces or
        // parse_meta.
        const std::string_view hint = c.word_until("{");
        if (hint.empty()) {
            why = "a hint without a name";
            return false;
        }
        if (hint == "meta") {
            // Counted for one list: the shader and each parameter may have up to s_max_metadata
            // entries of their own.
            if (metadata.size() >= OsoReader::s_max_metadata) {
                why = "more than " + std::to_string(OsoReader::s_max_metadata) + " metadata entries";
                return false;
            }
            OsoParameter entry;
            if (!parse_meta(c, entry, why)) return false;
            // The braces are optional for a hint other than %meta; only an opened and unclosed one
            // is refused.
            metadata.push_back(std::move(entry));
        } else if (c.peek() == '{' && !c.skip_braces()) {
            why = "%" + std::string(hint) + ": missing \"}\"";
            return false;
        }
    }
    return true;
}

bool is_shader_type(std::string_view word)
{
    return word == "shader" || word == "surface" || word == "displacement" || word == "volume" || word == "light";
}

}  // namespace

// Leaves m_error alone; fail sets it after this call and read empties it itself.
void OsoReader::clear()
{
    m_shader_type.clear();
    m_shader_name.clear();
    m_metadata.clear();
    m_parameters.clear();
}

bool OsoReader::fail(const size_t& line, const std::string& what)
{
    clear();
    m_error = line ? "line " + std::to_string(line) + ": " + what : what;
    return false;
}

std::string OsoReader::get_error()
{
    std::string error;
    error.swap(m_error);
    return error;
}

bool OsoReader::open(const CoreString& path)
{
    clear();
    // Tested before opening, so that a path that is no regular file gets its own message.
    if (!SysFilesystem::is_regular_file(path))
        return fail(0, "no compiled shader file \"" + std::string(path.get_data()) + "\"");
    SysFile file;
    if (!file.open(path, SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY))
        return fail(0, "cannot open \"" + std::string(path.get_data()) + "\"");
    const long long size = file.get_size();
    // The sign is tested before the cast, since a negative size would turn into a huge unsigned
    // one. Both tests come before the string of that size is allocated.
    if (size < 0 || static_cast<unsigned long long>(size) > s_max_file_size)
        return fail(0, "larger than " + std::to_string(s_max_file_size) + " bytes");
    std::string text(static_cast<size_t>(size), '\0');
    // A short read counts as a failure, so a partly read file is not parsed. An empty file skips
    // the read, and read then refuses it for its missing header.
    if (size > 0 && file.read(static_cast<void*>(text.data()), 1, size) != size)
        return fail(0, "cannot read \"" + std::string(path.get_data()) + "\"");
    return read(text.data(), text.size());
}

bool OsoReader::read(const char* text, const size_t& size)
{
    clear();
    m_error.clear();
    // Repeated here because read can be called directly, without open.
    if (size > s_max_file_size) return fail(0, "larger than " + std::to_string(s_max_file_size) + " bytes");
    const std::string_view all(text, size);
    bool header = false, shader = false;
    size_t line_number = 0, at = 0;
    std::string why;
    while (at < all.size()) {
        size_t end = all.find('\n', at);
        // A last line without a line feed ends at the end of the text; at then lies past it and
        // the loop stops.
        if (end == std::string_view::npos) end = all.size();
        std::string_view line = all.substr(at, end - at);
        at = end + 1;
        ++line_number;
        if (line.size() > s_max_line_length)
            return fail(line_number, "longer than " + std::to_string(s_max_line_length) + " characters");
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // parse_int and parse_float take a '\0' at end as the end of the number. Without this test
        // "0.5", a null and "x" would pass as 0.5.
        if (line.find('\0') != std::string_view::npos) return fail(line_number, "a null character");
        Cursor c(line);
        if (c.at_end() || c.peek() == '#') continue;
        const std::string_view first = c.word();
        // The first line that is neither blank nor a comment must be the header, so other text is
        // refused at once. The version must be a finite number, but its value is not compared with
        // anything.
        if (!header) {
            if (first != "OpenShadingLanguage") return fail(line_number, "not a compiled shader (no header)");
            float version = 0.0f;
            bool non_finite = false;
            if (!parse_float(c.word(), version, non_finite) || !c.at_end()) return fail(line_number, "malformed header");
            header = true;
            continue;
        }
        // Lines from here on are not looked at, so their content cannot cause a refusal. A text
        // without this line is read to its end.
        if (first == "code") break;
        if (is_shader_type(first)) {
            if (shader) return fail(line_number, "a second shader declaration");
            std::string name;
            if (c.peek() == '"') {
                if (!c.quoted(name)) return fail(line_number, "unterminated shader name");
            } else {
                name = std::string(c.word());
            }
            // Without a name the word taken would be the first hint, such as "%meta{...}", hence
            // the test for '%'.
            if (name.empty() || name[0] == '%') return fail(line_number, "a shader without a name");
            if (!parse_hints(c, m_metadata, why)) return fail(line_number, why);
            m_shader_type = std::string(first);
            m_shader_name = name;
            shader = true;
            continue;
        }
        if (first == "local" || first == "temp" || first == "global" || first == "const") continue;
        if (first != "param" && first != "oparam")
            return fail(line_number, "unknown line \"" + std::string(first) + "\"");
        if (!shader) return fail(line_number, "a parameter before the shader declaration");
        if (m_parameters.size() >= s_max_parameters)
            return fail(line_number, "more than " + std::to_string(s_max_parameters) + " parameters");
        OsoParameter p;
        p.is_output = first == "oparam";
        std::string_view type_text = c.word();
        if (type_text == "closure") {
            p.is_closure = true;
            type_text = c.word();
        }
        if (!parse_type(type_text, p.type, why)) return fail(line_number, why);
        p.name = std::string(c.word());
        // In "param string "x"" the word taken as a name would be the default itself, and with
        // hints only it would be "%read{0,0}"; both mean that the name is missing.
        if (p.name.empty() || p.name[0] == '%' || p.name[0] == '"')
            return fail(line_number, "a parameter without a name");
        // Defaults run up to the first hint. A string default that contains '%' does not end the
        // loop, because it starts with its quote.
        while (!c.at_end() && c.peek() != '%') {
            if (p.type.basetype == TypeDesc::STRING) {
                std::string s;
                if (!c.quoted(s)) return fail(line_number, p.name + ": a string default must be quoted");
                p.sdefault.push_back(std::move(s));
            } else {
                std::string reason;
                // For a closure or void the test stops before add_value, so reason stays empty and
                // the general message is used.
                if (p.is_closure || p.type.basetype == TypeDesc::NONE || !add_value(p, c.word(), reason))
                    return fail(line_number,
                                p.name + ": " + (reason.empty() ? "malformed default value" : "the default " + reason));
            }
        }
        if (!check_count(p.type, p.is_closure, value_count(p), why)) return fail(line_number, p.name + ": " + why);
        if (!parse_hints(c, p.metadata, why)) return fail(line_number, p.name + ": " + why);
        // Stored only once its defaults and hints have passed, so the list holds complete
        // parameters in the order of the text.
        m_parameters.push_back(std::move(p));
    }
    if (!header) return fail(0, "not a compiled shader (no header)");
    if (!shader) return fail(0, "no shader declaration");
    return true;
}
