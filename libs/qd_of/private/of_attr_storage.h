#pragma once
// Where attribute values live: process-wide pools of 1024-item pages addressed
// by 32-bit handles (page * 1024 + slot), the value share that a source and
// its unlocalized instances read together, the value entries with their two
// pages, the transient runtime record and the dependency subgraph.
// Everything here is changed on the application thread only.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_of/of_attr.h"
#include "qd_text_parser/parser_entry.h"

class OfObject;
struct OfAttrText;

template <typename T>
class OfPagedPool {
public:
    static constexpr uint32_t s_page_size = 1024;
    static constexpr uint32_t s_none = 0xFFFFFFFFu;

    OfPagedPool() = default;
    OfPagedPool(const OfPagedPool&) = delete;
    OfPagedPool& operator=(const OfPagedPool&) = delete;
    ~OfPagedPool() = default;

    // A slot of raw storage; the caller constructs the item in it.
    uint32_t allocate()
    {
        // A page is taken once for many slots: apart, the slot's path stays
        // small enough to be inlined.
        if (m_with_room.empty()) return allocate_on_new_page();
        const uint32_t number = m_with_room.back();
        Page& page = *m_pages[number];
        uint32_t slot;
        if (page.free_head != -1) {
            slot = static_cast<uint32_t>(page.free_head);
            page.free_head = page.next_free[slot];
            --page.free_count;
        } else {
            slot = static_cast<uint32_t>(page.mark++);
        }
        if (page.free_head == -1 && page.mark == static_cast<int32_t>(s_page_size)) {
            page.position = -1;
            m_with_room.pop_back();
        }
        page.live[slot] = true;
        ++m_live;
        // Items are made one after another (an object's attributes, their
        // values): the next two slots are asked for while this one is written.
        if (page.position != -1) {
            const int32_t next = page.free_head != -1 ? page.free_head : page.mark;
            prefetch_slot(page, next);
            prefetch_slot(page, page.free_head != -1 ? page.next_free[next] : next + 1);
        }
        return number * s_page_size + slot;
    }

    // Returns the slot; a page left without live items goes back at once.
    // The slot's generation moves on so that stale handles resolve to nothing.
    void release(const uint32_t& handle)
    {
        const uint32_t number = handle / s_page_size, slot = handle % s_page_size;
        Page& page = *m_pages[number];
        page.live[slot] = false;
        ++m_generations[number][slot];
        --m_live;
        page.next_free[slot] = page.free_head;
        page.free_head = static_cast<int32_t>(slot);
        ++page.free_count;
        if (page.position == -1) {
            page.position = static_cast<int32_t>(m_with_room.size());
            m_with_room.push_back(number);
        }
        if (page.free_count == page.mark) {
            const uint32_t at = static_cast<uint32_t>(page.position);
            m_with_room[at] = m_with_room.back();
            m_pages[m_with_room[at]]->position = static_cast<int32_t>(at);
            m_with_room.pop_back();
            give_back_block(std::move(m_pages[number]));
            m_released.push_back(number);
        }
    }

    T* get(const uint32_t& handle) const
    {
        return reinterpret_cast<T*>(m_pages[handle / s_page_size]->items[handle % s_page_size].bytes);
    }
    // Null for a free slot or a handle beyond the pages.
    T* find(const uint32_t& handle) const
    {
        if (handle == s_none) return nullptr;
        const uint32_t number = handle / s_page_size;
        if (number >= m_pages.size() || !m_pages[number] || !m_pages[number]->live[handle % s_page_size])
            return nullptr;
        return get(handle);
    }
    uint32_t get_generation(const uint32_t& handle) const
    {
        const uint32_t number = handle / s_page_size;
        return number < m_generations.size() ? m_generations[number][handle % s_page_size] : 0;
    }
    bool is_page_allocated(const uint32_t& number) const { return number < m_pages.size() && m_pages[number]; }
    uint32_t get_live_count() const { return m_live; }

private:
    [[gnu::noinline]] uint32_t allocate_on_new_page()
    {
        uint32_t number;
        if (!m_released.empty()) {
            number = m_released.back();
            m_released.pop_back();
        } else {
            number = static_cast<uint32_t>(m_pages.size());
            m_pages.push_back(nullptr);
            m_generations.emplace_back();
        }
        m_pages[number] = take_block();
        Page& page = *m_pages[number];
        page.mark = 1;
        page.position = static_cast<int32_t>(m_with_room.size());
        m_with_room.push_back(number);
        page.live[0] = true;
        ++m_live;
        return number * s_page_size;
    }

