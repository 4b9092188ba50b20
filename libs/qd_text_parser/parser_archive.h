#pragma once
// The archive form of a serial group: every distinct word of its text once,
// and the text as a sequence of word numbers. ParserImpl fills an archive
// from a tree, writes and reads the file ("KOAF") and rebuilds a tree.

#include <cstdint>

#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"

class AppProgressBar;
class ParserEntry;
class ParserGroup;
class ParserValue;

class ParserArchive {
public:
    ParserArchive() = default;
    ParserArchive(const ParserArchive&) = default;
    ParserArchive(ParserArchive&&) noexcept = default;
    ParserArchive& operator=(const ParserArchive&) = default;
    ParserArchive& operator=(ParserArchive&&) noexcept = default;

    // Appends the word's number to the sequence, numbering a new word.
    ParserArchive& operator+=(const CoreString& word);

    const CoreVector<CoreString>& get_words() const { return m_words; }
    const CoreVector<unsigned int>& get_sequence() const { return m_sequence; }
    CoreVector<CoreString>& get_words() { return m_words; }
    CoreVector<unsigned int>& get_sequence() { return m_sequence; }

private:
    CoreHashTable<CoreString, unsigned int> m_lookup;
    CoreVector<CoreString> m_words;
    CoreVector<unsigned int> m_sequence;
};

class ParserImpl {
public:
    static void archive_group(ParserGroup& group, ParserArchive& archive, const bool& braces, AppProgressBar* bar);
    static void archive_entry(ParserEntry& entry, ParserArchive& archive, AppProgressBar* bar);
    static void archive_value(ParserValue& value, ParserArchive& archive, AppProgressBar* bar);
    static void group_set_archive(ParserGroup& group, const ParserArchive& archive, AppProgressBar* bar);
    // Empty on success, else the reason.
    static CoreString save_archive(const ParserArchive& archive, const CoreString& filename, AppProgressBar* bar);
    static CoreString load_archive(ParserArchive& archive, const CoreString& filename, AppProgressBar* bar);
    // The reading of load_archive on bytes already in memory.
    static CoreString load_archive_data(ParserArchive& archive, const char* data, const unsigned long long& size);
    // The byte table applied to every word byte on writing (0 stays 0).
    static unsigned char substitute(const unsigned char& byte);
    static unsigned char unsubstitute(const unsigned char& byte);
};
