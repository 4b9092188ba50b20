/*
 * Holds one named entry of a text tree with its list of values, and writes it as text, as a binary
 * chunk or enciphered. A value sits in a slot as the text it was read from, a native number or
 * flag, a group, or a ParserValue object; getters read the first forms in place, and value_at()
 * turns a slot into an object once something needs one. The name likewise changes form on demand,
 * between characters in the entry, a span in the arena, an owned string and a block of extras. The
 * kind, the arena flag and the name's form are kept in marks beside the value list, so code that
 * replaces the list has to preserve them. Copies are built from value objects and an owned name,
 * whatever forms the source uses.
 */
#include "qd_text_parser/parser_entry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "qd_base/core_log.h"
#include "qd_text_parser/parser_cipher.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_word.h"
#include "qd_text_parser/private/parser_arena.h"
#include "qd_text_parser/private/parser_chunk.h"
#include "qd_text_parser/private/parser_writer.h"

#include <cstdlib>
#include <new>

static_assert(sizeof(ParserEntry) == 48, "an entry of a read is 48 bytes");

// Frees the array only. What the slots point to is deleted by the entry beforehand, through
// delete_values(), and an array that came from the arena goes with the arena.
ParserEntry::ValueList::~ValueList()
{
    if ((m_one.marks & s_list) && (m_one.marks & s_heap)) std::free(head_of(m_list.items));
}

unsigned int ParserEntry::ValueList::capacity() const
{
    // Without an array there is room for the one slot embedded in the list itself.
    if (!(m_one.marks & s_list)) return 1;
    if (m_one.marks & s_heap) return static_cast<unsigned int>(head_of(m_list.items)->capacity);
    // An arena array counts as full at all times, so grow() asks the arena again for each further
    // value.
    return m_list.count;
}

// Moves the slots to a malloc block whose head, just before the first slot, records the capacity.
// Serves a list in any state: empty, one embedded slot, an arena array or a smaller heap array.
void ParserEntry::ValueList::to_heap(const unsigned int& capacity)
{
    // Heap lists stay below 2^31 slots, so the doubling in grow() cannot wrap in 32 bits before it
    // is refused here.
    if (capacity >= 0x80000000u) throw std::bad_alloc();
    HeapHead* head = static_cast<HeapHead*>(std::malloc(sizeof(HeapHead) + sizeof(Slot) * capacity));
    if (!head) throw std::bad_alloc();
    head->capacity = capacity;
    Slot* items = reinterpret_cast<Slot*>(head + 1);
    const unsigned int count = get_count();
    // begin() still leads to the old storage here. The copy has to come before the old array is
    // freed and before m_list is written, as the list's fields share their memory with the
    // embedded slot.
    if (count) std::memcpy(static_cast<void*>(items), begin(), sizeof(Slot) * count);
    if ((m_one.marks & s_list) && (m_one.marks & s_heap)) std::free(head_of(m_list.items));
    m_list.items = items;
    m_list.count = count;
    // Only the marks about storage change; the owner's marks in the same byte stay.
    m_one.marks = static_cast<uint8_t>((m_one.marks & ~s_one) | s_list | s_heap);
}

// A capacity of 0 or 1 allocates nothing, since the embedded slot covers it. Asking an arena list
// for more than it holds moves it to the heap.
void ParserEntry::ValueList::reserve(const unsigned int& capacity)
{
    if (capacity <= this->capacity()) return;
    to_heap(capacity);
}

// Makes room for one more value and returns its slot, whose fields still hold whatever was there.
// The caller sets each field that its kind of value uses, but not the marks: in the embedded slot
// they describe the whole list. The reference holds until the list grows again.
ParserEntry::Slot& ParserEntry::ValueList::grow()
{
    // The first value needs no array at all; it goes into the embedded slot.
    if (!(m_one.marks & (s_list | s_one))) {
        m_one.marks |= s_one;
        return m_one;
    }
    const unsigned int count = get_count();
    if (count == capacity()) {
        unsigned int grown_capacity = 0;
        // A list already on the heap stays there. Others try the arena first and fall back to the
        // heap when it gives no array.
        void* grown = (m_one.marks & s_heap) ? nullptr
                                             : ParserArena::grow_array(begin(), count, count, sizeof(Slot), grown_capacity);
        if (grown) {
            m_list.items = static_cast<Slot*>(grown);
            m_one.marks = static_cast<uint8_t>((m_one.marks & ~s_one) | s_list);
        } else {
            // Heap capacities run 4, 8, 16 and so on: a list leaving its embedded slot has count
            // 1, and 1 * 2 is below the minimum of 4.
            to_heap(count * 2 > 4 ? count * 2 : 4);
        }
    }
    m_list.count = count + 1;
    return m_list.items[count];
}

// Meant for shrinking: it neither makes room nor deletes what the dropped slots point to. An array
// is kept for later values even at a count of 0.
void ParserEntry::ValueList::set_count(const unsigned int& count)
{
    if (m_one.marks & s_list) m_list.count = count;
    else if (count == 0) m_one.marks &= static_cast<uint8_t>(~s_one);
}

// The slot takes over the pointer; delete_slot() deletes the object later.
void ParserEntry::ValueList::add(ParserValue* value)
{
    Slot& slot = grow();
    slot.object = value;
    slot.length = 0;
    slot.type = s_object_slot;
    slot.inline_size = 0;
}

