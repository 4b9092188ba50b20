#pragma once
// A serial group: an ordered list of owned entries, with an index of the
// ordinary (identifier) entries and one of all the others.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_base/core_version.h"
#include "qd_text_parser/parser_entry.h"

class AppProgressBar;
class ParserArena;
class ParserTextWriter;
class ParserWordStream;

class ParserGroup {
public:
    static constexpr unsigned int npos = 0xFFFFFFFFu;

    explicit ParserGroup(const CoreString& name = CoreString());
    ParserGroup(const ParserGroup& other);
    ParserGroup& operator=(const ParserGroup& other);
    virtual ~ParserGroup();
    // A deep copy of other (name and entries); the source entry stays.
    void set(const ParserGroup& other);

    // A new entry named name (an identifier or a keyword), or null.
    ParserEntry* add_entry(const CoreString& name, const uint32_t& line = 0, const uint32_t& column = 0);
    // Takes the entry over.
    ParserEntry* add_entry(ParserEntry& entry);
    ParserGroup* add_group(const CoreString& name);
    // Takes the group over, unless its name is invalid (then null).
    ParserGroup* add_group(ParserGroup* group);

    unsigned int get_entry_count() const
    {
        const Indexes* kinds = indexes();
        return kinds ? kinds->identifiers.get_count() : slot_count();
    }
    ParserEntry* get_entry(const unsigned int& i) const
    {
        const Indexes* kinds = indexes();
        return slots()[kinds ? kinds->identifiers[i] : i];
    }
    ParserEntry* get_entry(const CoreString& name) const;
    CoreVector<ParserEntry*> get_entries(const CoreString& name) const;
    ParserEntry* get_keyword(const CoreString& name) const;
    // The entries get_keyword searches (all but the identifiers), in order.
    unsigned int get_keyword_count() const { return indexes() ? indexes()->keywords.get_count() : 0u; }
    ParserEntry* get_keyword_entry(const unsigned int& i) const { return slots()[indexes()->keywords[i]]; }
    // Every slot of the list, all kinds (a slot may be null after detach_entry).
    // A read's list becomes the group's own vector here (as a value's object
    // is made when asked for: not from two threads at once on one group).
    const CoreVector<ParserEntry*>& get_all_entries() const
    {
        if (m_read) own_entries();
        return m_entries;
    }

    const CoreString& get_name() const { return m_extras ? m_extras->name : CoreString::get_null_string(); }
    void set_name(const CoreString& name)
    {
        if (m_extras || !name.is_empty()) extras().name = name;
    }
    // A group written on one line even inside text written a line an entry
    // (a short declaration reads as well either way and takes a fifth of the room).
    bool is_one_line() const { return m_extras && m_extras->one_line; }
    void set_one_line(const bool& on)
    {
        if (m_extras || on) extras().one_line = on;
    }
    ParserEntry* get_source_entry() const { return m_source_entry; }
    void set_source_entry(ParserEntry* entry) { m_source_entry = entry; }

    void clear();
    // Empties the slot of the i-th identifier entry; the caller owns the entry.
    void detach_entry(const unsigned int& i);
    void remove_entry(const CoreString& name);
    void move_entry(const unsigned int& from, const unsigned int& to);
    void move_entry(const unsigned int& i, ParserGroup& other);
    void move_entries(ParserGroup& other);

    // Serial text. set_text appends what it reads and warns about bad words
    // with their line and column; the result tells whether the last word was
    // acceptable.
    bool set_text(const CoreString& text, const CoreVersion& version, AppProgressBar* bar);
    bool set_text(const char* text, const unsigned int& length, const CoreVersion& version, AppProgressBar* bar);
    void get_text(CoreString& out, const bool& braces, const bool& multi_line, const unsigned int& level) const;

    // Binary form.
    CoreVector<char> get_binary(const bool& with_name) const;
    void get_binary(CoreVector<char>& out, const bool& with_name) const;
    bool set_binary(const CoreVector<char>& data, unsigned long long& position);
    bool set_binary(const CoreVector<char>& data, unsigned long long& position, const unsigned int& depth);

    // Enciphered text.
    void get_encrypted_text(CoreArray<unsigned char>& out, const CoreString& key, const bool& braces,
                            const bool& multi_line, const unsigned int& level) const;
    void get_encrypted_text(CoreString& out, const CoreString& key, const bool& braces, const bool& multi_line,
                            const unsigned int& level) const;
    bool set_encrypted_text(const CoreArray<unsigned char>& data, const CoreString& key);
    bool set_encrypted_text(const CoreString& hex, const CoreString& key);

    // Groups made while a text is read come from the tree's arena.
    static void* operator new(size_t size);
    static void operator delete(void* group);

private:
    friend class ParserEntry;
    friend class ParserFile;
    friend class ParserValue;
    friend class ParserPendingEntries;
    bool read_words(ParserWordStream& stream, AppProgressBar* bar, const unsigned int& depth);
    // The writer of get_text.
    void write_text(ParserTextWriter& out, const bool& braces, const bool& multi_line, const unsigned int& level) const;
    void append_entry(ParserEntry* entry);
    void rebuild_indexes();
    // Lists every position in the identifier index (the indexes are kept
    // from then on).
    void make_indexes();
    // Appends a read's entries in one step, each listed by its kind.
    void append_entries(ParserEntry* const* entries, const size_t& count);
    void delete_entries();
    // A nested group's read: its entries (all identifiers, none before) are
    // listed in the tree's arena when a read runs, else as append_entries.
    void take_read_entries(ParserEntry* const* entries, const size_t& count);
    // The slots: a read's list, else m_entries.
    ParserEntry* const* slots() const
    {
        return m_read ? reinterpret_cast<ParserEntry* const*>(m_read + 1) : m_entries.get_data();
    }
    unsigned int slot_count() const
    {
        return m_read ? static_cast<unsigned int>(reinterpret_cast<uintptr_t>(m_read[0])) : m_entries.get_count();
    }
    // m_entries takes a read's list over (before any change).
    void own_entries() const;

    mutable CoreVector<ParserEntry*> m_entries;
    // A read's entry list in the tree's arena, after its count (a heap block
    // less for each of the many small groups a read makes); null once
    // m_entries holds the list. Its entries keep that arena alive.
    mutable void** m_read = nullptr;
    // The positions of the identifier entries and of all the others, in
    // order. None while every slot is an identifier entry (or emptied by
    // detach_entry) at its own position, as in most groups.
    struct Indexes {
        CoreVector<unsigned int> identifiers;
        CoreVector<unsigned int> keywords;
    };
    ParserEntry* m_source_entry;
    // What few groups have (most are a read's unnamed group values): a name,
    // the indexes, and the arena that the texts read into the group fill
    // (one reference).
    struct Extras {
        CoreString name;
        std::unique_ptr<Indexes> indexes;
        ParserArena* arena = nullptr;
        bool one_line = false;
    };
    std::unique_ptr<Extras> m_extras;
    Extras& extras();
    Indexes* indexes() const { return m_extras ? m_extras->indexes.get() : nullptr; }
};
