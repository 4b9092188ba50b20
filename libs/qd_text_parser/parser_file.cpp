#include "qd_text_parser/parser_file.h"

#include <climits>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "qd_base/core_log.h"
#include "qd_system/sys_file.h"
#include "qd_system/sys_filesystem.h"
#include "qd_text_parser/parser_cipher.h"
#include "qd_text_parser/private/parser_io.h"
#include "qd_text_parser/private/parser_progress.h"
#include "qd_text_parser/private/parser_split.h"

namespace {

const char s_header[] = "#Kelvaran_Serial_Version";
const unsigned int s_header_length = sizeof(s_header) - 1;
const char s_include[] = "#include \"";
const unsigned int s_include_length = sizeof(s_include) - 1;

bool starts_with(const char* text, const unsigned int& length, const unsigned int& at, const char* word,
                 const unsigned int& word_length)
{
    return length - at >= word_length && std::memcmp(text + at, word, word_length) == 0;
}

bool has_words(const CoreString& text)
{
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return true;
    return false;
}

// Stamps the root's version keyword with 1.2; false when it has none.
bool stamp_header(ParserGroup& root)
{
    ParserEntry* header = root.get_keyword(s_header);
    if (!header) return false;
    if (header->has_value()) header->set_double(double(default_parser_serial_version), 0);
    else header->add_double(double(default_parser_serial_version));
    return true;
}

}  // namespace

ParserFile::ParserFile(const CoreString& filename)
    : m_root(new ParserGroup("root")), m_form(0), m_serial_version(default_parser_serial_version)
{
    set_filename(filename);
}

ParserFile::ParserFile(ParserGroup& root) : m_root(&root), m_form(0), m_serial_version(default_parser_serial_version) {}

ParserFile::ParserFile(const ParserFile& other)
    : m_filename(other.m_filename), m_root(new ParserGroup(*other.m_root)), m_lookup_paths(other.m_lookup_paths),
      m_form(other.m_form), m_serial_version(other.m_serial_version), m_dependencies(other.m_dependencies)
{
}

ParserFile& ParserFile::operator=(const ParserFile& other)
{
    if (this == &other) return *this;
    ParserGroup* root = new ParserGroup(*other.m_root);
    delete m_root;
    m_root = root;
    m_filename = other.m_filename;
    m_lookup_paths = other.m_lookup_paths;
    m_form = other.m_form;
    m_serial_version = other.m_serial_version;
    m_dependencies = other.m_dependencies;
    return *this;
}

ParserFile::~ParserFile() { delete m_root; }

void ParserFile::clear() { m_root->clear(); }

void ParserFile::get_text(CoreString& out) const { m_root->get_text(out, false, true, 1); }

bool ParserFile::read(const CoreString& filename, const CoreString& key, AppProgressBar* bar)
{
    parser_progress::set_value(bar, 0.0f);
    if (!filename.is_empty()) set_filename(filename);
    m_lookup_paths.add(CoreString());  // the name itself is tried last
    m_dependencies.remove_all();
    m_reading.remove_all();
    parser_progress::begin_task(bar, 0.5f);
    CoreString text;
    const double version = preprocess_file(text, m_filename, key, m_dependencies, bar);
    m_serial_version = version;
    parser_progress::end_task(bar);
    m_lookup_paths.remove(m_lookup_paths.get_count() - 1);
    if (!(version > CoreVersion::epsilon)) return false;
    parser_progress::begin_rest_task(bar);
    const unsigned int before = m_root->slot_count();
    const bool parsed = !bar && parser_split::wants_split(text.get_length())
                            ? parser_split::set_text(*m_root, text, version)
                            : m_root->set_text(text, version, bar);
    parser_progress::end_task(bar);
    // A binary file or garbage fails, so that no save replaces the file: a
    // text in the binary form, or one that does not parse and gives nothing.
    // (A text without words is an empty tree; syntax errors among entries
    // only warn.)
    const bool binary = text.get_length() >= 4 && std::memcmp(text.get_data(), "UDFS", 4) == 0;
    if (binary || (!parsed && has_words(text) && m_root->slot_count() == before)) {
        CORE_LOG_WARNING("File '" << m_filename << "' could not be read: its text does not parse.\n");
        drop_entries_after(*m_root, before);
        return false;
    }
    return true;
}