    struct alignas(alignof(T)) Item {
        unsigned char bytes[sizeof(T)];
    };
    struct Page {
        Item items[s_page_size];
        int32_t next_free[s_page_size];
        bool live[s_page_size];
        int32_t free_head;
        int32_t free_count;
        int32_t mark;
        int32_t position;
        void reset()
        {
            for (bool& slot : live) slot = false;
            free_head = -1;
            free_count = 0;
            mark = 0;
            position = -1;
        }
    };
    struct Generations {
        uint32_t values[s_page_size] = {};
        uint32_t& operator[](const uint32_t& i) { return values[i]; }
        const uint32_t& operator[](const uint32_t& i) const { return values[i]; }
    };
    // A hint only (the slot may be handed out later or not at all): the
    // lines of its first and last bytes.
    static void prefetch_slot(const Page& page, const int32_t& slot)
    {
        if (slot < 0 || slot >= static_cast<int32_t>(s_page_size)) return;
        const unsigned char* bytes = page.items[slot].bytes;
        __builtin_prefetch(bytes, 1);
        if constexpr (sizeof(T) > 64) __builtin_prefetch(bytes + sizeof(T) - 1, 1);
    }
    // A released page's memory is kept for the next page, so that a pool
    // whose only item comes and goes does not go to the allocator each time.
    std::unique_ptr<Page> take_block()
    {
        std::unique_ptr<Page> block = m_spare ? std::move(m_spare) : std::make_unique_for_overwrite<Page>();
        block->reset();
        return block;
    }
    void give_back_block(std::unique_ptr<Page> block)
    {
        if (!m_spare) m_spare = std::move(block);
    }

    std::vector<std::unique_ptr<Page>> m_pages;
    std::unique_ptr<Page> m_spare;
    std::vector<Generations> m_generations;  // kept for released pages too
    std::vector<uint32_t> m_with_room;
    std::vector<uint32_t> m_released;
    uint32_t m_live = 0;
};

// What a value owns beside its pages: its animation curve, its expression
// and, for TYPE_CURVE, the curve of each page (of_attr_anim.cpp).
struct OfAttrValueExtra;
struct OfAttrValueExtraDeleter {
    void operator()(OfAttrValueExtra* extra) const;
};

// One value: both pages, its flags.
struct OfAttrValueEntry {
    static constexpr uint8_t VALUE_ANIMATED = 0x01;
    static constexpr uint8_t VALUE_LOCKED = 0x02;
    union Slot {
        bool b;
        int32_t l;
        double d;
        OfAttrText* text;
        uint32_t reference;
        OfObject* object;
        uint64_t raw;
    };
    Slot pages[2];
    uint8_t flags = 0;
    std::unique_ptr<OfAttrValueExtra, OfAttrValueExtraDeleter> extra;
};

// A longer text value: its bytes in one heap block, shared by the pages
// (and copies) that hold the same text, since a loaded or set value puts it
// on both pages. The count is atomic: copies of a share may be made and let
// go on worker threads.
struct OfAttrText {
    std::atomic<uint32_t> refs;
    uint32_t length;
    // length + 1 bytes follow the header in the same block, the last one zero.
    char* chars() { return reinterpret_cast<char*>(this + 1); }
    const char* chars() const { return reinterpret_cast<const char*>(this + 1); }

