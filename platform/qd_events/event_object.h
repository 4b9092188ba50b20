#pragma once
// String-named events. An EventObject raises events by name; handlers
// connected to a name on that object run at once, on the raising thread, in
// the order they were connected.
//
//     receiver.connect(sender, "EVT_ID_X", &Receiver::on_x, user_data);
//     EventObject::connect(sender, "EVT_ID_X", &plain_function, user_data);
//     sender.raise_event("EVT_ID_X");
//
// Handler forms (Sender is EventObject or a class derived from it that the
// sender converts to; the receiver of a member handler is the object whose
// connect is called):
//     void Receiver::f(Sender& sender, const CoreString& name, void* user_data)
//     void Receiver::f(Sender& sender, const EventObject::EventInfo& info, void* user_data)
//     void f(Sender& sender, const CoreString& name, void* user_data)
//     void f(Sender& sender, const EventObject::EventInfo& info, void* user_data)
//
// Rules:
// - Connecting the same handler with the same receiver, name and user data
//   again changes nothing: a connection is there or not, and one disconnect
//   removes it.
// - A raise calls the connections present when it starts. A handler may
//   raise, connect and disconnect; a connection removed during a raise is
//   not called afterwards, one added during a raise is first called by the
//   next raise.
// - Raising, connecting and disconnecting are safe from several threads at
//   once; no lock is held while a handler runs.
// - When disconnect returns, the handler is not called again and no call of
//   it is in progress on another thread (disconnect waits for those; calls
//   on the disconnecting thread itself, such as a handler disconnecting
//   itself, are not waited for). So do not disconnect while holding a lock
//   that the handler takes.
// - Destroying an object (as sender or receiver) drops its connections, and
//   the EventObject destructor waits, as disconnect does, for calls into the
//   object in progress on other threads; afterwards nothing calls into it.
//   An object may be destroyed from one of its own handlers. A class whose
//   handlers may run on other threads while it is destroyed disconnects them
//   in its own destructor: by the time the EventObject destructor runs, the
//   derived part is gone.
// - A muted object raises nothing.
// - A copy starts with no connections and unmuted; assignment leaves the
//   target's connections and muted state as they were. Connections belong
//   to the object, not to its value.
// - No storage is allocated until the object's first connection.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "qd_base/core_custom_data.h"
#include "qd_base/core_string.h"

class EventObject : public CoreCustomData {
public:
    // An event name with a data pointer that handlers read.
    class EventInfo {
    public:
        EventInfo(const CoreString& name, void* data) : m_name(name), m_data(data) {}
        // Refers to a name that outlives the info instead of copying it: for
        // the raise of a name the caller holds. Copies of it own their name.
        static EventInfo borrowing(const CoreString& name, void* data) { return EventInfo(&name, data); }
        EventInfo(const EventInfo& other) : m_name(other.get_name()), m_data(other.m_data) {}
        EventInfo& operator=(const EventInfo& other)
        {
            if (this != &other) {
                m_name = other.get_name();
                m_borrowed = nullptr;
                m_data = other.m_data;
            }
            return *this;
        }
        const CoreString& get_name() const { return m_borrowed ? *m_borrowed : m_name; }
        void* get_data() const { return m_data; }

    private:
        EventInfo(const CoreString* name, void* data) : m_borrowed(name), m_data(data) {}
        CoreString m_name;
        const CoreString* m_borrowed = nullptr;
        void* m_data;
    };

    EventObject() = default;
    EventObject(const EventObject& other);
    EventObject& operator=(const EventObject& other);
    ~EventObject() override;

    CORE_DECLARE_CLASS(EventObject, CoreCustomData)
    unsigned long long get_memory_size() const override;

    // Runs the handlers connected to the name (the data pointer is null).
    void raise_event(const CoreString& name) const;
    // Runs the handlers connected to info's name with its data pointer.
    void raise_event(const EventInfo& info) const;

    // False when no handler is connected to the name (or the object is
    // mute), so that a raise of it would run nothing; true may still mean
    // none.
    bool may_have_handlers(const CoreString& name) const;
    // Whether a raise of the name would run a handler: exact, where
    // may_have_handlers answers from a mark that other names share, at the
    // cost of a look under the lock.
    bool has_handlers(const CoreString& name) const;