double ParserFile::preprocess_file(CoreString& out, const CoreString& name, const CoreString& key,
                                   CoreSet<CoreString>& dependencies, AppProgressBar* bar)
{
    CoreString candidate;
    bool found = false;
    for (const CoreString& path : m_lookup_paths) {
        candidate = path;
        if (!path.is_empty() && !path.ends_with("/")) candidate += '/';
        candidate += name;
        if (SysFilesystem::file_exists(candidate)) {
            found = true;
            break;
        }
    }
    if (!found) {
        CORE_LOG_WARNING("File '" << name << "' not found.\n");
        CORE_LOG_WARNING("  Looked for:\n");
        for (const CoreString& path : m_lookup_paths) {
            CoreString shown(path);
            if (!path.is_empty() && !path.ends_with("/")) shown += '/';
            shown += name;
            CORE_LOG_WARNING("    - '" << shown << "'\n");
        }
        return 0.0;
    }
    // A device, a FIFO or a socket is no file to include (a FIFO would block).
    if (!SysFilesystem::is_regular_file(candidate)) {
        CORE_LOG_ERROR("File '" << name << "' is not a regular file: it cannot be included.\n");
        return 0.0;
    }
    const CoreString full = SysFilesystem::get_full_file_path(candidate);
    // A file that is still being read would include itself without end.
    if (m_reading.find(full) != CoreVector<CoreString>::npos) {
        CORE_LOG_WARNING("File '" << name << "' includes itself.\n");
        return 0.0;
    }
    if (m_reading.get_count() > s_max_include_depth) {
        CORE_LOG_WARNING("File '" << name << "' is included more than " << s_max_include_depth << " levels deep.\n");
        return 0.0;
    }
    // The file being read first is the main file, not a dependency.
    if (!m_reading.is_empty() && full != SysFilesystem::get_full_file_path(m_filename)) dependencies.add(full);

    SysFile file(candidate, SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY);
    if (!file.is_opened()) {
        CORE_LOG_WARNING("Failed to open file '" << name << "'.\n");
        return 0.0;
    }
    const long long size = file.get_size();
    if (size < 0 || size > 0x7FFFFFFFll) {
        CORE_LOG_WARNING("Failed to open file '" << name << "'.\n");
        return 0.0;
    }
    // The read fills the bytes: they are not cleared first (a large file's
    // pages would be written twice).
    const std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(size) + 1);
    const long long got = size ? file.read(bytes.get(), 1, size) : 0;
    file.close();
    bytes[got > 0 ? static_cast<size_t>(got) : 0] = '\0';
    parser_progress::set_value(bar, 0.3f);

    CoreString deciphered;
    const char* text = bytes.get();
    unsigned int length = got > 0 ? static_cast<unsigned int>(got) : 0u;
    if (length > 4 && std::memcmp(text, "KOBF", 4) == 0) {
        const unsigned char* block = reinterpret_cast<const unsigned char*>(text + 4);
        const unsigned long long block_size = length - 4ull;
        const uint32_t announced = ParserCipher::get_announced_length(block, block_size, key);
        if (!(announced < static_cast<unsigned long long>(length))) {
            CORE_LOG_WARNING("Failed to read binary data from file '" << name << "'.\n");
            return 0.0;
        }
        if (!ParserCipher::decipher(block, block_size, key, deciphered)) {
            CORE_LOG_WARNING("Incompatible binary data found in file '" << name << "'.\n");
            return 0.0;
        }
        if (m_form == 0) m_form = 2;
        text = deciphered.get_data();
        length = deciphered.get_length();
    } else if (m_form == 0) {
        m_form = 1;
    }
    m_reading.add(full);
    const double version = preprocess_text(out, text, length, key, dependencies, bar);
    m_reading.remove(m_reading.get_count() - 1);
    return version;
}

namespace {

// The directives, header lines and comments of a text as the reader finds
// them: outside strings, a string being closed by a line end as the word
// reader closes it. Content: whether the scan keeps line_has_content() (the
// check of a written text asks nothing of it).
template <bool Content = true>
class DirectiveScan {
public:
    enum Found { FOUND_END, FOUND_INCLUDE, FOUND_HEADER, FOUND_COMMENT };

    DirectiveScan(const char* text, const unsigned int& length) : m_text(text), m_length(length) {}