// Keeps a text without making a value object: short ones inside the slot, longer ones as a copy in
// the arena. delete_slot() frees neither, so this is for entries that live in an arena while a
// read is on, as add_word() checks.
void ParserEntry::ValueList::add_read_text(const ParserValue::Type& type, const char* text, const unsigned int& length)
{
    static_assert(offsetof(Slot, type) >= s_inline_text + 1, "the short text stays clear of the type");
    Slot& slot = grow();
    if (length <= s_inline_text) {
        char* chars = reinterpret_cast<char*>(&slot);
        // Clears one byte more than the longest short text, so the characters always end in a
        // zero.
        std::memset(chars, 0, s_inline_text + 1);
        // Fixed-size moves within the text, as for a read's names.
        if (length >= 8) {
            // Two moves that may overlap cover every length from 8 to 16: for 11 characters they
            // fill bytes 0 to 7 and 3 to 10. Neither reads past the end of the source.
            std::memcpy(chars, text, 8);
            std::memcpy(chars + length - 8, text + length - 8, 8);
        } else if (length >= 4) {
            std::memcpy(chars, text, 4);
            std::memcpy(chars + length - 4, text + length - 4, 4);
        } else {
            for (unsigned int i = 0; i < length; ++i) chars[i] = text[i];
        }
        // One more than the length, so that 0 can mean that the text is not in the slot; an empty
        // text gives 1. The length field is not set on this path.
        slot.inline_size = static_cast<uint8_t>(length + 1);
    } else {
        slot.text = ParserArena::copy_text(text, length);
        slot.length = length;
        slot.inline_size = 0;
    }
    // Written last, after the characters have been laid over the start of the slot.
    slot.type = static_cast<int16_t>(type);
}

// The group's pointer is held directly, with no value object around it, and is deleted by
// delete_slot().
void ParserEntry::ValueList::add_group(ParserGroup* group)
{
    Slot& slot = grow();
    slot.group = group;
    slot.length = 0;
    slot.type = ParserValue::TYPE_GROUP;
    slot.inline_size = 0;
}

// Prepares a slot for a number or flag and returns it, so that the caller can set the member that
// matches the type. Adding s_native to the type tells such a slot from one that holds the text of
// the same type.
ParserEntry::Slot& ParserEntry::ValueList::add_native(const ParserValue::Type& type)
{
    Slot& slot = grow();
    slot.d = 0.0;
    slot.length = 0;
    slot.type = static_cast<int16_t>(s_native + type);
    slot.inline_size = 0;
    return slot;
}

// Object and group slots are the two kinds that own something. Native values lie in the slot, and
// texts lie there or in the arena.
void ParserEntry::delete_slot(const Slot& slot)
{
    if (slot.type == s_object_slot) delete slot.object;
    else if (slot.type == ParserValue::TYPE_GROUP) delete slot.group;
}

// Closes the gap without deleting the removed value, so the caller calls delete_slot() first. A
// position past the end is ignored.
void ParserEntry::ValueList::remove(const unsigned int& i)
{
    const unsigned int count = get_count();
    if (i >= count) return;
    Slot* items = begin();
    for (unsigned int k = i; k + 1 < count; ++k) items[k] = items[k + 1];
    set_count(count - 1);
}

// Exchanges the slots and the marks about their storage, while each list keeps its owner's marks.
// copy_from() relies on this: the entry takes over new values without losing its kind or the form
// of its name.
void ParserEntry::ValueList::swap(ValueList& other)
{
    const uint8_t mine = m_one.marks & static_cast<uint8_t>(~s_value_marks);
    const uint8_t theirs = other.m_one.marks & static_cast<uint8_t>(~s_value_marks);
    unsigned char bytes[sizeof(Slot)];
    std::memcpy(bytes, static_cast<const void*>(&m_one), sizeof(Slot));
    std::memcpy(static_cast<void*>(&m_one), static_cast<const void*>(&other.m_one), sizeof(Slot));
    std::memcpy(static_cast<void*>(&other.m_one), bytes, sizeof(Slot));
    // The byte copies carried over all marks of the other side, so the owner's marks saved above
    // are put back.
    m_one.marks = static_cast<uint8_t>((m_one.marks & s_value_marks) | mine);
    other.m_one.marks = static_cast<uint8_t>((other.m_one.marks & s_value_marks) | theirs);
}

namespace {

// The value object of a native slot, in memory when given.
template <class Slot>
ParserValue* native_value(const Slot& slot, void* memory = nullptr)
{
    // The 16 has to stay equal to s_native, which is added to the type in these slots. A type that
    // is not a flag, character or integer is taken as a double.
    switch (slot.type - 16) {
    case ParserValue::TYPE_BOOL: return memory ? ::new (memory) ParserValue(slot.b) : new ParserValue(slot.b);
    case ParserValue::TYPE_CHAR: return memory ? ::new (memory) ParserValue(slot.c) : new ParserValue(slot.c);
    case ParserValue::TYPE_INT: return memory ? ::new (memory) ParserValue(slot.i) : new ParserValue(slot.i);
    default: return memory ? ::new (memory) ParserValue(slot.d) : new ParserValue(slot.d);
    }
}

}  // namespace

// Returns the value as an object, making one on first use and storing it in the slot, so later
// calls return the same object. Although const, it changes the slot: characters obtained from a
// short text in it no longer hold afterwards. The entry keeps the ownership.
ParserValue* ParserEntry::value_at(const unsigned int& i) const
{
    Slot& slot = m_values[i];
    if (slot.type != s_object_slot) {
        // A read's value goes with its tree's memory.
        void* memory = in_arena() ? ParserArena::allocate_beside(this, sizeof(ParserValue)) : nullptr;
        ParserValue* value = nullptr;
        // The slot is not touched until the object exists. If a constructor throws, the value is
        // still there in its old form, and the memory taken beside the entry is given back.
        try {
            if (slot.type == ParserValue::TYPE_GROUP) value = memory ? ::new (memory) ParserValue(slot.group) : new ParserValue(slot.group);
            else if (slot.type >= s_native) value = native_value(slot, memory);
            else if (memory) value = ::new (memory) ParserValue(static_cast<ParserValue::Type>(slot.type), slot.chars(), slot.size());
            else value = new ParserValue(static_cast<ParserValue::Type>(slot.type), slot.chars(), slot.size());
        } catch (...) {
            ParserArena::release_object(memory);
            throw;
        }
        // From here the old contents are gone, so the object had to be built from slot.chars()
        // before this line.
        slot.object = value;
        slot.length = 0;
        slot.type = s_object_slot;
        slot.inline_size = 0;
    }
    return slot.object;
}

