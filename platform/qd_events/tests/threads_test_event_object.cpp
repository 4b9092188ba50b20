#include "qd_events/event_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int s_threads = 8;
constexpr int s_raises = 4000;

class Counter : public EventObject {
public:
    explicit Counter(std::atomic<long>* total = nullptr) : m_total(total) {}
    void on_event(EventObject&, const CoreString&, void* user)
    {
        m_count.fetch_add(1, std::memory_order_relaxed);
        if (m_total)
            m_total->fetch_add(1, std::memory_order_relaxed);
        if (user)
            static_cast<std::atomic<long>*>(user)->fetch_add(1, std::memory_order_relaxed);
    }
    void on_info(EventObject&, const EventInfo& info, void*)
    {
        m_count.fetch_add(*static_cast<const int*>(info.get_data()), std::memory_order_relaxed);
    }
    std::atomic<long> m_count{0};
    std::atomic<long>* m_total;
};

// A receiver used while other threads raise: it disconnects in its own
// destructor, which waits for calls in progress elsewhere. A call that still
// arrived after that would be counted as late.
class Transient : public Counter {
public:
    Transient(EventObject& sender, std::atomic<long>* late) : m_sender(sender), m_late(late)
    {
        connect(m_sender, "TICK", &Transient::on_tick, nullptr);
        connect(m_sender, "DATA", &Counter::on_info, nullptr);
    }
    ~Transient() override
    {
        EXPECT_TRUE(disconnect(m_sender, "TICK", &Transient::on_tick, nullptr));
        EXPECT_TRUE(disconnect(m_sender, "DATA", &Counter::on_info, nullptr));
        m_closed.store(true);
    }
    void on_tick(EventObject& sender, const CoreString& name, void* user)
    {
        if (m_closed.load())
            m_late->fetch_add(1);
        on_event(sender, name, user);
    }
    EventObject& m_sender;
    std::atomic<long>* m_late;
    std::atomic<bool> m_closed{false};
};

void count_plain(EventObject&, const CoreString&, void* user)
{
    static_cast<std::atomic<long>*>(user)->fetch_add(1, std::memory_order_relaxed);
}

// Starts the threads together and joins them.
template <class Body>
void run_threads(int count, Body body)
{
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < count) {
            }
            body(t);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace

TEST(EventObjectThreads, ConcurrentRaisesWhileOthersConnectDisconnectAndDestroy)
{
    EventObject sender;
    std::vector<std::unique_ptr<Counter>> steady;
    for (int i = 0; i < 4; ++i) {
        steady.push_back(std::make_unique<Counter>());
        steady.back()->connect(sender, "TICK", &Counter::on_event, nullptr);
    }
    steady[0]->connect(sender, "DATA", &Counter::on_info, nullptr);
    std::atomic<long> plain{0};
    EventObject::connect(sender, "TICK", &count_plain, &plain);

    // Churn: while 8 threads raise, 2 more connect and disconnect, and make
    // and destroy receivers connected to the same sender and name.
    std::atomic<bool> raising{true};
    std::atomic<int> raisers_done{0};
    std::atomic<long> churn_connects{0}, churn_disconnects{0};
    std::atomic<long> late_calls{0};
    run_threads(s_threads + 2, [&](int t) {
        if (t < s_threads) {
            const int three = 3;
            for (int i = 0; i < s_raises; ++i) {
                sender.raise_event("TICK");
                sender.raise_event(EventObject::EventInfo("DATA", const_cast<int*>(&three)));
            }
            if (raisers_done.fetch_add(1) + 1 == s_threads)
                raising.store(false);
            return;
        }
        Counter mine;
        std::atomic<long> mine_plain{0};
        do {
            mine.connect(sender, "TICK", &Counter::on_event, nullptr);
            EventObject::connect(sender, "TICK", &count_plain, &mine_plain);
            churn_connects.fetch_add(1);
            { Transient transient(sender, &late_calls); }
            churn_disconnects += mine.disconnect(sender, "TICK", &Counter::on_event, nullptr);
            EXPECT_TRUE(EventObject::disconnect(sender, "TICK", &count_plain, &mine_plain));
        } while (raising.load());
    });

    const long raises = long(s_threads) * s_raises;
    for (const auto& counter : steady)
        EXPECT_EQ(counter->m_count.load() - (counter == steady[0] ? 3 * raises : 0), raises);
    EXPECT_EQ(plain.load(), raises);
    EXPECT_EQ(churn_connects.load(), churn_disconnects.load());
    EXPECT_GT(churn_connects.load(), 0);

    // Afterwards only the steady connections remain.
    for (const auto& counter : steady)
        counter->m_count = 0;
    plain = 0;
    sender.raise_event("TICK");
    for (const auto& counter : steady)
        EXPECT_EQ(counter->m_count.load(), 1);
    EXPECT_EQ(plain.load(), 1);
    EXPECT_EQ(late_calls.load(), 0);
}

