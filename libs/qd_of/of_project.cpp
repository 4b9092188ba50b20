// Project files: the header, whole-project saves and loads, and the
// directives that project files may hold.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_context.h"
#include "qd_of/of_module.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_vars.h"
#include "qd_of/private/of_consumed_read.h"
#include "qd_of/private/of_save_scope.h"
#include "qd_of/private/of_vars_check.h"
#include "qd_system/sys_file.h"
#include "qd_system/sys_filesystem.h"
#include "qd_system/sys_thread.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_split_read.h"

namespace {
bool set_value_directive(const ParserEntry& entry, OfItem& item)
{
    if (entry.get_value_count() != 2) {
        CORE_LOG_WARNING("Directive 'set_value': Wrong number of arguments.\n");
        return false;
    }
    if (!entry.is_value_string(0)) {
        CORE_LOG_WARNING("Directive 'set_value': Argument 1 type mismatch.\n");
        return false;
    }
    CoreString text;
    switch (entry.get_value_type(1)) {
    case ParserValue::TYPE_BOOL: text += entry.get_bool(1); break;
    case ParserValue::TYPE_CHAR: text += entry.get_char(1); break;
    case ParserValue::TYPE_INT: text += entry.get_int(1); break;
    case ParserValue::TYPE_DOUBLE:
        // "nan" reads as a double but is no number: its text would be "nan".
        if (!entry.is_value_double(1)) {
            CORE_LOG_WARNING("Directive 'set_value': Argument 2 is not a number.\n");
            return false;
        }
        text += entry.get_double(1);
        break;
    case ParserValue::TYPE_STRING: text += entry.get_string(1); break;
    default:
        CORE_LOG_WARNING("Directive 'set_value': Argument 2 type mismatch.\n");
        return false;
    }
    unsigned int index = 0;
    OfAttr* attr = nullptr;
    if (OfContext* context = item.to_context()) {
        attr = context->find_attribute("." + entry.get_string(0), index);
    } else if (OfObject* object = item.to_object()) {
        OfContext* context = object->find_context();
        if (context) attr = context->find_attribute(object->get_full_name() + "." + entry.get_string(0), index);
    } else {
        CORE_LOG_WARNING("Directive 'set_value': Unsupported item type.\n");
        return false;
    }
    if (!attr) return false;
    if (index < attr->get_serialized_value_count()) {
        attr->set_string(text, index, nullptr);
        return true;
    }
    CORE_LOG_WARNING("Directive 'set_value': Attribute index out of range.\n");
    return false;
}

bool import_project_directive(const ParserEntry& entry, OfItem& item)
{
    const char* const prefix = "Directive 'import_project': ";
    OfContext* context = item.to_context();
    if (!context) {
        CORE_LOG_WARNING(prefix << "projects cannot be imported into objects.\n");
        return false;
    }
    if (entry.get_value_count() != 3) {
        CORE_LOG_WARNING(prefix << "wrong number of arguments.\n");
        return false;
    }
    if (!entry.is_value_string(0)) {
        CORE_LOG_WARNING(prefix << "argument 1 type mismatch: filename requires a string.\n");
        return false;
    }
    if (!entry.is_value_string(1)) {
        CORE_LOG_WARNING(prefix << "argument 2 type mismatch: variable_import_mode requires a string: "
                                   "\"skip\"|\"append\"|\"replace\"\n");
        return false;
    }
    if (!entry.is_value_string(2)) {
        CORE_LOG_WARNING(prefix << "argument 3 type mismatch: aov_import_mode requires a string: \"skip\"|\"import\"\n");
        return false;
    }
    const CoreString& variable_word = entry.get_string(1);
    OfImportOptions::VariableMode variables;
    if (variable_word == "skip") variables = OfImportOptions::VARIABLE_MODE_SKIP;
    else if (variable_word == "append") variables = OfImportOptions::VARIABLE_MODE_APPEND;
    else if (variable_word == "replace") variables = OfImportOptions::VARIABLE_MODE_REPLACE;
    else {
        CORE_LOG_WARNING(prefix << "unrecognize variable_import_mode. Either use: \"skip\"|\"append\"|\"replace\"\n");
        return false;
    }
    const CoreString& aov_word = entry.get_string(2);
    OfImportOptions::AovMode aovs;
    if (aov_word == "skip") aovs = OfImportOptions::AOV_MODE_SKIP;
    else if (aov_word == "import") aovs = OfImportOptions::AOV_MODE_IMPORT;
    else {
        CORE_LOG_WARNING(prefix << "unrecognize aov_import_mode. Either use: \"skip\"|\"import\"\n");
        return false;
    }
    const CoreString& filename = entry.get_string(0);
    if (filename.is_empty()) {
        CORE_LOG_WARNING(prefix << "empty filename.\n");
        return false;
    }
    OfContext* target = context->add_context(SysFilesystem::get_filename_without_extension(filename), nullptr);
    CoreVector<OfItem*> items;
    if (target && target->import_project(filename, OfSerialOptions::MODE_DEFAULT, variables, aovs, items)) return true;
    CORE_LOG_WARNING(prefix << "failed to import project '" << filename << "'.\n");
    return false;
}

bool reference_file_directive(const ParserEntry& entry, OfItem& item)
{
    const char* const prefix = "Directive 'reference_project': ";
    OfContext* context = item.to_context();
    if (!context) {
        CORE_LOG_WARNING(prefix << "projects cannot be referenced into objects.\n");
        return false;
    }
    if (entry.get_value_count() != 1) {
        CORE_LOG_WARNING(prefix << "wrong number of arguments.\n");
        return false;
    }
    if (!entry.is_value_string(0)) {
        CORE_LOG_WARNING(prefix << "argument type mismatch: filename requires a string.\n");
        return false;
    }
    const CoreString& filename = entry.get_string(0);
    if (filename.is_empty()) {
        CORE_LOG_WARNING(prefix << "empty filename.\n");
        return false;
    }
    if (context->reference_file(filename, OfImportOptions::VARIABLE_MODE_APPEND, OfImportOptions::AOV_MODE_IMPORT))
        return true;
    CORE_LOG_WARNING(prefix << "failed to reference project '" << filename << "'.\n");
    return false;
}
} // namespace