    // Changes with every connection made or dropped on this object as a
    // sender, and differs between objects (0: never connected), so that an
    // answer about its handlers can be kept until it changes.
    uint64_t get_connection_stamp() const;
    // True when the only connection of the name is this plain function with
    // this user data (muted or not).
    template <class Sender>
    bool is_only_handler(const CoreString& name, void (*handler)(Sender&, const EventInfo&, void*),
                         void* user_data) const
    {
        return is_only_connection(name, &handler, sizeof(handler), HANDLER_INFO, user_data);
    }

    // The test may_have_handlers makes of a name, worked out once for a name
    // sent often. Marks of several names join with |: the join is heard when
    // any of them may be.
    class NameMark {
    public:
        explicit NameMark(const CoreString& name);
        NameMark operator|(const NameMark& other) const { return NameMark(m_bits | other.m_bits); }

    private:
        friend class EventObject;
        explicit NameMark(const uint64_t& bits) : m_bits(bits) {}
        uint64_t m_bits;
    };
    bool may_have_handlers(const NameMark& mark) const
    {
        if (is_mute()) return false;
        const State* state = m_state.load(std::memory_order_acquire);
        return state && (state_names(*state) & mark.m_bits) != 0;
    }

    // Drops every connection of this object, as sender and as receiver, as
    // its destructor does, and waits as disconnect does; the object stays
    // usable and may be connected again.
    void remove_all_connection();
    // Drops every connection between this object and other, either way
    // (other's handlers on this object's events and this object's handlers
    // on other's), and waits as disconnect does; other connections stay.
    void disconnect_all(const EventObject& other);

    void set_mute(const bool& mute) { m_mute.store(mute, std::memory_order_relaxed); }
    bool is_mute() const { return m_mute.load(std::memory_order_relaxed); }

    // Member handlers; this object is the receiver.
    template <class Receiver, class Sender, class SenderObject>
    void connect(SenderObject& sender, const CoreString& name,
                 void (Receiver::*handler)(Sender&, const CoreString&, void*), void* user_data)
    {
        add_member<Receiver, Sender, HANDLER_NAME>(sender, name, handler, user_data);
    }
    template <class Receiver, class Sender, class SenderObject>
    void connect(SenderObject& sender, const CoreString& name,
                 void (Receiver::*handler)(Sender&, const EventInfo&, void*), void* user_data)
    {
        add_member<Receiver, Sender, HANDLER_INFO>(sender, name, handler, user_data);
    }
    // True when the connection existed.
    template <class Receiver, class Sender, class SenderObject>
    bool disconnect(SenderObject& sender, const CoreString& name,
                    void (Receiver::*handler)(Sender&, const CoreString&, void*), void* user_data)
    {
        return remove_member<Sender>(sender, name, handler, HANDLER_NAME, user_data);
    }
    template <class Receiver, class Sender, class SenderObject>
    bool disconnect(SenderObject& sender, const CoreString& name,
                    void (Receiver::*handler)(Sender&, const EventInfo&, void*), void* user_data)
    {
        return remove_member<Sender>(sender, name, handler, HANDLER_INFO, user_data);
    }

    // Plain-function handlers (no receiver object).
    template <class Sender, class SenderObject>
    static void connect(SenderObject& sender, const CoreString& name,
                        void (*handler)(Sender&, const CoreString&, void*), void* user_data)
    {
        add_plain<Sender, HANDLER_NAME>(sender, name, handler, user_data);
    }
    template <class Sender, class SenderObject>
    static void connect(SenderObject& sender, const CoreString& name,
                        void (*handler)(Sender&, const EventInfo&, void*), void* user_data)
    {
        add_plain<Sender, HANDLER_INFO>(sender, name, handler, user_data);
    }
    template <class Sender, class SenderObject>
    static bool disconnect(SenderObject& sender, const CoreString& name,
                           void (*handler)(Sender&, const CoreString&, void*), void* user_data)
    {
        return remove_plain<Sender>(sender, name, handler, HANDLER_NAME, user_data);
    }
    template <class Sender, class SenderObject>
    static bool disconnect(SenderObject& sender, const CoreString& name,
                           void (*handler)(Sender&, const EventInfo&, void*), void* user_data)
    {
        return remove_plain<Sender>(sender, name, handler, HANDLER_INFO, user_data);
    }

private:
    struct State;
    struct Connection;
    struct ConnectionList;

    enum HandlerKind : unsigned char { HANDLER_NAME, HANDLER_INFO };
    // Calls a stored handler; info is never null for HANDLER_INFO.
    typedef void (*Invoker)(void* receiver, void* sender, const void* handler, const CoreString& name,
                            const EventInfo* info, void* user_data);
    // Handlers are kept as their bytes: a member function pointer is two
    // words, a function pointer one.
    static constexpr unsigned int s_handler_size = 2 * sizeof(void*);
    struct Handler {
        const void* bytes;
        unsigned int size;
        HandlerKind kind;
        Invoker invoke;
    };