// Gives access to a string's characters without converting a text slot to an object. The pointer
// leads into the slot, the arena or the value object, so it holds only until that value is
// changed, converted or removed. For a value that is no string, data and length are left as they
// were.
bool ParserEntry::get_string_chars(const unsigned int& i, const char*& data, unsigned int& length) const
{
    const Slot& slot = m_values[i];
    if (slot.type == ParserValue::TYPE_STRING) {
        data = slot.chars();
        length = slot.size();
        return true;
    }
    if (get_value_type(i) != ParserValue::TYPE_STRING) return false;
    const CoreString& text = get_string(i);
    data = text.get_data();
    length = text.get_length();
    return true;
}

// Makes a new object that the caller owns and leaves the source slot in its form, unlike
// value_at(). A group is duplicated with its copy constructor, so the copy and the source do not
// share it.
ParserValue* ParserEntry::copy_value(const unsigned int& i) const
{
    const Slot& slot = m_values[i];
    if (slot.type == s_object_slot) return new ParserValue(*slot.object);
    if (slot.type == ParserValue::TYPE_GROUP) return new ParserValue(new ParserGroup(*slot.group));
    if (slot.type >= s_native) return native_value(slot);
    return new ParserValue(static_cast<ParserValue::Type>(slot.type), CoreString(slot.chars(), static_cast<int>(slot.size())));
}

// Memory from here has to go back through the operator delete below, which hands it to the same
// arena code.
void* ParserEntry::operator new(size_t size) { return ParserArena::allocate_object(size); }

void ParserEntry::operator delete(void* entry) { ParserArena::release_object(entry); }

ParserEntry::ParserEntry(const CoreString& name, const ParserEntry::Type& kind, const uint32_t& line,
                         const uint32_t& column)
    : m_line(line), m_column(column)
{
    // Within a tree's arena the name goes there (or into the entry), as a
    // read's does.
    const unsigned int length = name.get_length();
    if (length > 0 && length <= s_inline_name && ParserArena::is_reading()) {
        // The name starts out as a constructed CoreString, which has to be destroyed before its
        // bytes are used for characters. The same holds for the span below.
        m_name.owned.~CoreString();
        std::memset(m_name.chars, 0, sizeof(m_name.chars));
        std::memcpy(m_name.chars, name.get_data(), length);
        // The last byte stores the unused room instead of the length. A name that fills the whole
        // room stores 0 there, which then also serves as its terminating zero.
        m_name.chars[s_inline_name] = static_cast<char>(s_inline_name - length);
        m_values.set_owner_marks(m_values.owner_marks() | s_in_arena);
        set_name_mode(NAME_INLINE);
        set_kind(kind);
        return;
    }
    // A null result means that no arena took the characters; the entry then owns its name as a
    // string and is not marked as living in an arena.
    const char* copy = ParserArena::copy_text(name.get_data(), length);
    if (copy) {
        m_name.owned.~CoreString();
        m_name.span = {copy, length};
        m_values.set_owner_marks(m_values.owner_marks() | s_in_arena);
        set_name_mode(NAME_SPAN);
    } else {
        m_name.owned = name;
    }
    set_kind(kind);
}

// Takes over the string's contents and uses no arena for the name, even while one is in use. The
// entry is not marked as being in an arena, so value_at() makes its objects with plain new.
ParserEntry::ParserEntry(CoreString&& name, const ParserEntry::Type& kind, const uint32_t& line,
                         const uint32_t& column)
    : m_line(line), m_column(column)
{
    m_name.owned = std::move(name);
    set_kind(kind);
}

// The constructor for names given as bare characters. It starts with no string constructed in the
// name and sets kind, arena flag and name form in one step, which saves the work of replacing a
// default string.
ParserEntry::ParserEntry(const char* name, const unsigned int& length, const ParserEntry::Type& kind,
                         const uint32_t& line, const uint32_t& column)
    : m_name(ReadName()), m_line(line), m_column(column)
{
    const unsigned int kind_bits = static_cast<unsigned int>(kind) & s_kind_mask;
    if (length <= s_inline_name && ParserArena::is_reading()) {
        // Fixed-size moves within the name (a read's names are short).
        if (length >= 8) {
            std::memcpy(m_name.chars, name, 8);
            std::memcpy(m_name.chars + length - 8, name + length - 8, 8);
        } else if (length >= 4) {
            std::memcpy(m_name.chars, name, 4);
            std::memcpy(m_name.chars + length - 4, name + length - 4, 4);
        } else {
            for (unsigned int i = 0; i < length; ++i) m_name.chars[i] = name[i];
        }
        m_name.chars[s_inline_name] = static_cast<char>(s_inline_name - length);
        m_values.set_owner_marks(kind_bits | s_in_arena | (NAME_INLINE << s_name_shift));
        return;
    }
    const char* copy = ParserArena::copy_text(name, length);
    if (copy) {
        m_name.span = {copy, length};
        m_values.set_owner_marks(kind_bits | s_in_arena | (NAME_SPAN << s_name_shift));
    } else {
        // No string exists in the name's memory yet, so it is constructed in place instead of
        // assigned.
        new (&m_name.owned) CoreString(name, static_cast<int>(length));
        // Leaves the bits for the name's form at zero, so NAME_OWNED has to be the form with the
        // number 0.
        m_values.set_owner_marks(kind_bits);
    }
}

// Ends the life of the string or the extras, whichever the name holds; a span or characters in the
// entry need nothing. Afterwards the memory holds no live member, so the caller constructs a new
// one or is itself being destroyed.
void ParserEntry::destroy_name() const
{
    if (name_mode() == NAME_OWNED) m_name.owned.~CoreString();
    else if (name_mode() == NAME_EXTRAS) m_name.extras.~unique_ptr<Extras>();
}

// Gives the name as a CoreString and keeps it in that form, so a second call returns at once. It
// is const but changes how the name is held: a pointer to characters that lay in the entry is no
// longer good afterwards.
const CoreString& ParserEntry::take_name() const
{
    switch (name_mode()) {
    case NAME_OWNED: return m_name.owned;
    case NAME_EXTRAS: return m_name.extras->name;
    default: {
        // The characters may be the union's own: copied out first.
        char chars[s_inline_name + 1];
        const unsigned int length = name_length();
        const char* data = name_data();
        if (name_mode() == NAME_INLINE) {
            // Constructing the string below overwrites the very bytes the characters lie in, hence
            // the detour. A span's characters lie in the arena and need none.
            std::memcpy(chars, data, length);
            data = chars;
        }
        new (&m_name.owned) CoreString(data, static_cast<int>(length));
        set_name_mode(NAME_OWNED);
        return m_name.owned;
    }
    }
}