namespace {
// The first place at or after i holding one of the given bytes, or length.
// Most of a project's text holds none of them: it is passed sixteen bytes
// at a time where the machine can.
template <char... Bytes>
size_t next_of(const char* text, size_t i, const size_t& length)
{
#if defined(__SSE2__)
    for (; i + 16 <= length; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const __m128i found = (_mm_cmpeq_epi8(block, _mm_set1_epi8(Bytes)) | ...);
        if (const int mask = _mm_movemask_epi8(found)) return i + static_cast<size_t>(__builtin_ctz(mask));
    }
#endif
    for (; i < length; ++i)
        if (((text[i] == Bytes) || ...)) return i;
    return length;
}
} // namespace

namespace {
// Whether the groups and strings of a text close, fed piece by piece: what a
// piece leaves open (a string, an escape, a comment, a slash that may start
// one) carries into the next.
class CompletenessScan {
public:
    void feed(const char* text, const size_t& length)
    {
        size_t i = 0;
        if (m_escape && i < length) {
            m_escape = false;
            ++i;
        }
        if (m_slash && i < length) {
            m_slash = false;
            if (text[i] == '/') m_comment = true;
        }
        // Where the blocks stopped, the bytes of the next block go through
        // the byte loop before blocks are tried again.
        size_t blocks_from = i;
        for (; i < length && !m_failed; ++i) {
            if (!m_comment && !m_in_string && i >= blocks_from) {
                i = pass_blocks(text, i, length);
                blocks_from = i + 64;
                if (i >= length) break;
            }
            if (m_comment) {
                i = next_of<'\n'>(text, i, length);
                if (i == length) break;
                m_comment = false;
                continue;
            }
            if (m_in_string) {
                i = next_of<'\\', '"'>(text, i, length);
                if (i == length) break;
                if (text[i] != '\\') m_in_string = false;
                else if (++i == length) m_escape = true;
                continue;
            }
            i = next_of<'"', '/', '{', '}'>(text, i, length);
            if (i == length) break;
            const char c = text[i];
            if (c == '"') m_in_string = true;
            else if (c == '/') {
                if (i + 1 == length) m_slash = true;
                else if (text[i + 1] == '/') m_comment = true;
            } else if (c == '{') ++m_depth;
            else if (c == '}' && --m_depth < 0) m_failed = true;
        }
    }
    bool is_complete() const { return !m_failed && m_depth == 0 && !m_in_string; }

private:
    static long bits_set(uint64_t bits)
    {
        // In a few instructions where the machine has no population count.
        bits -= (bits >> 1) & 0x5555555555555555ull;
        bits = (bits & 0x3333333333333333ull) + ((bits >> 2) & 0x3333333333333333ull);
        bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Full;
        return static_cast<long>((bits * 0x0101010101010101ull) >> 56);
    }
    // Passes whole 64-byte blocks from i, outside a string, that hold no
    // slash and no backslash and whose closing braces cannot take the depth
    // below zero: there a byte is in a string when an odd number of quotes
    // come before it in the block, and only braces outside strings count.
    // Gives the first byte not passed (the byte loop goes on from there).
    size_t pass_blocks(const char* text, size_t i, const size_t& length)
    {
#if defined(__SSE2__)
        bool in_string = false;
        for (; i + 64 <= length; i += 64) {
            uint64_t quotes = 0, opens = 0, closes = 0, stops = 0;
            for (unsigned int k = 0; k < 4; ++k) {
                const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 16 * k));
                const auto is = [&block](const char& c) { return _mm_cmpeq_epi8(block, _mm_set1_epi8(c)); };
                const unsigned int shift = 16 * k;
                quotes |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(is('"')))) << shift;
                opens |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(is('{')))) << shift;
                closes |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(is('}')))) << shift;
                stops |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(is('/') | is('\\')))) << shift;
            }
            if (stops) break;
            // Bit k: an odd number of quotes at or before byte k.
            uint64_t inside = quotes;
            inside ^= inside << 1;
            inside ^= inside << 2;
            inside ^= inside << 4;
            inside ^= inside << 8;
            inside ^= inside << 16;
            inside ^= inside << 32;
            if (in_string) inside = ~inside;
            const long closed = closes ? bits_set(closes & ~inside) : 0;
            if (closed > m_depth) break;  // the byte loop tells whether it fails, and where
            m_depth += (opens ? bits_set(opens & ~inside) : 0) - closed;
            in_string = (inside >> 63) != 0;  // as the block's last byte is
        }
        m_in_string = in_string;