    // Moves to the next directive (its first character), or to the end.
    Found next(AppProgressBar* bar)
    {
        while (m_at < m_length) {
            // Without a bar to step, the bytes that change nothing but the
            // line's content mark are passed sixteen at a time.
            if (!bar) skip_plain();
            if (m_at >= m_length) break;
            const char c = m_text[m_at];
            if (!m_in_string && (c == '#' || c == '/')) {
                if (c == '#' && starts_with(m_text, m_length, m_at, s_include, s_include_length)) return FOUND_INCLUDE;
                if (c == '#' && is_header_at(m_at)) return FOUND_HEADER;
                if (c == '/' && m_at + 1 < m_length && m_text[m_at + 1] == '/') return FOUND_COMMENT;
            }
            if (c == '"' && (m_backslashes & 1) == 0) m_in_string = !m_in_string;
            if (c == '\n' || c == '\r') {
                m_in_string = false;
                m_line_has_content = false;
            } else if (Content && c != ' ' && c != '\t') {
                m_line_has_content = true;
            }
            m_backslashes = c == '\\' ? m_backslashes + 1 : 0;
            ++m_at;
            if (bar) parser_progress::step(bar, m_at);
        }
        return FOUND_END;
    }

    void skip_plain()
    {
#if defined(__SSE2__)
        // Line ends, quotes and backslashes are taken here as next() takes
        // them, the block's special bytes one after the other; a '#' or '/'
        // goes back to next().
        while (m_at + 16 <= m_length) {
            if (m_backslashes == 0) {
                // The blocks up to the next '#', '/' or backslash at once.
                unsigned int to = m_at;
                while (to + 16 <= m_length && !stop_bits(to)) to += 16;
                if (to > m_at) {
                    pass_quiet(m_at, to);
                    m_at = to;
                    continue;
                }
            }
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_text + m_at));
            const auto is = [&block](const char& c) { return _mm_cmpeq_epi8(block, _mm_set1_epi8(c)); };
            const unsigned int quotes = static_cast<unsigned int>(_mm_movemask_epi8(is('"')));
            const unsigned int ends = static_cast<unsigned int>(_mm_movemask_epi8(is('\n') | is('\r')));
            const unsigned int stops = static_cast<unsigned int>(_mm_movemask_epi8(is('#') | is('/') | is('\\')));
            const unsigned int blank = Content ? static_cast<unsigned int>(_mm_movemask_epi8(is(' ') | is('\t'))) : 0u;
            if (stops == 0 && m_backslashes == 0) {
                // No directive, comment or backslash: what the bytes one by
                // one would leave, at once. Each quote turns the string state
                // and a line end ends it; the state after the last line end
                // is the parity of the quotes after it.
                unsigned int after = 0xFFFFu;  // the bytes after the last line end
                if (ends) {
                    after = 0xFFFFu & ~((2u << (31 - __builtin_clz(ends))) - 1u);
                    m_in_string = false;
                    if constexpr (Content) m_line_has_content = false;
                }
                if (__builtin_parity(quotes & after)) m_in_string = !m_in_string;
                if constexpr (Content)
                    if (after & ~blank & ~ends) m_line_has_content = true;
                m_at += 16;
                continue;
            }
            unsigned int special = quotes | ends | stops;
            unsigned int from = 0;  // the block's first byte not yet taken
            for (;;) {
                const unsigned int stop = special ? static_cast<unsigned int>(__builtin_ctz(special)) : 16u;
                if (stop > from) {
                    if constexpr (Content) {
                        const unsigned int plain = ((1u << stop) - 1) & ~((1u << from) - 1);
                        if (~blank & plain) m_line_has_content = true;
                    }
                    m_backslashes = 0;
                }
                if (stop == 16) break;
                const char c = m_text[m_at + stop];
                if (c == '#' || c == '/') {
                    m_at += stop;
                    return;
                }
                if (c == '"') {
                    if ((m_backslashes & 1) == 0) m_in_string = !m_in_string;
                    m_line_has_content = true;
                    m_backslashes = 0;
                } else if (c == '\\') {
                    m_line_has_content = true;
                    ++m_backslashes;
                } else {
                    m_in_string = false;
                    m_line_has_content = false;
                    m_backslashes = 0;
                }
                special &= special - 1;
                from = stop + 1;
            }
            m_at += 16;
        }
#endif
    }

