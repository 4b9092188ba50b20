#include "qd_text_parser/parser_entry.h"

#include <algorithm>
#include <cstring>

#include "qd_base/core_log.h"
#include "qd_text_parser/parser_cipher.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_word.h"
#include "qd_text_parser/private/parser_arena.h"
#include "qd_text_parser/private/parser_chunk.h"

#include <cstdlib>
#include <new>

ParserEntry::ValueList::~ValueList()
{
    if (m_on_heap) std::free(m_items);
}

void ParserEntry::ValueList::reserve(const unsigned int& capacity)
{
    if (capacity <= m_capacity) return;
    ParserValue** items = static_cast<ParserValue**>(std::malloc(sizeof(ParserValue*) * capacity));
    if (!items) throw std::bad_alloc();
    if (m_count) std::memcpy(items, m_items, sizeof(ParserValue*) * m_count);
    if (m_on_heap) std::free(m_items);
    m_items = items;
    m_capacity = capacity;
    m_on_heap = true;
}

void ParserEntry::ValueList::add(ParserValue* value)
{
    if (m_count == m_capacity) {
        unsigned int capacity = 0;
        void** grown = m_on_heap ? nullptr
                                 : ParserArena::grow_array(reinterpret_cast<void**>(m_items), m_count, m_capacity, capacity);
        if (grown) {
            m_items = reinterpret_cast<ParserValue**>(grown);
            m_capacity = capacity;
        } else {
            reserve(m_capacity ? m_capacity * 2 : 1);
        }
    }
    m_items[m_count++] = value;
}

void ParserEntry::ValueList::remove(const unsigned int& i)
{
    if (i >= m_count) return;
    std::memmove(m_items + i, m_items + i + 1, sizeof(ParserValue*) * (m_count - i - 1));
    --m_count;
}

void ParserEntry::ValueList::swap(ValueList& other)
{
    std::swap(m_items, other.m_items);
    std::swap(m_count, other.m_count);
    std::swap(m_capacity, other.m_capacity);
    std::swap(m_on_heap, other.m_on_heap);
}

void* ParserEntry::operator new(size_t size) { return ParserArena::allocate_object(size); }

void ParserEntry::operator delete(void* entry) { ParserArena::release_object(entry); }

ParserEntry::ParserEntry(const CoreString& name, const ParserEntry::Type& kind, const uint32_t& line,
                         const uint32_t& column)
    : m_name(name), m_line(line), m_column(column), m_array_count(s_no_array), m_kind(kind)
{
}

ParserEntry::ParserEntry(CoreString&& name, const ParserEntry::Type& kind, const uint32_t& line,
                         const uint32_t& column)
    : m_name(std::move(name)), m_line(line), m_column(column), m_array_count(s_no_array), m_kind(kind)
{
}

ParserEntry::ParserEntry(const char* name, const unsigned int& length, const ParserEntry::Type& kind,
                         const uint32_t& line, const uint32_t& column)
    : m_line(line), m_column(column), m_array_count(s_no_array), m_kind(kind)
{
    m_name_span = ParserArena::copy_text(name, length);
    if (m_name_span) m_name_length = length;
    else m_name.set_data(name, static_cast<int>(length));
}

void ParserEntry::take_name() const
{
    const char* span = m_name_span;
    m_name_span = nullptr;
    m_name.set_data(span, static_cast<int>(m_name_length));
}

bool ParserEntry::has_name(const CoreBasicString& name) const
{
    return name_length() == name.get_length() && std::memcmp(name_data(), name.get_data(), name.get_length()) == 0;
}

ParserEntry::ParserEntry(const ParserEntry& other)
    : m_name(other.name_data(), static_cast<int>(other.name_length())), m_line(other.m_line), m_column(other.m_column),
      m_array_count(other.m_array_count), m_kind(other.m_kind), m_template(other.m_template)
{
    m_values.reserve(other.m_values.get_count());
    for (const ParserValue* value : other.m_values) m_values.add(new ParserValue(*value));
}

ParserEntry& ParserEntry::operator=(const ParserEntry& other)
{
    if (this != &other) copy_from(other);
    return *this;
}

ParserEntry::~ParserEntry() { delete_values(); }