#endif
        return i;
    }

    long m_depth = 0;
    bool m_in_string = false;
    bool m_escape = false;   // the next byte is escaped
    bool m_comment = false;  // up to the next line end
    bool m_slash = false;    // a slash ended the last piece
    bool m_failed = false;   // a group closed that was not open
};
} // namespace

bool OfObjectFactory::is_complete_project_text(const char* text, const size_t& length)
{
    CompletenessScan scan;
    scan.feed(text, length);
    return scan.is_complete();
}

namespace {
// The most pieces a project's text is parsed in at once, and the least a
// piece holds: four of at least 2 MiB, no more than the cores. A 10^5-object
// project (11 MiB) reads in four; at 10^6 objects the peak is about 13 MiB
// above a read in two (the helpers' heaps keep what the tree freed there).
unsigned int read_pieces()
{
    const unsigned int cores = sys_get_hardware_core_count();
    return std::clamp(cores, 1u, 4u);
}
constexpr unsigned long long s_read_min_piece = 2ull << 20;
} // namespace

bool OfObjectFactory::read_project_file(const CoreString& filename, ParserFile& file,
                                        const CoreVector<CoreString>& lookup_paths)
{
    file.set_lookup_paths(lookup_paths);
    {
        // A large project's text is parsed in pieces on helper threads, with
        // the tree and messages of a read in one piece (a caller's own
        // choice of pieces stands).
        std::optional<ParserSplitReadScope> split;
        if (!ParserSplitReadScope::is_active()) split.emplace(read_pieces(), s_read_min_piece);
        if (!file.read(filename, CoreString(), nullptr)) return false;
    }
    // The reader takes what it can of a cut-off text; a project is only
    // loaded whole, so a file whose groups or strings do not close is refused.
    // The file is scanned a piece at a time: no second copy of its text is
    // held beside its tree.
    SysFile raw;
    CompletenessScan scan;
    if (raw.open(filename, SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY)) {
        // Up to the size the file had when opened, as the whole read took
        // it: a file that keeps growing is not followed.
        // A small file takes a buffer of its own size: a piece of 1 MiB for
        // each of many small files grew and trimmed the heap (and cleared a
        // huge page) at each read.
        constexpr long long s_piece = 1 << 20;
        const long long size = raw.get_size(), bytes = std::max(1LL, std::min(size, s_piece));
        const std::unique_ptr<char[]> piece = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(bytes));
        for (long long left = size, got; left > 0 && (got = raw.read(piece.get(), 1, std::min(left, bytes))) > 0;
             left -= got)
            scan.feed(piece.get(), static_cast<size_t>(got));
    }
    if (!scan.is_complete()) {
        CORE_LOG_ERROR("Project file '" << filename << "' is incomplete or corrupt: its groups or strings do not close.\n");
        file.clear();
        return false;
    }
    return true;
}

