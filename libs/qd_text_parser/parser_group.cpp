#include "qd_text_parser/parser_group.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

#include <emmintrin.h>

#include "qd_base/core_log.h"
#include "qd_text_parser/parser_cipher.h"
#include "qd_text_parser/parser_split_read.h"
#include "qd_text_parser/parser_word.h"
#include "qd_text_parser/private/parser_arena.h"
#include "qd_text_parser/private/parser_chunk.h"
#include "qd_text_parser/private/parser_progress.h"
#include "qd_text_parser/private/parser_split.h"
#include "qd_text_parser/private/parser_word_cut.h"
#include "qd_text_parser/private/parser_writer.h"

static_assert(sizeof(ParserGroup) <= 48, "a group of a read takes 48 bytes");

ParserGroup::ParserGroup(const CoreString& name) : m_source_entry(nullptr) { set_name(name); }

ParserGroup::ParserGroup(const ParserGroup& other) : m_source_entry(nullptr) { set(other); }

ParserGroup::Extras& ParserGroup::extras()
{
    if (!m_extras) m_extras = std::make_unique<Extras>();
    return *m_extras;
}

ParserGroup& ParserGroup::operator=(const ParserGroup& other)
{
    if (this != &other) set(other);
    return *this;
}

ParserGroup::~ParserGroup() { delete_entries(); }

void* ParserGroup::operator new(size_t size) { return ParserArena::allocate_object(size); }

void ParserGroup::operator delete(void* group) { ParserArena::release_object(group); }

void ParserGroup::delete_entries()
{
    if (m_read) {
        // The list lies in the arena its entries keep alive: each slot is
        // read before its entry goes, and nothing after the last.
        ParserEntry* const* items = slots();
        const unsigned int count = slot_count();
        m_read = nullptr;
        for (unsigned int i = 0; i < count; ++i) {
            // A read's list holds only the entries the read made (any change
            // to the list takes it over first): plain entries, taken apart in
            // place as their destructor would.
            ParserEntry* const entry = items[i];
            ParserEntry::ValueList& values = entry->m_values;
            ParserEntry::Slot* const first = values.begin();
            const unsigned int held = values.get_count();
            for (unsigned int k = 0; k < held; ++k) {
                const ParserEntry::Slot& slot = first[k];
                if (slot.type == ParserEntry::s_object_slot) delete slot.object;
                else if (slot.type == ParserValue::TYPE_GROUP) delete slot.group;
            }
            // Only a list of values has memory of its own.
            if (first != reinterpret_cast<ParserEntry::Slot*>(&values)) values.~ValueList();
            const ParserEntry::NameMode mode = entry->name_mode();
            if (mode == ParserEntry::NAME_OWNED || mode == ParserEntry::NAME_EXTRAS) entry->destroy_name();
            ParserArena::release_read_object(entry);
        }
    }
    for (ParserEntry* entry : m_entries) delete entry;
    m_entries.remove_all();
    if (!m_extras) return;
    m_extras->indexes.reset();
    // The next read fills a new arena: the old one goes with its last object,
    // so a tree cleared and read again does not keep growing.
    if (m_extras->arena) {
        m_extras->arena->release();
        m_extras->arena = nullptr;
    }
}

void ParserGroup::set(const ParserGroup& other)
{
    if (this == &other) return;
    CoreVector<ParserEntry*> copies;
    const unsigned int count = other.slot_count();
    copies.reserve(count);
    for (unsigned int i = 0; i < count; ++i)
        if (const ParserEntry* entry = other.slots()[i]) copies.add(new ParserEntry(*entry));
    delete_entries();
    set_name(other.get_name());
    set_one_line(other.is_one_line());
    m_entries = std::move(copies);
    rebuild_indexes();
}

void ParserGroup::own_entries() const
{
    if (!m_read) return;
    const unsigned int count = slot_count();
    CoreVector<ParserEntry*> owned;
    owned.reserve(count);
    owned.add_array(slots(), count);
    m_entries = std::move(owned);
    m_read = nullptr;
}

void ParserGroup::append_entry(ParserEntry* entry)
{
    own_entries();
    const bool identifier = entry->get_type() == ParserEntry::TYPE_IDENTIFIER;
    if (!indexes() && !identifier) make_indexes();
    const unsigned int position = m_entries.add(entry);
    if (!indexes()) return;
    if (identifier) indexes()->identifiers.add(position);
    else indexes()->keywords.add(position);
}

void ParserGroup::take_read_entries(ParserEntry* const* entries, const size_t& count)
{
    if (!m_read && m_entries.is_empty() && !indexes()) {
        size_t identifiers = 0;
        for (size_t i = 0; i < count; ++i)
            if (entries[i]->get_type() == ParserEntry::TYPE_IDENTIFIER) ++identifiers;
        if (identifiers == count) {
            m_read = ParserArena::copy_list(reinterpret_cast<void* const*>(entries), count);
            if (m_read) return;
        }
    }
    append_entries(entries, count);
}