    static void add_connection(EventObject& sender, void* typed_sender, EventObject* receiver, void* typed_receiver,
                               const CoreString& name, const Handler& handler, void* user_data);
    static bool remove_connection(EventObject& sender, const EventObject* receiver, const CoreString& name,
                                  const void* bytes, const unsigned int& size, const HandlerKind& kind,
                                  void* user_data);
    void dispatch(const CoreString& name, const EventInfo* info) const;
    bool is_only_connection(const CoreString& name, const void* bytes, const unsigned int& size,
                            const HandlerKind& kind, void* user_data) const;
    static uint64_t state_names(const State& state);
    State* get_or_create_state();

    template <class Sender, class SenderObject>
    static Sender& as_sender(SenderObject& sender)
    {
        static_assert(std::is_base_of_v<EventObject, Sender>, "a handler's sender is an EventObject");
        static_assert(std::is_convertible_v<SenderObject&, Sender&>,
                      "the sender does not convert to the handler's sender type");
        return sender;
    }

    template <class Fn>
    static Fn load_handler(const void* bytes)
    {
        Fn fn;
        std::memcpy(static_cast<void*>(&fn), bytes, sizeof(Fn));
        return fn;
    }

    template <class Receiver, class Sender, HandlerKind kind>
    static void invoke_member(void* receiver, void* sender, const void* handler, const CoreString& name,
                              const EventInfo* info, void* user_data)
    {
        Receiver* r = static_cast<Receiver*>(receiver);
        Sender& s = *static_cast<Sender*>(sender);
        if constexpr (kind == HANDLER_NAME)
            (r->*load_handler<void (Receiver::*)(Sender&, const CoreString&, void*)>(handler))(s, name, user_data);
        else
            (r->*load_handler<void (Receiver::*)(Sender&, const EventInfo&, void*)>(handler))(s, *info, user_data);
    }

    template <class Sender, HandlerKind kind>
    static void invoke_plain(void*, void* sender, const void* handler, const CoreString& name, const EventInfo* info,
                             void* user_data)
    {
        Sender& s = *static_cast<Sender*>(sender);
        if constexpr (kind == HANDLER_NAME)
            load_handler<void (*)(Sender&, const CoreString&, void*)>(handler)(s, name, user_data);
        else
            load_handler<void (*)(Sender&, const EventInfo&, void*)>(handler)(s, *info, user_data);
    }

    template <class Receiver, class Sender, HandlerKind kind, class SenderObject, class Fn>
    void add_member(SenderObject& sender, const CoreString& name, Fn handler, void* user_data)
    {
        static_assert(std::is_base_of_v<EventObject, Receiver>, "the receiver of a member handler is an EventObject");
        static_assert(sizeof(Fn) <= s_handler_size);
        Sender& typed = as_sender<Sender>(sender);
        const Handler h{&handler, sizeof(Fn), kind, &invoke_member<Receiver, Sender, kind>};
        add_connection(typed, &typed, this, static_cast<Receiver*>(this), name, h, user_data);
    }

    template <class Sender, HandlerKind kind, class SenderObject, class Fn>
    static void add_plain(SenderObject& sender, const CoreString& name, Fn handler, void* user_data)
    {
        static_assert(sizeof(Fn) <= s_handler_size);
        Sender& typed = as_sender<Sender>(sender);
        const Handler h{&handler, sizeof(Fn), kind, &invoke_plain<Sender, kind>};
        add_connection(typed, &typed, nullptr, nullptr, name, h, user_data);
    }

    template <class Sender, class SenderObject, class Fn>
    bool remove_member(SenderObject& sender, const CoreString& name, Fn handler, HandlerKind kind, void* user_data)
    {
        return remove_connection(as_sender<Sender>(sender), this, name, &handler, sizeof(Fn), kind, user_data);
    }

    template <class Sender, class SenderObject, class Fn>
    static bool remove_plain(SenderObject& sender, const CoreString& name, Fn handler, HandlerKind kind,
                             void* user_data)
    {
        return remove_connection(as_sender<Sender>(sender), nullptr, name, &handler, sizeof(Fn), kind, user_data);
    }

    std::atomic<State*> m_state{nullptr};
    std::atomic<bool> m_mute{false};
};