bool OfObjectFactory::load_project(const CoreString& filename, OfSerialOptions& options, unsigned int& objects_added,
                                   unsigned int& contexts_added, AppProgressBar* bar)
{
    objects_added = 0;
    contexts_added = 0;
    ParserFile file;
    if (!read_project_file(filename, file, m_application->get_lookup_paths())) {
        CORE_LOG_ERROR("Can't load project '" << filename << "'.\n");
        return false;
    }
    return load_project(file, options, objects_added, contexts_added, bar);
}

CoreString OfApp::get_project_header()
{
    CoreString header("#Kelvaran_Serial_Version ");
    header += 1.2;
    header += "\n\n#Kelvaran_Orvanta_Version 4.0\n#Kelvaran_Orvanta_Project_Version ";
    header += OfObjectFactory::get_version();
    header += "\n";
    return header;
}

void OfObjectFactory::register_directives(OfApp& app)
{
    app.register_directive("set_value", &set_value_directive);
    app.register_directive("import_project", &import_project_directive);
    app.register_directive("reference_file", &reference_file_directive);
}

bool OfObjectFactory::load_project(ParserFile& file, OfSerialOptions& options, unsigned int& objects_added,
                                   unsigned int& contexts_added, AppProgressBar* bar)
{
    const unsigned int objects_before = m_root->get_all_objects_count(OfItem::empty_flags_mask);
    const unsigned int contexts_before = m_root->get_all_contexts_count(OfItem::empty_flags_mask);
    ParserEntry entry(OfProjectContextEngine::get_descriptor().serial_name, ParserEntry::TYPE_IDENTIFIER, 0, 0);
    entry.add_string(m_root->get_name());
    ParserGroup& group = *entry.add_group(nullptr);
    // Resource data saved once at the top, for the objects that name it.
    options.read_resources(file.get_root());
    file.get_root().move_entries(group);
    // A project is read whole or refused: its variables are checked first.
    if (m_vars && !of_vars::check_group(&group)) {
        objects_added = 0;
        contexts_added = 0;
        return false;
    }
    // The custom variables saved with the project join those defined now.
    if (m_vars) m_vars->deserialize(&group, false);
    // The file's tree goes with this call: the read lets go of it part by part.
    const of_consumed_read::Scope consumed(entry);
    const bool read = m_root->deserialize(entry, options, bar);
    if (read) {
        objects_added = m_root->get_all_objects_count(OfItem::empty_flags_mask) - objects_before;
        contexts_added = m_root->get_all_contexts_count(OfItem::empty_flags_mask) - contexts_before;
    } else {
        objects_added = 0;
        contexts_added = 0;
    }
    return read;
}