void ParserGroup::append_entries(ParserEntry* const* entries, const size_t& count)
{
    own_entries();
    unsigned int identifiers = 0;
    for (size_t i = 0; i < count; ++i)
        if (entries[i]->get_type() == ParserEntry::TYPE_IDENTIFIER) ++identifiers;
    m_entries.reserve(m_entries.get_count() + static_cast<unsigned int>(count));
    if (!indexes() && identifiers == count) {
        m_entries.add_array(entries, static_cast<unsigned int>(count));
        return;
    }
    make_indexes();
    indexes()->identifiers.reserve(indexes()->identifiers.get_count() + identifiers);
    indexes()->keywords.reserve(indexes()->keywords.get_count() + static_cast<unsigned int>(count - identifiers));
    for (size_t i = 0; i < count; ++i) {
        const unsigned int position = m_entries.add(entries[i]);
        if (entries[i]->get_type() == ParserEntry::TYPE_IDENTIFIER) indexes()->identifiers.add(position);
        else indexes()->keywords.add(position);
    }
}

void ParserGroup::make_indexes()
{
    if (indexes()) return;
    own_entries();
    extras().indexes = std::make_unique<Indexes>();
    indexes()->identifiers.reserve(m_entries.get_count() + 1);
    for (unsigned int i = 0; i < m_entries.get_count(); ++i) indexes()->identifiers.add(i);
}

void ParserGroup::rebuild_indexes()
{
    own_entries();
    // None when every slot holds an identifier entry.
    bool plain = true;
    for (const ParserEntry* entry : m_entries)
        if (!entry || entry->get_type() != ParserEntry::TYPE_IDENTIFIER) plain = false;
    if (plain) {
        if (m_extras) m_extras->indexes.reset();
        return;
    }
    extras().indexes = std::make_unique<Indexes>();
    for (unsigned int i = 0; i < m_entries.get_count(); ++i) {
        const ParserEntry* entry = m_entries[i];
        if (!entry) continue;
        if (entry->get_type() == ParserEntry::TYPE_IDENTIFIER) indexes()->identifiers.add(i);
        else indexes()->keywords.add(i);
    }
}

ParserEntry* ParserGroup::add_entry(const CoreString& name, const uint32_t& line, const uint32_t& column)
{
    ParserWord word(name, true, default_parser_serial_version);
    ParserEntry::Type kind;
    if (word.is_identifier()) kind = ParserEntry::TYPE_IDENTIFIER;
    else if (word.is_keyword()) kind = ParserEntry::TYPE_KEYWORD;
    else {
        CORE_LOG_WARNING("ParserGroup.add_entry: '" << name << "' is not a valid entry name\n");
        return nullptr;
    }
    ParserEntry* entry = new ParserEntry(name, kind, line, column);
    append_entry(entry);
    return entry;
}

ParserEntry* ParserGroup::add_entry(ParserEntry& entry)
{
    append_entry(&entry);
    return &entry;
}

ParserGroup* ParserGroup::add_group(const CoreString& name)
{
    ParserEntry* entry = add_entry(name, 0, 0);
    return entry ? entry->add_group(nullptr) : nullptr;
}

ParserGroup* ParserGroup::add_group(ParserGroup* group)
{
    if (!group) return nullptr;
    ParserEntry* entry = add_entry(group->get_name(), 0, 0);
    return entry ? entry->add_group(group) : nullptr;
}

ParserEntry* ParserGroup::get_entry(const CoreString& name) const
{
    const unsigned int count = get_entry_count();
    for (unsigned int i = 0; i < count; ++i) {
        ParserEntry* entry = get_entry(i);
        if (entry && entry->has_name(name)) return entry;
    }
    return nullptr;
}

CoreVector<ParserEntry*> ParserGroup::get_entries(const CoreString& name) const
{
    CoreVector<ParserEntry*> result;
    const unsigned int count = get_entry_count();
    for (unsigned int i = 0; i < count; ++i) {
        ParserEntry* entry = get_entry(i);
        if (entry && entry->has_name(name)) result.add(entry);
    }
    return result;
}

ParserEntry* ParserGroup::get_keyword(const CoreString& name) const
{
    if (!indexes()) return nullptr;
    for (const unsigned int& i : indexes()->keywords) {
        ParserEntry* entry = slots()[i];
        if (entry && entry->has_name(name)) return entry;
    }
    return nullptr;
}