#if defined(__SSE2__)
    // The '#', '/' and backslash bytes of the block at at.
    unsigned int stop_bits(const unsigned int& at) const
    {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_text + at));
        const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('#')),
                                                        _mm_cmpeq_epi8(block, _mm_set1_epi8('/'))),
                                           _mm_cmpeq_epi8(block, _mm_set1_epi8('\\')));
        return static_cast<unsigned int>(_mm_movemask_epi8(stops));
    }

    // The state after the blocks [from, to), which hold no '#', '/' or
    // backslash, with no backslash before them: only the bytes after their
    // last line end tell it (the quotes there turn the string state, and
    // whether one is no blank the line's content mark), so they are read
    // from the end back to it.
    void pass_quiet(const unsigned int& from, const unsigned int& to)
    {
        unsigned int quotes = 0;  // the quotes' count, in its lowest bit
        bool content = false;
        for (unsigned int at = to; at > from;) {
            at -= 16;
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_text + at));
            const auto is = [&block](const char& c) { return _mm_cmpeq_epi8(block, _mm_set1_epi8(c)); };
            const __m128i end_bytes = _mm_or_si128(is('\n'), is('\r'));
            const unsigned int ends = static_cast<unsigned int>(_mm_movemask_epi8(end_bytes));
            unsigned int after = 0xFFFFu;  // the block's bytes after its last line end
            if (ends) after &= ~((2u << (31 - __builtin_clz(ends))) - 1u);
            const unsigned int quote_bits = static_cast<unsigned int>(_mm_movemask_epi8(is('"')));
            quotes += static_cast<unsigned int>(__builtin_popcount(quote_bits & after));
            if constexpr (Content) {
                const __m128i blank = _mm_or_si128(_mm_or_si128(is(' '), is('\t')), end_bytes);
                if (~static_cast<unsigned int>(_mm_movemask_epi8(blank)) & after) content = true;
            }
            if (ends) {
                m_in_string = (quotes & 1u) != 0;
                if constexpr (Content) m_line_has_content = content;
                return;
            }
        }
        if (quotes & 1u) m_in_string = !m_in_string;
        if constexpr (Content)
            if (content) m_line_has_content = true;
    }
#endif

    // Goes on at position (after what a directive took).
    void skip_to(const unsigned int& position)
    {
        m_at = position;
        m_backslashes = 0;
    }
    const unsigned int& at() const { return m_at; }
    bool line_has_content() const { return m_line_has_content; }

    // The header word, whole: "#Kelvaran_Serial_Versions" is a keyword.
    bool is_header_at(const unsigned int& at) const
    {
        if (!starts_with(m_text, m_length, at, s_header, s_header_length)) return false;
        const unsigned int after = at + s_header_length;
        if (after >= m_length) return true;
        const char c = m_text[after];
        return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
    }

private:
    const char* m_text;
    unsigned int m_length;
    unsigned int m_at = 0;
    bool m_in_string = false;
    unsigned int m_backslashes = 0;    // consecutive backslashes just passed
    bool m_line_has_content = false;  // a non-blank character was passed on this line
};

// The end of the line that starts before at (its line feed), or the length.
unsigned int line_end(const char* text, const unsigned int& length, const unsigned int& at)
{
    const void* end = std::memchr(text + at, '\n', length - at);
    return end ? static_cast<unsigned int>(static_cast<const char*>(end) - text) : length;
}

}  // namespace