bool OfObjectFactory::save_project(const CoreString& filename) const
{
    OfSerialOptions options(*m_application, OfSerialOptions::MODE_DEFAULT);
    // Relative names of referenced files are written for the target's folder.
    const CoreString folder = SysFilesystem::get_folder(filename);
    const CoreString named = !folder.is_empty() ? folder : filename.begins_with("/") ? CoreString("/") : CoreString(".");
    std::error_code failed;
    const std::filesystem::path real = std::filesystem::canonical(named.get_data(), failed);
    if (!failed) options.m_folder = real.c_str();
    // Resource data is written at the top, before the contexts whose objects
    // name it: a scene holding none streams its contexts' text into the file
    // as each is made; one that may hold some keeps their text until its
    // resources are known.
    const auto may_hold_resources = [this]() {
        CoreVector<const OfContext*> contexts;
        CoreVector<const OfObject*> objects;
        contexts.add(m_root.get());
        CoreArray<OfObject*> listed;
        CoreArray<OfContext*> inner;
        while (!contexts.is_empty()) {
            OfContext* context = const_cast<OfContext*>(contexts.pop());
            context->get_objects(listed, OfItem::empty_flags_mask);
            for (const OfObject* object : listed) objects.add(object);
            if (context->options_exists()) objects.add(context->get_options());
            context->get_contexts(inner, OfItem::empty_flags_mask);
            for (const OfContext* sub : inner) contexts.add(sub);
            while (!objects.is_empty()) {
                const OfObject* object = objects.pop();
                if (const OfModule* module = object->get_module_base())
                    if (module->get_project_resource_count() > 0) return true;
                for (const OfObject* embedded : object->get_embedded_objects()) objects.add(embedded);
            }
        }
        return false;
    };
    ParserFile file;
    ParserGroup& top = file.get_root();
    top.add_entry("#Kelvaran_Orvanta_Version")->add_double(4.0);
    top.add_entry("#Kelvaran_Orvanta_Project_Version")->add_double(get_version());
    std::unique_ptr<ParserEntry> entry;
    if (of_save_scope::writes_direct_text() && !may_hold_resources()) {
        if (m_vars && m_vars->get_count(OfVars::TYPE_CUSTOM) > 0)
            m_vars->serialize(top.add_entry("variables")->add_group(nullptr));
        of_save_scope::TextSink sink(file, filename);
        {
            const of_save_scope::Pointing<const OfContext> written_as_text(of_save_scope::t_written_as_text, m_root.get());
            const of_save_scope::Pointing<of_save_scope::TextSink> streamed(of_save_scope::t_text_sink, &sink);
            entry.reset(m_root->serialize(options, nullptr));
        }
        if (sink.stream) {
            // What the top group got after its contexts.
            if (entry && entry->get_value_count() > 1 && entry->is_value_group(1)) {
                const ParserGroup& group = *entry->get_group(1);
                for (unsigned int i = sink.written; i < group.get_entry_count(); ++i)
                    if (of_save_scope::moves_to_top(group.get_entry(i))) sink.stream->add_entry(*group.get_entry(i));
            }
            if (sink.stream->finish()) return true;
            CORE_LOG_ERROR("Can't save project '" << filename << "'.\n");
            return false;
        }
        // No context was written: the top's entries are written at once.
        if (entry && entry->get_value_count() > 1 && entry->is_value_group(1)) entry->get_group(1)->move_entries(top);
        if (file.write(ParserFile::MODE_TEXT, filename, CoreString())) return true;
        CORE_LOG_ERROR("Can't save project '" << filename << "'.\n");
        return false;
    }
    {
        const of_save_scope::Pointing<const OfContext> written_as_text(of_save_scope::t_written_as_text, m_root.get());
        entry.reset(m_root->serialize(options, nullptr));
    }
    if (!options.m_resources.is_empty()) {
        ParserGroup* resources = top.add_entry("#resources")->add_group(nullptr);
        for (auto it = options.m_resources.begin(); it != options.m_resources.end(); ++it)
            resources->add_entry(*it.get_value());
        options.m_resources.remove_all();
    }
    if (m_vars && m_vars->get_count(OfVars::TYPE_CUSTOM) > 0)
        m_vars->serialize(top.add_entry("variables")->add_group(nullptr));
    if (entry && entry->get_value_count() > 1 && entry->is_value_group(1)) entry->get_group(1)->move_entries(top);
    if (file.write(ParserFile::MODE_TEXT, filename, CoreString())) return true;
    CORE_LOG_ERROR("Can't save project '" << filename << "'.\n");
    return false;
}