void ParserGroup::clear()
{
    // The tree's objects go with one count change an arena, not one each (a
    // reader lets each part of a large tree go so as it reads on).
    const ParserArena::ReleaseBatch batch;
    delete_entries();
}

void ParserGroup::detach_entry(const unsigned int& i)
{
    if (i >= get_entry_count()) return;
    own_entries();
    m_entries[indexes() ? indexes()->identifiers[i] : i] = nullptr;
}

void ParserGroup::remove_entry(const CoreString& name)
{
    own_entries();
    unsigned int kept = 0;
    for (unsigned int i = 0; i < m_entries.get_count(); ++i) {
        ParserEntry* entry = m_entries[i];
        if (entry && entry->has_name(name)) delete entry;
        else m_entries[kept++] = entry;
    }
    m_entries.set_count(kept);
    rebuild_indexes();
}

void ParserGroup::move_entry(const unsigned int& from, const unsigned int& to)
{
    own_entries();
    const unsigned int n = m_entries.get_count();
    if (from == to || from >= n || to >= n) return;
    ParserEntry* entry = m_entries[from];
    if (from < to) std::copy(m_entries.begin() + from + 1, m_entries.begin() + to + 1, m_entries.begin() + from);
    else std::copy_backward(m_entries.begin() + to, m_entries.begin() + from, m_entries.begin() + from + 1);
    m_entries[to] = entry;
    rebuild_indexes();
}

void ParserGroup::move_entry(const unsigned int& i, ParserGroup& other)
{
    own_entries();
    if (i >= m_entries.get_count() || &other == this) return;
    ParserEntry* entry = m_entries[i];
    m_entries.remove(i);
    rebuild_indexes();
    if (entry) other.append_entry(entry);
}

void ParserGroup::move_entries(ParserGroup& other)
{
    if (&other == this) return;
    own_entries();
    unsigned int kept = 0;
    for (unsigned int i = 0; i < m_entries.get_count(); ++i) {
        ParserEntry* entry = m_entries[i];
        // Raw text stands for entries written beforehand: it moves with them.
        const bool content = entry && (entry->get_type() == ParserEntry::TYPE_IDENTIFIER ||
                                       entry->get_type() == ParserEntry::TYPE_RAW_TEXT);
        if (content) other.append_entry(entry);
        else if (entry) m_entries[kept++] = entry;
    }
    m_entries.set_count(kept);
    rebuild_indexes();
}

// Reading --------------------------------------------------------------------

namespace {

// What the previous word was, for the checks of the next one.
enum WordClass : int { CLASS_ERROR = -1, CLASS_NAME = -2, CLASS_OPERATOR = -3, CLASS_SEPARATOR = -4 };

void report(const ParserWordStream& word, const char* rest_before, const CoreString& text, const char* rest_after)
{
    if (parser_split_holds_message() || !core_log_admits(2)) return;
    CoreLogStream stream;
    stream << "ParserGroup.set_text: (" << word.get_line() << ":" << word.get_column() << rest_before << text
           << rest_after;
    CoreLogHandler::s_main_log_handler.log(2, stream);
}

void report(const ParserWordStream& word, const char* rest)
{
    if (parser_split_holds_message() || !core_log_admits(2)) return;
    CoreLogStream stream;
    stream << "ParserGroup.set_text: (" << word.get_line() << ":" << word.get_column() << rest;
    CoreLogHandler::s_main_log_handler.log(2, stream);
}

}  // namespace

bool ParserGroup::set_text(const CoreString& text, const CoreVersion& version, AppProgressBar* bar)
{
    return set_text(text.get_data(), text.get_length(), version, bar);
}

bool ParserGroup::set_text(const char* text, const unsigned int& length, const CoreVersion& version,
                           AppProgressBar* bar)
{
    ParserWordStream stream(text, length, version);
    if (t_parser_split_check) stream.m_current_line = t_parser_split_check->first_line;
    // What the read makes lives in this group's arena.
    Extras& own = extras();
    if (!own.arena) own.arena = ParserArena::create();
    ParserArena::Scope scope(own.arena);
    return read_words(stream, bar, 0);
}

// Split reads ----------------------------------------------------------------

thread_local ParserSplitCheck* t_parser_split_check = nullptr;

namespace {

thread_local unsigned int t_split_pieces = 1;
thread_local unsigned int t_split_scopes = 0;
thread_local unsigned long long t_split_min_piece = 16ull << 20;
thread_local unsigned int t_split_last_pieces = 1;

// The line ends in [from, to) as the word stream counts them (each line
// feed and each carriage return), sixteen bytes at a time where it can.
unsigned int count_line_ends(const char* text, size_t from, const size_t& to)
{
    unsigned int lines = 0;
#if defined(__SSE2__)
    for (; from + 16 <= to; from += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from));
        const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\r')));
        lines += static_cast<unsigned int>(__builtin_popcount(_mm_movemask_epi8(ends)));
    }