// Moves the name into a separate block that also has room for the template text and the array
// count, so entries without these do not carry the space. A reference taken earlier to the owned
// name ends here.
ParserEntry::Extras& ParserEntry::extras()
{
    if (name_mode() != NAME_EXTRAS) {
        // Allocated and filled before the old name is destroyed: the characters are still needed,
        // and if memory runs out the entry is unchanged.
        auto made = std::make_unique<Extras>();
        made->name.set_data(name_data(), static_cast<int>(name_length()));
        destroy_name();
        new (&m_name.extras) std::unique_ptr<Extras>(std::move(made));
        set_name_mode(NAME_EXTRAS);
    }
    return *m_name.extras;
}

void ParserEntry::rename(const CoreString& name) { owned_name() = name; }

void ParserEntry::set_template(const CoreString& text)
{
    // Clearing a template that was never set would otherwise allocate extras just to hold an empty
    // text.
    if (text.is_empty() && name_mode() != NAME_EXTRAS) return;
    extras().templ = text;
}

// The count of an array may be 0, which is written as "[]"; an entry that is no array holds
// s_no_array instead. Extras are not made merely to record that.
void ParserEntry::set_array(const bool& is_array, const unsigned int& count)
{
    if (!is_array && name_mode() != NAME_EXTRAS) return;
    extras().array_count = is_array ? count : s_no_array;
}

// Compares the name in whatever form it is held, without turning it into a string as take_name()
// would.
bool ParserEntry::has_name(const CoreBasicString& name) const
{
    const unsigned int length = name.get_length();
    const char* mine;
    switch (name_mode()) {
    case NAME_SPAN:
        if (m_name.span.length != length) return false;
        mine = m_name.span.data;
        break;
    case NAME_INLINE:
        // Works the length out from the unused room in the last byte, as the constructors stored
        // it.
        if (s_inline_name - static_cast<unsigned char>(m_name.chars[s_inline_name]) != length) return false;
        mine = m_name.chars;
        break;
    default:
        if (name_length() != length) return false;
        mine = name_data();
        break;
    }
    // Names are mostly short and asked of many entries: compared in place,
    // in two overlapping words, without a call.
    const char* theirs = name.get_data();
    const auto word = [](const char* at, auto of) {
        // Copying the bytes allows reads at addresses that are not aligned. The second argument
        // serves only to choose the width, by its type.
        std::memcpy(&of, at, sizeof(of));
        return of;
    };
    // For 11 characters this compares bytes 0 to 7 and 3 to 10. Lengths of 4 to 7 do the same with
    // four bytes, so 6 characters compare 0 to 3 and 2 to 5.
    if (length >= 8 && length <= 16)
        return word(mine, uint64_t()) == word(theirs, uint64_t()) &&
               word(mine + length - 8, uint64_t()) == word(theirs + length - 8, uint64_t());
    if (length >= 4 && length < 8)
        return word(mine, uint32_t()) == word(theirs, uint32_t()) &&
               word(mine + length - 4, uint32_t()) == word(theirs + length - 4, uint32_t());
    // Two empty names are equal, as the loop does not run.
    if (length < 4) {
        for (unsigned int i = 0; i < length; ++i)
            if (mine[i] != theirs[i]) return false;
        return true;
    }
    return std::memcmp(mine, theirs, length) == 0;
}

// The copy owns its name and is not marked as being in an arena, even if the source is, and each
// value becomes a separate object or group. It can therefore outlive the tree it was copied from.
ParserEntry::ParserEntry(const ParserEntry& other) : m_line(other.m_line), m_column(other.m_column)
{
    m_name.owned.set_data(other.name_data(), static_cast<int>(other.name_length()));
    set_kind(other.get_type());
    copy_extras(other);
    // Reserved at once, so adding the values does not move the array again.
    m_values.reserve(other.m_values.get_count());
    for (unsigned int i = 0; i < other.m_values.get_count(); ++i) m_values.add(other.copy_value(i));
}

void ParserEntry::copy_extras(const ParserEntry& other)
{
    if (other.name_mode() == NAME_EXTRAS) {
        Extras& mine = extras();
        mine.templ = other.m_name.extras->templ;
        mine.array_count = other.m_name.extras->array_count;
    } else if (name_mode() == NAME_EXTRAS) {
        // The extras also hold this entry's name, so they are emptied and kept rather than
        // removed.
        m_name.extras->templ.clear();
        m_name.extras->array_count = s_no_array;
    }
}

ParserEntry& ParserEntry::operator=(const ParserEntry& other)
{
    if (this != &other) copy_from(other);
    return *this;
}

// The values go first, then whatever the name owns; the value list's own destructor frees the
// array after that. The name has to be destroyed by hand, because only its current form tells
// which member is alive.
ParserEntry::~ParserEntry()
{
    delete_values();
    destroy_name();
}

void ParserEntry::copy_from(const ParserEntry& entry)
{
    if (this == &entry) return;
    // The copies are made in a separate list, so an exception while copying leaves this entry as
    // it was.
    ValueList values;
    values.reserve(entry.m_values.get_count());
    for (unsigned int i = 0; i < entry.m_values.get_count(); ++i) values.add(entry.copy_value(i));
    // Needed before the swap: the old array leaves with the local list, whose destructor frees the
    // array but not what its slots point to.
    delete_values();
    m_values.swap(values);
    owned_name().set_data(entry.name_data(), static_cast<int>(entry.name_length()));
    m_line = entry.m_line;
    m_column = entry.m_column;
    copy_extras(entry);
    set_kind(entry.get_type());
}

// The list is left empty but usable, and keeps its array for values added later.
void ParserEntry::delete_values()
{
    for (const Slot& slot : m_values) delete_slot(slot);
    m_values.set_count(0);
}