TEST(EventObjectThreads, HandlersThatRaiseBackAcrossObjectsDoNotDeadlock)
{
    // A's "PING" handler raises "PONG" on B and B's raises "PONG" on A; 8
    // threads raise "PING" on both at once.
    EventObject a, b;
    Counter pong_a, pong_b;
    class Relay : public EventObject {
    public:
        void on_ping(EventObject&, const CoreString&, void* target)
        {
            static_cast<EventObject*>(target)->raise_event("PONG");
        }
    } relay;
    relay.connect(a, "PING", &Relay::on_ping, &b);
    relay.connect(b, "PING", &Relay::on_ping, &a);
    pong_a.connect(a, "PONG", &Counter::on_event, nullptr);
    pong_b.connect(b, "PONG", &Counter::on_event, nullptr);

    run_threads(s_threads, [&](int t) {
        for (int i = 0; i < s_raises; ++i)
            ((i + t) % 2 ? a : b).raise_event("PING");
    });
    EXPECT_EQ(pong_a.m_count.load() + pong_b.m_count.load(), long(s_threads) * s_raises);
    EXPECT_EQ(pong_a.m_count.load(), long(s_threads) * s_raises / 2);
}

TEST(EventObjectThreads, ReceiversComeAndGoWhileOtherThreadsRaise)
{
    // Receivers are made and destroyed on two threads while six raise; none
    // is called once it has disconnected (the sanitizers also see any call
    // into freed memory), and the receiver that stays counts exactly.
    EventObject sender;
    Counter stay;
    stay.connect(sender, "TICK", &Counter::on_event, nullptr);
    std::atomic<bool> raising{true};
    std::atomic<int> done{0};
    std::atomic<long> late{0}, made{0};
    constexpr int raisers = 6;
    run_threads(raisers + 2, [&](int t) {
        if (t < raisers) {
            for (int i = 0; i < s_raises; ++i)
                sender.raise_event("TICK");
            if (done.fetch_add(1) + 1 == raisers)
                raising.store(false);
            return;
        }
        do {
            auto receiver = std::make_unique<Transient>(sender, &late);
            made.fetch_add(1);
            receiver.reset();
        } while (raising.load());
    });
    EXPECT_EQ(stay.m_count.load(), long(raisers) * s_raises);
    EXPECT_EQ(late.load(), 0);
    EXPECT_GT(made.load(), 0);
}

TEST(EventObjectThreads, HandlersDisconnectThemselvesOnSeveralThreads)
{
    // Every thread raises; the handler disconnects itself, so across all
    // threads it runs at least once and no raise that starts after the
    // disconnect returned reaches it.
    for (int round = 0; round < 20; ++round) {
        EventObject sender;
        class Once : public EventObject {
        public:
            void on_event(EventObject& s, const CoreString& name, void*)
            {
                m_calls.fetch_add(1);
                if (disconnect(s, name, &Once::on_event, nullptr))
                    m_disconnects.fetch_add(1);
            }
            std::atomic<int> m_calls{0}, m_disconnects{0};
        } once;
        once.connect(sender, "EVT", &Once::on_event, nullptr);
        run_threads(s_threads, [&](int) { sender.raise_event("EVT"); });
        EXPECT_GE(once.m_calls.load(), 1);
        EXPECT_LE(once.m_calls.load(), s_threads);
        EXPECT_EQ(once.m_disconnects.load(), 1);
        const int calls = once.m_calls.load();
        sender.raise_event("EVT");
        EXPECT_EQ(once.m_calls.load(), calls);
    }
}

TEST(EventObjectThreads, ConcurrentConnectsToOneFreshSender)
{
    // The first connections of a sender race to create its storage.
    for (int round = 0; round < 50; ++round) {
        EventObject sender;
        std::vector<std::unique_ptr<Counter>> counters;
        for (int t = 0; t < s_threads; ++t)
            counters.push_back(std::make_unique<Counter>());
        run_threads(s_threads, [&](int t) { counters[t]->connect(sender, "EVT", &Counter::on_event, nullptr); });
        sender.raise_event("EVT");
        for (const auto& counter : counters)
            ASSERT_EQ(counter->m_count.load(), 1);
    }
}

TEST(EventObjectThreads, ManyReceiversOfOneSenderConnectTwiceAndGoWhileOthersRaise)
{
    // Lists long enough to find duplicates by hash: receivers connect twice,
    // drop their connections from their own side and connect again, while
    // other threads raise; afterwards each is heard exactly once a raise.
    constexpr int per_thread = 40, connecters = 4, raisers = 4;
    EventObject sender;
    std::vector<std::unique_ptr<Counter>> counters;
    for (int i = 0; i < per_thread * connecters; ++i)
        counters.push_back(std::make_unique<Counter>());
    run_threads(connecters + raisers, [&](int t) {
        if (t >= connecters) {
            for (int i = 0; i < s_raises / 10; ++i)
                sender.raise_event("EVT");
            return;
        }
        for (int round = 0; round < 5; ++round) {
            for (int i = t * per_thread; i < (t + 1) * per_thread; ++i) {
                counters[i]->connect(sender, "EVT", &Counter::on_event, nullptr);
                counters[i]->connect(sender, "EVT", &Counter::on_event, nullptr);
            }
            for (int i = t * per_thread; i < (t + 1) * per_thread; i += 3)
                counters[i]->remove_all_connection();
        }
        for (int i = t * per_thread; i < (t + 1) * per_thread; ++i)
            counters[i]->connect(sender, "EVT", &Counter::on_event, nullptr);
    });
    for (const auto& counter : counters)
        counter->m_count.store(0);
    sender.raise_event("EVT");
    for (const auto& counter : counters)
        ASSERT_EQ(counter->m_count.load(), 1);
}