    static size_t block_size(const uint32_t& length) { return sizeof(OfAttrText) + size_t(length) + 1; }
    static OfAttrText* make(const char* data, const uint32_t& length)
    {
        OfAttrText* text = static_cast<OfAttrText*>(::operator new(block_size(length)));
        new (&text->refs) std::atomic<uint32_t>(1u);
        text->length = length;
        std::memcpy(text->chars(), data, length);
        text->chars()[length] = '\0';
        return text;
    }
    void hold() { refs.fetch_add(1u, std::memory_order_relaxed); }
    void let_go()
    {
        if (refs.fetch_sub(1u, std::memory_order_acq_rel) == 1u) ::operator delete(this);
    }
};

// A text value's slot (TYPE_STRING, TYPE_FILE). Most texts are short: one of
// up to s_inline_max bytes, none of them zero, is held in the slot itself
// (bit 0 set, which a block's address never has; its length in the rest of
// the first byte, its bytes after it, zeros to the end), so that it needs no
// heap block per page. A longer text lives in a shared OfAttrText.
namespace of_attr_text {
using Slot = OfAttrValueEntry::Slot;
static_assert(std::endian::native == std::endian::little, "the tag is the slot's first byte");
static_assert(alignof(OfAttrText) >= 2, "a block's address keeps bit 0 clear");
constexpr unsigned int s_inline_max = 6;

// A view of bytes with their length (zeros inside included).
struct View : CoreBasicString {
    View(const char* data, const unsigned int& length) : CoreBasicString(data, length) {}
};

inline bool is_inline(const Slot& slot) { return (slot.raw & 1u) != 0; }
// An empty text, as a fresh entry holds.
inline void init(Slot& slot) { slot.raw = 1u; }
inline void release(Slot& slot)
{
    if (!is_inline(slot)) slot.text->let_go();
    slot.raw = 1u;
}
// The text, valid while the slot holds it.
inline CoreBasicString view(const Slot& slot)
{
    if (is_inline(slot)) return CoreBasicString(reinterpret_cast<const char*>(&slot.raw) + 1);
    return View(slot.text->chars(), slot.text->length);
}
inline CoreString get(const Slot& slot) { return CoreString(view(slot)); }
inline void set(Slot& slot, const CoreBasicString& text)
{
    const unsigned int length = text.get_length();
    if (length <= s_inline_max && std::memchr(text.get_data(), 0, length) == nullptr) {
        uint64_t raw = 0;
        unsigned char* bytes = reinterpret_cast<unsigned char*>(&raw);
        bytes[0] = static_cast<unsigned char>((length << 1) | 1u);
        std::memcpy(bytes + 1, text.get_data(), length);
        release(slot);
        slot.raw = raw;
        return;
    }
    if (!is_inline(slot) && text.get_data() == slot.text->chars() && length == slot.text->length) return;
    // Made before the old block goes: the text may be read from it.
    OfAttrText* made = OfAttrText::make(text.get_data(), length);
    release(slot);
    slot.text = made;
}
// The same text as another slot, sharing its block.
inline void share(Slot& to, const Slot& from)
{
    if (&to == &from) return;
    if (!is_inline(from)) from.text->hold();
    release(to);
    to.raw = from.raw;
}
inline bool equals(const Slot& a, const CoreBasicString& b) { return view(a) == b; }
inline bool equals(const Slot& a, const Slot& b) { return a.raw == b.raw || view(a) == view(b); }
// The heap memory the slot's text takes beyond the slot, a shared block
// counted in parts among its holders.
inline unsigned long long heap_size(const Slot& slot)
{
    if (is_inline(slot)) return 0ull;
    const unsigned long long holders = slot.text->refs.load(std::memory_order_relaxed);
    const unsigned long long size = OfAttrText::block_size(slot.text->length);
    return holders > 1 ? (size + holders - 1) / holders : size;
}
} // namespace of_attr_text