// The entry takes over the object and deletes it with its other values.
void ParserEntry::add_value(ParserValue* value) { m_values.add(value); }

// Numbers and flags made by the program are held natively; their text is
// the writer's, made when they are written.
void ParserEntry::add_bool(const bool& value) { m_values.add_native(ParserValue::TYPE_BOOL).b = value; }

void ParserEntry::add_char(const char& value) { m_values.add_native(ParserValue::TYPE_CHAR).c = value; }

void ParserEntry::add_int(const int& value) { m_values.add_native(ParserValue::TYPE_INT).i = value; }

void ParserEntry::add_double(const double& value)
{
    m_values.add_native(ParserValue::TYPE_DOUBLE).d = ParserValue::clamp_double(value);
}

void ParserEntry::add_string(const CoreString& value)
{
    // Within a tree's arena the characters go there as well.
    if (ParserArena::is_reading())
        m_values.add(new ParserValue(ParserValue::TYPE_STRING, value.get_data(), value.get_length()));
    else
        m_values.add(new ParserValue(ParserValue::TYPE_STRING, value));
}

void ParserEntry::add_binary_data(void* data, const unsigned int& size) { m_values.add(new ParserValue(data, size)); }

// A vector is stored as one plain value per component, with nothing to mark them as belonging
// together. After one add_vec2i() on an empty entry there are two values, and y is at position 1.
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

// The characters that may make a number word read back otherwise.
struct NumberMarks {
    bool of[256];
    constexpr NumberMarks() : of()
    {
        of[static_cast<unsigned char>('"')] = true;
        of[static_cast<unsigned char>('#')] = true;
        of[static_cast<unsigned char>('/')] = true;
    }
};
constexpr NumberMarks s_number_marks;

// Quotes and hash signs count wherever they stand, a slash only when another follows it: "1/2"
// gives false, "1//2" gives true. The table lets ordinary characters pass with a single lookup.
bool needs_number_only(const char* text, const unsigned int& length)
{
    for (unsigned int i = 0; i < length; ++i) {
        if (!s_number_marks.of[static_cast<unsigned char>(text[i])]) continue;
        const char c = text[i];
        if (c == '"' || c == '#' || (i + 1 < length && text[i + 1] == '/')) return true;
    }
    return false;
}

}  // namespace

// Adds one word of the text as a value of the given type, choosing between a bare text slot and a
// value object. Both conditions below are needed: an entry made in an arena may get further values
// after the read, and an entry outside one may get values during it.
void ParserEntry::add_word(const ParserWord& word, const ParserValue::Type& type)
{
    // A read's entry keeps the texts of its numbers, flags and strings in the
    // tree's arena; others own value objects.
    const bool as_text = in_arena() && ParserArena::is_reading() &&
                         (type == ParserValue::TYPE_BOOL || type == ParserValue::TYPE_INT ||
                          type == ParserValue::TYPE_DOUBLE || type == ParserValue::TYPE_STRING);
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
        // Skips the opening quote, and the length below leaves out both: a quoted abc has n = 5
        // and length 3.
        const char* inside = word.get_chars() + 1;
        const char* contents = inside;
        unsigned int length = n >= 2 ? n - 2 : 0;
        // The test for n < 2 comes first, so n - 2 cannot wrap in the search. Without a backslash
        // there is nothing to decode, and the characters are taken straight from the word.
        if (n < 2 || (word.uses_escapes() && std::memchr(inside, '\\', n - 2))) {
            // Decoded through one buffer of the thread, kept for the next string.
            static thread_local CoreString s_contents;
            s_contents.clear();
            word.get_string_contents(s_contents);
            // Points into the thread's buffer, so the text has to be copied into a value before
            // the next string is decoded.
            contents = s_contents.get_data();
            length = s_contents.get_length();
        }
        if (as_text) m_values.add_read_text(ParserValue::TYPE_STRING, contents, length);
        else m_values.add(new ParserValue(ParserValue::TYPE_STRING, contents, length));
        return;
    }
    case ParserValue::TYPE_EMPTY: m_values.add(new ParserValue(ParserValue::TYPE_EMPTY, CoreString())); return;
    case ParserValue::TYPE_GROUP: add_group(nullptr); return;
    default: {
        // A number word with a quote in it ("1x\"") would open a string when
        // written back among other words, and one with "#" or "//" in it
        // could read back as a directive or a comment: such a value keeps its
        // number only.
        const bool number_only = needs_number_only(word.get_chars(), word.get_length());
        // A text slot is written back exactly as it was read, which is why a word that needs its
        // number only has to become an object.
        if (as_text && !number_only) {
            m_values.add_read_text(type, word.get_chars(), word.get_length());
            return;
        }
        ParserValue* value = new ParserValue(type, word.get_chars(), word.get_length());
        if (number_only) {
            // The number has to be worked out before the text it comes from is dropped.
            value->make_value();
            value->free_text();
        }
        m_values.add(value);
        return;
    }
    }
}

// Takes over a group, or makes an unnamed one when given null, and returns the one it added. Only
// a group made here gets this entry as its source; for one passed in, that is left as the caller
// set it.
ParserGroup* ParserEntry::add_group(ParserGroup* group)
{
    if (!group) {
        // Named by a string made once: a read makes a group for each group value.
        static const CoreString s_no_name;
        group = new ParserGroup(s_no_name);
        group->set_source_entry(this);
    }
    m_values.add_group(group);
    return group;
}

// The typed getters read a text value straight from its text where its type
// allows; every other case goes through the value object.
bool ParserEntry::get_bool(const unsigned int& i) const
{
    const Slot& slot = m_values[i];
    // One switch serves both forms, as a text slot has the plain type and a native slot the type
    // plus s_native. Objects, strings and groups take the last branch, where value_at() may turn
    // the slot into an object.
    switch (slot.type) {
    case ParserValue::TYPE_BOOL: return ParserValue::text_to_bool(slot.chars(), slot.size());
    case ParserValue::TYPE_INT: return ParserValue::text_to_int(slot.chars(), slot.size()) != 0;
    case ParserValue::TYPE_DOUBLE: return ParserValue::text_to_double(slot.chars(), slot.size()) != 0.0;
    case s_native + ParserValue::TYPE_BOOL: return slot.b;
    case s_native + ParserValue::TYPE_CHAR: return slot.c != 0;
    case s_native + ParserValue::TYPE_INT: return slot.i != 0;
    case s_native + ParserValue::TYPE_DOUBLE: return slot.d != 0.0;
    default: return value_at(i)->get_as_bool();
    }
}