#endif
    for (; from < to; ++from) lines += text[from] == '\n' || text[from] == '\r';
    return lines;
}

// The first "\n}\n" in [from, to) of text (where its line feed stands), or
// to: sixteen closing braces tested at a time where it can, as a text of
// one context holds none before its end (a byte search of the three bytes
// tried each of the text's many line feeds).
size_t find_lone_brace_line(const char* text, const size_t& from, const size_t& to)
{
    size_t brace = from + 1;
#if defined(__SSE2__)
    for (; brace + 17 <= to; brace += 16) {
        const __m128i braces = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + brace)),
                                              _mm_set1_epi8('}'));
        const __m128i before = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + brace - 1)),
                                              _mm_set1_epi8('\n'));
        const __m128i after = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + brace + 1)),
                                             _mm_set1_epi8('\n'));
        const unsigned int mask =
            static_cast<unsigned int>(_mm_movemask_epi8(_mm_and_si128(braces, _mm_and_si128(before, after))));
        if (mask) return brace + static_cast<unsigned int>(__builtin_ctz(mask)) - 1;
    }
#endif
    for (; brace + 1 < to; ++brace)
        if (text[brace] == '}' && text[brace - 1] == '\n' && text[brace + 1] == '\n') return brace - 1;
    return to;
}

} // namespace

ParserSplitReadScope::ParserSplitReadScope(const unsigned int& pieces, const unsigned long long& min_piece_bytes)
    : m_previous_pieces(t_split_pieces), m_previous_min(t_split_min_piece)
{
    t_split_pieces = pieces > 0 ? pieces : 1;
    t_split_min_piece = min_piece_bytes > 0 ? min_piece_bytes : 1;
    t_split_last_pieces = 1;
    ++t_split_scopes;
}

ParserSplitReadScope::~ParserSplitReadScope()
{
    --t_split_scopes;
    t_split_pieces = m_previous_pieces;
    t_split_min_piece = m_previous_min;
}

bool ParserSplitReadScope::is_active() { return t_split_scopes > 0; }

unsigned int ParserSplitReadScope::get_last_piece_count() { return t_split_last_pieces; }

bool parser_split::wants_split(const unsigned long long& length)
{
    return t_split_pieces > 1 && !t_parser_split_check && length / 2 >= t_split_min_piece;
}

// The entries a read makes wait on the arena's stack (nested groups above
// their parent's) and join their group in one step when it closes, so that
// its lists are allocated once at their size.
class ParserPendingEntries {
public:
    ParserPendingEntries(ParserGroup& group, const bool& nested)
        : m_stack(ParserArena::pending_entries()), m_base(m_stack.size()), m_group(group), m_nested(nested)
    {
    }
    ParserPendingEntries(const ParserPendingEntries&) = delete;
    ParserPendingEntries& operator=(const ParserPendingEntries&) = delete;
    ~ParserPendingEntries()
    {
        if (m_stack.size() > m_base) {
            ParserEntry* const* entries = reinterpret_cast<ParserEntry* const*>(m_stack.data() + m_base);
            if (m_nested) m_group.take_read_entries(entries, m_stack.size() - m_base);
            else m_group.append_entries(entries, m_stack.size() - m_base);
        }
        m_stack.resize(m_base);
    }
    void add(ParserEntry* entry) { m_stack.push_back(entry); }
    // Every entry of from joins to after its own, in order (a piece of a
    // split read joining the read's root).
    static void join(ParserGroup& from, ParserGroup& to)
    {
        from.own_entries();
        to.append_entries(from.m_entries.get_data(), from.m_entries.get_count());
        from.m_entries.remove_all();
        if (from.m_extras) from.m_extras->indexes.reset();
    }

private:
    std::vector<void*>& m_stack;
    const size_t m_base;
    ParserGroup& m_group;
    const bool m_nested;  // a group value's read, not the read's own group
};