void ParserEntry::copy_from(const ParserEntry& entry)
{
    if (this == &entry) return;
    ValueList values;
    values.reserve(entry.m_values.get_count());
    for (const ParserValue* value : entry.m_values) values.add(new ParserValue(*value));
    delete_values();
    m_values.swap(values);
    m_name.set_data(entry.name_data(), static_cast<int>(entry.name_length()));
    m_name_span = nullptr;
    m_line = entry.m_line;
    m_column = entry.m_column;
    m_array_count = entry.m_array_count;
    m_template = entry.m_template;
    m_kind = entry.m_kind;
}

void ParserEntry::delete_values()
{
    for (ParserValue* value : m_values) delete value;
    m_values.set_count(0);
}

void ParserEntry::add_value(ParserValue* value) { m_values.add(value); }

void ParserEntry::add_bool(const bool& value)
{
    m_values.add(new ParserValue(ParserValue::TYPE_BOOL, CoreString(value ? "yes" : "no")));
}

void ParserEntry::add_char(const char& value)
{
    CoreString text;
    text += static_cast<int>(static_cast<signed char>(value));
    m_values.add(new ParserValue(ParserValue::TYPE_CHAR, std::move(text)));
}

void ParserEntry::add_int(const int& value)
{
    CoreString text;
    text += value;
    m_values.add(new ParserValue(ParserValue::TYPE_INT, std::move(text)));
}

void ParserEntry::add_double(const double& value)
{
    // The text is made as for writing, from the clamped value.
    ParserValue probe(ParserValue::clamp_double(value));
    m_values.add(new ParserValue(ParserValue::TYPE_DOUBLE, probe.get_word()));
}

void ParserEntry::add_string(const CoreString& value) { m_values.add(new ParserValue(ParserValue::TYPE_STRING, value)); }

void ParserEntry::add_binary_data(void* data, const unsigned int& size) { m_values.add(new ParserValue(data, size)); }

void ParserEntry::add_vec2i(const RUzuzVec2<int>& value)
{
    add_int(value.x);
    add_int(value.y);
}

void ParserEntry::add_vec2d(const RUzuzVec2<double>& value)
{
    add_double(value.x);
    add_double(value.y);
}

void ParserEntry::add_vec3d(const RUzuzVec3<double>& value)
{
    add_double(value.x);
    add_double(value.y);
    add_double(value.z);
}

void ParserEntry::add_vec4d(const RUzuzVec4<double>& value)
{
    add_double(value.x);
    add_double(value.y);
    add_double(value.z);
    add_double(value.w);
}

namespace {

bool needs_number_only(const char* text, const unsigned int& length)
{
    for (unsigned int i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '"' || c == '#' || (c == '/' && i + 1 < length && text[i + 1] == '/')) return true;
    }
    return false;
}

}  // namespace

void ParserEntry::add_word(const ParserWord& word, const ParserValue::Type& type)
{
    // Room for three values costs no more memory than one (the allocator's
    // smallest block) and spares the growth steps of vectors and colours.
    if (m_values.is_empty() && !ParserArena::is_reading()) m_values.reserve(3);
    switch (type) {
    case ParserValue::TYPE_BINARY_DATA: {
        void* data = nullptr;
        unsigned int size = 0;
        ParserValue::word_to_binary_data(data, size, word);
        ParserValue* value = new ParserValue(nullptr, 0);
        value->set_native_block(static_cast<unsigned char*>(data), size);
        m_values.add(value);
        return;
    }
    case ParserValue::TYPE_STRING: {
        const unsigned int n = word.get_length();
        const char* inside = word.get_chars() + 1;
        if (n >= 2 && !(word.uses_escapes() && std::memchr(inside, '\\', n - 2))) {
            // No escapes: the contents are the characters between the quotes.
            m_values.add(new ParserValue(ParserValue::TYPE_STRING, inside, n - 2));
            return;
        }
        // Decoded through one buffer of the thread, kept for the next string.
        static thread_local CoreString s_contents;
        s_contents.clear();
        word.get_string_contents(s_contents);
        m_values.add(new ParserValue(ParserValue::TYPE_STRING, s_contents.get_data(), s_contents.get_length()));
        return;
    }
    case ParserValue::TYPE_EMPTY: m_values.add(new ParserValue(ParserValue::TYPE_EMPTY, CoreString())); return;
    case ParserValue::TYPE_GROUP: add_group(nullptr); return;
    default: {
        ParserValue* value = new ParserValue(type, word.get_chars(), word.get_length());
        // A number word with a quote in it ("1x\"") would open a string when
        // written back among other words, and one with "#" or "//" in it
        // could read back as a directive or a comment: such a value keeps its
        // number only.
        if (needs_number_only(word.get_chars(), word.get_length())) {
            value->make_value();
            value->free_text();
        }
        m_values.add(value);
        return;
    }
    }
}