double ParserFile::preprocess_text(CoreString& out, const char* text, const unsigned int& length,
                                   const CoreString& key, CoreSet<CoreString>& dependencies, AppProgressBar* bar)
{
    parser_progress::begin_task(bar, 0.7f);
    parser_progress::set_step_count(bar, length);
    double version = 1.0;
    bool failed = false;
    unsigned int run = 0;  // start of the characters not yet copied
    out.reserve(out.get_length() + length);
    DirectiveScan<> scan(text, length);
    using Scan = DirectiveScan<>;
    for (Scan::Found found = scan.next(bar); found != Scan::FOUND_END; found = scan.next(bar)) {
        const unsigned int j = scan.at();
        out.append(text + run, j - run);
        if (found == Scan::FOUND_INCLUDE) {
            const unsigned int name_start = j + s_include_length;
            const void* quote = std::memchr(text + name_start, '"', length - name_start);
            if (!quote) {
                failed = true;
                run = j;
                break;
            }
            const unsigned int name_end = static_cast<unsigned int>(static_cast<const char*>(quote) - text);
            const CoreString name(text + name_start, static_cast<int>(name_end - name_start));
            if (preprocess_file(out, name, key, dependencies, nullptr) == 0.0) {
                failed = true;
                run = j;
                break;
            }
            scan.skip_to(name_end + 1);
        } else if (found == Scan::FOUND_HEADER) {
            const unsigned int value_start = j + s_header_length;
            const unsigned int value_end = line_end(text, length, value_start);
            version = CoreString(text + value_start, static_cast<int>(value_end - value_start)).to_double();
            scan.skip_to(value_end < length ? value_end + 1 : length);
        } else {
            // A comment line goes with its line end; after content the line end
            // stays, so that the words around it are not joined.
            unsigned int end = line_end(text, length, j);
            if (end < length && !scan.line_has_content()) ++end;
            scan.skip_to(end);
        }
        run = scan.at();
    }
    if (!failed) out.append(text + run, length - run);
    parser_progress::end_task(bar);
    return failed ? 0.0 : version;
}

bool ParserFile::write_file(const CoreString& filename, const char* data, const unsigned long long& size)
{
    bool written = false;
    if (!parser_io::write_file(filename, data, size, written)) return false;
    if (!written) CORE_LOG_ERROR("ParserFile.write: Can't save project '" << filename << "'.\n");
    return written;
}

void ParserFile::drop_entries_after(ParserGroup& group, const unsigned int& position)
{
    group.own_entries();
    for (unsigned int i = position; i < group.m_entries.get_count(); ++i) delete group.m_entries[i];
    group.m_entries.set_count(position);
    if (!group.indexes()) return;
    CoreVector<unsigned int>& identifiers = group.indexes()->identifiers;
    CoreVector<unsigned int>& keywords = group.indexes()->keywords;
    while (!identifiers.is_empty() && identifiers[identifiers.get_count() - 1] >= position) identifiers.pop();
    while (!keywords.is_empty() && keywords[keywords.get_count() - 1] >= position) keywords.pop();
}

namespace {
// The deepest nesting of groups in a written text (braces outside strings
// and character values), fed piece by piece. Plain bytes are passed sixteen
// at a time: a saved project is mostly names, numbers and indentation.
class DepthScan {
public:
    void feed(const char* p, const unsigned int& n)
    {
        unsigned int i = 0;
#if defined(__SSE2__)
        // The quotes, braces and backslashes of a block of sixteen bytes are
        // taken one after the other in the block, as the byte loop takes them.
        const __m128i quote = _mm_set1_epi8('"'), apostrophe = _mm_set1_epi8('\''), open = _mm_set1_epi8('{'),
                      close = _mm_set1_epi8('}'), backslash = _mm_set1_epi8('\\');
        for (; n - i >= 16; i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            unsigned int special = static_cast<unsigned int>(_mm_movemask_epi8(
                _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, apostrophe)),
                                          _mm_or_si128(_mm_cmpeq_epi8(block, open), _mm_cmpeq_epi8(block, close))),
                             _mm_cmpeq_epi8(block, backslash))));
            if (m_escaped) {
                special &= ~1u;
                m_escaped = false;
            }
            while (special) {
                const unsigned int k = static_cast<unsigned int>(__builtin_ctz(special));
                special &= special - 1;
                const char c = p[i + k];
                if (m_quote) {
                    if (c == '\\') {
                        // The byte after it is escaped, in this block or the next.
                        if (k == 15) m_escaped = true;
                        else special &= ~(1u << (k + 1));
                    } else if (c == m_quote) {
                        m_quote = 0;
                    }
                } else if (c == '{') {
                    if (++m_depth > m_deepest) m_deepest = m_depth;
                } else if (c == '}') {
                    if (m_depth > 0) --m_depth;
                } else if (c != '\\') {
                    m_quote = c;
                }
            }
        }
#endif
        while (i < n) {
            if (m_quote) {
                if (m_escaped) {
                    m_escaped = false;
                    ++i;
                    continue;
                }
                i = next_of(p, i, n, '\\', m_quote, m_quote, m_quote);
                if (i == n) break;
                if (p[i] == '\\') m_escaped = true;
                else m_quote = 0;
            } else {
                i = next_of(p, i, n, '"', '\'', '{', '}');
                if (i == n) break;
                const char c = p[i];
                if (c == '{') {
                    if (++m_depth > m_deepest) m_deepest = m_depth;
                } else if (c == '}') {
                    if (m_depth > 0) --m_depth;
                } else {
                    m_quote = c;
                }
            }
            ++i;
        }
    }
    const unsigned int& deepest() const { return m_deepest; }