int ParserEntry::get_int(const unsigned int& i) const
{
    const Slot& slot = m_values[i];
    switch (slot.type) {
    case ParserValue::TYPE_BOOL: return ParserValue::text_to_bool(slot.chars(), slot.size()) ? 1 : 0;
    case ParserValue::TYPE_INT: return ParserValue::text_to_int(slot.chars(), slot.size());
    case ParserValue::TYPE_DOUBLE: return ParserValue::double_to_int(ParserValue::text_to_double(slot.chars(), slot.size()));
    case s_native + ParserValue::TYPE_BOOL: return slot.b ? 1 : 0;
    // The cast fixes the sign whatever plain char is on the platform: the byte 0xE9 gives -23.
    // get_double() does the same.
    case s_native + ParserValue::TYPE_CHAR: return static_cast<signed char>(slot.c);
    case s_native + ParserValue::TYPE_INT: return slot.i;
    case s_native + ParserValue::TYPE_DOUBLE: return ParserValue::double_to_int(slot.d);
    default: return value_at(i)->get_as_int();
    }
}

double ParserEntry::get_double(const unsigned int& i) const
{
    const Slot& slot = m_values[i];
    switch (slot.type) {
    case ParserValue::TYPE_BOOL: return ParserValue::text_to_bool(slot.chars(), slot.size()) ? 1.0 : 0.0;
    case ParserValue::TYPE_INT: return ParserValue::text_to_int(slot.chars(), slot.size());
    case ParserValue::TYPE_DOUBLE: return ParserValue::text_to_double(slot.chars(), slot.size());
    case s_native + ParserValue::TYPE_BOOL: return slot.b ? 1.0 : 0.0;
    case s_native + ParserValue::TYPE_CHAR: return static_cast<signed char>(slot.c);
    case s_native + ParserValue::TYPE_INT: return slot.i;
    case s_native + ParserValue::TYPE_DOUBLE: return slot.d;
    default: return value_at(i)->get_as_double();
    }
}

// Does not convert the slot. Callers see the same type for a number whether it is held as text,
// natively or in an object.
ParserValue::Type ParserEntry::get_value_type(const unsigned int& i) const
{
    const Slot& slot = m_values[i];
    if (slot.type == s_object_slot) return slot.object->get_type();
    return static_cast<ParserValue::Type>(slot.type >= s_native ? slot.type - s_native : slot.type);
}

// The bytes belong to the value object and are not copied here. Their number comes from
// get_binary_data_size(), which asks the same object.
void* ParserEntry::get_binary_data(const unsigned int& i) const
{
    unsigned int size = 0;
    return value_at(i)->get_as_binary_data(size);
}

unsigned int ParserEntry::get_binary_data_size(const unsigned int& i) const
{
    unsigned int size = 0;
    value_at(i)->get_as_binary_data(size);
    return size;
}

// Gives the value's text without changing the slot. A group has no word and gives an empty string;
// a native number is formatted anew at each call.
CoreString ParserEntry::get_word(const unsigned int& i) const
{
    const Slot& slot = m_values[i];
    if (slot.type == s_object_slot) return slot.object->get_word();
    if (slot.type == ParserValue::TYPE_GROUP) return CoreString();
    if (slot.type >= s_native) {
        char buffer[40];
        const unsigned int n = ParserValue::format_native(
            buffer, static_cast<ParserValue::Type>(slot.type - s_native), slot.b, slot.c, slot.i, slot.d);
        return CoreString(buffer, static_cast<int>(n));
    }
    return CoreString(slot.chars(), static_cast<int>(slot.size()));
}

// i is the position of the first component, not a count of vectors. Components past the last value
// are not set: get_vec3d(1) on an entry with three values fills x and y and leaves z as the
// vector's constructor made it. The other vector getters work the same way.
RUzuzVec2<int> ParserEntry::get_vec2i(const unsigned int& i) const
{
    RUzuzVec2<int> v;
    for (unsigned int k = 0; k < 2 && i + k < m_values.get_count(); ++k) v[k] = get_int(i + k);
    return v;
}

RUzuzVec2<double> ParserEntry::get_vec2d(const unsigned int& i) const
{
    RUzuzVec2<double> v;
    for (unsigned int k = 0; k < 2 && i + k < m_values.get_count(); ++k) v[k] = get_double(i + k);
    return v;
}

RUzuzVec3<double> ParserEntry::get_vec3d(const unsigned int& i) const
{
    RUzuzVec3<double> v;
    for (unsigned int k = 0; k < 3 && i + k < m_values.get_count(); ++k) v[k] = get_double(i + k);
    return v;
}

RUzuzVec4<double> ParserEntry::get_vec4d(const unsigned int& i) const
{
    RUzuzVec4<double> v;
    for (unsigned int k = 0; k < 4 && i + k < m_values.get_count(); ++k) v[k] = get_double(i + k);
    return v;
}

// Overwrites a number or flag in place, whether held as text or natively, and gives it the new
// type: set_int() on the text "2.5" leaves an integer. For objects, groups, strings and empty
// values it changes nothing and returns false, and the setters then go through the value object.
bool ParserEntry::set_native(const unsigned int& i, const ParserValue::Type& type, Slot& native)
{
    Slot& slot = m_values[i];
    if (slot.type == s_object_slot || slot.type == ParserValue::TYPE_GROUP) return false;
    if (slot.type == ParserValue::TYPE_STRING || slot.type == ParserValue::TYPE_EMPTY) return false;
    native.length = 0;
    native.type = static_cast<int16_t>(s_native + type);
    native.inline_size = 0;
    slot = native;
    return true;
}