ParserGroup* ParserEntry::add_group(ParserGroup* group)
{
    if (group) {
        m_values.add(new ParserValue(group));
        return group;
    }
    ParserValue* value = new ParserValue(static_cast<ParserGroup*>(nullptr));
    value->m_native.group->set_source_entry(this);
    m_values.add(value);
    return value->m_native.group;
}

void* ParserEntry::get_binary_data(const unsigned int& i) const
{
    unsigned int size = 0;
    return m_values[i]->get_as_binary_data(size);
}

unsigned int ParserEntry::get_binary_data_size(const unsigned int& i) const
{
    unsigned int size = 0;
    m_values[i]->get_as_binary_data(size);
    return size;
}

CoreString ParserEntry::get_word(const unsigned int& i) const { return m_values[i]->get_word(); }

RUzuzVec2<int> ParserEntry::get_vec2i(const unsigned int& i) const
{
    RUzuzVec2<int> v;
    for (unsigned int k = 0; k < 2 && i + k < m_values.get_count(); ++k) v[k] = m_values[i + k]->get_as_int();
    return v;
}

RUzuzVec2<double> ParserEntry::get_vec2d(const unsigned int& i) const
{
    RUzuzVec2<double> v;
    for (unsigned int k = 0; k < 2 && i + k < m_values.get_count(); ++k) v[k] = m_values[i + k]->get_as_double();
    return v;
}

RUzuzVec3<double> ParserEntry::get_vec3d(const unsigned int& i) const
{
    RUzuzVec3<double> v;
    for (unsigned int k = 0; k < 3 && i + k < m_values.get_count(); ++k) v[k] = m_values[i + k]->get_as_double();
    return v;
}

RUzuzVec4<double> ParserEntry::get_vec4d(const unsigned int& i) const
{
    RUzuzVec4<double> v;
    for (unsigned int k = 0; k < 4 && i + k < m_values.get_count(); ++k) v[k] = m_values[i + k]->get_as_double();
    return v;
}

ParserGroup* ParserEntry::get_group(const unsigned int& i)
{
    if (m_values.is_empty()) return add_group(nullptr);
    return m_values[i]->get_group();
}

bool ParserEntry::is_group() const
{
    return m_values.get_count() == 1 && m_values[0]->get_type() == ParserValue::TYPE_GROUP;
}

bool ParserEntry::is_value_double(const unsigned int& i) const
{
    const ParserValue::Type type = get_value_type(i);
    return type == ParserValue::TYPE_INT || type == ParserValue::TYPE_DOUBLE;
}

void ParserEntry::reset() { delete_values(); }

void ParserEntry::remove_value(const unsigned int& i)
{
    if (i >= m_values.get_count()) return;
    delete m_values[i];
    m_values.remove(i);
}

void ParserEntry::remove_value(const CoreBasicArray<unsigned int>& positions)
{
    // Positions refer to the list before the removal.
    CoreVector<bool> removed(m_values.get_count());
    for (const unsigned int& p : positions)
        if (p < m_values.get_count()) removed[p] = true;
    unsigned int kept = 0;
    for (unsigned int i = 0; i < m_values.get_count(); ++i) {
        if (removed[i]) delete m_values[i];
        else m_values[kept++] = m_values[i];
    }
    m_values.set_count(kept);
}

void ParserEntry::remove_value(const CoreList<unsigned int>& positions)
{
    CoreVector<unsigned int> list;
    for (const unsigned int& p : positions) list.add(p);
    remove_value(static_cast<const CoreBasicArray<unsigned int>&>(list));
}