// The referenced object of a reference value and the edge it holds on it
// (the handle OfObject::add_dep gave). One record per value: both pages name it.
struct OfAttrReference {
    OfObject* object = nullptr;
    void* dependency = nullptr;
    uint8_t override_mark = 0;
};

// Named settings entries of a share, in the order they were added; the
// entries are owned copies.
struct OfAttrSettings {
    std::vector<std::pair<CoreString, std::unique_ptr<ParserEntry>>> entries;
    OfAttrSettings() = default;
    OfAttrSettings(const OfAttrSettings& other);
    OfAttrSettings& operator=(const OfAttrSettings&) = delete;
    ParserEntry* find(const CoreString& key) const;
};

// The value entry handles of a share, in value order. Most attributes hold a
// few values: those live in the share itself, which then needs no storage of
// its own from the allocator. A share is made for most attributes, so a heap
// block keeps its capacity in its first item, before the handles, rather
// than every share keeping one.
class OfValueHandles : public CoreBasicArray<uint32_t> {
public:
    static constexpr unsigned int s_inline = 3;

    OfValueHandles() : CoreBasicArray<uint32_t>(m_inline, 0) {}
    OfValueHandles(const OfValueHandles&) = delete;
    OfValueHandles& operator=(const OfValueHandles& other) { return assign(other); }
    OfValueHandles& operator=(const CoreBasicArray<uint32_t>& other) { return assign(other); }
    ~OfValueHandles()
    {
        if (m_data != m_inline) ::operator delete(m_data - 1);
    }

    unsigned int add(const uint32_t& handle)
    {
        const unsigned int capacity = get_capacity();
        if (m_count == capacity) move_to(capacity * 2);
        m_data[m_count] = handle;
        return m_count++;
    }
    void reserve(const unsigned int& capacity)
    {
        if (capacity > get_capacity()) move_to(capacity);
    }
    // New items are 0.
    void set_count(const unsigned int& count)
    {
        if (count > get_capacity()) move_to(count);
        for (unsigned int i = m_count; i < count; ++i) m_data[i] = 0;
        m_count = count;
    }
    void remove(const unsigned int& index)
    {
        if (index >= m_count) return;
        for (unsigned int i = index + 1; i < m_count; ++i) m_data[i - 1] = m_data[i];
        --m_count;
    }
    void remove_all() { m_count = 0; }
    unsigned int get_capacity() const { return m_data == m_inline ? s_inline : m_data[-1]; }

private:
    OfValueHandles& assign(const CoreBasicArray<uint32_t>& other)
    {
        if (&other == this) return *this;
        reserve(other.get_count());
        for (unsigned int i = 0; i < other.get_count(); ++i) m_data[i] = other[i];
        m_count = other.get_count();
        return *this;
    }
    void move_to(const unsigned int& capacity)
    {
        auto* block = static_cast<uint32_t*>(::operator new(sizeof(uint32_t) * (capacity + 1ull)));
        block[0] = capacity;
        uint32_t* data = block + 1;
        for (unsigned int i = 0; i < m_count; ++i) data[i] = m_data[i];
        if (m_data != m_inline) ::operator delete(m_data - 1);
        m_data = data;
    }

    uint32_t m_inline[s_inline];
};

// Values shared by an attribute and the instances that follow it.
struct OfAttrShared {
    CoreVector<CoreString> filters;
    OfValueHandles values;
    uint32_t texture = OfAttrPtr::s_null;
    uint32_t shading_variable = OfAttrPtr::s_null;
    uint8_t shading_variable_activated = 1;
    int16_t texture_channel_group = 0;
    uint32_t handle = OfAttrPtr::s_null;
    uint32_t owner = OfAttrPtr::s_null;
    std::unique_ptr<CoreVector<uint32_t>> disabled;
    // The state from before the first live change, while live changes go on.
    std::unique_ptr<OfAttrState, OfAttrStateDeleter> saved_live;
    std::unique_ptr<OfAttrSettings> settings;  // null until the first entry
    // Not built: all bits set; null: every value visible.
    std::atomic<CoreVector<uint32_t>*> visible{not_built()};