void ParserEntry::set_bool(const bool& value, const unsigned int& i)
{
    Slot native = {};
    native.b = value;
    if (!set_native(i, ParserValue::TYPE_BOOL, native)) value_at(i)->set_bool(value);
}

void ParserEntry::set_int(const int& value, const unsigned int& i)
{
    Slot native = {};
    native.i = value;
    if (!set_native(i, ParserValue::TYPE_INT, native)) value_at(i)->set_int(value);
}

void ParserEntry::set_double(const double& value, const unsigned int& i)
{
    Slot native = {};
    native.d = ParserValue::clamp_double(value);
    if (!set_native(i, ParserValue::TYPE_DOUBLE, native)) value_at(i)->set_double(value);
}

// On an entry without values this adds an empty group and returns it, whatever i is, so a mere
// lookup can change the entry. The group still belongs to the entry.
ParserGroup* ParserEntry::get_group(const unsigned int& i)
{
    if (m_values.is_empty()) return add_group(nullptr);
    const Slot& slot = m_values[i];
    if (slot.type == ParserValue::TYPE_GROUP) return slot.group;
    return value_at(i)->get_group();
}

// An entry with a group among several values does not count as one.
bool ParserEntry::is_group() const
{
    return m_values.get_count() == 1 && get_value_type(0) == ParserValue::TYPE_GROUP;
}

bool ParserEntry::is_value_double(const unsigned int& i) const
{
    // "nan" reads as a double but is no number: readers refuse it as such.
    const ParserValue::Type type = get_value_type(i);
    return type == ParserValue::TYPE_INT || (type == ParserValue::TYPE_DOUBLE && !std::isnan(get_double(i)));
}

void ParserEntry::reset() { delete_values(); }

// What the value owns is deleted first, because the list's remove() overwrites the slot. A
// position past the end is ignored.
void ParserEntry::remove_value(const unsigned int& i)
{
    if (i >= m_values.get_count()) return;
    delete_slot(m_values[i]);
    m_values.remove(i);
}

void ParserEntry::remove_value(const CoreBasicArray<unsigned int>& positions)
{
    // Positions refer to the list before the removal.
    CoreVector<bool> removed(m_values.get_count());
    // Marking first makes the order and repeats of positions harmless: with values a, b, c, d the
    // positions 2, 0, 2 leave b and d. Positions past the end are skipped.
    for (const unsigned int& p : positions)
        if (p < m_values.get_count()) removed[p] = true;
    unsigned int kept = 0;
    for (unsigned int i = 0; i < m_values.get_count(); ++i) {
        // kept never runs ahead of i, so no slot is overwritten before it has been looked at.
        if (!removed[i]) m_values[kept++] = m_values[i];
        else delete_slot(m_values[i]);
    }
    // Slots from kept on are leftovers whose contents were moved down or deleted, so they are
    // dropped without deleting anything again.
    m_values.set_count(kept);
}

// Gathers the positions into an array and calls the overload above, so both follow the same rules.
void ParserEntry::remove_value(const CoreList<unsigned int>& positions)
{
    CoreVector<unsigned int> list;
    for (const unsigned int& p : positions) list.add(p);
    remove_value(static_cast<const CoreBasicArray<unsigned int>&>(list));
}

// Takes the value out and shifts those between by one place: moving 0 to 2 in a, b, c, d gives b,
// c, a, d. Slots move with what they own, so nothing is copied or deleted. An invalid position
// leaves the list as it is.
void ParserEntry::move_value(const unsigned int& from, const unsigned int& to)
{
    const unsigned int n = m_values.get_count();
    if (from == to || from >= n || to >= n) return;
    const Slot value = m_values[from];
    // The ranges overlap, so the direction matters: shifting down copies from the front, shifting
    // up from the back.
    if (from < to) std::copy(m_values.begin() + from + 1, m_values.begin() + to + 1, m_values.begin() + from);
    else std::copy_backward(m_values.begin() + to, m_values.begin() + from, m_values.begin() + from + 1);
    m_values[to] = value;
}

void ParserEntry::get_text(CoreString& out, const bool& multi_line, const unsigned int& level) const
{
    ParserTextWriter writer(out);
    write_text(writer, multi_line, level);
    // The text counts as complete in out only after this.
    writer.flush();
}

void ParserEntry::get_value_text(CoreString& out, const bool& multi_line, const unsigned int& level) const
{
    ParserTextWriter writer(out);
    write_value_text(writer, multi_line, level);
    writer.flush();
}

// Writes the name, the template in angle brackets, the array count in square brackets and then the
// values: an entry a with template b, count 3 and the integer 7 gives a<b>[3] 7. A raw text entry
// has its values written alone.
void ParserEntry::write_text(ParserTextWriter& out, const bool& multi_line, const unsigned int& level) const
{
    if (get_type() != TYPE_RAW_TEXT) {
        out.write(name_data(), name_length());
        if (is_template()) {
            out.put('<');
            out.write(m_name.extras->templ.get_data(), m_name.extras->templ.get_length());
            out.put('>');
        }
        if (is_array()) {
            out.put('[');
            if (get_array_count() > 0) {
                // A 32-bit count has at most 10 digits, so 16 characters always suffice and the
                // conversion cannot run out of room.
                char* at = out.room(16);
                out.commit(static_cast<unsigned int>(std::to_chars(at, at + 16, get_array_count()).ptr - at));
            }
            out.put(']');
        }
    }
    write_value_text(out, multi_line, level);
}

// Writes the separator and the number into one reserved stretch. The callers here pass prefixes of
// at most 2 characters, which leaves at least 46 for the number.
void ParserEntry::write_native_slot(ParserTextWriter& out, const Slot& slot, const char* prefix,
                                    const unsigned int& prefix_length)
{
    char* at = out.room(48);
    std::memcpy(at, prefix, prefix_length);
    out.commit(prefix_length + ParserValue::format_native(at + prefix_length,
                                                          static_cast<ParserValue::Type>(slot.type - s_native), slot.b,
                                                          slot.c, slot.i, slot.d));
}