void ParserEntry::move_value(const unsigned int& from, const unsigned int& to)
{
    const unsigned int n = m_values.get_count();
    if (from == to || from >= n || to >= n) return;
    ParserValue* value = m_values[from];
    if (from < to) std::copy(m_values.begin() + from + 1, m_values.begin() + to + 1, m_values.begin() + from);
    else std::copy_backward(m_values.begin() + to, m_values.begin() + from, m_values.begin() + from + 1);
    m_values[to] = value;
}

void ParserEntry::get_text(CoreString& out, const bool& multi_line, const unsigned int& level) const
{
    if (m_kind != TYPE_RAW_TEXT) {
        out.append(name_data(), name_length());
        if (!m_template.is_empty()) {
            out += '<';
            out += m_template;
            out += '>';
        }
        if (m_array_count != s_no_array) {
            out += '[';
            if (m_array_count > 0) out += m_array_count;
            out += ']';
        }
    }
    get_value_text(out, multi_line, level);
}

void ParserEntry::get_value_text(CoreString& out, const bool& multi_line, const unsigned int& level) const
{
    if (m_values.is_empty()) {
        out += m_kind == TYPE_FUNCTION ? "()" : " <empty>";
        return;
    }
    if (m_kind == TYPE_FUNCTION) {
        out += '(';
        for (unsigned int i = 0; i < m_values.get_count(); ++i) {
            if (i) out.append(", ", 2);
            m_values[i]->get_text(out, multi_line, level);
        }
        out += ')';
        return;
    }
    if (m_kind == TYPE_RAW_TEXT) {
        // Other values give the empty text (numbers with the mismatch warning).
        for (const ParserValue* value : m_values) out += value->get_as_string();
        return;
    }
    for (const ParserValue* value : m_values) {
        out += ' ';
        value->get_text(out, multi_line, level);
    }
}

CoreVector<char> ParserEntry::get_binary() const
{
    CoreVector<char> out;
    get_binary(out);
    return out;
}

void ParserEntry::get_binary(CoreVector<char>& out) const
{
    ParserValue::string_to_bin(out, get_name());
    const unsigned int size_at = parser_chunk::begin(out);
    out.add(0);  // reserved
    unsigned long long count = 0;  // unused: the chunk's size is taken from out
    for (const ParserValue* value : m_values) value->get_binary(out, count, true);
    parser_chunk::end(out, size_at);
}

bool ParserEntry::set_binary(const CoreVector<char>& data, unsigned long long& position)
{
    return set_binary(data, position, 0);
}

bool ParserEntry::set_binary(const CoreVector<char>& data, unsigned long long& position, const unsigned int& depth)
{
    unsigned long long size = 0;
    // The announced bytes hold at least the reserved byte.
    if (!parser_chunk::read_size(data, position, size) || size == 0) {
        CORE_LOG_WARNING("ParserEntry.set_binary: ParserEntry '" << get_name() << "', chunk size (" << size
                                                                 << ") is larger than the given buffer ("
                                                                 << data.get_count() << ")\n");
        return false;
    }
    const unsigned long long end = position + size;
    ++position;  // reserved byte
    while (position < end) {
        ParserValue* value = ParserValue::bin_to_value(data, position, depth);
        if (!value) return false;
        m_values.add(value);
    }
    return true;
}

void ParserEntry::get_encrypted_text(CoreArray<unsigned char>& out, const CoreString& key, const bool& multi_line,
                                     const unsigned int& level) const
{
    CoreString text;
    get_text(text, multi_line, level);
    if (text.is_empty()) return;
    ParserCipher::encipher(text.get_data(), text.get_length(), key, out);
}

void ParserEntry::get_encrypted_text(CoreString& out, const CoreString& key, const bool& multi_line,
                                     const unsigned int& level) const
{
    CoreArray<unsigned char> block;
    CoreString text;
    get_text(text, multi_line, level);
    if (text.is_empty()) return;
    ParserCipher::encipher(text.get_data(), text.get_length(), key, block);
    out.clear();
    ParserCipher::to_hex(out, block);
}