bool parser_split::set_text(ParserGroup& root, const CoreString& text, const CoreVersion& version)
{
    const char* const data = text.get_data();
    const size_t length = text.get_length();
    t_split_last_pieces = 1;
    // Cuts after a line that is a lone closing brace, the first at or after
    // each share of the text: where a saved file ends a top-level context.
    // Whether the read takes it so is what the pieces' checks tell.
    std::vector<size_t> cuts{0};
    const unsigned long long most = std::min<unsigned long long>(t_split_pieces, length / t_split_min_piece);
    for (unsigned long long k = 1; k < most; ++k) {
        const size_t from = std::max<size_t>(cuts.back() + t_split_min_piece, length / most * k);
        if (from + 3 > length) break;
        const size_t found = find_lone_brace_line(data, from - 1, length);
        if (found == length) break;
        const size_t cut = found + 3;
        if (cut >= length) break;
        cuts.push_back(cut);
    }
    const size_t count = cuts.size();
    if (count < 2) return root.set_text(data, static_cast<unsigned int>(length), version, nullptr);
    cuts.push_back(length);

    struct Piece {
        std::unique_ptr<ParserGroup> group = std::make_unique<ParserGroup>();
        ParserSplitCheck check;
        bool parsed = false;
        bool failed = false;
    };
    std::vector<Piece> pieces(count);
    for (size_t k = 1; k < count; ++k)
        pieces[k].check.first_line = pieces[k - 1].check.first_line + count_line_ends(data, cuts[k - 1], cuts[k]);
    const auto read_piece = [&](const size_t& k) {
        Piece& piece = pieces[k];
        t_parser_split_check = &piece.check;
        try {
            piece.parsed = piece.group->set_text(data + cuts[k], static_cast<unsigned int>(cuts[k + 1] - cuts[k]),
                                                 version, nullptr);
        } catch (...) {
            piece.failed = true;
        }
        t_parser_split_check = nullptr;
    };
    {
        // Joined on every way out, the first piece's failure too.
        struct Helpers {
            std::vector<std::thread> threads;
            ~Helpers()
            {
                for (std::thread& thread : threads) thread.join();
            }
        } helpers;
        try {
            for (size_t k = 1; k < count; ++k) helpers.threads.emplace_back(read_piece, k);
        } catch (...) {
            // No thread to be had: the pieces not started are read here.
            for (size_t k = helpers.threads.size() + 1; k < count; ++k) read_piece(k);
        }
        read_piece(0);
    }
    // The pieces are the whole read when none held a message back and each
    // cut fell between top-level entries: an entry's group closed before it
    // and an entry began after it, as the read in one piece takes them.
    bool whole = true;
    for (size_t k = 0; k < count && whole; ++k) {
        const Piece& piece = pieces[k];
        whole = !piece.failed && !piece.check.would_log && (k + 1 == count || piece.check.ends_with_group) &&
                (k == 0 || piece.check.starts_with_entry);
    }
    if (!whole) {
        pieces.clear();
        return root.set_text(data, static_cast<unsigned int>(length), version, nullptr);
    }
    for (Piece& piece : pieces) ParserPendingEntries::join(*piece.group, root);
    t_split_last_pieces = static_cast<unsigned int>(count);
    return pieces.back().parsed;
}

namespace {

// What the top-level groups of a read hold lives in arenas of a few MiB
// each, apart from the top-level entries: each such arena goes with the
// last entry it holds, so that a reader consuming a large file part by part
// lets go of each part while it reads on. The groups one level further down
// (the objects of a context) fill parts of their own in the same way, so
// that a reader letting go of each object's group as it is taken frees a
// large top-level group's memory while it reads on, not only at its end.
class ParserParts {
public:
    ParserParts() = default;
    ParserParts(const ParserParts&) = delete;
    ParserParts& operator=(const ParserParts&) = delete;
    ~ParserParts()
    {
        if (m_part) m_part->release();
    }
    // The part to fill next; fresh: a new one even when this one has room.
    ParserArena* next(const bool& fresh = false)
    {
        if (m_part && (fresh || m_part->get_reserved_bytes() >= s_part_bytes)) {
            m_part->release();
            m_part = nullptr;
        }
        if (!m_part) {
            m_part = ParserArena::create();
            ++m_made;
        }
        return m_part;
    }
    // How many parts were made.
    unsigned int get_made_count() const { return m_made; }

private:
    static constexpr unsigned long long s_part_bytes = 8ull << 20;
    ParserArena* m_part = nullptr;  // one reference, this one's
    unsigned int m_made = 0;
};

// The parts of the groups below the top-level groups of the read running on
// this thread (shared by all its top-level groups, as theirs are).
thread_local ParserParts* t_nested_parts = nullptr;

}  // namespace