// Writes one value without a separator, which the caller has to put in front. Strings get quotes
// and escapes; the texts of numbers and flags go out just as they were read.
void ParserEntry::write_slot_text(ParserTextWriter& out, const Slot& slot, const bool& multi_line,
                                  const unsigned int& level)
{
    if (slot.type >= s_native) {
        write_native_slot(out, slot, "", 0);
    } else if (slot.type == s_object_slot) {
        slot.object->write_text(out, multi_line, level);
    } else if (slot.type == ParserValue::TYPE_GROUP) {
        slot.group->write_text(out, true, multi_line, level);
    } else if (slot.type == ParserValue::TYPE_STRING) {
        out.put('"');
        ParserValue::escape_string(out, slot.chars(), slot.size());
        out.put('"');
    } else {
        out.write(slot.chars(), slot.size());
    }
}

// There are three layouts: a function's values stand in brackets with commas, as in (1, 2), raw
// text is joined with nothing between, and other entries put a space before each value. An entry
// without values is written as "()" for a function and as " <empty>" otherwise.
void ParserEntry::write_value_text(ParserTextWriter& out, const bool& multi_line, const unsigned int& level) const
{
    if (m_values.is_empty()) {
        if (get_type() == TYPE_FUNCTION) out.write("()", 2);
        else out.write(" <empty>", 8);
        return;
    }
    if (get_type() == TYPE_FUNCTION) {
        out.put('(');
        for (unsigned int i = 0; i < m_values.get_count(); ++i) {
            const Slot& slot = m_values[i];
            if (slot.type >= s_native) {
                write_native_slot(out, slot, ", ", i ? 2 : 0);
                continue;
            }
            // When this returns true, the separator and the value have both been written.
            // Otherwise neither has, and the general way below does it.
            if (slot.type == s_object_slot && slot.object->write_native_text(out, ", ", i ? 2 : 0)) continue;
            if (i) out.write(", ", 2);
            write_slot_text(out, slot, multi_line, level);
        }
        out.put(')');
        return;
    }
    if (get_type() == TYPE_RAW_TEXT) {
        // Other values give the empty text (numbers with the mismatch warning).
        for (unsigned int i = 0; i < m_values.get_count(); ++i) {
            const Slot& slot = m_values[i];
            if (slot.type == ParserValue::TYPE_STRING) {
                out.write(slot.chars(), slot.size());
            } else if (slot.type != ParserValue::TYPE_GROUP) {
                const CoreString& text = value_at(i)->get_as_string();
                out.write(text.get_data(), text.get_length());
            }
        }
        return;
    }
    for (const Slot& slot : m_values) {
        if (slot.type >= s_native) {
            write_native_slot(out, slot, " ", 1);
            continue;
        }
        if (slot.type == s_object_slot && slot.object->write_native_text(out, " ", 1)) continue;
        out.put(' ');
        write_slot_text(out, slot, multi_line, level);
    }
}

CoreVector<char> ParserEntry::get_binary() const
{
    CoreVector<char> out;
    get_binary(out);
    return out;
}

// Appends the name, the chunk's size, a reserved byte and then the values, each with a tag for its
// type. The size is known only at the end, so begin() remembers its place and end() fills it in.
void ParserEntry::get_binary(CoreVector<char>& out) const
{
    ParserValue::string_to_bin(out, get_name());
    const unsigned int size_at = parser_chunk::begin(out);
    out.add(0);  // reserved
    unsigned long long count = 0;  // unused: the chunk's size is taken from out
    for (const Slot& slot : m_values) {
        if (slot.type == s_object_slot) {
            slot.object->get_binary(out, count, true);
            continue;
        }
        // A group, a text or a native value: its tag and the payload its getter
        // would give.
        out.add(static_cast<char>(slot.type >= s_native ? slot.type - s_native : slot.type));
        switch (slot.type) {
        case s_native + ParserValue::TYPE_BOOL: ParserValue::bool_to_bin(out, slot.b); break;
        case s_native + ParserValue::TYPE_CHAR: ParserValue::char_to_bin(out, slot.c); break;
        case s_native + ParserValue::TYPE_INT: ParserValue::int_to_bin(out, slot.i); break;
        case s_native + ParserValue::TYPE_DOUBLE: ParserValue::double_to_bin(out, slot.d); break;
        case ParserValue::TYPE_GROUP: ParserValue::group_to_bin(out, *slot.group); break;
        case ParserValue::TYPE_BOOL: ParserValue::bool_to_bin(out, ParserValue::text_to_bool(slot.chars(), slot.size())); break;
        case ParserValue::TYPE_INT: ParserValue::int_to_bin(out, ParserValue::text_to_int(slot.chars(), slot.size())); break;
        case ParserValue::TYPE_DOUBLE:
            ParserValue::double_to_bin(out, ParserValue::text_to_double(slot.chars(), slot.size()));
            break;
        default:  // a string, with its terminating zero
            // The string "ab" becomes its tag, the two characters and a zero.
            out.add_array(slot.chars(), slot.size());
            out.add('\0');
            break;
        }
    }
    parser_chunk::end(out, size_at);
}

bool ParserEntry::set_binary(const CoreVector<char>& data, unsigned long long& position)
{
    return set_binary(data, position, 0);
}

// Reads back what get_binary() wrote after the name: position has to stand at the chunk's size,
// with the name already consumed by the caller. Values are added to those the entry has, and
// position moves on as they are read.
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
    // With a size of 10 and position at 4, the chunk ends at 14: the reserved byte is at 4 and the
    // first value starts at 5.
    const unsigned long long end = position + size;
    ++position;  // reserved byte
    while (position < end) {
        ParserValue* value = ParserValue::bin_to_value(data, position, depth);
        // The values read before the failing one stay in the entry, so the caller has to discard
        // it or empty it.
        if (!value) return false;
        m_values.add(value);
    }
    return true;
}

// Enciphers the text that get_text() gives. If that text is empty, for instance raw text holding
// one empty string, out keeps what it held. The overload below does the same.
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
    // to_hex() appends, so the old contents have to go first. A text of 5 characters makes a block
    // of 16 bytes and thus 32 digits.
    out.clear();
    ParserCipher::to_hex(out, block);
}