private:
    // The first position from i on holding one of the four bytes, or n.
    static unsigned int next_of(const char* p, unsigned int i, const unsigned int& n, const char& a, const char& b,
                                const char& c, const char& d)
    {
#if defined(__SSE2__)
        const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c), vd = _mm_set1_epi8(d);
        for (; n - i >= 16; i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, va), _mm_cmpeq_epi8(block, vb)),
                                             _mm_or_si128(_mm_cmpeq_epi8(block, vc), _mm_cmpeq_epi8(block, vd)));
            if (const int mask = _mm_movemask_epi8(hit)) return i + static_cast<unsigned int>(__builtin_ctz(mask));
        }
#endif
        for (; i < n; ++i)
            if (p[i] == a || p[i] == b || p[i] == c || p[i] == d) return i;
        return n;
    }

    unsigned int m_depth = 0, m_deepest = 0;
    char m_quote = 0;
    bool m_escaped = false;
};

// The line feeds of a text.
unsigned int count_line_feeds(const char* p, const unsigned int& n)
{
    unsigned int count = 0, i = 0;
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    while (n - i >= 16) {
        // Byte counters take up to 255 blocks before they are summed.
        __m128i counters = _mm_setzero_si128();
        for (unsigned int k = 0; k < 255 && n - i >= 16; ++k, i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(block, feed));
        }
        const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
        count += static_cast<unsigned int>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; i < n; ++i) count += p[i] == '\n';
    return count;
}
}  // namespace

// What the check of a text written in pieces carries from one to the next.
struct ParserFile::WrittenCheck {
    DepthScan depth;
    bool header_seen = false;
    unsigned int lines_before = 0;  // line feeds of the pieces before
    CoreString* held = nullptr;     // takes the error instead of the log
};

namespace {
void report(CoreString* held, const CoreString& message)
{
    if (held) *held = message;
    else CORE_LOG_ERROR(message);
}
}  // namespace

bool ParserFile::check_written_text(CoreString& text) const
{
    WrittenCheck check;
    return check_written_piece(text, check);
}

bool ParserFile::check_written_piece(CoreString& text, WrittenCheck& check) const
{
    // A text whose groups nest deeper than a read takes would not load back.
    check.depth.feed(text.get_data(), text.get_length());
    if (check.depth.deepest() > ParserValue::s_max_depth) {
        CoreString message("ParserFile.write: Can't save project '");
        message += m_filename;
        message += "': its groups nest deeper than ";
        message += ParserValue::s_max_depth;
        message += " levels, which no read takes back.\n";
        report(check.held, message);
        return false;
    }
    DirectiveScan<false> scan(text.get_data(), text.get_length());
    CoreString fixed;
    unsigned int run = 0;
    bool& header_seen = check.header_seen;
    using Scan = DirectiveScan<false>;
    for (Scan::Found found = scan.next(nullptr); found != Scan::FOUND_END; found = scan.next(nullptr)) {
        const unsigned int j = scan.at();
        if (found == Scan::FOUND_INCLUDE) {
            // A keyword "#include" before a string: two spaces keep it an entry.
            fixed.append(text.get_data() + run, j + 8 - run);
            fixed += ' ';
            run = j + 8;
            scan.skip_to(j + 8);
            continue;
        }
        // Only the file's own header line may read as one, at a line start.
        const bool own_header =
            found == Scan::FOUND_HEADER && !header_seen && (j == 0 || text[j - 1] == '\n');
        if (!own_header) {
            unsigned int line = 1 + check.lines_before;
            for (unsigned int k = 0; k < j; ++k)
                if (text[k] == '\n') ++line;
            CoreString message("ParserFile.write: Can't save project '");
            message += m_filename;
            message += "': line ";
            message += line;
            message += " would read back as ";
            message += found == Scan::FOUND_HEADER ? "a header line" : "a comment";
            message += ".\n";
            report(check.held, message);
            return false;
        }
        header_seen = true;
        scan.skip_to(j + 1);
    }
    check.lines_before += count_line_feeds(text.get_data(), text.get_length());
    if (run > 0) {
        fixed.append(text.get_data() + run, text.get_length() - run);
        text.swap(fixed);
    }
    return true;
}