bool ParserGroup::read_words(ParserWordStream& word, AppProgressBar* bar, const unsigned int& depth)
{
    ParserPendingEntries pending(*this, depth > 0);
    ParserParts parts;
    // A read's own group: the parts of the groups below its groups, for
    // this read (a read started inside it has its own).
    std::optional<ParserParts> nested_parts;
    ParserParts* const outer_nested = t_nested_parts;
    if (depth == 0) t_nested_parts = &nested_parts.emplace();
    // A top-level part holds little beside the parts below it (the entries
    // of its groups): it goes on to a new one with them, so that it does not
    // keep the memory of the many groups read before alive until the last.
    unsigned int nested_seen = 1;  // the first part below is no move on
    struct NestedPartsBack {
        ParserParts* const outer;
        const bool restore;
        ~NestedPartsBack()
        {
            if (restore) t_nested_parts = outer;
        }
    } nested_back{outer_nested, depth == 0};
    // A piece of a split read notes how its top level begins and ends.
    ParserSplitCheck* const check = depth == 0 ? t_parser_split_check : nullptr;
    ParserEntry* current = nullptr;
    unsigned int value_count = 0;
    int previous = CLASS_ERROR;
    bool any_word = false;
    unsigned int stray_braces = 0;  // "{" without entry, read into this group
    // What a word does in the group, in the order the rules take it.
    enum Step {
        STEP_VALUE,
        STEP_OPEN,
        STEP_CLOSE,
        STEP_ARGUMENTS,
        STEP_ARGUMENTS_END,
        STEP_NAME,
        STEP_EQUALS,
        STEP_COMMA,
        STEP_UNKNOWN,
        STEP_RULES  // not told yet
    };
    for (;;) {
        const ParserWordStream::Cut cut = word.cut_next_word();
        if (bar) parser_progress::set_value(bar, word.get_end() ? float(word.get_cursor()) / float(word.get_end()) : 1.0f);
        if (word.is_empty()) break;
        const bool first_word = !any_word;
        any_word = true;
        if (check) check->ends_with_group = false;
        const char first = word[0];
        const bool single = word.get_length() == 1;
        const bool more = word.has_more_after_word();  // before a name is cut to its base
        ParserValue::Type value_type;
        // The cut tells the common words apart at once, as the rules below
        // would; it leaves the others to them.
        Step step = STEP_RULES;
        switch (cut) {
        case ParserWordStream::CUT_STRING:
            word.take_string(value_type);
            step = STEP_VALUE;
            break;
        case ParserWordStream::CUT_DELIMITER:
            switch (first) {
            case '{': step = STEP_OPEN; break;
            case '}': step = STEP_CLOSE; break;
            case '(': step = STEP_ARGUMENTS; break;
            case ')': step = STEP_ARGUMENTS_END; break;
            case '=': step = STEP_EQUALS; break;
            case ',': step = STEP_COMMA; break;
            default: break;
            }
            break;
        case ParserWordStream::CUT_NAME:
            if (word.take_plain_name()) step = STEP_NAME;
            break;
        default: break;
        }
        if (step == STEP_RULES) {
            // Most words are numbers and strings, told at once; braces and
            // parentheses next, which no other rule takes (they would
            // otherwise be tried as every kind of name and value first).
            if (word.classify_value(value_type)) step = STEP_VALUE;
            else if (single && first == '{') step = STEP_OPEN;
            else if (single && first == '}') step = STEP_CLOSE;
            else if (single && first == '(') step = STEP_ARGUMENTS;
            else if (single && first == ')') step = STEP_ARGUMENTS_END;
            else if (word.is_identifier() || word.is_keyword()) step = STEP_NAME;
            else if (single && first == '=') step = STEP_EQUALS;
            else if (single && first == ',') step = STEP_COMMA;
            else if (word.is_value(value_type)) step = STEP_VALUE;
            else step = STEP_UNKNOWN;
        }
        switch (step) {
        case STEP_VALUE:
            if (current) {
                // A read's entry keeps the text of a string without escapes or
                // of a number without '#' or '/' as add_word would, without
                // its checks.
                if (cut == ParserWordStream::CUT_STRING && current->in_arena() && ParserArena::is_reading())
                    current->m_values.add_read_text(value_type, word.get_chars() + 1, word.get_length() - 2);
                else if (cut == ParserWordStream::CUT_PLAIN && current->in_arena() && ParserArena::is_reading() &&
                         (value_type == ParserValue::TYPE_INT || value_type == ParserValue::TYPE_DOUBLE))
                    current->m_values.add_read_text(value_type, word.get_chars(), word.get_length());
                else if (value_type != ParserValue::TYPE_EMPTY)
                    current->add_word(word, value_type);
                previous = word.get_type();
                ++value_count;
            } else {
                report(word, ") Value without entry: ", word.get_string(), "\n");
                previous = CLASS_ERROR;
            }
            break;
        case STEP_OPEN:
            if (current) {
                if (depth + 1 > ParserValue::s_max_depth) {
                    report(word, ") Groups nested deeper than 1000 levels, the group is skipped\n");
                    // Skip to the matching brace without recursion.
                    unsigned int open = 1;
                    while (open > 0) {
                        word.cut_next_word();
                        if (word.is_empty()) break;
                        if (word.get_length() == 1 && word[0] == '{') ++open;
                        else if (word.get_length() == 1 && word[0] == '}') --open;
                    }
                    previous = CLASS_ERROR;
                } else if (depth == 0) {
                    ParserGroup* group = current->add_group(nullptr);
                    const unsigned int nested_made = nested_parts->get_made_count();
                    const ParserArena::Scope scope(parts.next(nested_made > nested_seen));
                    nested_seen = std::max(nested_made, nested_seen);
                    group->read_words(word, nullptr, depth + 1);
                    if (check) check->ends_with_group = !word.is_empty();
                } else if (depth == 1 && t_nested_parts) {
                    ParserGroup* group = current->add_group(nullptr);
                    const ParserArena::Scope scope(t_nested_parts->next());
                    group->read_words(word, nullptr, depth + 1);
                } else {
                    ParserGroup* group = current->add_group(nullptr);
                    group->read_words(word, nullptr, depth + 1);
                }
                current = nullptr;
            } else {
                report(word, ") Group without entry\n");
                previous = CLASS_ERROR;
                ++stray_braces;
            }
            break;
        case STEP_CLOSE:
            if (stray_braces > 0) {
                // Closes a "{" that had no entry: its words stay in this group.
                --stray_braces;
                current = nullptr;
                continue;
            }
            if (depth == 0) {
                // Reading goes on: the words after a stray brace are kept.
                report(word, ") Closing brace without group\n");
                current = nullptr;
                previous = CLASS_ERROR;
                continue;
            }
            return true;
        case STEP_ARGUMENTS: {
            const char* problem = nullptr;
            if (!current) problem = ") Argument list without entry\n";
            else if (current->has_value() || value_count > 0) problem = ") Cannot mix argument list with entry values\n";
            else if (current->get_type() == ParserEntry::TYPE_FUNCTION) problem = ") Argument list inside an argument list\n";
            else if (current->get_type() == ParserEntry::TYPE_KEYWORD) problem = ") Function call on keyword\n";
            if (problem) {
                report(word, problem);
                current = nullptr;
                previous = CLASS_ERROR;
            } else {
                // The entry joins the group when it closes, listed by this kind.
                current->set_kind(ParserEntry::TYPE_FUNCTION);
            }
            break;
        }
        case STEP_ARGUMENTS_END:
            if (!current) {
                report(word, ") Closing an argument list without entry\n");
                previous = CLASS_ERROR;
            } else if (current->get_type() != ParserEntry::TYPE_FUNCTION) {
                report(word, ") Closing an argument list in a non function call\n");
                previous = CLASS_ERROR;
            }
            current = nullptr;
            break;
        case STEP_NAME: {
            const ParserWord* templ = word.get_template();
            if (templ && templ->has_template()) {
                report(word, ") Entry '", word.get_string(), "' has template inside template declaration.\n");
                previous = CLASS_ERROR;
            } else if (more && (!current || value_count > 0)) {
                const ParserEntry::Type kind =
                    word.get_type() == ParserWord::TYPE_KEYWORD ? ParserEntry::TYPE_KEYWORD : ParserEntry::TYPE_IDENTIFIER;
                current = new ParserEntry(word.get_chars(), word.get_length(), kind, word.get_line(), word.get_column());
                if (word.is_array()) current->set_array(true, word.get_array_count());
                if (templ) current->set_template(templ->get_raw());
                if (check && first_word) check->starts_with_entry = true;
                pending.add(current);
                previous = CLASS_NAME;
                value_count = 0;
            } else {
                report(word, ") Entry '", word.get_string(), "' has no value.\n");
                previous = CLASS_ERROR;
            }
            break;
        }
        case STEP_EQUALS:
            if (previous == CLASS_NAME) {
                previous = CLASS_OPERATOR;
            } else {
                report(word, ") Entry '=' wrongly placed.\n");
                current = nullptr;
                previous = CLASS_ERROR;
            }
            break;
        case STEP_COMMA:
            if (previous >= 0 && ParserWord::is_value_type(static_cast<ParserWord::Type>(previous))) {
                previous = CLASS_SEPARATOR;
            } else {
                report(word, ") Entry ',' wrongly placed.\n");
                current = nullptr;
                previous = CLASS_ERROR;
            }
            break;
        case STEP_UNKNOWN:
        case STEP_RULES:
            report(word, ") Unknown word type: '", word.get_string(), "'\n");
            previous = CLASS_ERROR;
            break;
        }
    }
    if (!any_word) return false;
    return previous != CLASS_ERROR && previous != ParserWord::TYPE_EMPTY_TAG;
}

