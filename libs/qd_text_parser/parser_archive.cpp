/*
 * Turns a parsed tree into a list of distinct words plus a sequence of word numbers, and stores
 * that as a compact binary file. The archive functions walk groups, entries and values recursively
 * and feed words to operator+=, which numbers them. save_archive writes the result, and
 * load_archive reads the bytes and hands them to load_archive_data for checking and decoding.
 * group_set_archive then joins the words back into text and has the group parse it. Writer and
 * reader share the byte tables and width_for, so a change to either changes the file format.
 */
#include "qd_text_parser/parser_archive.h"

#include <cstring>

#include "qd_system/sys_file.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/private/parser_io.h"
#include "qd_text_parser/private/parser_progress.h"

namespace {

// A fixed permutation of 1..255 (0 stays 0, it ends each word).
struct SubstitutionTables {
    unsigned char forward[256];
    unsigned char inverse[256];
    SubstitutionTables()
    {
        forward[0] = 0;
        // 97 and 255 share no factor, so the 255 inputs give 255 different results, and adding 1
        // keeps them off 0. Byte 1 becomes 62, byte 2 becomes 159 and byte 3 becomes 1.
        for (unsigned int b = 1; b < 256; ++b) forward[b] = static_cast<unsigned char>(1 + ((b - 1) * 97 + 61) % 255);
        for (unsigned int b = 0; b < 256; ++b) inverse[forward[b]] = static_cast<unsigned char>(b);
    }
};

const SubstitutionTables& tables()
{
    static const SubstitutionTables s_tables;
    return s_tables;
}

// Lowest byte first, whatever the machine's byte order: 300 is written as 2C 01 00 00 in hex.
void put_u32(CoreString& out, const uint32_t& v)
{
    const char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    out.append(bytes, 4);
}

uint32_t get_u32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The width is not stored in the file; both sides derive it from the word count. 255 words take
// one byte per number, 256 take two and 65536 take four.
unsigned int width_for(const unsigned long long& words) { return words < 256 ? 1 : (words < 65536 ? 2 : 4); }

}  // namespace

ParserArchive& ParserArchive::operator+=(const CoreString& word)
{
    // One lookup: a new word is entered by the lookup itself.
    const unsigned int known = m_lookup.get_count();
    unsigned int& number = m_lookup[word];
    // A grown table means the word was new. Its number is the word count before the add, so it
    // equals its index in m_words: the words a, b, a give the sequence 0, 1, 0.
    if (m_lookup.get_count() != known) {
        number = m_words.get_count();
        m_words.add(word);
    }
    m_sequence.add(number);
    return *this;
}

unsigned char ParserImpl::substitute(const unsigned char& byte) { return tables().forward[byte]; }
unsigned char ParserImpl::unsubstitute(const unsigned char& byte) { return tables().inverse[byte]; }

void ParserImpl::archive_group(ParserGroup& group, ParserArchive& archive, const bool& braces, AppProgressBar* bar)
{
    if (braces) {
        if (!group.get_name().is_empty()) archive += group.get_name();
        archive += CoreString("{");
    }
    // Null entries are skipped below and must not count here either, or the progress shares of 1/n
    // would not add up to 1. The division is reached only with an entry present, so n is not zero
    // there.
    unsigned int n = 0;
    for (ParserEntry* entry : group.get_all_entries())
        if (entry) ++n;
    for (ParserEntry* entry : group.get_all_entries()) {
        if (!entry) continue;
        parser_progress::begin_task(bar, 1.0f / float(n));
        archive_entry(*entry, archive, bar);
        parser_progress::end_task(bar);
    }
    if (braces) archive += CoreString("}");
}

// The name, template and array suffix form a single word, such as name<type>[]. The values follow
// as words of their own, in parentheses and separated by commas for a function.
void ParserImpl::archive_entry(ParserEntry& entry, ParserArchive& archive, AppProgressBar* bar)
{
    CoreString name(entry.get_name());
    if (entry.is_template()) {
        name += '<';
        name += entry.get_template();
        name += '>';
    }
    if (entry.is_array()) {
        name += '[';
        if (entry.get_array_count() > 0) name += entry.get_array_count();
        name += ']';
    }
    archive += name;
    const unsigned int count = entry.get_value_count();
    // An entry without values still leaves a mark after its name: an empty pair of parentheses for
    // a function, the word <empty> otherwise.
    if (count == 0) {
        if (entry.get_type() == ParserEntry::TYPE_FUNCTION) {
            archive += CoreString("(");
            archive += CoreString(")");
        } else {
            archive += CoreString("<empty>");
        }
        return;
    }
    if (entry.get_type() == ParserEntry::TYPE_FUNCTION) {
        archive += CoreString("(");
        for (unsigned int i = 0; i < count; ++i) {
            if (i) archive += CoreString(",");
            archive_value(*entry.get_value(i), archive, bar);
        }
        archive += CoreString(")");
        return;
    }
    for (unsigned int i = 0; i < count; ++i) archive_value(*entry.get_value(i), archive, bar);
}

void ParserImpl::archive_value(ParserValue& value, ParserArchive& archive, AppProgressBar* bar)
{
    // A nested group recurses with braces, so its end can be found again in the flat word
    // sequence.
    if (ParserGroup* group = value.get_group()) {
        archive_group(*group, archive, true, bar);
        return;
    }
    CoreString word;
    value.get_text(word, false, 0);
    archive += word;
}

// Rebuilds the text with a space after each word, then parses it: words a and b with the sequence
// 0, 1, 0 give "a b a ".
void ParserImpl::group_set_archive(ParserGroup& group, const ParserArchive& archive, AppProgressBar*)
{
    const CoreVector<CoreString>& words = archive.get_words();
    CoreString text;
    for (const unsigned int& number : archive.get_sequence()) {
        if (number >= words.get_count()) continue;  // a crafted number names no word
        text += words[number];
        text += ' ';
    }
    group.set_text(text, default_parser_serial_version, nullptr);
}