    static CoreVector<uint32_t>* not_built() { return reinterpret_cast<CoreVector<uint32_t>*>(~uintptr_t(0)); }
    unsigned int get_count() const { return values.get_count(); }
    void reset_visible();
    ~OfAttrShared() { reset_visible(); }
};

// Transient per-attribute data while a change is in flight.
struct OfAttrRuntime {
    int32_t sleep = 0;
    bool pending = false;
    // Values being read into the sleeping attribute: the reader announces
    // them once, the sets it makes need not.
    bool reading = false;
    // What the sends held back while asleep asked for, sent by the last wake.
    int32_t pending_dirtiness = 0;
    int32_t pending_flags = 0;
    CoreVector<OfAttrEvent> events;
    int32_t current = -1;
    // Whether animation keys follow a set, one flag per open scope above the
    // base entry (true), which is implied: an empty stack is at its base.
    CoreVector<bool> key_update;
    // The storage of a dispatched event's index list, for the next event.
    CoreVector<unsigned int> spare_indices;
    uint32_t owner = OfAttrPtr::s_null;
};

struct OfAttrSubgraphNode {
    OfAttr* attr = nullptr;
    std::vector<OfAttrSubgraphNode*> parents;
    struct Edge {
        OfAttrSubgraphNode* child;
        uint32_t index;
    };
    std::vector<Edge> children;
    uint32_t level = 0xFFFFFFFFu;  // unknown while built
    bool building = false;    // on the path being walked: an edge back to it closes a cycle
    int32_t accumulator = 0;
    CoreVector<uint32_t> reached;
};

struct OfAttrSubgraph {
    // The nodes live in blocks (a walk adds one an attribute reached, a
    // chain of instances thousands), in the order the walk met them.
    std::deque<OfAttrSubgraphNode> storage;
    std::vector<OfAttrSubgraphNode*> nodes;  // sorted by level after the build
    int32_t references = 1;
    OfAttrSubgraphNode* root = nullptr;
    void reset();
};

// A handle that knows which item it was taken for: a record kept across a
// queue resolves it to null once the attribute is gone, even when its slot
// was handed out again.
struct OfAttrWeak {
    uint32_t handle = OfAttrPtr::s_null;
    uint32_t generation = 0;
    OfAttrWeak() = default;
    explicit OfAttrWeak(const OfAttr& attr);
    OfAttr* get() const;
};

namespace of_attr_storage {
OfPagedPool<OfAttrShared>& share_pool();
OfPagedPool<OfAttrValueEntry>& value_pool();
OfPagedPool<OfAttrReference>& reference_pool();
OfPagedPool<OfAttrRuntime>& runtime_pool();
OfPagedPool<CoreString>& name_pool();
// Attribute records live here; the pool holds raw slots of an OfAttr.
OfPagedPool<OfAttr>& attr_pool();

inline OfAttrValueEntry& entry(const uint32_t& handle) { return *value_pool().get(handle); }
// attr gives a curve value its first keys (the hint and the application's key type).
uint32_t new_value(const OfAttr::Type& type, const OfAttr* attr = nullptr);
void release_value(const OfAttr::Type& type, const uint32_t& handle);
void copy_value(const OfAttr::Type& type, const OfAttrValueEntry& from, OfAttrValueEntry& to);

OfAttrSubgraph* find_cached(const OfAttr& attr);
void cache(const OfAttr& attr, OfAttrSubgraph* graph);
void release(OfAttrSubgraph* graph);
void clear_subgraph_cache();
// Whether the cache may hold a subgraph: a clear of an empty cache, which
// every new attribute made from a source asks for, is skipped without a call.
inline bool g_subgraphs_cached = false;
unsigned int get_cached_subgraph_count();
// True when the attribute's subgraph would hold the attribute alone and none
// is cached for it: a send then needs no subgraph.
bool reaches_nothing(const OfAttr& attr);
} // namespace of_attr_storage
