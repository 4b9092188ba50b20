#include "qd_text_parser/parser_file.h"

#include <cstring>

#include "qd_base/core_log.h"
#include "qd_system/sys_file.h"
#include "qd_system/sys_filesystem.h"
#include "qd_text_parser/parser_cipher.h"
#include "qd_text_parser/private/parser_io.h"
#include "qd_text_parser/private/parser_progress.h"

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
    m_root->set_text(text, version, bar);
    parser_progress::end_task(bar);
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
    CoreString bytes;
    bytes.set_length(static_cast<unsigned int>(size));
    const long long got = size ? file.read(bytes.get_data_ptr(), 1, size) : 0;
    file.close();
    if (got < size) bytes.set_length(static_cast<unsigned int>(got < 0 ? 0 : got));
    parser_progress::set_value(bar, 0.3f);

    CoreString deciphered;
    const char* text = bytes.get_data();
    unsigned int length = bytes.get_length();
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

double ParserFile::preprocess_text(CoreString& out, const char* text, const unsigned int& length,
                                   const CoreString& key, CoreSet<CoreString>& dependencies, AppProgressBar* bar)
{
    parser_progress::begin_task(bar, 0.7f);
    parser_progress::set_step_count(bar, length);
    double version = 1.0;
    bool failed = false;
    bool in_string = false;
    unsigned int backslashes = 0;  // consecutive backslashes just copied
    bool line_has_content = false; // a non-blank character was copied on this line
    unsigned int run = 0;          // start of the characters not yet copied
    unsigned int j = 0;
    out.reserve(out.get_length() + length);
    while (j < length) {
        const char c = text[j];
        // Directives, header lines and comments count only outside strings.
        if (!in_string && (c == '#' || c == '/')) {
            if (c == '#' && starts_with(text, length, j, s_include, s_include_length)) {
                out.append(text + run, j - run);
                const unsigned int name_start = j + s_include_length;
                const void* quote = std::memchr(text + name_start, '"', length - name_start);
                if (!quote) {
                    failed = true;
                    break;
                }
                const unsigned int name_end = static_cast<unsigned int>(static_cast<const char*>(quote) - text);
                const CoreString name(text + name_start, static_cast<int>(name_end - name_start));
                if (preprocess_file(out, name, key, dependencies, nullptr) == 0.0) {
                    failed = true;
                    break;
                }
                j = name_end + 1;
                run = j;
                backslashes = 0;
                continue;
            }
            if (c == '#' && starts_with(text, length, j, s_header, s_header_length)) {
                out.append(text + run, j - run);
                const unsigned int value_start = j + s_header_length;
                const void* line_end = std::memchr(text + value_start, '\n', length - value_start);
                const unsigned int value_end =
                    line_end ? static_cast<unsigned int>(static_cast<const char*>(line_end) - text) : length;
                version = CoreString(text + value_start, static_cast<int>(value_end - value_start)).to_double();
                j = line_end ? value_end + 1 : length;
                run = j;
                backslashes = 0;
                continue;
            }
            if (c == '/' && j + 1 < length && text[j + 1] == '/') {
                out.append(text + run, j - run);
                // A comment line goes with its line end; after content the line end
                // stays, so that the words around it are not joined.
                const void* line_end = std::memchr(text + j, '\n', length - j);
                j = line_end ? static_cast<unsigned int>(static_cast<const char*>(line_end) - text) : length;
                if (j < length && !line_has_content) ++j;
                run = j;
                backslashes = 0;
                continue;
            }
        }
        if (c == '"' && (backslashes & 1) == 0) in_string = !in_string;
        // A line end closes a string, as it does for the word reader.
        if (c == '\n' || c == '\r') {
            in_string = false;
            line_has_content = false;
        } else if (c != ' ' && c != '\t') {
            line_has_content = true;
        }
        backslashes = c == '\\' ? backslashes + 1 : 0;
        ++j;
        if (bar) parser_progress::step(bar, j);
    }
    if (!failed) out.append(text + run, j - run);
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
            m_root->get_text(text, false, true, 1);
            return write_file(m_filename, text.get_data(), text.get_length());
        }
        if (mode == MODE_BINARY) {
            const CoreVector<char> data = get_binary();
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
    CoreArray<unsigned char> block;
    ParserCipher::encipher(text.get_data(), text.get_length(), key, block);
    CoreString data("KOBF");
    data.append(reinterpret_cast<const char*>(block.get_data()), block.get_count());
    return write_file(m_filename, data.get_data(), data.get_length());
}

CoreVector<char> ParserFile::get_binary() const
{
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