bool ParserFile::write_text_pieces(CoreString& head)
{
    parser_io::Replacement out(m_filename);
    if (!out.is_open()) return false;
    // The entries' text goes out a piece at a time: the file's whole text is
    // never held. A piece ends before the line feed that starts an entry, so
    // the checks see what they would see in the whole text.
    constexpr unsigned int s_piece = 1u << 20;
    WrittenCheck check;
    CoreString& piece = head;
    const auto send = [&]() {
        if (!check_written_piece(piece, check)) return false;
        out.write(piece.get_data(), piece.get_length());
        piece.clear();
        return true;
    };
    for (const ParserEntry* entry : m_root->get_all_entries()) {
        if (!entry) continue;
        piece += '\n';
        entry->get_text(piece, true, 1);
        if (piece.get_length() >= s_piece && !send()) return false;
    }
    if (!send()) return false;
    if (out.commit()) return true;
    CORE_LOG_ERROR("ParserFile.write: Can't save project '" << m_filename << "'.\n");
    return false;
}

struct ParserFile::TextStream::State {
    explicit State(const CoreString& filename) : out(filename) {}
    parser_io::Replacement out;
    WrittenCheck check;
    CoreString piece;
    CoreString held;     // the first failed check's message
    bool failed = false;  // a check failed: nothing more is written
};

ParserFile::TextStream::TextStream(ParserFile& file, const CoreString& filename) : m_file(file)
{
    // As write() takes the root: its header line, then its entries.
    if (!filename.is_empty()) file.set_filename(filename);
    m_state = std::make_unique<State>(file.m_filename);
    m_state->check.held = &m_state->held;
    if (!stamp_header(*file.m_root)) {
        CoreString& piece = m_state->piece;
        piece += s_header;
        piece += ' ';
        const ParserValue version{double(default_parser_serial_version)};
        piece += version.get_word();
        piece += '\n';
    }
    for (const ParserEntry* entry : file.m_root->get_all_entries())
        if (entry) add_entry(*entry);
}

ParserFile::TextStream::~TextStream() = default;

CoreString& ParserFile::TextStream::begin_entry()
{
    m_state->piece += '\n';
    return m_state->piece;
}

void ParserFile::TextStream::end_entry()
{
    // A piece ends before the line feed that starts an entry, as write()'s.
    constexpr unsigned int s_piece = 1u << 20;
    State& state = *m_state;
    if (!state.out.is_open() || state.failed) {
        state.piece.clear();
        return;
    }
    if (state.piece.get_length() < s_piece) return;
    if (!m_file.check_written_piece(state.piece, state.check)) state.failed = true;
    else state.out.write(state.piece.get_data(), state.piece.get_length());
    state.piece.clear();
}

void ParserFile::TextStream::add_entry(const ParserEntry& entry)
{
    entry.get_text(begin_entry(), true, 1);
    end_entry();
}

bool ParserFile::TextStream::finish()
{
    State& state = *m_state;
    if (!state.out.is_open()) return false;
    if (!state.failed && !m_file.check_written_piece(state.piece, state.check)) state.failed = true;
    if (state.failed) {
        CORE_LOG_ERROR(state.held);
        return false;
    }
    state.out.write(state.piece.get_data(), state.piece.get_length());
    state.piece.clear();
    if (state.out.commit()) return true;
    CORE_LOG_ERROR("ParserFile.write: Can't save project '" << m_file.m_filename << "'.\n");
    return false;
}