// ---- Custom variables -----------------------------------------------------------------------

bool OfApp::add_custom_variable(const CoreString& name, const CoreVariant& value, OfAttr::Type type)
{
    OfAttr* attr = get_factory().get_vars().add(OfVars::TYPE_CUSTOM, name, type, OfAttr::CONTAINER_SINGLE,
                                                OfAttr::VISUAL_HINT_DEFAULT);
    if (!attr) {
        CORE_LOG_ERROR("Couldn't create variable named '" << name << "'.\n");
        return false;
    }
    switch (type) {
    case OfAttr::TYPE_BOOL: attr->set_bool(value.to_bool(), 0, nullptr); break;
    case OfAttr::TYPE_LONG: attr->set_long(value.to_int(), 0, nullptr); break;
    case OfAttr::TYPE_DOUBLE: attr->set_double(value.to_double(), 0, nullptr); break;
    default: attr->set_string(value.to_string(), 0, nullptr); break;
    }
    return true;
}

bool OfApp::append_custom_variable(const CoreString& name, const CoreString& value, const bool& overwrite)
{
    if (!overwrite && get_factory().get_vars().get_type(name) != 5) return false;
    return add_custom_variable(name, CoreVariant(value), OfAttr::TYPE_STRING);
}

bool OfApp::remove_custom_variable(const CoreString& name)
{
    OfVars& vars = get_factory().get_vars();
    if (vars.get_type(name) == OfVars::TYPE_CUSTOM) {
        vars.remove(name);
        return true;
    }
    CORE_LOG_ERROR("Couldn't remove variable named '" << name << "'.\n");
    return false;
}

void OfApp::clear_custom_variables() { get_factory().get_vars().remove_all(OfVars::TYPE_CUSTOM); }

bool OfApp::save_custom_variables(const CoreString& path)
{
    const OfVars& vars = get_factory().get_vars();
    ParserFile file;
    for (unsigned int i = 0; i < vars.get_count(OfVars::TYPE_CUSTOM); ++i) {
        const OfAttr* attr = vars.get_by_index(OfVars::TYPE_CUSTOM, i);
        if (!attr) continue;
        if (ParserEntry* entry = file.get_root().add_entry(attr->get_name(), 0, 0))
            entry->add_string(attr->get_string(0, OfAttr::VALUE_PAGE_LIVE, true));
    }
    if (file.write(ParserFile::MODE_TEXT, path, CoreString())) return true;
    CORE_LOG_ERROR("Cannot save variable file '" << path << "'.\n");
    return false;
}

bool OfApp::load_custom_variables(const CoreString& path)
{
    if (path.is_empty() || path[0] == '\0') return false;
    ParserFile file;
    if (!file.read(path, CoreString(), nullptr)) {
        CORE_LOG_ERROR("Cannot load variable file '" << path << "'.\n");
        return false;
    }
    OfVars& vars = get_factory().get_vars();
    const ParserGroup& root = file.get_root();
    for (unsigned int i = 0; i < root.get_entry_count(); ++i) {
        const ParserEntry* entry = root.get_entry(i);
        if (!entry->has_value()) continue;
        // A shared file must not redirect the paths that the application's own
        // variables build.
        const OfVars::Type existing = vars.get_type(entry->get_name().get_identifier());
        if (existing != OfVars::TYPE_UNKNOWN && existing != OfVars::TYPE_CUSTOM) {
            CORE_LOG_WARNING("Variable '" << entry->get_name() << "' of file '" << path
                                          << "' is not a custom variable: left unchanged.\n");
            continue;
        }
        OfAttr* attr = vars.add(OfVars::TYPE_CUSTOM, entry->get_name(), OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE,
                                OfAttr::VISUAL_HINT_DEFAULT);
        if (attr && !entry->is_value_group(0)) attr->set_string(entry->get_string(0), 0, nullptr);
    }
    return true;
}
