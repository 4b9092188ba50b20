#include "qd_events/event_object.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <utility>

// How it works.
// Each object that takes part in a connection gets a State, shared (by
// reference count) between the object and the connections that involve it.
// A State holds the object's outgoing connections grouped by event name and
// the connections of which it is the receiver; a connection turned off from
// the other side waits in these lists, passed over, until such entries are
// half of them. A raise takes a reference to the list of its name under the
// State's lock and calls the handlers after releasing it; lists are copied
// on write while a raise holds them, so a raise sees the connections present
// when it started. Before each call the
// raise counts itself into the connection and into the sender's and
// receiver's States, then checks that the connection and both objects are
// alive; disconnect turns the connection off and a destructor marks its State
// dying, and both then wait until no other thread counts itself in. At most
// one lock is held at any time and none during a call, so handlers that raise
// on other objects, which raise back, cannot deadlock here.
//
// A big scene connects each of its items and each of their parts: the
// storage of one connection is kept small. Event names are kept once for
// the process (a program uses few), a State locks with a word instead of a
// std::mutex, and a ConnectionList keeps its entries in its own block.

namespace {

// The calls in progress on this thread, innermost first, so that a
// disconnect or destructor run from a handler does not wait for its own
// thread. Each frame is on the stack of its call: a raise allocates nothing.
struct CallFrame {
    // The connection and the States it counted itself into (the receiver's
    // null for a plain function).
    const void* counted[3];
    const CallFrame* outer;
};
thread_local const CallFrame* t_innermost_call = nullptr;

// One bit of a 64-bit mask per name, from its length and a few of its last
// bytes (names tend to share their beginnings): a raise of a name whose bit
// is clear on the sender finds no connection without taking the lock. It
// reads a slot's name in place: a copy could fail where nothing may.
uint64_t name_bit(const CoreBasicString& name)
{
    const unsigned int n = name.get_length();
    const unsigned char* data = reinterpret_cast<const unsigned char*>(name.get_data());
    uint64_t h = n;
    if (n > 0) h = h * 31 + data[n - 1];
    if (n > 1) h = h * 31 + data[n - 2];
    if (n > 4) h = h * 31 + data[n * 3 / 4];
    h ^= h >> 7;
    return uint64_t(1) << (h & 63);
}

// One counter for every object, so that no two objects share a stamp.
uint64_t next_stamp()
{
    static std::atomic<uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The process's one copy of each event name connected to, never freed: a
// slot's name refers to it instead of holding a heap copy.
CoreBasicString intern_name(const CoreString& name)
{
    using Table = std::set<std::string, std::less<>>;
    struct Names {
        std::mutex mutex;
        Table table;
    };
    // Never destroyed: objects destroyed at exit may still hold names.
    alignas(Names) static unsigned char storage[sizeof(Names)];
    static Names* const names = ::new (storage) Names;
    const std::string_view text(name.get_data(), name.get_length());
    std::lock_guard<std::mutex> lock(names->mutex);
    auto found = names->table.find(text);
    if (found == names->table.end()) found = names->table.emplace(text).first;
    return CoreBasicString(found->c_str());
}

// A lock in one word (0 free, 1 held, 2 held with waiters): there is one for
// each object that has a connection.
class WordLock {
public:
    void lock()
    {
        int expected = 0;
        if (m_word.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
        if (expected != 2) expected = m_word.exchange(2, std::memory_order_acquire);
        while (expected != 0) {
            m_word.wait(2, std::memory_order_relaxed);
            expected = m_word.exchange(2, std::memory_order_acquire);
        }
    }
    void unlock()
    {
        if (m_word.exchange(0, std::memory_order_release) == 2) m_word.notify_one();
    }

private:
    std::atomic<int> m_word{0};
};
using Guard = std::lock_guard<WordLock>;

// A vector of plain values in two words and a pointer (a std::vector takes
// three pointers): each State holds two.
template <class T>
class SmallVector {
public:
    SmallVector() = default;
    SmallVector(const SmallVector&) = delete;
    SmallVector& operator=(const SmallVector&) = delete;

    T* begin() { return m_data.get(); }
    T* end() { return m_data.get() + m_size; }
    const T* begin() const { return m_data.get(); }
    const T* end() const { return m_data.get() + m_size; }
    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
    bool empty() const { return m_size == 0; }
    T& operator[](const size_t& i) { return m_data[i]; }
    T& back() { return m_data[m_size - 1]; }
    // Grows the storage, as push_back does, when it is full; nothing
    // changes when it cannot be allocated.
    void make_room()
    {
        if (m_size == m_capacity) {
            const unsigned int capacity = m_capacity == 0 ? 1 : 2 * m_capacity;
            auto grown = std::make_unique_for_overwrite<T[]>(capacity);
            std::copy(begin(), end(), grown.get());
            m_data = std::move(grown);
            m_capacity = capacity;
        }
    }
    void push_back(const T& value)
    {
        make_room();
        m_data[m_size++] = value;
    }
    void erase(T* at)
    {
        std::copy(at + 1, end(), at);
        --m_size;
    }
    // Keeps the first size items.
    void truncate(const size_t& size) { m_size = static_cast<unsigned int>(size); }
    // Keeps the storage, as std::vector's does.
    void clear() { m_size = 0; }
    void swap(SmallVector& other)
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

private:
    std::unique_ptr<T[]> m_data;
    unsigned int m_size = 0;
    unsigned int m_capacity = 0;
};

// Waits until the calls counted are only those of this thread.
void wait_for_other_threads(std::atomic<int>& calls, const void* counted)
{
    int own = 0;
    for (const CallFrame* f = t_innermost_call; f; f = f->outer)
        for (const void* p : f->counted)
            own += p == counted;
    for (int n = calls.load(); n > own; n = calls.load())
        calls.wait(n);
}

} // namespace

struct EventObject::State {
    struct Slot {
        CoreBasicString name;  // interned
        ConnectionList* list;
    };

    std::atomic<int> refs{1};
    std::atomic<int> calls{0};
    std::atomic<bool> dying{false};
    WordLock mutex;
    SmallVector<Slot> outgoing;
    SmallVector<Connection*> incoming;
    // Entries of incoming turned off by their sender's side not yet taken
    // out (drop_incoming).
    unsigned int dead_incoming = 0;
    // The entries of the lists of outgoing less twice those turned off by
    // their receiver's side not yet taken out (drop_outgoing), kept as the
    // lists change so that a drop need not count them.
    int outgoing_slack = 0;
    // The bits of the names in outgoing (name_bit), written under the lock.
    std::atomic<uint64_t> names{0};
    // A fresh number at each change of outgoing, written under the lock.
    std::atomic<uint64_t> stamp{0};

    void restamp() { stamp.store(next_stamp(), std::memory_order_release); }

    static void retain(State* s)
    {
        if (s)
            s->refs.fetch_add(1, std::memory_order_relaxed);
    }
    static void release(State* s)
    {
        if (s && s->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete s;
    }

    // Under the lock: one entry of incoming was turned off by its sender's
    // side (it holds its reference until taken out).
    void drop_incoming();
    // Under the lock: one entry of the lists of outgoing was turned off by
    // its receiver's side (it holds its reference until taken out).
    void drop_outgoing();
    // Under the lock: removes c from the list of slot slot_index.
    void remove_outgoing(size_t slot_index, Connection* c);
    // Under the lock: takes c, turned off because its connect could not
    // complete, out of the list of name; allocates nothing.
    void take_back(const CoreString& name, Connection* c);
    // Under the lock, once the list of slot slot_index changed: a new stamp,
    // and the slot gone with its list when that is empty.
    void settle_outgoing(size_t slot_index, ConnectionList* list);
    // Under the lock (or before the State is shared): a slot for name whose
    // list has room for one; nothing changes when it cannot be allocated.
    Slot& add_slot(const CoreString& name);
    // Under the lock: names from the names of outgoing.
    void refresh_names();

    void leave()
    {
        calls.fetch_sub(1);
        if (dying.load())
            calls.notify_all();
    }
};

struct EventObject::Connection {
    std::atomic<int> refs{1};
    std::atomic<int> calls{0};
    std::atomic<bool> alive{true};
    // Beside the flag: the block stays within one malloc size class less.
    HandlerKind kind = HANDLER_NAME;
    unsigned char handler_size = 0;
    // The handler's sender is the raising object moved by this many bytes
    // (its class's EventObject base is not always first).
    int sender_offset = 0;
    State* sender_state = nullptr;   // holds a reference
    // Holds a reference; null for plain functions. It stands for the
    // receiver too: an object has one State while it lives.
    State* receiver_state = nullptr;
    void* typed_receiver = nullptr;
    alignas(void*) unsigned char handler[s_handler_size] = {};
    Invoker invoke = nullptr;
    void* user_data = nullptr;

    ~Connection()
    {
        State::release(sender_state);
        State::release(receiver_state);
    }
    void leave()
    {
        calls.fetch_sub(1);
        if (!alive.load())
            calls.notify_all();
    }
    static void retain(Connection* c) { c->refs.fetch_add(1, std::memory_order_relaxed); }
    static void release(Connection* c)
    {
        if (c->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete c;
    }

    bool matches(const State* r, const void* bytes, unsigned int size, HandlerKind k, void* data) const
    {
        return receiver_state == r && kind == k && handler_size == size && user_data == data &&
               std::memcmp(handler, bytes, size) == 0;
    }
};

// The connections of one name on one sender, shared with the raises that
// are walking it. Its entries follow it in the same block. A long list also
// keeps its live entries in a hash set, so that a connect finds a duplicate
// without walking the list.
struct alignas(alignof(void*)) EventObject::ConnectionList {
    // Connections told apart as a duplicate connect tells them.
    static size_t same_hash(const Connection* c)
    {
        // The handler's bytes past its size are zero.
        static_assert(s_handler_size == 2 * sizeof(uint64_t));
        uint64_t h0, h1;
        std::memcpy(&h0, c->handler, sizeof(h0));
        std::memcpy(&h1, c->handler + sizeof(h0), sizeof(h1));
        uint64_t h = reinterpret_cast<uintptr_t>(c->receiver_state) * 0x9e3779b97f4a7c15ull;
        h = (h ^ (h >> 29) ^ reinterpret_cast<uintptr_t>(c->user_data) ^ (uint64_t(c->kind) << 63)) *
            0xbf58476d1ce4e5b9ull;
        h = (h ^ (h >> 31) ^ h0) * 0x94d049bb133111ebull;
        h = (h ^ (h >> 29) ^ h1) * 0x9e3779b97f4a7c15ull;
        return static_cast<size_t>(h ^ (h >> 32));
    }
    static bool same(const Connection* a, const Connection* b)
    {
        return a->matches(b->receiver_state, b->handler, b->handler_size, b->kind, b->user_data);
    }
    // An open-addressing set of the list's entries, one per kind of
    // connection: a word a place and no block an entry.
    class Index {
    public:
        // The place of the entry the same as c, or null.
        Connection** find(const Connection* c) const
        {
            for (size_t i = same_hash(c) & m_mask;; i = (i + 1) & m_mask) {
                Connection* e = m_places[i];
                if (!e)
                    return nullptr;
                if (e != removed() && same(e, c))
                    return &m_places[i];
            }
        }
        // Grows or clears the set so that the next put allocates nothing.
        void make_room()
        {
            if ((m_taken + 1) * 4 > (m_mask + 1) * 3)
                rebuild(m_count * 2 + 2 > m_mask + 1 ? 2 * (m_mask + 1) : m_mask + 1);
        }
        // Puts c in place of the entry the same as it (one turned off).
        void put(Connection* c)
        {
            make_room();
            Connection** free_place = nullptr;
            for (size_t i = same_hash(c) & m_mask;; i = (i + 1) & m_mask) {
                Connection*& e = m_places[i];
                if (e == removed()) {
                    if (!free_place)
                        free_place = &e;
                } else if (!e) {
                    if (!free_place) {
                        free_place = &e;
                        ++m_taken;
                    }
                    break;
                } else if (same(e, c)) {
                    e = c;
                    return;
                }
            }
            *free_place = c;
            ++m_count;
        }
        void remove(Connection* c)
        {
            Connection** at = find(c);
            if (!at || *at != c)
                return;
            *at = removed();
            --m_count;
        }
        size_t places() const { return m_mask + 1; }

    private:
        static Connection* removed() { return reinterpret_cast<Connection*>(alignof(Connection)); }
        // Leaves the set as it was when the new places cannot be allocated.
        void rebuild(const size_t& places)
        {
            std::unique_ptr<Connection*[]> grown = std::make_unique<Connection*[]>(places);
            const size_t mask = places - 1;
            for (size_t j = 0; j <= m_mask; ++j) {
                Connection* e = m_places[j];
                if (!e || e == removed())
                    continue;
                size_t i = same_hash(e) & mask;
                while (grown[i])
                    i = (i + 1) & mask;
                grown[i] = e;
            }
            m_places = std::move(grown);
            m_mask = mask;
            m_taken = m_count;
        }
        std::unique_ptr<Connection*[]> m_places = std::make_unique<Connection*[]>(64);
        size_t m_mask = 63;
        size_t m_count = 0;  // entries
        size_t m_taken = 0;  // entries and removed marks
    };
    // Below this many entries a walk is as quick and costs no storage.
    static constexpr unsigned int s_index_from = 32;

    std::atomic<int> refs{1};
    unsigned int count = 0;
    unsigned int capacity = 0;
    // Kept up to date by the list in its slot only: a copy that replaces the
    // list takes it over from the one a raise may still walk.
    std::unique_ptr<Index> index;

    Connection** begin() { return reinterpret_cast<Connection**>(this + 1); }
    Connection** end() { return begin() + count; }
    Connection* const* begin() const { return reinterpret_cast<Connection* const*>(this + 1); }
    Connection* const* end() const { return begin() + count; }
    bool empty() const { return count == 0; }

    // The live entry the same as c, or null.
    Connection* find_live(const Connection* c) const
    {
        if (index) {
            Connection** at = index->find(c);
            return at && (*at)->alive.load() ? *at : nullptr;
        }
        // Read once: the loads of alive would have them read again each entry.
        const State* const r = c->receiver_state;
        const unsigned char* const bytes = c->handler;
        const unsigned int size = c->handler_size;
        const HandlerKind kind = c->kind;
        void* const data = c->user_data;
        for (Connection* e : *this)
            if (e->alive.load() && e->matches(r, bytes, size, kind, data))
                return e;
        return nullptr;
    }
    void unindex(Connection* c)
    {
        if (index)
            index->remove(c);
    }

    // An empty list with room for capacity entries.
    static ConnectionList* make(const unsigned int& capacity)
    {
        void* block = ::operator new(sizeof(ConnectionList) + capacity * sizeof(Connection*));
        auto* list = ::new (block) ConnectionList;
        list->capacity = capacity;
        return list;
    }
    static void release(ConnectionList* list)
    {
        if (list->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        for (Connection* c : *list)
            Connection::release(c);
        list->~ConnectionList();
        ::operator delete(static_cast<void*>(list));
    }
    // A list that may be changed in place, with room for extra more entries:
    // the slot's own when no raise holds it and it has the room, else a copy
    // that replaces it. Called under the State's lock.
    [[gnu::always_inline]] static ConnectionList* writable(ConnectionList*& slot_list, const unsigned int& extra)
    {
        const unsigned int needed = slot_list->count + extra;
        const bool shared = slot_list->refs.load(std::memory_order_acquire) != 1;
        if (!shared && needed <= slot_list->capacity)
            return slot_list;
        ConnectionList* copy = make(std::max(needed, needed <= slot_list->capacity ? slot_list->capacity
                                                                                    : 2 * slot_list->capacity));
        for (Connection* c : *slot_list) {
            Connection::retain(c);
            copy->begin()[copy->count++] = c;
        }
        copy->index = std::move(slot_list->index);
        release(slot_list);
        slot_list = copy;
        return copy;
    }
    // Makes the list in the slot ready to take one more entry without
    // allocating (writable, and the index made or grown); when that fails,
    // the entries are as they were.
    static void room_for_one(ConnectionList*& slot_list)
    {
        ConnectionList* list = writable(slot_list, 1);
        if (list->index || list->count + 1 >= s_index_from) [[unlikely]]
            list->index_room();
    }
    // Adds c, whose reference the list takes; room_for_one came first.
    void push_back(Connection* c)
    {
        begin()[count++] = c;
        if (index) [[unlikely]]
            index->put(c);
    }
    // Out of line: the lists of most senders stay short.
    [[gnu::noinline]] void index_room()
    {
        if (index) {
            index->make_room();
            return;
        }
        auto made = std::make_unique<Index>();
        for (Connection* e : *this)
            if (e->alive.load())
                made->put(e);
        index = std::move(made);
    }
    // Removes the entries turned off, keeping the order of the others.
    void drop_dead()
    {
        Connection** kept = begin();
        for (Connection* c : *this) {
            if (c->alive.load()) {
                *kept++ = c;
            } else {
                unindex(c);
                Connection::release(c);
            }
        }
        count = static_cast<unsigned int>(kept - begin());
    }
    // Removes c and lets its reference go; false when absent.
    bool erase(Connection* c)
    {
        Connection** items = begin();
        for (unsigned int i = 0; i < count; ++i) {
            if (items[i] != c)
                continue;
            std::copy(items + i + 1, items + count, items + i);
            --count;
            unindex(c);
            Connection::release(c);
            return true;
        }
        return false;
    }
};

void EventObject::State::drop_incoming()
{
    // The entries turned off stay until they are half of the list, then go
    // in one pass: a receiver of many senders (a view of every item of a
    // scene) loses each in constant time instead of a search of its list.
    if (++dead_incoming * 2 <= incoming.size())
        return;
    Connection** kept = incoming.begin();
    for (Connection* c : incoming) {
        if (c->alive.load())
            *kept++ = c;
        else
            Connection::release(c);
    }
    incoming.truncate(static_cast<size_t>(kept - incoming.begin()));
    dead_incoming = 0;
}

void EventObject::State::drop_outgoing()
{
    // As for incoming: a sender heard by many receivers (every node of a
    // view) loses each in constant time. Raises pass over the entries
    // turned off; the names' bits may stay set meanwhile.
    restamp();
    outgoing_slack -= 2;
    if (outgoing_slack >= 0)
        return;
    // One pass that keeps the order of the slots left (erasing each emptied
    // slot moved those after it). It allocates nothing it cannot do
    // without: it is part of undoing a connect, and of destructors.
    size_t kept = 0;
    int total = 0;
    int waiting = 0;
    for (Slot& slot : outgoing) {
        ConnectionList* list;
        try {
            list = ConnectionList::writable(slot.list, 0);
        } catch (const std::bad_alloc&) {
            // A raise holds the list and no copy can be made: its entries
            // turned off wait for the next pass.
            for (const Connection* c : *slot.list)
                waiting += !c->alive.load();
            total += static_cast<int>(slot.list->count);
            outgoing[kept++] = slot;
            continue;
        }
        list->drop_dead();
        if (list->empty()) {
            ConnectionList::release(list);
            continue;
        }
        total += static_cast<int>(list->count);
        outgoing[kept++] = slot;
    }
    outgoing.truncate(kept);
    refresh_names();
    outgoing_slack = total - 2 * waiting;
}

void EventObject::State::remove_outgoing(size_t slot_index, Connection* c)
{
    ConnectionList* list = ConnectionList::writable(outgoing[slot_index].list, 0);
    if (list->erase(c))
        --outgoing_slack;
    settle_outgoing(slot_index, list);
}

void EventObject::State::settle_outgoing(size_t slot_index, ConnectionList* list)
{
    restamp();
    if (list->empty()) {
        ConnectionList::release(list);
        outgoing.erase(outgoing.begin() + static_cast<std::ptrdiff_t>(slot_index));
        refresh_names();
    }
}

void EventObject::State::take_back(const CoreString& name, Connection* c)
{
    for (size_t i = 0; i < outgoing.size(); ++i) {
        if (!(outgoing[i].name == name))
            continue;
        ConnectionList* list = outgoing[i].list;
        // A list a raise holds is not changed in place: c waits there as an
        // entry turned off by its receiver's side.
        if (list->refs.load(std::memory_order_acquire) != 1 || !list->erase(c))
            break;
        --outgoing_slack;
        settle_outgoing(i, list);
        return;
    }
    drop_outgoing();
}

EventObject::State::Slot& EventObject::State::add_slot(const CoreString& name)
{
    ConnectionList* list = ConnectionList::make(1);
    try {
        outgoing.push_back(Slot{intern_name(name), list});
    } catch (const std::bad_alloc&) {
        ConnectionList::release(list);
        throw;
    }
    names.fetch_or(name_bit(name), std::memory_order_release);
    return outgoing.back();
}

void EventObject::State::refresh_names()
{
    uint64_t bits = 0;
    for (const Slot& slot : outgoing) bits |= name_bit(slot.name);
    names.store(bits, std::memory_order_release);
}

CORE_IMPLEMENT_CLASS(EventObject, CoreCustomData)

EventObject::EventObject(const EventObject& other) : CoreCustomData(other) {}

EventObject& EventObject::operator=(const EventObject& other)
{
    CoreCustomData::operator=(other);
    return *this;
}

void EventObject::add_connection(EventObject& sender, void* typed_sender, EventObject* receiver, void* typed_receiver,
                                 const CoreString& name, const Handler& handler, void* user_data)
{
    // A connect completes or leaves both objects as they were, and fails as
    // silently as a connect to a sender being destroyed. What may fail to be
    // allocated comes first: an object's first State is made aside with room
    // for this connection and shared once nothing can fail any more; the
    // sender's lists grow before the connection goes in; a receiver's list
    // that still cannot grow has the connection taken back out.
    State* sender_state = sender.m_state.load(std::memory_order_acquire);
    State* receiver_state = receiver ? receiver->m_state.load(std::memory_order_acquire) : nullptr;
    std::unique_ptr<Connection> made;
    std::unique_ptr<State> made_sender, made_receiver;
    // The object's State, or made when it has none (made is then taken).
    auto state_or = [](EventObject& object, std::unique_ptr<State>& made) {
        State* state = object.m_state.load(std::memory_order_acquire);
        if (!state &&
            object.m_state.compare_exchange_strong(state, made.get(), std::memory_order_acq_rel,
                                                   std::memory_order_acquire))
            return made.release();
        return state; // the one it had, or another thread made it first
    };
    // A State made aside holds the list of its one slot.
    auto discard = [](std::unique_ptr<State>& state) {
        if (!state)
            return;
        for (State::Slot& slot : state->outgoing)
            ConnectionList::release(slot.list);
        state.reset();
    };
    try {
        made = std::make_unique<Connection>();
        if (receiver && receiver != &sender && !receiver_state) {
            made_receiver = std::make_unique<State>();
            made_receiver->incoming.make_room();
        }
        if (!sender_state) {
            made_sender = std::make_unique<State>();
            made_sender->add_slot(name);
            if (receiver == &sender)
                made_sender->incoming.make_room();
            // Last, so that a failure before it leaves the receiver's list
            // as it was.
            if (receiver_state) {
                Guard lock(receiver_state->mutex);
                receiver_state->incoming.make_room();
            }
        }
    } catch (const std::bad_alloc&) {
        discard(made_sender);
        return;
    }
    if (made_sender) {
        sender_state = state_or(sender, made_sender);
        discard(made_sender); // another thread made one first
    }
    if (receiver == &sender)
        receiver_state = sender_state;

    Connection* c = made.release();
    State::retain(sender_state);
    c->sender_state = sender_state;
    // A receiver without a State has no connection to find; it gets one
    // below, once the sender's lists have grown.
    State::retain(receiver_state);
    c->receiver_state = receiver_state;
    c->sender_offset = static_cast<int>(static_cast<char*>(typed_sender) - reinterpret_cast<char*>(&sender));
    c->typed_receiver = typed_receiver;
    std::memcpy(c->handler, handler.bytes, handler.size);
    static_assert(s_handler_size <= 255);
    c->handler_size = static_cast<unsigned char>(handler.size);
    c->kind = handler.kind;
    c->invoke = handler.invoke;
    c->user_data = user_data;

    {
        Guard lock(sender_state->mutex);
        if (sender_state->dying.load()) {
            Connection::release(c);
            return;
        }
        State::Slot* slot = nullptr;
        for (State::Slot& s : sender_state->outgoing) {
            if (s.name == name) {
                slot = &s;
                break;
            }
        }
        if (slot && !made_receiver && slot->list->find_live(c)) {
            Connection::release(c); // already connected
            return;
        }
        try {
            if (slot)
                ConnectionList::room_for_one(slot->list);
            else
                slot = &sender_state->add_slot(name);
        } catch (const std::bad_alloc&) {
            Connection::release(c);
            return;
        }
        if (made_receiver) {
            receiver_state = state_or(*receiver, made_receiver);
            State::retain(receiver_state);
            c->receiver_state = receiver_state;
            // Another thread made it first, and may have made this connection.
            if (made_receiver && slot->list->find_live(c)) {
                Connection::release(c);
                return;
            }
        }
        slot->list->push_back(c); // the list takes the creation reference
        ++sender_state->outgoing_slack;
        sender_state->restamp();
    }
    if (!receiver_state)
        return;
    Connection::retain(c);
    bool failed = false;
    {
        Guard lock(receiver_state->mutex);
        if (c->alive.load() && !receiver_state->dying.load()) {
            try {
                receiver_state->incoming.push_back(c);
                return;
            } catch (const std::bad_alloc&) {
                failed = true;
            }
        }
    }
    // The sender was destroyed meanwhile, or the receiver is being destroyed,
    // or the receiver's list could not grow: the connection must not stay
    // behind.
    if (c->alive.exchange(false)) {
        Guard lock(sender_state->mutex);
        if (failed)
            sender_state->take_back(name, c);
        else
            sender_state->drop_outgoing();
    }
    // As a disconnect does: no call of it runs on when connect returns.
    if (failed)
        wait_for_other_threads(c->calls, c);
    Connection::release(c);
}

bool EventObject::remove_connection(EventObject& sender, const EventObject* receiver, const CoreString& name,
                                    const void* bytes, const unsigned int& size, const HandlerKind& kind,
                                    void* user_data)
{
    State* sender_state = sender.m_state.load(std::memory_order_acquire);
    // A receiver without a State has no connection.
    const State* receiver_state = receiver ? receiver->m_state.load(std::memory_order_acquire) : nullptr;
    if (!sender_state || (receiver && !receiver_state))
        return false;
    Connection* found = nullptr;
    bool turned_off = false;
    {
        Guard lock(sender_state->mutex);
        auto& slots = sender_state->outgoing;
        for (size_t i = 0; i < slots.size() && !found; ++i) {
            if (!(slots[i].name == name))
                continue;
            for (Connection* c : *slots[i].list) {
                if (c->alive.load() && c->matches(receiver_state, bytes, size, kind, user_data)) {
                    found = c;
                    break;
                }
            }
            if (!found)
                break;
            Connection::retain(found);
            try {
                sender_state->remove_outgoing(i, found);
            } catch (const std::bad_alloc&) {
                // A raise holds the list and no copy of it can be made: the
                // entry stays, turned off, for a later pass to take out.
                if (found->alive.exchange(false)) {
                    turned_off = true;
                    sender_state->drop_outgoing();
                }
            }
        }
    }
    if (!found)
        return false;
    // Whoever turns the connection off removes it from the other side.
    if ((turned_off || found->alive.exchange(false)) && found->receiver_state) {
        Guard lock(found->receiver_state->mutex);
        found->receiver_state->drop_incoming();
    }
    wait_for_other_threads(found->calls, found);
    Connection::release(found);
    return true;
}

EventObject::~EventObject()
{
    State* state = m_state.load(std::memory_order_acquire);
    if (!state)
        return;
    SmallVector<State::Slot> outgoing;
    SmallVector<Connection*> incoming;
    {
        Guard lock(state->mutex);
        state->dying.store(true);
        outgoing.swap(state->outgoing);
        state->outgoing_slack = 0;
        state->names.store(0, std::memory_order_release);
        state->restamp();
        incoming.swap(state->incoming);
        state->dead_incoming = 0;
    }
    for (const State::Slot& slot : outgoing) {
        for (Connection* c : *slot.list) {
            if (c->alive.exchange(false) && c->receiver_state && c->receiver_state != state) {
                Guard lock(c->receiver_state->mutex);
                c->receiver_state->drop_incoming();
            }
        }
    }
    for (Connection* c : incoming) {
        if (c->alive.exchange(false) && c->sender_state != state) {
            Guard lock(c->sender_state->mutex);
            c->sender_state->drop_outgoing();
        }
    }

    wait_for_other_threads(state->calls, state);

    for (State::Slot& slot : outgoing)
        ConnectionList::release(slot.list);
    for (Connection* c : incoming)
        Connection::release(c);
    State::release(state);
}

void EventObject::remove_all_connection()
{
    State* state = m_state.load(std::memory_order_acquire);
    if (!state)
        return;
    // As the destructor does, the lists are taken whole, so that nothing
    // need be allocated; the State stays, and connections made meanwhile
    // are not waited for.
    SmallVector<State::Slot> outgoing;
    SmallVector<Connection*> incoming;
    {
        Guard lock(state->mutex);
        outgoing.swap(state->outgoing);
        state->outgoing_slack = 0;
        state->names.store(0, std::memory_order_release);
        state->restamp();
        incoming.swap(state->incoming);
        state->dead_incoming = 0;
    }
    // Whoever turns a connection off removes it from the other side.
    for (const State::Slot& slot : outgoing) {
        for (Connection* c : *slot.list) {
            if (c->alive.exchange(false) && c->receiver_state && c->receiver_state != state) {
                Guard lock(c->receiver_state->mutex);
                c->receiver_state->drop_incoming();
            }
        }
    }
    for (Connection* c : incoming) {
        if (c->alive.exchange(false) && c->sender_state != state) {
            Guard lock(c->sender_state->mutex);
            c->sender_state->drop_outgoing();
        }
    }
    for (const State::Slot& slot : outgoing)
        for (Connection* c : *slot.list)
            wait_for_other_threads(c->calls, c);
    for (Connection* c : incoming)
        wait_for_other_threads(c->calls, c);

    for (State::Slot& slot : outgoing)
        ConnectionList::release(slot.list);
    for (Connection* c : incoming)
        Connection::release(c);
}

void EventObject::disconnect_all(const EventObject& other)
{
    State* state = m_state.load(std::memory_order_acquire);
    State* other_state = other.m_state.load(std::memory_order_acquire);
    if (!state || !other_state)
        return;
    // A few at a time, into storage of its own, so that nothing need be
    // allocated: those turned off are passed over by the next look.
    Connection* dropped[64];
    size_t count;
    do {
        count = 0;
        {
            Guard lock(state->mutex);
            for (const State::Slot& slot : state->outgoing) {
                for (Connection* c : *slot.list) {
                    if (count < std::size(dropped) && c->receiver_state == other_state && c->alive.load()) {
                        Connection::retain(c);
                        dropped[count++] = c;
                    }
                }
            }
            for (Connection* c : state->incoming) {
                // Connections of this object to itself are in both lists.
                if (count < std::size(dropped) && c->sender_state == other_state && c->sender_state != state &&
                    c->alive.load()) {
                    Connection::retain(c);
                    dropped[count++] = c;
                }
            }
        }
        // Whoever turns a connection off removes it from both sides.
        for (size_t i = 0; i < count; ++i) {
            Connection* c = dropped[i];
            if (!c->alive.exchange(false))
                continue;
            {
                Guard lock(c->sender_state->mutex);
                c->sender_state->drop_outgoing();
            }
            Guard lock(c->receiver_state->mutex);
            c->receiver_state->drop_incoming();
        }
        for (size_t i = 0; i < count; ++i) {
            wait_for_other_threads(dropped[i]->calls, dropped[i]);
            Connection::release(dropped[i]);
        }
    } while (count == std::size(dropped));
}

unsigned long long EventObject::get_memory_size() const
{
    unsigned long long size = CoreCustomData::get_memory_size() + sizeof(EventObject) - sizeof(CoreCustomData);
    State* state = m_state.load(std::memory_order_acquire);
    if (!state)
        return size;
    Guard lock(state->mutex);
    size += sizeof(State) + state->outgoing.capacity() * sizeof(State::Slot) +
            state->incoming.capacity() * sizeof(Connection*);
    for (const State::Slot& slot : state->outgoing) {
        size += sizeof(ConnectionList) + slot.list->capacity * sizeof(Connection*) +
                slot.list->count * sizeof(Connection);
        if (const ConnectionList::Index* index = slot.list->index.get())
            size += sizeof(*index) + index->places() * sizeof(Connection*);
    }
    return size;
}

void EventObject::raise_event(const CoreString& name) const { dispatch(name, nullptr); }

void EventObject::raise_event(const EventInfo& info) const { dispatch(info.get_name(), &info); }

namespace {

// Keeps a raise's hold on its list and the counts of a call balanced when a
// handler throws.
template <class ConnectionList>
struct ListHold {
    ConnectionList* list;
    ~ListHold() { ConnectionList::release(list); }
};

// Counts one call into the connection and both States, and takes the
// count back however the call ends.
template <class Connection, class State>
struct CallScope {
    Connection* connection;
    State* sender;
    State* receiver;
    CallFrame frame{};
    bool entered = false;

    CallScope(Connection* c) : connection(c), sender(c->sender_state), receiver(c->receiver_state)
    {
        connection->calls.fetch_add(1);
        sender->calls.fetch_add(1);
        if (receiver)
            receiver->calls.fetch_add(1);
    }
    bool alive() const
    {
        return connection->alive.load() && !sender->dying.load() && !(receiver && receiver->dying.load());
    }
    // Records the call on this thread until the scope ends.
    void enter()
    {
        frame = CallFrame{{connection, sender, receiver}, t_innermost_call};
        t_innermost_call = &frame;
        entered = true;
    }
    ~CallScope()
    {
        if (entered)
            t_innermost_call = frame.outer;
        connection->leave();
        sender->leave();
        if (receiver)
            receiver->leave();
    }
};

} // namespace

uint64_t EventObject::get_connection_stamp() const
{
    State* state = m_state.load(std::memory_order_acquire);
    return state ? state->stamp.load(std::memory_order_acquire) : 0;
}

bool EventObject::is_only_connection(const CoreString& name, const void* bytes, const unsigned int& size,
                                     const HandlerKind& kind, void* user_data) const
{
    State* state = m_state.load(std::memory_order_acquire);
    if (!state)
        return false;
    Guard lock(state->mutex);
    for (const State::Slot& slot : state->outgoing) {
        if (!(slot.name == name))
            continue;
        // Entries turned off may wait in the list.
        const Connection* only = nullptr;
        for (const Connection* c : *slot.list) {
            if (!c->alive.load())
                continue;
            if (only)
                return false;
            only = c;
        }
        return only && only->matches(nullptr, bytes, size, kind, user_data);
    }
    return false;
}

bool EventObject::may_have_handlers(const CoreString& name) const { return may_have_handlers(NameMark(name)); }

bool EventObject::has_handlers(const CoreString& name) const
{
    if (!may_have_handlers(NameMark(name))) return false;
    State* state = m_state.load(std::memory_order_acquire);
    Guard lock(state->mutex);
    for (const State::Slot& slot : state->outgoing) {
        if (!(slot.name == name)) continue;
        for (const Connection* c : *slot.list)
            if (c->alive.load()) return true;
        return false;
    }
    return false;
}

EventObject::NameMark::NameMark(const CoreString& name) : m_bits(name_bit(name)) {}

uint64_t EventObject::state_names(const State& state) { return state.names.load(std::memory_order_acquire); }

void EventObject::dispatch(const CoreString& name, const EventInfo* info) const
{
    if (is_mute())
        return;
    State* state = m_state.load(std::memory_order_acquire);
    if (!state || !(state->names.load(std::memory_order_acquire) & name_bit(name)))
        return;
    ConnectionList* list = nullptr;
    {
        Guard lock(state->mutex);
        for (const State::Slot& slot : state->outgoing) {
            if (slot.name == name) {
                list = slot.list;
                list->refs.fetch_add(1, std::memory_order_relaxed);
                break;
            }
        }
    }
    if (!list)
        return;
    // From here this object may be destroyed by a handler: only the list is
    // used.
    ListHold<ConnectionList> hold{list};
    // For info handlers of a raise by name: the caller holds the name.
    const EventInfo by_name = EventInfo::borrowing(name, nullptr);
    if (!info)
        info = &by_name;
    char* const raiser = const_cast<char*>(reinterpret_cast<const char*>(this));
    for (Connection* c : *list) {
        if (!c->alive.load())
            continue;
        CallScope<Connection, State> scope(c);
        if (!scope.alive())
            continue;
        scope.enter();
        c->invoke(c->typed_receiver, raiser + c->sender_offset, c->handler, name, info, c->user_data);
    }
}