bool ParserFile::write(const ParserFile::Mode& mode, const CoreString& filename, const CoreString& key)
{
    if (!filename.is_empty()) set_filename(filename);
    if (key.is_empty()) {
        if (mode == MODE_TEXT) {
            CoreString text;
            if (!stamp_header(*m_root)) {
                text += s_header;
                text += ' ';
                const ParserValue version{double(default_parser_serial_version)};
                text += version.get_word();
                text += '\n';
            }
            if (!m_root->is_one_line()) return write_text_pieces(text);
            m_root->get_text(text, false, true, 1);
            if (!check_written_text(text)) return false;
            return write_file(m_filename, text.get_data(), text.get_length());
        }
        if (mode == MODE_BINARY) {
            const CoreVector<char> data = get_binary();
            if (data.is_empty()) return false;
            return write_file(m_filename, data.get_data(), data.get_count());
        }
        CORE_LOG_ERROR("ParserFile.write: Unknown file mode\n");
        return false;
    }
    if (!stamp_header(*m_root)) {
        ParserEntry* header = m_root->add_entry(s_header, 0, 0);
        header->add_double(double(default_parser_serial_version));
    }
    CoreString text;
    m_root->get_text(text, false, true, 1);
    if (!check_written_text(text)) return false;
    CoreArray<unsigned char> block;
    ParserCipher::encipher(text.get_data(), text.get_length(), key, block);
    CoreString data("KOBF");
    data.append(reinterpret_cast<const char*>(block.get_data()), block.get_count());
    return write_file(m_filename, data.get_data(), data.get_length());
}

namespace {

// Why the binary form would not give group back as it is, or null.
const char* binary_loss(const ParserGroup& group, CoreString& where)
{
    for (const ParserEntry* entry : group.get_all_entries()) {
        if (!entry) continue;
        const char* loss = nullptr;
        switch (entry->get_type()) {
        case ParserEntry::TYPE_KEYWORD: loss = "a keyword entry"; break;
        case ParserEntry::TYPE_FUNCTION: loss = "a function entry"; break;
        case ParserEntry::TYPE_RAW_TEXT: loss = "a raw text entry"; break;
        default: break;
        }
        if (!loss && entry->get_name().is_empty()) loss = "an entry without name";
        if (!loss && entry->is_array()) loss = "an array mark";
        if (!loss && entry->is_template()) loss = "a template";
        for (unsigned int i = 0; !loss && i < entry->get_value_count(); ++i) {
            const ParserValue::Type type = entry->get_value_type(i);
            if (type == ParserValue::TYPE_GROUP) {
                if (const char* inner = binary_loss(*entry->get_value(i)->get_group(), where)) return inner;
            } else if (type == ParserValue::TYPE_EMPTY) {
                loss = "an empty value";
            } else if (type < ParserValue::TYPE_GROUP || type > ParserValue::TYPE_EMPTY) {
                loss = "a value of unknown type";
            } else if (type == ParserValue::TYPE_STRING && entry->get_word(i).find('\0') != CoreBasicString::npos) {
                loss = "a string with a zero byte";
            } else if (type == ParserValue::TYPE_INT || type == ParserValue::TYPE_CHAR) {
                // The text keeps what the native number cannot hold.
                const long long number = entry->get_word(i).to_longlong();
                const long long low = type == ParserValue::TYPE_INT ? INT_MIN : -128;
                const long long high = type == ParserValue::TYPE_INT ? INT_MAX : 127;
                if (number < low || number > high) loss = "an integer beyond its native width";
            }
        }
        if (loss) {
            where = entry->get_name();
            return loss;
        }
    }
    return nullptr;
}

}  // namespace

CoreVector<char> ParserFile::get_binary() const
{
    CoreString where;
    if (const char* loss = binary_loss(*m_root, where)) {
        CORE_LOG_WARNING("ParserFile.get_binary: entry '" << where << "' holds " << loss
                                                          << ", which the binary form does not keep\n");
        return CoreVector<char>();
    }
    // Sized at run time: g++ 12 warns falsely about a small constant append
    // to an empty vector.
    CoreVector<char> tree;
    m_root->get_binary(tree, false);
    CoreVector<char> out(tree.get_count() + 4);
    std::memcpy(out.get_data(), "UDFS", 4);
    std::memcpy(out.get_data() + 4, tree.get_data(), tree.get_count());
    return out;
}

bool ParserFile::set_binary(const CoreVector<char>& data)
{
    if (data.get_count() < 9) {
        CORE_LOG_WARNING("ParserFile.set_binary: data too short\n");
        CORE_LOG_WARNING("ParserFile.set_binary: Unknown format\n");
        return false;
    }
    if (std::memcmp(data.get_data(), "UDFS", 4) != 0) {
        CORE_LOG_WARNING("ParserFile.set_binary: Unknown data tag\n");
        CORE_LOG_WARNING("ParserFile.set_binary: Unknown format\n");
        return false;
    }
    unsigned long long position = 4;
    return m_root->set_binary(data, position);
}