CoreString ParserImpl::save_archive(const ParserArchive& archive, const CoreString& filename, AppProgressBar* bar)
{
    if (filename.is_empty()) return "empty filename";
    parser_progress::set_value(bar, 0.0f);
    CoreString out("KOAF");
    const char zeros[8] = {};
    // Eight zero bytes after the tag put the word count at offset 12, where load_archive_data
    // reads it. The reader does not look at these eight.
    out.append(zeros, 8);
    const CoreVector<CoreString>& words = archive.get_words();
    put_u32(out, words.get_count());
    const SubstitutionTables& t = tables();
    for (const CoreString& word : words) {
        const unsigned int start = out.get_length();
        // One byte more than the word, for the terminator. The data pointer is fetched after the
        // resize, since growing may move the buffer.
        out.set_length(start + word.get_length() + 1);
        char* p = out.get_data_ptr() + start;
        for (unsigned int i = 0; i < word.get_length(); ++i)
            p[i] = static_cast<char>(t.forward[static_cast<unsigned char>(word[i])]);
        // The table maps no other byte to 0, so for a word without zero bytes this is the first
        // zero the reader meets.
        p[word.get_length()] = 0;
    }
    parser_progress::set_value(bar, 0.5f);
    const CoreVector<unsigned int>& sequence = archive.get_sequence();
    put_u32(out, sequence.get_count());
    const unsigned int width = width_for(words.get_count());
    for (const unsigned int& number : sequence) {
        const char bytes[4] = {static_cast<char>(number), static_cast<char>(number >> 8),
                               static_cast<char>(number >> 16), static_cast<char>(number >> 24)};
        // The low bytes come first, so cutting to the width loses nothing: number 300 at width 2
        // is stored as 2C 01.
        out.append(bytes, width);
    }
    bool written = false;
    if (!parser_io::write_file(filename, out.get_data(), out.get_length(), written)) return "cannot open file";
    if (!written) return "cannot write file";
    parser_progress::set_value(bar, 1.0f);
    return CoreString();
}

CoreString ParserImpl::load_archive(ParserArchive& archive, const CoreString& filename, AppProgressBar*)
{
    if (filename.is_empty()) return "empty filename";
    SysFile file(filename, SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY);
    if (!file.is_opened()) return "cannot open file";
    const long long size = file.get_size();
    if (size < 4) {
        file.close();
        return "invalid file size";
    }
    CoreVector<char> data;
    // The count of data is an unsigned int; this limit keeps the cast below exact.
    if (size > 0x7FFFFFFFll) {
        file.close();
        return "invalid file size";
    }
    data.set_count(static_cast<unsigned int>(size));
    const long long got = file.read(data.get_data(), 1, size);
    file.close();
    if (got != size) return "invalid file size";
    return load_archive_data(archive, data.get_data(), data.get_count());
}

// Appends to the archive, while the numbers in the data count from its own first word, so pass an
// empty archive. An error can leave the words and numbers read so far in it.
CoreString ParserImpl::load_archive_data(ParserArchive& archive, const char* data, const unsigned long long& size)
{
    if (size < 4) return "invalid file size";
    if (std::memcmp(data, "KOAF", 4) != 0) return "unknown file format";
    if (size <= 15) return "invalid file size";
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
    const unsigned long long word_count = get_u32(bytes + 12);
    const SubstitutionTables& t = tables();
    CoreVector<CoreString>& words = archive.get_words();
    unsigned long long position = 16;
    CoreString word;
    for (unsigned long long read = 0; read < word_count; ++read) {
        // The position test comes first because size - position is unsigned and would wrap past
        // the end. A word count larger than the data holds ends here, at the first missing
        // terminator. A lone zero byte is a valid empty word.
        const void* zero = position < size ? std::memchr(bytes + position, 0, static_cast<size_t>(size - position)) : nullptr;
        if (!zero) return "invalid file size";
        const unsigned long long end = static_cast<const unsigned char*>(zero) - bytes;
        word.set_length(static_cast<unsigned int>(end - position));
        char* p = word.get_data_ptr();
        for (unsigned long long i = position; i < end; ++i) *p++ = static_cast<char>(t.inverse[bytes[i]]);
        words.add(word);
        position = end + 1;
    }
    // The position is at most size here, since it stands one past a zero found inside the data, or
    // at 16 if there were no words.
    if (size - position < 4) return "invalid file size";
    const unsigned long long count = get_u32(bytes + position);
    position += 4;
    const unsigned int width = width_for(word_count);
    // Dividing the remaining bytes avoids multiplying a count taken from the file. With 10 bytes
    // left at width 4, at most 2 numbers are accepted. The test precedes reserve, so the data size
    // bounds the allocation.
    if ((size - position) / width < count) return "invalid file size";
    CoreVector<unsigned int>& sequence = archive.get_sequence();
    sequence.reserve(static_cast<unsigned int>(sequence.get_count() + count));
    for (unsigned long long i = 0; i < count; ++i, position += width) {
        unsigned int number = bytes[position];
        if (width >= 2) number |= static_cast<unsigned int>(bytes[position + 1]) << 8;
        if (width == 4)
            number |= (static_cast<unsigned int>(bytes[position + 2]) << 16) |
                      (static_cast<unsigned int>(bytes[position + 3]) << 24);
        // Each number must name a word already read, otherwise the load stops with an error.
        if (number >= words.get_count()) return "invalid word number";
        sequence.add(number);
    }
    return CoreString();
}