// Writing --------------------------------------------------------------------

namespace {

// A line end, then four spaces per level.
void new_line(ParserTextWriter& out, const unsigned int& count)
{
    static const char s_line[] =
        "\n                                                                "
        "                                                                ";  // 128 spaces
    unsigned long long n = 4ull * count;
    const unsigned int first = n > 128 ? 128u : static_cast<unsigned int>(n);
    out.write(s_line, first + 1);
    n -= first;
    while (n > 0) {
        const unsigned int piece = n > 128 ? 128u : static_cast<unsigned int>(n);
        out.write(s_line + 1, piece);
        n -= piece;
    }
}

}  // namespace

void ParserGroup::get_text(CoreString& out, const bool& braces, const bool& multi_line, const unsigned int& level) const
{
    ParserTextWriter writer(out);
    write_text(writer, braces, multi_line, level);
    writer.flush();
}

void ParserGroup::write_text(ParserTextWriter& out, const bool& braces, const bool& multi_line,
                             const unsigned int& level) const
{
    const unsigned int count = braces ? level : (level > 0 ? level - 1 : 0);
    const bool lines = multi_line && !is_one_line();
    if (braces) {
        const CoreString& name = get_name();
        if (name.is_empty()) {
            out.put('{');
        } else {
            out.write(name.get_data(), name.get_length());
            out.write(" {", 2);
        }
    }
    const unsigned int slot_total = slot_count();
    for (unsigned int i = 0; i < slot_total; ++i) {
        const ParserEntry* entry = slots()[i];
        if (!entry) continue;
        if (lines) new_line(out, count);
        else out.put(' ');
        entry->write_text(out, lines, count + 1);
    }
    if (braces) {
        if (lines) {
            new_line(out, level > 0 ? level - 1 : 0);
            out.put('}');
        } else {
            out.write(" }", 2);
        }
    }
}

// Binary form ----------------------------------------------------------------

CoreVector<char> ParserGroup::get_binary(const bool& with_name) const
{
    CoreVector<char> out;
    get_binary(out, with_name);
    return out;
}

void ParserGroup::get_binary(CoreVector<char>& out, const bool& with_name) const
{
    if (with_name) ParserValue::string_to_bin(out, get_name());
    const unsigned int size_at = parser_chunk::begin(out);
    const unsigned int count = slot_count();
    for (unsigned int i = 0; i < count; ++i)
        if (const ParserEntry* entry = slots()[i]) entry->get_binary(out);
    parser_chunk::end(out, size_at);
}

bool ParserGroup::set_binary(const CoreVector<char>& data, unsigned long long& position)
{
    return set_binary(data, position, 0);
}

bool ParserGroup::set_binary(const CoreVector<char>& data, unsigned long long& position, const unsigned int& depth)
{
    unsigned long long size = 0;
    if (!parser_chunk::read_size(data, position, size)) {
        CORE_LOG_WARNING("ParserGroup.set_binary: ParserGroup size larger than the given data\n");
        return false;
    }
    const unsigned long long end = position + size;
    while (position < end) {
        const CoreString name = ParserValue::bin_to_string(data, position);
        if (name.is_empty()) {
            CORE_LOG_WARNING("ParserGroup.set_binary: Failed to read entry name\n");
            return false;
        }
        ParserEntry* entry = new ParserEntry(name, ParserEntry::TYPE_IDENTIFIER, 0, 0);
        if (!entry->set_binary(data, position, depth)) {
            delete entry;
            return false;
        }
        append_entry(entry);
    }
    return true;
}

// Enciphered text ------------------------------------------------------------

void ParserGroup::get_encrypted_text(CoreArray<unsigned char>& out, const CoreString& key, const bool& braces,
                                     const bool& multi_line, const unsigned int& level) const
{
    CoreString text;
    get_text(text, braces, multi_line, level);
    if (text.is_empty()) return;
    ParserCipher::encipher(text.get_data(), text.get_length(), key, out);
}

void ParserGroup::get_encrypted_text(CoreString& out, const CoreString& key, const bool& braces,
                                     const bool& multi_line, const unsigned int& level) const
{
    CoreString text;
    get_text(text, braces, multi_line, level);
    if (text.is_empty()) return;
    CoreArray<unsigned char> block;
    ParserCipher::encipher(text.get_data(), text.get_length(), key, block);
    out.clear();
    ParserCipher::to_hex(out, block);
}

bool ParserGroup::set_encrypted_text(const CoreArray<unsigned char>& data, const CoreString& key)
{
    CoreString text;
    if (!ParserCipher::decipher(data.get_data(), data.get_count(), key, text)) return false;
    set_text(text, default_parser_serial_version, nullptr);
    return true;
}

bool ParserGroup::set_encrypted_text(const CoreString& hex, const CoreString& key)
{
    CoreArray<unsigned char> data;
    if (!ParserCipher::from_hex(hex, data)) return false;
    return set_encrypted_text(data, key);
}
