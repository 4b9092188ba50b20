/*
 * Drives EventObject through its public interface and compares what its handlers report with the
 * exact calls expected. Most tests connect recording handlers, which append one text line per call
 * to the global g_calls; a test raises events and then takes the lines, so both the set of calls
 * and their order are checked. Later tests use handlers that only count, because a recording
 * handler allocates and would disturb the tests that make a chosen allocation fail. Those tests
 * repeat a scenario with fresh objects, failing allocation 1, 2, 3 and so on, until the step no
 * longer reaches the failing one.
 */
#include "qd_events/event_object.h"

#include "qd_base/testing/allocation/core_allocation_counter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

typedef EventObject::EventInfo EventInfo;

// What the handlers saw, one line per call.
std::vector<std::string> g_calls;

// Turns one call into a line such as "r.name Station EVT_ID_A data=- user=u". A null data or user
// pointer prints as "-". Any other pointer is cast to std::string, so a test that uses these
// recording handlers must pass the address of a std::string, or null, for both.
std::string describe(const char* tag, const EventObject& sender, const CoreString& name, void* data, void* user)
{
    return std::string(tag) + " " + sender.get_class_name().get_data() + " " + name.get_data() + " data=" +
           (data ? *static_cast<const std::string*>(data) : std::string("-")) +
           " user=" + (user ? *static_cast<const std::string*>(user) : std::string("-"));
}

// Records each call first and runs m_action second, so when an action raises further events the
// outer line stands before the nested ones. The class has no CORE_DECLARE_CLASS of its own, so a
// Receiver that acts as sender shows up in the lines as EventObject, as in "loop.name EventObject
// EVT".
class Receiver : public EventObject {
public:
    explicit Receiver(std::string tag = "r") : m_tag(std::move(tag)) {}
    void on_name(EventObject& sender, const CoreString& name, void* user)
    {
        // The name form has no access to the raise's data pointer, hence the nullptr: its lines
        // read "data=-" even when the raise carried data.
        g_calls.push_back(describe((m_tag + ".name").c_str(), sender, name, nullptr, user));
        run_action(sender);
    }
    void on_info(EventObject& sender, const EventInfo& info, void* user)
    {
        g_calls.push_back(describe((m_tag + ".info").c_str(), sender, info.get_name(), info.get_data(), user));
        run_action(sender);
    }
    // The action may destroy this object: it runs from a copy.
    void run_action(EventObject& sender)
    {
        // The copy is a local of the if statement, so the callable and its captures last until the
        // call returns, even if the action deletes this Receiver or resets m_action. No member may
        // be touched after the call. An empty function tests false and nothing runs.
        if (const std::function<void(EventObject&)> action = m_action)
            action(sender);
    }
    // Prefix of the recorded lines, by which a test tells its receivers apart: tag "r1" gives
    // "r1.name ..." or "r1.info ...".
    std::string m_tag;
    std::function<void(EventObject&)> m_action; // run after recording
};

// A sender of its own class, for handlers that take the sender's own type.
class Station : public EventObject {
public:
    // Gives the class its own name, so the lines of a Station sender say "Station" even though the
    // handlers take an EventObject reference.
    CORE_DECLARE_CLASS(Station, EventObject)
    std::string m_label = "station";
};
CORE_IMPLEMENT_CLASS(Station, EventObject)

class StationWatcher : public EventObject {
public:
    // Takes Station& rather than EventObject&, so the sender pointer kept with the connection has
    // to come back as that type. Reading m_label, which only Station has, shows that it did.
    void on_station(Station& sender, const CoreString& name, void*)
    {
        g_calls.push_back("watcher " + sender.m_label + " " + name.get_data());
    }
};

// Plain functions have no receiver object, so nothing but a disconnect or the end of the sender's
// connections stops them being called.
void plain_name(EventObject& sender, const CoreString& name, void* user)
{
    g_calls.push_back(describe("plain.name", sender, name, nullptr, user));
}
void plain_info(EventObject& sender, const EventInfo& info, void* user)
{
    g_calls.push_back(describe("plain.info", sender, info.get_name(), info.get_data(), user));
}
// The plain-function counterpart of StationWatcher::on_station, in the info form: it reads m_label
// through the derived sender type and the event name through the info.
void plain_station(Station& sender, const EventInfo& info, void*)
{
    g_calls.push_back("plain " + sender.m_label + " " + info.get_name().get_data());
}

class EventObjectTest : public ::testing::Test {
protected:
    // g_calls is global and outlives each test, so lines left untaken by one test would otherwise
    // turn up in the next one's first comparison.
    void SetUp() override { g_calls.clear(); }
    // Swapping with an empty vector hands over the lines and clears g_calls in one step. Each take
    // therefore returns just the calls since the one before, which is why tests call it after each
    // raise they want to judge alone.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(g_calls);
        return out;
    }
    // Handlers receive the addresses of these strings as user data and event data, and describe
    // prints their text. As fixture members they outlast the objects a test declares in its body.
    std::string m_user = "u";
    std::string m_data = "d";
};

typedef std::vector<std::string> Lines;

} // namespace

// Six handlers share one name: both member forms, both plain forms, and one of each kind taking
// the derived sender type. The expected lines follow the order of the connects, with no grouping
// by form or receiver.
TEST_F(EventObjectTest, HandlersOfEveryFormGetSenderNameDataAndUserDataInConnectionOrder)
{
    Station sender;
    Receiver r;
    StationWatcher w;
    r.connect(sender, "EVT_ID_A", &Receiver::on_name, &m_user);
    r.connect(sender, "EVT_ID_A", &Receiver::on_info, nullptr);
    EventObject::connect(sender, "EVT_ID_A", &plain_name, nullptr);
    EventObject::connect(sender, "EVT_ID_A", &plain_info, &m_user);
    w.connect(sender, "EVT_ID_A", &StationWatcher::on_station, nullptr);
    EventObject::connect(sender, "EVT_ID_A", &plain_station, nullptr);
    // The same receiver and handler on a second name: it must stay silent while EVT_ID_A is raised
    // and be the only one to answer EVT_ID_B.
    r.connect(sender, "EVT_ID_B", &Receiver::on_name, nullptr);

    // A raise by name still has to give the info handlers an EventInfo; its data is null, so both
    // kinds print "data=-".
    sender.raise_event("EVT_ID_A");
    EXPECT_EQ(take(), (Lines{"r.name Station EVT_ID_A data=- user=u", "r.info Station EVT_ID_A data=- user=-",
                             "plain.name Station EVT_ID_A data=- user=-", "plain.info Station EVT_ID_A data=- user=u",
                             "watcher station EVT_ID_A", "plain station EVT_ID_A"}));

    // Now the raise carries data. The two recording info handlers change to "data=d", while the
    // name handlers keep "data=-" because their form does not pass it on.
    sender.raise_event(EventInfo("EVT_ID_A", &m_data));
    EXPECT_EQ(take(), (Lines{"r.name Station EVT_ID_A data=- user=u", "r.info Station EVT_ID_A data=d user=-",
                             "plain.name Station EVT_ID_A data=- user=-", "plain.info Station EVT_ID_A data=d user=u",
                             "watcher station EVT_ID_A", "plain station EVT_ID_A"}));

    sender.raise_event("EVT_ID_B");
    EXPECT_EQ(take(), (Lines{"r.name Station EVT_ID_B data=- user=-"}));
    // Names are compared byte for byte.
    sender.raise_event("EVT_ID_a");
    // A proper prefix of connected names, and below it the empty name, match nothing: a name has
    // to agree in full.
    sender.raise_event("EVT_ID_");
    sender.raise_event("");
    EXPECT_EQ(take(), Lines{});
}

TEST_F(EventObjectTest, EveryConnectedNameIsReachedAmongManyWhileOthersComeAndGo)
{
    // More names than a raise can tell apart without looking: connections
    // that share such a mark with names connected or dropped still run.
    EventObject sender;
    std::vector<std::string> names;
    // 7919 shares no factor with 1000, so the 300 remainders are all different, but scattered: i =
    // 0, 1, 2 give 0, 919, 838. The numbers are distinct without the names being connected in
    // sorted order.
    for (int i = 0; i < 300; ++i) names.push_back("EVT_ID_OF_NAME_" + std::to_string(i * 7919 % 1000));
    // Raises each of the 300 names, connected or not, and returns those that called something, in
    // the order of names. That is the same order in which every() lists them, so the two vectors
    // can be compared directly.
    const auto raise_all = [&]() {
        std::vector<std::string> reached;
        for (const std::string& name : names) {
            // g_calls is empty at this point, so after the raise its being empty or not tells
            // whether this one name reached a handler.
            sender.raise_event(name.c_str());
            if (!g_calls.empty()) reached.push_back(name);
            // Whatever a raise reaches is never said to have no handler; the
            // exact answer is what the raise found.
            EXPECT_TRUE(g_calls.empty() || sender.may_have_handlers(name.c_str())) << name;
            EXPECT_TRUE(g_calls.empty() || sender.may_have_handlers(EventObject::NameMark(name.c_str()))) << name;
            // has_handlers must agree in both directions, whereas may_have_handlers is checked
            // only for names that were reached: for the others it is allowed to answer true.
            EXPECT_EQ(sender.has_handlers(name.c_str()), !g_calls.empty()) << name;
            // Without this, the lines of one name would make each later name look reached.
            g_calls.clear();
        }
        return reached;
    };
    // Picks the names at offset, offset + step, and so on: every(4, 2) gives indexes 2, 6, 10 up
    // to 298.
    const auto every = [&](const int& step, const int& offset) {
        std::vector<std::string> out;
        for (size_t i = size_t(offset); i < names.size(); i += size_t(step)) out.push_back(names[i]);
        return out;
    };
    EXPECT_TRUE(raise_all().empty());
    for (const std::string& name : every(2, 0)) EventObject::connect(sender, name.c_str(), &plain_name, nullptr);
    EXPECT_EQ(raise_all(), every(2, 0));
    // Of the even indexes connected above, the multiples of 4 go. What remains is 2, 6, 10 and so
    // on, which is every(4, 2).
    for (const std::string& name : every(4, 0)) EventObject::disconnect(sender, name.c_str(), &plain_name, nullptr);
    EXPECT_EQ(raise_all(), every(4, 2));
    for (const std::string& name : every(4, 2)) EventObject::disconnect(sender, name.c_str(), &plain_name, nullptr);
    EXPECT_TRUE(raise_all().empty());
    EventObject::connect(sender, names[5].c_str(), &plain_name, nullptr);
    // One connection made after all the earlier ones were dropped: the name works again, and none
    // of the dropped names comes back with it.
    EXPECT_EQ(raise_all(), std::vector<std::string>{names[5]});
    // The connection stays in place while the object is mute, yet both queries answer false,
    // because a raise would run nothing.
    sender.set_mute(true);
    EXPECT_FALSE(sender.may_have_handlers(names[5].c_str()));
    EXPECT_FALSE(sender.has_handlers(names[5].c_str()));
    // A temporary that was never connected has no state to look at, which has to read as no
    // handlers.
    EXPECT_FALSE(EventObject().may_have_handlers(names[5].c_str()));
    EXPECT_FALSE(EventObject().has_handlers(names[5].c_str()));
}

// Checks two things that a caller keeping an answer about handlers depends on: the stamp moves
// with each connect or drop that changes something, and is_only_handler looks at the exact
// function, user data and name.
TEST_F(EventObjectTest, TheStampMovesWithTheConnectionsAndTheOnlyHandlerIsExact)
{
    EventObject sender, other;
    EXPECT_EQ(sender.get_connection_stamp(), 0u);
    std::string data = "d";
    std::vector<uint64_t> stamps{sender.get_connection_stamp()};
    // Compares the stamp with the one seen at the previous call and remembers the new one. Each
    // call therefore covers just the steps since the last, and the very first compares with the 0
    // of a never connected object.
    const auto changed = [&] {
        const uint64_t now = sender.get_connection_stamp();
        const bool moved = now != stamps.back();
        stamps.push_back(now);
        return moved;
    };
    EventObject::connect(sender, "EVT", &plain_info, &data);
    EXPECT_TRUE(changed());
    EXPECT_TRUE(sender.is_only_handler("EVT", &plain_info, &data));
    EXPECT_FALSE(sender.is_only_handler("EVT", &plain_info, nullptr));
    EXPECT_FALSE(sender.is_only_handler("EVT_OTHER", &plain_info, &data));
    EXPECT_FALSE(other.is_only_handler("EVT", &plain_info, &data));
    EventObject::connect(other, "EVT", &plain_info, &data);
    // Both objects now have one equal connection, yet their stamps differ, so a stamp remembered
    // from one object cannot be mistaken for the other's.
    EXPECT_NE(other.get_connection_stamp(), sender.get_connection_stamp());
    // Connecting on other leaves sender's stamp where it was.
    EXPECT_FALSE(changed());
    // Handlers of other names leave the answer alone, not the stamp.
    EventObject::connect(sender, "EVT_OTHER", &plain_name, nullptr);
    EXPECT_TRUE(changed());
    EXPECT_TRUE(sender.is_only_handler("EVT", &plain_info, &data));
    // A second handler of the name, whatever its kind, and a handler gone
    // with its receiver.
    {
        // The receiver lives only in this block. Its destructor, not a disconnect, takes the
        // second connection away, and the checks after the block expect the stamp to move and
        // plain_info to be alone again.
        Receiver r;
        r.connect(sender, "EVT", &Receiver::on_info, nullptr);
        EXPECT_TRUE(changed());
        EXPECT_FALSE(sender.is_only_handler("EVT", &plain_info, &data));
    }
    EXPECT_TRUE(changed());
    EXPECT_TRUE(sender.is_only_handler("EVT", &plain_info, &data));
    // The same function with different user data is a second connection, so neither of the two is
    // the only one until the other goes.
    EventObject::connect(sender, "EVT", &plain_info, nullptr);
    EXPECT_TRUE(changed());
    EXPECT_FALSE(sender.is_only_handler("EVT", &plain_info, &data));
    EventObject::disconnect(sender, "EVT", &plain_info, &data);
    EXPECT_TRUE(changed());
    EXPECT_TRUE(sender.is_only_handler("EVT", &plain_info, nullptr));
    sender.set_mute(true);
    // Muting does not change this answer: it is about which connections exist, not about what a
    // raise would run.
    EXPECT_TRUE(sender.is_only_handler("EVT", &plain_info, nullptr));
    EventObject::disconnect(sender, "EVT", &plain_info, nullptr);
    EXPECT_TRUE(changed());
    // With no connection left on the name, the answer is false, not true for want of a rival.
    EXPECT_FALSE(sender.is_only_handler("EVT", &plain_info, nullptr));
}

// Connects the two names one at a time, so that each alone must make the joined mark answer true,
// in either order of joining.
TEST_F(EventObjectTest, AJoinedNameMarkIsHeardWhileAnyOfItsNamesMayBe)
{
    EventObject sender;
    const EventObject::NameMark a("EVT_ID_OF_OBJECT_ATTR_CHANGE"), b("EVT_ID_OF_OBJECT_DIRTINESS");
    EXPECT_FALSE(sender.may_have_handlers(a | b));
    for (const char* name : {"EVT_ID_OF_OBJECT_ATTR_CHANGE", "EVT_ID_OF_OBJECT_DIRTINESS"}) {
        EventObject::connect(sender, name, &plain_name, nullptr);
        EXPECT_TRUE(sender.may_have_handlers(a | b)) << name;
        EXPECT_TRUE(sender.may_have_handlers(b | a)) << name;
        sender.set_mute(true);
        // The mark form of the query obeys muting too, though the connection is still there.
        EXPECT_FALSE(sender.may_have_handlers(a | b)) << name;
        sender.set_mute(false);
        EventObject::disconnect(sender, name, &plain_name, nullptr);
        // Dropping the only connection must clear what the mark tests. If old names lingered, the
        // second round of the loop would prove nothing, since the join would already be heard
        // through the first name.
        EXPECT_FALSE(sender.may_have_handlers(a | b)) << name;
    }
}

// Raises the same name on two objects of which only a has a connection. The connection hangs on
// the sender object, so b's raise stays silent.
TEST_F(EventObjectTest, EventsOfOneObjectDoNotReachHandlersOfAnother)
{
    EventObject a, b;
    Receiver r;
    r.connect(a, "EVT_ID_X", &Receiver::on_name, nullptr);
    b.raise_event("EVT_ID_X");
    EXPECT_EQ(take(), Lines{});
    a.raise_event("EVT_ID_X");
    EXPECT_EQ(take(), Lines{"r.name EventObject EVT_ID_X data=- user=-"});
}

// Each of the five connections differs from the others in receiver, user data, form or being a
// plain function. Removing one at a time shows that all of these take part in the match.
TEST_F(EventObjectTest, DisconnectRemovesExactlyTheMatchingConnection)
{
    EventObject sender;
    Receiver r1("r1"), r2("r2");
    std::string other = "o";
    // Connecting what is already there does nothing, so this both sets up the five connections and
    // restores whichever are missing. A restored one goes to the end of the order.
    auto connect_all = [&] {
        r1.connect(sender, "EVT", &Receiver::on_name, &m_user);
        r2.connect(sender, "EVT", &Receiver::on_name, &m_user);
        r1.connect(sender, "EVT", &Receiver::on_name, &other);
        r1.connect(sender, "EVT", &Receiver::on_info, &m_user);
        EventObject::connect(sender, "EVT", &plain_name, &m_user);
    };
    connect_all();
    sender.raise_event("EVT");
    // The five lines in their original order serve as the reference; each case finds its own
    // connection in it by index.
    const Lines all = take();
    ASSERT_EQ(all.size(), 5u);

    struct Case {
        const char* what;
        std::function<bool()> disconnect;
        size_t removed; // index in all
    };
    const std::vector<Case> cases = {
        {"member name form", [&] { return r1.disconnect(sender, "EVT", &Receiver::on_name, &m_user); }, 0},
        {"other receiver", [&] { return r2.disconnect(sender, "EVT", &Receiver::on_name, &m_user); }, 1},
        {"other user data", [&] { return r1.disconnect(sender, "EVT", &Receiver::on_name, &other); }, 2},
        {"info form", [&] { return r1.disconnect(sender, "EVT", &Receiver::on_info, &m_user); }, 3},
        {"plain function", [&] { return EventObject::disconnect(sender, "EVT", &plain_name, &m_user); }, 4},
    };
    // Each round removes one connection, checks the other four, restores it, and then rebuilds the
    // original order, so that the indexes in cases hold for the next round.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.disconnect());
        EXPECT_FALSE(c.disconnect()); // already gone
        sender.raise_event("EVT");
        Lines expected = all;
        expected.erase(expected.begin() + static_cast<long>(c.removed));
        EXPECT_EQ(take(), expected);
        connect_all(); // the others are there already: only the removed one comes back, at the end
        sender.raise_event("EVT");
        expected.push_back(all[c.removed]);
        EXPECT_EQ(take(), expected);
        // The restored connection now sits last. Dropping all five and connecting them afresh puts
        // them back in the order that the reference lines have. The results are ignored because
        // this is only a reset.
        for (const Case& d : cases)
            d.disconnect();
        connect_all();
        take();
    }

    // Mismatches remove nothing.
    EXPECT_FALSE(r1.disconnect(sender, "EVT2", &Receiver::on_name, &m_user));
    // Right name and user data, but a function that was not connected. The line before varies the
    // name, the one after the user data.
    EXPECT_FALSE(EventObject::disconnect(sender, "EVT", &plain_info, &m_user));
    EXPECT_FALSE(r1.disconnect(sender, "EVT", &Receiver::on_name, nullptr));
    EventObject unconnected;
    // A sender without any connections has to answer false like any other mismatch.
    EXPECT_FALSE(r1.disconnect(unconnected, "EVT", &Receiver::on_name, &m_user));
    sender.raise_event("EVT");
    EXPECT_EQ(take().size(), 5u);
}

// Two connects of the same member handler and two of the same plain function give two calls, not
// four. One disconnect of each is then enough to silence the name.
TEST_F(EventObjectTest, ConnectingTwiceCallsOnce)
{
    EventObject sender;
    Receiver r;
    r.connect(sender, "EVT", &Receiver::on_name, nullptr);
    r.connect(sender, "EVT", &Receiver::on_name, nullptr);
    EventObject::connect(sender, "EVT", &plain_name, nullptr);
    EventObject::connect(sender, "EVT", &plain_name, nullptr);
    sender.raise_event("EVT");
    EXPECT_EQ(take().size(), 2u);
    EXPECT_TRUE(r.disconnect(sender, "EVT", &Receiver::on_name, nullptr));
    EXPECT_TRUE(EventObject::disconnect(sender, "EVT", &plain_name, nullptr));
    sender.raise_event("EVT");
    EXPECT_EQ(take(), Lines{});
}

// Muting acts on the sending side alone: both forms of raise are dropped while the sender is mute,
// and a mute receiver still hears.
TEST_F(EventObjectTest, MutedObjectsSendNothing)
{
    EventObject sender;
    Receiver r;
    r.connect(sender, "EVT", &Receiver::on_name, nullptr);
    EXPECT_FALSE(sender.is_mute());
    sender.set_mute(true);
    EXPECT_TRUE(sender.is_mute());
    sender.raise_event("EVT");
    sender.raise_event(EventInfo("EVT", &m_data));
    // Nothing raised while mute is kept for later either: after unmuting, the next take holds only
    // the one call of the new raise.
    EXPECT_EQ(take(), Lines{});
    // Muting the receiver does not stop what it receives.
    sender.set_mute(false);
    r.set_mute(true);
    sender.raise_event("EVT");
    EXPECT_EQ(take().size(), 1u);
}

// Two objects whose handlers raise on each other, so a raise on a runs inside a raise on b, inside
// another on a.
TEST_F(EventObjectTest, HandlersRaiseOnOtherObjectsThatRaiseBack)
{
    EventObject a, b;
    Receiver ra("ra"), rb("rb");
    int depth = 0;
    // The shared depth ends the ping-pong. ra runs at depth 1 and 3, rb at 2 and 4; at 4 the test
    // fails and nothing more is raised, which gives the four expected lines.
    ra.m_action = [&](EventObject&) {
        if (++depth < 4)
            b.raise_event("PING");
    };
    rb.m_action = [&](EventObject&) {
        if (++depth < 4)
            a.raise_event("PING");
    };
    ra.connect(a, "PING", &Receiver::on_name, nullptr);
    rb.connect(b, "PING", &Receiver::on_name, nullptr);
    a.raise_event("PING");
    EXPECT_EQ(take(), (Lines{"ra.name EventObject PING data=- user=-", "rb.name EventObject PING data=- user=-",
                             "ra.name EventObject PING data=- user=-", "rb.name EventObject PING data=- user=-"}));
}

// The first handler raises the same event again from inside its call, with data, so that the lines
// of the inner and the outer raise can be told apart.
TEST_F(EventObjectTest, NestedRaisesOfTheSameEventReachEveryHandler)
{
    EventObject sender;
    Receiver r1("r1"), r2("r2");
    int nested = 0;
    // Only the first call nests; without the counter the handler would raise itself without end.
    // The inner raise runs r1 and r2 with "data=d" to completion before the outer one goes on to
    // r2 with "data=-".
    r1.m_action = [&](EventObject& s) {
        if (nested++ == 0)
            s.raise_event(EventInfo("EVT", &m_data));
    };
    r1.connect(sender, "EVT", &Receiver::on_info, nullptr);
    r2.connect(sender, "EVT", &Receiver::on_info, nullptr);
    sender.raise_event("EVT");
    EXPECT_EQ(take(), (Lines{"r1.info EventObject EVT data=- user=-", "r1.info EventObject EVT data=d user=-",
                             "r2.info EventObject EVT data=d user=-", "r2.info EventObject EVT data=- user=-"}));
}

// One raise in which the running handler removes itself, removes a later one and adds a new one.
// What the raise still calls and what waits for the next are both checked.
TEST_F(EventObjectTest, ChangesMadeDuringARaise)
{
    EventObject sender;
    Receiver first("first"), second("second"), third("third"), late("late");

    // The first handler disconnects itself and the third, and connects a new one.
    first.m_action = [&](EventObject& s) {
        EXPECT_TRUE(first.disconnect(s, "EVT", &Receiver::on_name, nullptr));
        EXPECT_TRUE(third.disconnect(s, "EVT", &Receiver::on_name, nullptr));
        late.connect(s, "EVT", &Receiver::on_name, nullptr);
    };
    first.connect(sender, "EVT", &Receiver::on_name, nullptr);
    second.connect(sender, "EVT", &Receiver::on_name, nullptr);
    third.connect(sender, "EVT", &Receiver::on_name, nullptr);

    // When first returns, second is still due, third has been dropped before its turn, and late
    // was not there when the raise began.
    sender.raise_event("EVT");
    EXPECT_EQ(take(), (Lines{"first.name EventObject EVT data=- user=-", "second.name EventObject EVT data=- user=-"}));
    // first is connected again further down, under OTHER. Were the action still set, it would run
    // then, and its disconnects would find nothing and fail their checks.
    first.m_action = nullptr;
    sender.raise_event("EVT");
    // late comes after second because it was connected later; first and third are gone for good.
    EXPECT_EQ(take(), (Lines{"second.name EventObject EVT data=- user=-", "late.name EventObject EVT data=- user=-"}));

    // A handler connects a handler to another name of the same object.
    second.m_action = [&](EventObject& s) { first.connect(s, "OTHER", &Receiver::on_name, nullptr); };
    sender.raise_event("EVT");
    take();
    second.m_action = nullptr;
    sender.raise_event("OTHER");
    EXPECT_EQ(take(), (Lines{"first.name EventObject OTHER data=- user=-"}));
}

// Covers two things at once: the sender keeps its own copy of a name whose original is destroyed,
// and a list changed in the middle of a raise keeps the order of connecting.
TEST_F(EventObjectTest, NamesOutliveTheCallersTextAndListsGrowInOrder)
{
    EventObject sender;
    std::vector<std::unique_ptr<Receiver>> receivers;
    std::vector<std::string> users;
    // All six strings are in place before their addresses are handed out below. Adding more
    // afterwards could move them and leave the stored user pointers dangling.
    for (int i = 0; i < 6; ++i) users.push_back("u" + std::to_string(i));
    {
        // The name's text goes before any raise: the sender keeps its own.
        auto name = std::make_unique<CoreString>(CoreString("EVT_ID_") + "GROWN");
        // The first connect goes through a CoreString built on the heap, which is destroyed at the
        // end of this block; the raises below spell the name anew.
        for (int i = 0; i < 6; ++i) {
            receivers.push_back(std::make_unique<Receiver>("r" + std::to_string(i)));
            receivers.back()->connect(sender, *name, &Receiver::on_name, &users[i]);
        }
    }
    // The first handler grows the list it is raised from, and drops two.
    receivers[0]->m_action = [&](EventObject& s) {
        // Receivers 1 and 4 are dropped and connected again during the raise. They count as new
        // connections, so this raise calls 0, 2, 3, 5 and the next calls 0, 2, 3, 5, 1, 4 and then
        // the plain function.
        for (int i : {1, 4}) EXPECT_TRUE(receivers[i]->disconnect(s, "EVT_ID_GROWN", &Receiver::on_name, &users[i]));
        for (int i : {1, 4}) receivers[i]->connect(s, "EVT_ID_GROWN", &Receiver::on_name, &users[i]);
        EventObject::connect(s, "EVT_ID_GROWN", &plain_name, nullptr);
    };
    sender.raise_event("EVT_ID_GROWN");
    const Lines first = take();
    EXPECT_EQ(first, (Lines{"r0.name EventObject EVT_ID_GROWN data=- user=u0", "r2.name EventObject EVT_ID_GROWN data=- user=u2",
                            "r3.name EventObject EVT_ID_GROWN data=- user=u3",
                            "r5.name EventObject EVT_ID_GROWN data=- user=u5"}));
    // The second raise should only observe the order, so receiver 0 must not shuffle the list
    // again.
    receivers[0]->m_action = nullptr;
    sender.raise_event("EVT_ID_GROWN");
    EXPECT_EQ(take(), (Lines{"r0.name EventObject EVT_ID_GROWN data=- user=u0", "r2.name EventObject EVT_ID_GROWN data=- user=u2",
                             "r3.name EventObject EVT_ID_GROWN data=- user=u3",
                             "r5.name EventObject EVT_ID_GROWN data=- user=u5", "r1.name EventObject EVT_ID_GROWN data=- user=u1",
                             "r4.name EventObject EVT_ID_GROWN data=- user=u4", "plain.name EventObject EVT_ID_GROWN data=- user=-"}));
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(receivers[i]->disconnect(sender, "EVT_ID_GROWN", &Receiver::on_name, &users[i]));
    EXPECT_TRUE(EventObject::disconnect(sender, "EVT_ID_GROWN", &plain_name, nullptr));
    // With the six members and the plain function gone, the quick query has to turn false too.
    EXPECT_FALSE(sender.may_have_handlers("EVT_ID_GROWN"));
    sender.raise_event("EVT_ID_GROWN");
    EXPECT_TRUE(take().empty());
}

// The inner receiver listens on two names and is destroyed without disconnecting. Later raises of
// both names must not touch it, and the receiver that stays must still be called.
TEST_F(EventObjectTest, DestroyedReceiversAreDropped)
{
    EventObject sender;
    Receiver keep("keep");
    keep.connect(sender, "EVT", &Receiver::on_name, nullptr);
    {
        Receiver gone("gone");
        gone.connect(sender, "EVT", &Receiver::on_name, nullptr);
        gone.connect(sender, "OTHER", &Receiver::on_info, nullptr);
        sender.raise_event("EVT");
        EXPECT_EQ(take().size(), 2u);
    }
    sender.raise_event("EVT");
    sender.raise_event("OTHER");
    EXPECT_EQ(take(), (Lines{"keep.name EventObject EVT data=- user=-"}));
}

// The victim sits between the killer and another receiver, and is deleted while the raise that
// would call it next is running. The raise has to step over it and still reach the last one.
TEST_F(EventObjectTest, AReceiverDestroyedByAnEarlierHandlerIsNotCalled)
{
    EventObject sender;
    Receiver killer("killer"), after("after");
    // Allocated by hand so that the killer's action can end its life in the middle of the raise.
    Receiver* victim = new Receiver("victim");
    killer.m_action = [&](EventObject&) {
        delete victim;
        victim = nullptr;
    };
    killer.connect(sender, "EVT", &Receiver::on_name, nullptr);
    victim->connect(sender, "EVT", &Receiver::on_name, nullptr);
    after.connect(sender, "EVT", &Receiver::on_name, nullptr);
    sender.raise_event("EVT");
    EXPECT_EQ(take(), (Lines{"killer.name EventObject EVT data=- user=-", "after.name EventObject EVT data=- user=-"}));
}

// Deletes the receiver while its own handler is still on the call stack. The raise must then skip
// the same object's second connection and go on to the next receiver.
TEST_F(EventObjectTest, AReceiverMayDestroyItselfInItsHandler)
{
    EventObject sender;
    Receiver* self = new Receiver("self");
    Receiver after("after");
    // The pointer is captured by value. run_action calls a local copy of this function, so
    // deleting self, and m_action with it, does not destroy the callable being run.
    self->m_action = [self](EventObject&) { delete self; };
    self->connect(sender, "EVT", &Receiver::on_name, nullptr);
    self->connect(sender, "EVT", &Receiver::on_info, nullptr); // never reached
    after.connect(sender, "EVT", &Receiver::on_name, nullptr);
    sender.raise_event("EVT");
    // A second raise shows that the sender's list is still usable after the deletion: only the
    // other receiver answers, which makes three lines in all.
    sender.raise_event("EVT");
    EXPECT_EQ(take(), (Lines{"self.name EventObject EVT data=- user=-", "after.name EventObject EVT data=- user=-",
                             "after.name EventObject EVT data=- user=-"}));
}

// The first of three handlers deletes the object whose raise is calling it. The other two
// connections belonged to that sender, so neither the member nor the plain function after it may
// run.
TEST_F(EventObjectTest, ASenderDestroyedDuringItsRaiseStopsCallingHandlers)
{
    EventObject* sender = new EventObject;
    Receiver killer("killer"), after("after");
    killer.m_action = [&](EventObject& s) {
        // The check has to come before the delete: afterwards the reference s no longer names a
        // live object.
        EXPECT_EQ(&s, sender);
        delete sender;
        sender = nullptr;
    };
    killer.connect(*sender, "EVT", &Receiver::on_name, nullptr);
    after.connect(*sender, "EVT", &Receiver::on_name, nullptr);
    EventObject::connect(*sender, "EVT", &plain_name, nullptr);
    sender->raise_event("EVT");
    EXPECT_EQ(take(), (Lines{"killer.name EventObject EVT data=- user=-"}));
    // The receivers outlive the sender and are destroyed cleanly afterwards.
}

// The other direction of the lifetime tests: senders go and the receiver stays. The receiver's
// record of what it hears must lose the dead senders and keep the living one.
TEST_F(EventObjectTest, DestroyedSendersLeaveReceiversWorking)
{
    Receiver r;
    EventObject keep;
    r.connect(keep, "EVT", &Receiver::on_name, nullptr);
    // Each temporary dies at the end of its round, with a member and a plain connection still on
    // it.
    for (int i = 0; i < 3; ++i) {
        EventObject temporary;
        r.connect(temporary, "EVT", &Receiver::on_name, nullptr);
        EventObject::connect(temporary, "EVT", &plain_name, nullptr);
    }
    keep.raise_event("EVT");
    EXPECT_EQ(take(), (Lines{"r.name EventObject EVT data=- user=-"}));
    // An object connected to itself.
    {
        Receiver loop("loop");
        // Here one object is sender and receiver of the same connection, so its destructor meets
        // that connection from both sides and has to drop it once.
        loop.connect(loop, "EVT", &Receiver::on_name, nullptr);
        loop.raise_event("EVT");
        EXPECT_EQ(take(), (Lines{"loop.name EventObject EVT data=- user=-"}));
    }
    // After three dead senders and the self-connected object, the receiver's first connection can
    // still be found and removed.
    EXPECT_TRUE(r.disconnect(keep, "EVT", &Receiver::on_name, nullptr));
}

// Copies and assigns objects that have connections, custom data and a muted state, and checks
// which of the three travel: the custom data does, the other two do not.
TEST_F(EventObjectTest, CopiesStartWithoutConnectionsAndUnmuted)
{
    const CoreCustomData::Key key = CoreCustomData::get_custom_data_key("event_test_key");
    Receiver original("original");
    EventObject sender;
    original.connect(sender, "EVT", &Receiver::on_name, nullptr);
    EventObject::connect(sender, "EVT", &plain_name, nullptr);
    sender.set_mute(true);
    // Custom data comes from the base class. It serves as proof that the copy really copied the
    // value and did not merely start out empty.
    sender.set_custom_data(key, "value");

    // A copy of the sender raises nothing and is unmuted, but keeps its data.
    EventObject sender_copy(sender);
    EXPECT_FALSE(sender_copy.is_mute());
    CoreString value;
    EXPECT_TRUE(sender_copy.get_custom_data(key, value));
    EXPECT_EQ(value, "value");
    sender_copy.raise_event("EVT");
    EXPECT_EQ(take(), Lines{});

    // A copy of the receiver receives nothing; the original still does.
    sender.set_mute(false);
    {
        Receiver receiver_copy(original);
        // Copying gave it the tag "original". A different tag makes a call to the copy show up as
        // such, and not as a second call of the original.
        receiver_copy.m_tag = "copy";
        sender.raise_event("EVT");
        // One line for the original and one for the plain function: the sender's connections
        // survived being copied from.
        EXPECT_EQ(take(), (Lines{"original.name EventObject EVT data=- user=-",
                                 "plain.name EventObject EVT data=- user=-"}));
    }

    // Assignment keeps the target's own connections and muted state.
    EventObject target;
    Receiver target_receiver("target");
    target_receiver.connect(target, "EVT", &Receiver::on_name, nullptr);
    target.set_mute(true);
    // The source is unmuted by now and has two connections, while the target is mute and has one.
    // If either were taken over, the checks below would show it.
    target = sender;
    EXPECT_TRUE(target.is_mute());
    EXPECT_TRUE(target.get_custom_data(key, value));
    target.set_mute(false);
    target.raise_event("EVT");
    EXPECT_EQ(take(), (Lines{"target.name EventObject EVT data=- user=-"}));
    sender.raise_event("EVT");
    // Still two calls: assigning from the sender neither moved nor dropped its connections.
    EXPECT_EQ(take().size(), 2u);
}

// Checks the class information that the CORE_ macros provide: name, base, lookup by name, and the
// dynamic class seen through a base reference.
TEST_F(EventObjectTest, ClassInformation)
{
    const CoreClassInfo& info = EventObject::class_info();
    EXPECT_EQ(info.get_name(), "EventObject");
    EXPECT_EQ(info.get_base(), &CoreCustomData::class_info());
    EXPECT_EQ(&EventObject::class_info(), &info);
    EXPECT_EQ(CoreClassInfo::get_class("EventObject"), &info);

    Station station;
    const EventObject& as_base = station;
    // The virtual call reports Station although the reference is to EventObject; the is_kindof
    // checks then walk up from there, and the last one shows that a base object is not of the
    // derived kind.
    EXPECT_EQ(&as_base.get_class_info(), &Station::class_info());
    EXPECT_TRUE(as_base.is_kindof(EventObject::class_info()));
    EXPECT_TRUE(as_base.is_kindof(CoreBaseObject::class_info()));
    EXPECT_FALSE(EventObject().is_kindof(Station::class_info()));

    // The class destructor deletes one object or an array.
    EventObject::class_info().destroy(new EventObject, false);
    EventObject::class_info().destroy(new EventObject[3], true);
}

// Constructs, raises, mutes, disconnects, copies and assigns an unconnected object, and expects
// the thread's allocation count not to move.
TEST_F(EventObjectTest, NothingIsAllocatedBeforeTheFirstConnection)
{
    // Beyond its base the object holds one pointer and one bool, which padding rounds up to at
    // most two pointers' size. A further member would need to fit in that padding.
    EXPECT_LE(sizeof(EventObject), sizeof(CoreCustomData) + 2 * sizeof(void*));
    Receiver r;
    // Read after the receiver is built, so that its own construction does not count.
    const long before = allocations_on_this_thread();
    {
        EventObject object;
        // The shared null string is used as the name so that no CoreString has to be built from
        // text, which could allocate and spoil the count.
        object.raise_event(CoreString::get_null_string());
        object.set_mute(true);
        object.set_mute(false);
        EXPECT_FALSE(r.disconnect(object, CoreString::get_null_string(), &Receiver::on_name, nullptr));
        EventObject copy(object);
        copy = object;
    }
    EXPECT_EQ(allocations_on_this_thread(), before);
    // The count does see the first connection's storage.
    EventObject object;
    r.connect(object, "EVT", &Receiver::on_name, nullptr);
    // Without this, a counter that never moved would make the equality above pass for nothing.
    EXPECT_GT(allocations_on_this_thread(), before);
}

// Each case is set up so that a different piece of storage has to be made or grown by the connect
// under test, and the sweep below lets each allocation of that connect fail once.
TEST_F(EventObjectTest, AConnectWhoseStorageCannotBeAllocatedConnectsNothing)
{
    // Each allocation a connect makes fails in turn, alone or with every
    // one after it. The connect returns, nothing is connected (a raise calls
    // what it called before, a disconnect finds nothing), and the same
    // connect then works, once.
    enum Form { MEMBER, PLAIN, SELF };
    // The fields describe the state before the connect under test. Their counts matter: the labels
    // tie them to a point at which a list is copied, grows or gets its index, so changing a count
    // moves the case off that point.
    const struct {
        const char* what;
        int others;         // receivers o0, o1, ... of the name before
        int heard;          // other senders the receiver hears before
        bool during_raise;  // made by o0's handler while the name is raised
        Form form;
        bool busy = false;  // the sender already sends another name
    } cases[] = {
        {"the first connection of both objects", 0, 0, false, MEMBER},
        {"a plain function, the sender's first", 0, 0, false, PLAIN},
        {"to itself, the object's first", 0, 0, false, SELF},
        {"the receiver's list grows", 2, 4, false, MEMBER},
        {"the receiver's list grows for a new name", 0, 4, false, MEMBER},
        {"the receiver's list grows for a name new to a busy sender", 0, 4, false, MEMBER, true},
        {"the sender's list is copied to grow", 4, 0, false, MEMBER},
        {"a raise holds the sender's list", 3, 0, true, MEMBER},
        {"the 32nd entry makes the index", 31, 0, false, MEMBER},
        {"the 33rd entry: a copy of the list takes the index", 32, 0, false, MEMBER},
        {"the index grows", 48, 0, false, MEMBER},
        {"a plain function makes the index", 31, 0, false, PLAIN},
        {"to itself among many", 40, 0, false, SELF},
    };
    // A name no other test connects: the first connect of it keeps its text.
    const CoreString name("EVT_ID_CONNECTED_WITHOUT_MEMORY");
    // The line a Receiver's on_name records for this sender and name; used for the expected lines
    // before and after.
    auto line = [&](const std::string& tag, const char* user) {
        return tag + ".name EventObject " + name.get_data() + " data=- user=" + user;
    };
    for (const auto& c : cases) {
        // With LATER_ONES_WORK a fallback that allocates again can succeed; with
        // EVERY_LATER_ONE_FAILS the connect has to cope without any memory.
        for (const auto then : {FailedAllocation::LATER_ONES_WORK, FailedAllocation::EVERY_LATER_ONE_FAILS}) {
            SCOPED_TRACE(std::string(c.what) +
                         (then == FailedAllocation::EVERY_LATER_ONE_FAILS ? ", no memory left" : ""));
            int failures = 0;
            // The failing allocation moves one further each round. The loop ends in the round in
            // which the connect finishes without reaching it, for example at nth 4 if it needs
            // three.
            for (long nth = 1;; ++nth) {
                SCOPED_TRACE("allocation " + std::to_string(nth));
                // A guard against a loop that never ends, should the connect always meet its
                // failing allocation.
                ASSERT_LT(nth, 100);
                // All objects are made anew for each nth, because storage that an earlier round
                // had already grown would mean fewer allocations to fail.
                Receiver r;
                Receiver other_sender("s");
                // In the SELF form r is sender and receiver both, so other_sender stays unused.
                Receiver& sender = c.form == SELF ? r : other_sender;
                std::vector<std::unique_ptr<Receiver>> others;
                std::vector<std::unique_ptr<EventObject>> heard;
                Receiver busy("b");
                if (c.busy)
                    busy.connect(sender, "EVT_OTHER", &Receiver::on_name, nullptr);
                Lines before;
                for (int i = 0; i < c.others; ++i) {
                    others.push_back(std::make_unique<Receiver>("o" + std::to_string(i)));
                    others.back()->connect(sender, name, &Receiver::on_name, nullptr);
                    before.push_back(line(others.back()->m_tag, "-"));
                }
                // These connections fill the receiver's side only. They use another name and other
                // senders, so they add nothing to the expected lines.
                for (int i = 0; i < c.heard; ++i) {
                    heard.push_back(std::make_unique<EventObject>());
                    r.connect(*heard.back(), "EVT_OTHER", &Receiver::on_name, nullptr);
                }
                // Sizes are noted after the setup and before the failing connect, to show
                // afterwards that a refused connect left no storage behind.
                const unsigned long long sender_size = sender.get_memory_size();
                const unsigned long long receiver_size = r.get_memory_size();
                auto connect = [&] {
                    if (c.form == PLAIN)
                        EventObject::connect(sender, name, &plain_name, &m_user);
                    else
                        r.connect(sender, name, &Receiver::on_name, &m_user);
                };
                bool threw = false;
                bool failed = false;
                // The failure counts from the construction of this local, so it is made right
                // before the connect, with the setup already done. It ends with the lambda, which
                // lets the checks that follow allocate freely.
                auto connect_failing = [&] {
                    FailedAllocation failure(nth, then);
                    try {
                        connect();
                    } catch (const std::bad_alloc&) {
                        threw = true;
                    }
                    // Asked while failure is still alive; the answer is kept in failed for the
                    // checks outside.
                    failed = failure.happened();
                };
                if (c.during_raise) {
                    others[0]->m_action = [&](EventObject&) {
                        // Cleared first, so that the raises made by the later checks do not repeat
                        // the connect. The running call is not affected, because it works on a
                        // copy.
                        others[0]->m_action = nullptr;
                        connect_failing();
                    };
                    sender.raise_event(name);
                    // The connect happened inside this raise, so whether it succeeded or not, only
                    // the receivers already there are called.
                    EXPECT_EQ(take(), before);
                } else {
                    connect_failing();
                }
                // Running out of memory must not come out of connect as an exception: the failed
                // connection is simply absent.
                EXPECT_FALSE(threw);
                Lines after = before;
                after.push_back(c.form == PLAIN ? "plain.name EventObject " + std::string(name.get_data()) +
                                                      " data=- user=u"
                                                : line("r", "u"));
                // The nth allocation was never asked for, so the connect had all it needed. Its
                // line must come last, and larger values of nth could add nothing new.
                if (!failed) {
                    // It needs fewer allocations: connected.
                    sender.raise_event(name);
                    EXPECT_EQ(take(), after);
                    break;
                }
                ++failures;
                sender.raise_event(name);
                // The refused connection is not called, and those made before it are all there and
                // in order, even if the failure struck while their list was being copied or grown.
                EXPECT_EQ(take(), before);
                if (c.form == PLAIN)
                    EXPECT_FALSE(EventObject::disconnect(sender, name, &plain_name, &m_user));
                else
                    EXPECT_FALSE(r.disconnect(sender, name, &Receiver::on_name, &m_user));
                // The receiver's storage is as it was, and a sender's first
                // connection allocated nothing.
                if (c.form != SELF) {
                    // Left out for SELF, where the receiver is also the sender and its size covers
                    // both sides.
                    EXPECT_EQ(r.get_memory_size(), receiver_size);
                }
                // Compared only where the sender had no connections at all before.
                if (c.others == 0 && !c.busy) {
                    EXPECT_EQ(sender.get_memory_size(), sender_size);
                }
                // The same connect with memory available again. Made twice, it must still give one
                // line, so the failed attempt left nothing that would block it or hide the
                // duplicate.
                connect();
                connect();
                sender.raise_event(name);
                EXPECT_EQ(take(), after);
                // The connection the sender had under another name must have come through the
                // failure as well.
                if (c.busy) {
                    sender.raise_event("EVT_OTHER");
                    EXPECT_EQ(take(), Lines{"b.name EventObject EVT_OTHER data=- user=-"});
                }
            }
            // At least one allocation must have been refused, otherwise the case never tested a
            // failure.
            EXPECT_GT(failures, 0);
        }
    }
}

// An unconnected object reports exactly its own size. The first connection's storage is then added
// on the sender's side.
TEST_F(EventObjectTest, MemorySizeCountsConnections)
{
    EventObject sender;
    const unsigned long long empty = sender.get_memory_size();
    EXPECT_EQ(empty, sizeof(EventObject));
    Receiver r;
    r.connect(sender, "EVT_ID_SOMETHING", &Receiver::on_name, nullptr);
    EXPECT_GT(sender.get_memory_size(), empty);
}

// Contrasts the two ways an EventInfo can hold its name: the borrowing one points at the caller's
// string, and any copy of it, by construction or assignment, must stop depending on that string.
TEST_F(EventObjectTest, ABorrowingInfoCopiesNothingWhileItsCopiesOwnTheirName)
{
    EventObject sender;
    std::vector<EventInfo> kept;
    EventObject::connect(sender, "EVT_ID_KEEP", &plain_info, nullptr);
    Receiver r;
    r.connect(sender, "EVT_ID_KEEP", &Receiver::on_info, &m_user);
    {
        const CoreString name("EVT_ID_NONE");
        // Taken after the name is built, so that only the info and the raise are measured.
        const long made = allocations_on_this_thread();
        const EventInfo info = EventInfo::borrowing(name, &m_data);
        EXPECT_EQ(allocations_on_this_thread(), made);
        // Comparing addresses, not text, proves that the info refers to the caller's string and
        // not to an equal copy.
        EXPECT_EQ(&info.get_name(), &name);
        EXPECT_EQ(info.get_data(), &m_data);
        sender.raise_event(info);  // nobody listens to it
        EXPECT_EQ(allocations_on_this_thread(), made);
    }
    {
        auto name = std::make_unique<CoreString>("EVT_ID_KEEP");
        const EventInfo info = EventInfo::borrowing(*name, &m_data);
        sender.raise_event(info);
        kept.push_back(info);
        EventInfo assigned("EVT_OTHER", nullptr);
        // Assignment has to replace both the old name and the old data, and must take the text
        // instead of the pointer to it. The line before gave the target a different name, so a
        // stale one would show.
        assigned = info;
        kept.push_back(assigned);
    }
    EXPECT_EQ(take(), (Lines{"plain.info EventObject EVT_ID_KEEP data=d user=-",
                             "r.info EventObject EVT_ID_KEEP data=d user=u"}));
    // The name the borrowing info referred to is gone; the copies hold theirs.
    for (const EventInfo& info : kept) {
        EXPECT_EQ(std::string(info.get_name().get_data()), "EVT_ID_KEEP");
        EXPECT_EQ(info.get_data(), &m_data);
    }
}

// One object in the middle of all kinds of connections: it receives, sends to a member and to a
// function, and is connected to itself. All four go, while the one between two other objects
// stays.
TEST_F(EventObjectTest, RemovingAllConnectionsDropsThemAsSenderAndReceiverAndLeavesTheObjectUsable)
{
    EventObject sender;
    EventObject other;
    Receiver middle("middle");
    Receiver keep("keep");
    middle.connect(sender, "EVT", &Receiver::on_name, nullptr);   // middle receives
    keep.connect(middle, "EVT", &Receiver::on_name, nullptr);     // middle sends
    EventObject::connect(middle, "EVT", &plain_name, nullptr);    // middle sends to a function
    middle.connect(middle, "SELF", &Receiver::on_name, nullptr);  // both at once
    keep.connect(other, "EVT", &Receiver::on_name, nullptr);      // untouched
    const uint64_t stamp = middle.get_connection_stamp();

    middle.remove_all_connection();
    sender.raise_event("EVT");
    middle.raise_event("EVT");
    middle.raise_event("SELF");
    EXPECT_TRUE(take().empty());
    EXPECT_FALSE(middle.may_have_handlers(CoreString("EVT")));
    // Connections of this object as a sender were dropped, so an answer remembered under the old
    // stamp must count as out of date.
    EXPECT_NE(middle.get_connection_stamp(), stamp);
    other.raise_event("EVT");
    EXPECT_EQ(take(), (Lines{"keep.name EventObject EVT data=- user=-"}));

    // Nothing is left to remove, and new connections work.
    middle.remove_all_connection();
    EXPECT_FALSE(middle.disconnect(sender, "EVT", &Receiver::on_name, nullptr));
    keep.connect(middle, "EVT", &Receiver::on_name, nullptr);
    middle.raise_event("EVT");
    EXPECT_EQ(take(), (Lines{"keep.name EventObject EVT data=- user=-"}));
}

// The handler that is running belongs to a connection being removed. Since that call is on the
// same thread, the removal must not wait for it to end, or it would wait for itself.
TEST_F(EventObjectTest, AnObjectMayRemoveAllItsConnectionsFromItsOwnHandler)
{
    EventObject sender;
    Receiver r("r");
    Receiver later("later");
    r.connect(sender, "EVT", &Receiver::on_name, nullptr);
    later.connect(r, "EVT", &Receiver::on_name, nullptr);
    r.m_action = [&](EventObject&) { r.remove_all_connection(); };
    sender.raise_event("EVT");
    // The second raise finds no receiver. The raise on r after it shows that its connection as a
    // sender went as well, so one line remains from the three raises.
    sender.raise_event("EVT");
    r.raise_event("EVT");
    EXPECT_EQ(take(), (Lines{"r.name EventObject EVT data=- user=-"}));
}

// Three objects are linked both ways round, with a plain function and a self-connection besides.
// Only the three connections between panel and child may go, whatever their name, form or user
// data.
TEST_F(EventObjectTest, DisconnectingAllFromOneObjectDropsBothWaysAndNothingElse)
{
    Receiver panel("panel");
    Receiver child("child");
    Receiver third("third");
    panel.connect(child, "EVT", &Receiver::on_name, nullptr);   // panel hears child
    panel.connect(child, "EVT2", &Receiver::on_info, &m_data);  // twice, another form
    child.connect(panel, "EVT", &Receiver::on_name, nullptr);   // child hears panel
    third.connect(child, "EVT", &Receiver::on_name, nullptr);   // stays
    panel.connect(third, "EVT", &Receiver::on_name, nullptr);   // stays
    panel.connect(panel, "SELF", &Receiver::on_name, nullptr);  // stays
    EventObject::connect(child, "EVT", &plain_name, nullptr);   // stays

    // What remains is third and the plain function on child, SELF on panel, and panel on third.
    // These are the four expected lines, in the order of the raises.
    panel.disconnect_all(child);
    child.raise_event("EVT");
    child.raise_event("EVT2");
    panel.raise_event("EVT");
    panel.raise_event("SELF");
    third.raise_event("EVT");
    EXPECT_EQ(take(), (Lines{"third.name EventObject EVT data=- user=-", "plain.name EventObject EVT data=- user=-",
                             "panel.name EventObject SELF data=- user=-", "panel.name EventObject EVT data=- user=-"}));
    EXPECT_FALSE(panel.disconnect(child, "EVT", &Receiver::on_name, nullptr));

    // Nothing connected any more, and an object without connections.
    panel.disconnect_all(child);
    EventObject fresh;
    // fresh has never been connected, so it has no storage to search. The call is tried with it in
    // either role.
    panel.disconnect_all(fresh);
    fresh.disconnect_all(panel);
    panel.raise_event("SELF");
    EXPECT_EQ(take(), (Lines{"panel.name EventObject SELF data=- user=-"}));
    // With itself: its connections to itself.
    panel.disconnect_all(panel);
    panel.raise_event("SELF");
    third.raise_event("EVT");
    EXPECT_EQ(take(), (Lines{"panel.name EventObject EVT data=- user=-"}));
}

// Runs the same patterns of loss twice: once with senders going from one receiver, once with
// receivers going from one sender.
TEST_F(EventObjectTest, ManySendersOrReceiversGoneInAnyOrderLeaveTheOthersHeardInOrder)
{
    // Connections turned off from the other side wait in their lists until
    // they are half of them: whatever goes, in whatever order, the others
    // stay heard, in their order, and a disconnect still finds its own.
    constexpr int n = 9;
    // Each function tells whether object i of the nine goes. Every pattern leaves at least one:
    // "every other" removes 0, 2, 4, 6, 8 and keeps four, "all but the last" keeps only 8.
    const std::vector<std::pair<const char*, std::function<bool(int)>>> orders = {
        {"every other", [](int i) { return i % 2 == 0; }},
        {"all but the last", [](int i) { return i < n - 1; }},
        {"all but the first", [](int i) { return i > 0; }},
        {"the first three", [](int i) { return i < 3; }},
        {"the last three", [](int i) { return i >= n - 3; }},
    };
    std::vector<std::string> labels;
    // All labels exist before their addresses are passed as user data, so the pointers stay valid
    // for both halves.
    for (int i = 0; i < n; ++i) labels.push_back("s" + std::to_string(i));
    for (const auto& [order, goes] : orders) {
        SCOPED_TRACE(order);
        {
            // One receiver heard from many senders.
            Receiver r;
            std::vector<std::unique_ptr<EventObject>> senders;
            for (int i = 0; i < n; ++i) {
                senders.push_back(std::make_unique<EventObject>());
                // Two connections per sender, so that a dying sender takes two entries with it,
                // and a disconnect of the first can be checked to leave the second.
                r.connect(*senders.back(), "EVT", &Receiver::on_name, &labels[i]);
                r.connect(*senders.back(), "OTHER", &Receiver::on_name, &labels[i]);
            }
            Lines expected;
            for (int i = 0; i < n; ++i) {
                if (goes(i))
                    senders[i].reset();
                else
                    expected.push_back("r.name EventObject EVT data=- user=" + labels[i]);
            }
            for (const auto& sender : senders)
                if (sender) sender->raise_event("EVT");
            EXPECT_EQ(take(), expected);
            for (int i = 0; i < n; ++i) {
                if (!senders[i]) continue;
                // The receiver's list has been thinned by the losses. The right entry must still
                // be found once, and not a second time.
                EXPECT_TRUE(r.disconnect(*senders[i], "EVT", &Receiver::on_name, &labels[i]));
                EXPECT_FALSE(r.disconnect(*senders[i], "EVT", &Receiver::on_name, &labels[i]));
                senders[i]->raise_event("OTHER");
            }
            // Each surviving sender answered once under OTHER, so the count equals that of the
            // survivors.
            EXPECT_EQ(take().size(), expected.size());
        }
        {
            // One sender heard by many receivers, and by a plain function.
            EventObject sender;
            // Connected first, so its line leads the expected ones. It has no receiver that could
            // go, so it stays through all the patterns.
            EventObject::connect(sender, "EVT", &plain_info, &m_user);
            std::vector<std::unique_ptr<Receiver>> receivers;
            for (int i = 0; i < n; ++i) {
                receivers.push_back(std::make_unique<Receiver>(labels[i]));
                receivers.back()->connect(sender, "EVT", &Receiver::on_name, nullptr);
            }
            Lines expected{"plain.info EventObject EVT data=- user=u"};
            for (int i = 0; i < n; ++i) {
                // Read anew in each round, so that each receiver's destruction must move the stamp
                // by itself and not ride on an earlier change.
                const uint64_t stamp = sender.get_connection_stamp();
                if (goes(i)) {
                    receivers[i].reset();
                    EXPECT_NE(sender.get_connection_stamp(), stamp);
                } else {
                    expected.push_back(labels[i] + ".name EventObject EVT data=- user=-");
                }
            }
            sender.raise_event("EVT");
            EXPECT_EQ(take(), expected);
            // At least one receiver is left in each pattern, so the function is not alone yet;
            // after the rest are popped it is.
            EXPECT_FALSE(sender.is_only_handler("EVT", &plain_info, &m_user));
            // The rest gone too, back to front: the plain function alone.
            while (!receivers.empty()) receivers.pop_back();
            EXPECT_TRUE(sender.is_only_handler("EVT", &plain_info, &m_user));
            sender.raise_event("EVT");
            EXPECT_EQ(take(), (Lines{"plain.info EventObject EVT data=- user=u"}));
        }
    }
}

// Measures when the sender clears out dead entries: the moment more than half of them are dead,
// and not before.
TEST_F(EventObjectTest, EntriesTurnedOffByTheirReceiversGoOnceTheyAreMoreThanHalfOfTheSendersEntries)
{
    // The sender's storage shrinks when the waiting entries go. Entries the
    // sender removed itself, and those added meanwhile, count in the half.
    const struct {
        const char* what;
        int connected;
        int removed_by_sender;
        int added;
        // Traced for 10 entries: 6 dead are more than half, so they go and 4 stay; 3 more, at 9
        // gone, are more than half of 4 and leave 1; the last goes at 10.
        std::vector<int> shrunk_at;  // the counts of receivers gone at which the entries go
    } cases[] = {
        {"turned off alone", 10, 0, 0, {6, 9, 10}},
        {"after removals by the sender", 10, 1, 0, {5, 8, 9}},
        {"after connections added", 9, 0, 1, {6, 9, 10}},
        {"both", 12, 3, 2, {6, 9, 11}},
        {"one entry", 1, 0, 0, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EventObject sender;
        std::vector<std::unique_ptr<Receiver>> receivers;
        std::vector<CoreString> names;
        // Adds one receiver with its name at the same index, so receivers[i] and names[i] belong
        // together. The index is taken before the vectors grow.
        auto connect_next = [&] {
            const int i = static_cast<int>(receivers.size());
            receivers.push_back(std::make_unique<Receiver>("r" + std::to_string(i)));
            // Every third shares the name of the one before: lists of one and of two.
            names.push_back(CoreString(("EVT_" + std::to_string(i % 3 == 2 ? i - 1 : i)).c_str()));
            receivers.back()->connect(sender, names.back(), &Receiver::on_name, nullptr);
        };
        for (int i = 0; i < c.connected; ++i) connect_next();
        // Takes the last ones connected: with 12 and 3, indexes 9, 10 and 11. These go by
        // disconnect, so they are removed at once and do not wait as dead entries. Their receivers
        // are then destroyed without any connection left.
        for (int i = c.connected - c.removed_by_sender; i < c.connected; ++i) {
            ASSERT_TRUE(receivers[i]->disconnect(sender, names[i], &Receiver::on_name, nullptr));
            receivers[i].reset();
        }
        // For the case "both", 12 - 3 + 2 leaves 11 entries. The first clearing then comes at 6,
        // the next at 9 with 3 of 5 dead, the last at 11 with 2 of 2, because 1 of 2 is not more
        // than half.
        for (int i = 0; i < c.added; ++i) connect_next();
        std::vector<int> shrunk_at;
        int gone = 0;
        for (auto& receiver : receivers) {
            // Slots emptied by the removals above hold null and must not be counted as gone.
            if (!receiver) continue;
            const unsigned long long before = sender.get_memory_size();
            receiver.reset();
            ++gone;
            // A smaller size means that the entries went in this step. Otherwise the size must be
            // exactly as before, since a dead entry still takes its place.
            if (sender.get_memory_size() < before)
                shrunk_at.push_back(gone);
            else
                EXPECT_EQ(sender.get_memory_size(), before) << gone;
        }
        EXPECT_EQ(shrunk_at, c.shrunk_at);
        // With all receivers gone, the name of the very first connection must no longer be marked
        // either.
        EXPECT_FALSE(sender.may_have_handlers(CoreString("EVT_0")));
    }
}

// Drops one receiver from 200 names in four ways and expects the same result from each: the two
// receivers that stay are called as if the third had never been there.
TEST_F(EventObjectTest, AllConnectionsOfOneObjectAmongManyNamesGoWhileTheOthersStayHeardInOrder)
{
    // A sender with many names, each heard by the receiver that goes and by
    // some that stay, in mixed orders: the entries that go are taken out in
    // passes between the drops, and the names left keep their connections in
    // the order they were made.
    constexpr int n = 200;
    // Each way gets the sender and the receiver that goes. Only the last destroys it, leaving the
    // pointer null, which the checks below allow for.
    const std::vector<std::pair<const char*, std::function<void(Receiver&, std::unique_ptr<Receiver>&)>>> ways = {
        {"the receiver disconnects all of the sender", [](Receiver& s, auto& r) { r->disconnect_all(s); }},
        {"the sender disconnects all of the receiver", [](Receiver& s, auto& r) { s.disconnect_all(*r); }},
        {"the receiver removes all its connections", [](Receiver&, auto& r) { r->remove_all_connection(); }},
        {"the receiver is destroyed", [](Receiver&, auto& r) { r.reset(); }},
    };
    for (const auto& [way, drop] : ways) {
        SCOPED_TRACE(way);
        Receiver sender("sender");
        auto gone = std::make_unique<Receiver>("gone");
        Receiver first("first"), last("last");
        std::vector<CoreString> names;
        Lines expected;
        for (int i = 0; i < n; ++i) {
            names.push_back(CoreString(("EVT_" + std::to_string(i)).c_str()));
            const CoreString& name = names.back();
            // Names that only the receiver that goes hears come in runs.
            if (i % 3 == 1) first.connect(sender, name, &Receiver::on_name, nullptr);
            // This receiver is on all the names, between first and last where those are present.
            // Name 0 has gone and last, 1 has all three, 2 and 3 have gone alone, 4 has first and
            // gone.
            gone->connect(sender, name, &Receiver::on_name, nullptr);
            if (i % 5 < 2) last.connect(sender, name, &Receiver::on_name, nullptr);
            if (i % 3 == 1) expected.push_back("first.name EventObject " + std::string(name.get_data()) + " data=- user=-");
            if (i % 5 < 2) expected.push_back("last.name EventObject " + std::string(name.get_data()) + " data=- user=-");
        }
        // The sender hears the receiver too: both ways at once.
        sender.connect(*gone, "BACK", &Receiver::on_name, nullptr);
        drop(sender, gone);
        for (const CoreString& name : names) sender.raise_event(name);
        // sender listened to this event. Any line from it would be extra, because expected holds
        // only first and last.
        if (gone) gone->raise_event("BACK");
        EXPECT_EQ(take(), expected);
        for (int i = 0; i < n; ++i) {
            // A disconnect must succeed exactly where a connect was made, which shows that the
            // clearing took no entry of the others and left none behind twice.
            EXPECT_EQ(first.disconnect(sender, names[i], &Receiver::on_name, nullptr), i % 3 == 1) << i;
            EXPECT_EQ(last.disconnect(sender, names[i], &Receiver::on_name, nullptr), i % 5 < 2) << i;
        }
        if (gone) {
            // What went can be connected again.
            gone->connect(sender, names[0], &Receiver::on_name, nullptr);
            // The loop above has removed first and last from all names, so the newly connected
            // receiver is the only one to answer.
            sender.raise_event(names[0]);
            EXPECT_EQ(take(), (Lines{"gone.name EventObject EVT_0 data=- user=-"}));
        }
    }
}

// Runs five rules of connecting at several list lengths, so that the search by walking and the
// search by hash have to give the same answers.
TEST_F(EventObjectTest, TheRulesOfConnectingHoldForShortAndLongListsOfOneSender)
{
    // Long lists find a duplicate by a hash of the connection, short ones by
    // a walk: each rule is checked on both sides of the switch.
    struct Rule {
        const char* name;
        std::function<void(int)> check;
    };
    auto line = [](const std::string& tag, const std::string* user) {
        return tag + ".name EventObject EVT data=- user=" + (user ? *user : std::string("-"));
    };
    // n receivers r0, r1, ... each connected once to sender.
    auto connected = [](EventObject& sender, int n) {
        std::vector<std::unique_ptr<Receiver>> r;
        for (int i = 0; i < n; ++i) {
            r.push_back(std::make_unique<Receiver>("r" + std::to_string(i)));
            r[i]->connect(sender, "EVT", &Receiver::on_name, nullptr);
        }
        return r;
    };
    const std::vector<Rule> rules = {
        {"calls come in the order of the first connects; connecting again changes nothing",
         [&](int n) {
             // Each step adds a receiver and a plain function, so the list holds 2n entries and
             // the two kinds alternate in the expected lines.
             EventObject sender;
             std::vector<std::unique_ptr<Receiver>> r;
             std::vector<std::string> users(n);
             Lines expected;
             for (int i = 0; i < n; ++i) {
                 r.push_back(std::make_unique<Receiver>("r" + std::to_string(i)));
                 users[i] = "u" + std::to_string(i);
                 r[i]->connect(sender, "EVT", &Receiver::on_name, nullptr);
                 EventObject::connect(sender, "EVT", &plain_name, &users[i]);
                 expected.push_back(line(r[i]->m_tag, nullptr));
                 expected.push_back("plain.name EventObject EVT data=- user=" + users[i]);
             }
             // Repeats all the connects from back to front. If a repeat moved an entry or added
             // one, the order or the number of lines would change.
             for (int i = n - 1; i >= 0; --i) {
                 r[i]->connect(sender, "EVT", &Receiver::on_name, nullptr);
                 EventObject::connect(sender, "EVT", &plain_name, &users[i]);
             }
             sender.raise_event("EVT");
             EXPECT_EQ(take(), expected);
         }},
        {"another handler form, receiver or user data is another connection",
         [&](int n) {
             EventObject sender;
             Receiver a("a"), b("b");
             std::vector<std::string> users(n);
             for (int i = 0; i < n; ++i) {
                 users[i] = "u" + std::to_string(i);
                 // One receiver and one handler, told apart by user data only: n connections that
                 // a comparison of receiver and function alone would take for one.
                 a.connect(sender, "EVT", &Receiver::on_name, &users[i]);
             }
             // This and the next two lines each vary one part of the first connection: the handler
             // form, the receiver, then the user data. All three must be added at the end.
             a.connect(sender, "EVT", &Receiver::on_info, &users[0]);
             b.connect(sender, "EVT", &Receiver::on_name, &users[0]);
             a.connect(sender, "EVT", &Receiver::on_name, nullptr);
             for (int i = 0; i < n; ++i) a.connect(sender, "EVT", &Receiver::on_name, &users[i]);
             Lines expected;
             for (int i = 0; i < n; ++i) expected.push_back(line("a", &users[i]));
             expected.push_back("a.info EventObject EVT data=- user=u0");
             expected.push_back(line("b", &users[0]));
             expected.push_back(line("a", nullptr));
             sender.raise_event("EVT");
             EXPECT_EQ(take(), expected);
         }},
        {"one disconnect removes a connection, a second finds none, a new connect comes last",
         [&](int n) {
             EventObject sender;
             std::vector<std::unique_ptr<Receiver>> r = connected(sender, n);
             // Removes indexes 0, 3, 6 and so on. With n = 4 that leaves r1 and r2, and r0,
             // connected again below, comes after them.
             for (int i = 0; i < n; i += 3) {
                 EXPECT_TRUE(r[i]->disconnect(sender, "EVT", &Receiver::on_name, nullptr)) << i;
                 EXPECT_FALSE(r[i]->disconnect(sender, "EVT", &Receiver::on_name, nullptr)) << i;
             }
             r[0]->connect(sender, "EVT", &Receiver::on_name, nullptr);
             // The second of two equal connects right after a removal: the entry just added must
             // be found as a duplicate, and the removed one must not.
             r[0]->connect(sender, "EVT", &Receiver::on_name, nullptr);
             Lines expected;
             for (int i = 0; i < n; ++i)
                 if (i % 3 != 0) expected.push_back(line(r[i]->m_tag, nullptr));
             expected.push_back(line("r0", nullptr));
             sender.raise_event("EVT");
             EXPECT_EQ(take(), expected);
         }},
        {"a receiver that dropped its connections or was destroyed connects again as new",
         [&](int n) {
             EventObject sender;
             std::vector<std::unique_ptr<Receiver>> r = connected(sender, n);
             // Turned off from the receiver's side: the entries wait in the list.
             r[1]->remove_all_connection();
             r[2]->disconnect_all(sender);
             r[n - 1].reset();
             // r2 comes first in the new order, then r1; the second pass over both changes
             // nothing. If their dead entries were taken for duplicates, they would not be
             // connected at all.
             for (int k : {2, 1, 2, 1}) r[k]->connect(sender, "EVT", &Receiver::on_name, nullptr);
             // A new object in place of the destroyed one, possibly at the same address, which
             // must not make it pass for the old receiver.
             r[n - 1] = std::make_unique<Receiver>("fresh");
             r[n - 1]->connect(sender, "EVT", &Receiver::on_name, nullptr);
             r[n - 1]->connect(sender, "EVT", &Receiver::on_name, nullptr);
             Lines expected{line("r0", nullptr)};
             // Empty for n = 4, where index 3 is the destroyed one. The rule needs n of at least 4
             // so that r0, r1, r2 and r[n - 1] are four different receivers.
             for (int i = 3; i < n - 1; ++i) expected.push_back(line(r[i]->m_tag, nullptr));
             for (const char* tag : {"r2", "r1", "fresh"}) expected.push_back(line(tag, nullptr));
             sender.raise_event("EVT");
             EXPECT_EQ(take(), expected);
             EXPECT_TRUE(r[1]->disconnect(sender, "EVT", &Receiver::on_name, nullptr));
             EXPECT_FALSE(r[1]->disconnect(sender, "EVT", &Receiver::on_name, nullptr));
         }},
        {"during a send, a disconnected receiver is not called and a connected one waits for the next",
         [&](int n) {
             EventObject sender;
             std::vector<std::unique_ptr<Receiver>> r = connected(sender, n);
             Receiver late("late");
             // Runs while the raise is going through the list, and changes that list at its end
             // and by a repeat in its middle.
             r[0]->m_action = [&](EventObject& s) {
                 // Without this the second raise would try to disconnect r[n - 1] again and fail
                 // the check.
                 r[0]->m_action = nullptr;
                 EXPECT_TRUE(r[n - 1]->disconnect(s, "EVT", &Receiver::on_name, nullptr));
                 late.connect(s, "EVT", &Receiver::on_name, nullptr);
                 late.connect(s, "EVT", &Receiver::on_name, nullptr);
                 // Connecting again during the send changes nothing either.
                 r[1]->connect(s, "EVT", &Receiver::on_name, nullptr);
             };
             Lines first;
             // The last receiver is left out, having been disconnected before its turn; late is
             // missing too, and joins only in the second set of lines.
             for (int i = 0; i < n - 1; ++i) first.push_back(line(r[i]->m_tag, nullptr));
             sender.raise_event("EVT");
             EXPECT_EQ(take(), first);
             Lines second = first;
             second.push_back(line("late", nullptr));
             sender.raise_event("EVT");
             EXPECT_EQ(take(), second);
         }},
    };
    // The first rule makes two connections per step, so 15, 16 and 17 give 30, 32 and 34 entries:
    // around the 32nd, where an earlier test's cases place the making of the index. The other
    // numbers cover lists well below and above it.
    for (const int n : {4, 15, 16, 17, 40, 300}) {
        for (const Rule& rule : rules) {
            SCOPED_TRACE(std::string(rule.name) + ", " + std::to_string(n) + " connections");
            // All checks run within one test, so SetUp does not clear between them, and a failed
            // check could leave lines behind.
            g_calls.clear();
            rule.check(n);
        }
    }
}

namespace {

// Counts its calls, and may run an action once; its handlers allocate
// nothing of their own, so that a failed allocation is one of the events'.
class Tally : public EventObject {
public:
    void on_name(EventObject&, const CoreString&, void*)
    {
        ++heard;
        run_once();
    }
    void on_info(EventObject&, const EventInfo& info, void*)
    {
        ++heard;
        // Counts infos that arrive without a name. A raise by name has to hand over an info that
        // carries that name, so this is expected to stay 0.
        if (info.get_name() == CoreString::get_null_string()) ++unnamed;
        run_once();
    }
    void run_once()
    {
        std::function<void()> run;
        // Swapping empties the member before the action runs, so a raise nested in the action does
        // not start it again, and it needs no allocation, unlike a copy of the function. The local
        // also keeps the callable alive during the call.
        run.swap(once);
        if (run) run();
    }
    int heard = 0;
    int unnamed = 0;
    std::function<void()> once;
};

// Runs step with its nth allocation failing (and, as then says, each after
// it), noting whether one was refused and whether the failure came out of
// it.
struct FailingStep {
    // Counted from the start of run: 1 is the first allocation that the step itself makes.
    long nth;
    FailedAllocation::Then then = FailedAllocation::LATER_ONES_WORK;
    // Tells a sweep when to stop: if it is still false after run, the step made fewer than nth
    // allocations.
    bool failed = false;
    bool threw = false;
    template <class Step>
    void run(Step step)
    {
        // Lives just as long as the call, so the setup before it and the checks after it allocate
        // normally.
        FailedAllocation failure(nth, then);
        try {
            step();
        } catch (const std::bad_alloc&) {
            // Only std::bad_alloc is caught; any other exception would leave run and fail the
            // test.
            threw = true;
        }
        failed = failure.happened();
    }
};

} // namespace

// Here a failure may not have the effect it has on a connect: the disconnect has to take effect
// and report true, whether or not its copy could be made.
TEST_F(EventObjectTest, ADisconnectWhoseStorageCannotBeAllocatedStillDisconnects)
{
    // A disconnect during a raise copies the list the raise holds; when the
    // copy cannot be made, the connection is turned off all the same.
    enum Who { ITSELF, A_LATER_ONE, AN_EARLIER_ONE, A_PLAIN_FUNCTION };
    const struct {
        const char* what;
        Who who;
        int others;  // more receivers of the name after the two
    } cases[] = {
        {"a handler disconnects itself", ITSELF, 0},
        {"a handler disconnects one not yet called", A_LATER_ONE, 0},
        {"a handler disconnects one already called", AN_EARLIER_ONE, 0},
        {"a handler disconnects a plain function", A_PLAIN_FUNCTION, 0},
        {"among many, the list indexed", A_LATER_ONE, 40},
    };
    const CoreString name("EVT_ID_DISCONNECTED_WITHOUT_MEMORY");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int failures = 0;
        for (long nth = 1;; ++nth) {
            SCOPED_TRACE("allocation " + std::to_string(nth));
            ASSERT_LT(nth, 100);
            EventObject sender;
            // The names say the order of calls: earlier, target, then a plain function or others
            // if the case has them, and later at the end.
            Tally earlier, target, later;
            earlier.connect(sender, name, &Tally::on_name, nullptr);
            target.connect(sender, name, &Tally::on_name, nullptr);
            if (c.who == A_PLAIN_FUNCTION) EventObject::connect(sender, name, &plain_name, nullptr);
            std::vector<std::unique_ptr<Tally>> others;
            for (int i = 0; i < c.others; ++i) {
                others.push_back(std::make_unique<Tally>());
                others.back()->connect(sender, name, &Tally::on_name, nullptr);
            }
            FailingStep step{nth};
            // Set only by the action, so a disconnect that never ran fails the check below just as
            // one that found nothing does.
            bool found = false;
            const auto disconnect = [&] {
                step.run([&] {
                    found = c.who == A_PLAIN_FUNCTION
                                ? EventObject::disconnect(sender, name, &plain_name, nullptr)
                                : target.disconnect(sender, name, &Tally::on_name, nullptr);
                });
            };
            (c.who == AN_EARLIER_ONE || c.who == A_PLAIN_FUNCTION ? later : c.who == ITSELF ? target : earlier)
                .once = disconnect;
            // Connected last on purpose: in these two cases the one to be removed has already been
            // called when later's action runs. In the other two, target itself or earlier acts,
            // and later is not connected.
            if (c.who == AN_EARLIER_ONE || c.who == A_PLAIN_FUNCTION)
                later.connect(sender, name, &Tally::on_name, nullptr);
            sender.raise_event(name);
            EXPECT_FALSE(step.threw);
            EXPECT_TRUE(found);
            // Adds 1 for a round in which an allocation was refused, so that the sum can show that
            // the case met a failure.
            failures += step.failed;
            // Heard once at most (before it went), and never again.
            const int target_heard = c.who == A_LATER_ONE ? 0 : 1;
            // Removed by earlier, target has not had its turn and counts 0; removed by itself or
            // by later, it has been called once. In the plain-function case it is only a bystander
            // and counts this raise too.
            EXPECT_EQ(target.heard, c.who == A_PLAIN_FUNCTION ? 1 : target_heard);
            // In the plain-function case the first raise recorded a line before the removal.
            // Clearing it lets the check after the two further raises show that none was added.
            g_calls.clear();
            sender.raise_event(name);
            sender.raise_event(name);
            // A bystander has now heard all three raises. A removed target must stand where it was
            // after the first.
            EXPECT_EQ(target.heard, c.who == A_PLAIN_FUNCTION ? 3 : target_heard);
            EXPECT_TRUE(g_calls.empty());
            EXPECT_EQ(earlier.heard, 3);
            for (const auto& o : others) EXPECT_EQ(o->heard, 3);
            // The first disconnect was complete even without memory, so there is nothing left for
            // this one to find.
            EXPECT_FALSE(c.who == A_PLAIN_FUNCTION ? EventObject::disconnect(sender, name, &plain_name, nullptr)
                                                   : target.disconnect(sender, name, &Tally::on_name, nullptr));
            // It may be connected again, once.
            if (c.who != A_PLAIN_FUNCTION) {
                target.connect(sender, name, &Tally::on_name, nullptr);
                // A repeat on purpose: the connection turned off without a copy must neither block
                // the new one nor let it in twice.
                target.connect(sender, name, &Tally::on_name, nullptr);
                sender.raise_event(name);
                EXPECT_EQ(target.heard, target_heard + 1);
            }
            // Checked after everything else, so the round in which nothing was refused is examined
            // as fully as the failing ones.
            if (!step.failed) break;
        }
        EXPECT_GT(failures, 0);
    }
}

// Unlike a connect, giving up connections must not depend on memory, since destructors need it
// too. The test measures that outside a raise and forces failures inside one.
TEST_F(EventObjectTest, DroppingAllConnectionsAllocatesNothingAndDropsThemAll)
{
    // The object under test (dropping) hears the sender on one name many
    // times over (more than are taken at once) and on another, is heard by
    // the sender, and hears a bystander; a second receiver of the sender
    // stays. Dropping all with the sender leaves the bystander heard;
    // removing all does not. Outside a raise it allocates nothing at all;
    // during a raise of the sender (whose lists it would copy) each of its
    // allocations fails in turn, alone or with every one after it.
    const CoreString name("EVT_ID_DROPPED_WITHOUT_MEMORY");
    const CoreString second("EVT_ID_DROPPED_SECOND");
    const CoreString back("EVT_ID_DROPPED_BACK");
    // Only the addresses are used: each serves as different user data, so the same receiver and
    // handler can be connected up to 150 times under one name.
    std::vector<int> marks(150);
    for (const bool remove_all : {false, true}) {
        for (const bool during_raise : {false, true}) {
            for (const int count : {1, 64, 150}) {
                for (const auto then : {FailedAllocation::LATER_ONES_WORK, FailedAllocation::EVERY_LATER_ONE_FAILS}) {
                    SCOPED_TRACE(std::string(remove_all ? "remove all" : "disconnect all") +
                                 (during_raise ? ", during a raise" : "") + ", " + std::to_string(count) +
                                 (then == FailedAllocation::EVERY_LATER_ONE_FAILS ? ", no memory left" : ""));
                    for (long nth = 1;; ++nth) {
                        SCOPED_TRACE("allocation " + std::to_string(nth));
                        ASSERT_LT(nth, 100);
                        Tally sender, dropping, stays, bystander;
                        for (int i = 0; i < count; ++i)
                            dropping.connect(sender, name, &Tally::on_name, &marks[i]);
                        dropping.connect(sender, second, &Tally::on_info, nullptr);
                        stays.connect(sender, name, &Tally::on_name, nullptr);
                        // This connection and the self-connection below share one name, so a
                        // single raise on dropping later shows which of the two are left.
                        sender.connect(dropping, back, &Tally::on_name, nullptr);
                        dropping.connect(bystander, name, &Tally::on_name, nullptr);
                        dropping.connect(dropping, back, &Tally::on_info, nullptr);
                        FailingStep step{nth, then};
                        // Starts at a value no measurement can give, so that a drop that never ran
                        // is not taken for one without allocations.
                        long allocations = -1;
                        const auto drop = [&] {
                            const long before = allocations_on_this_thread();
                            step.run([&] {
                                if (remove_all)
                                    dropping.remove_all_connection();
                                else
                                    dropping.disconnect_all(sender);
                            });
                            allocations = allocations_on_this_thread() - before;
                        };
                        int heard = 0;
                        if (during_raise) {
                            // dropping is called first, and its action removes the rest of its
                            // connections under this name. So it hears this raise once even with
                            // 150 of them, while stays, connected after them all, is still
                            // reached.
                            dropping.once = drop;
                            sender.raise_event(name);
                            heard = 1;
                            EXPECT_EQ(stays.heard, 1);
                        } else {
                            drop();
                            // In this branch nothing is ever refused, so the sweep ends after its
                            // first round.
                            EXPECT_EQ(allocations, 0);
                        }
                        EXPECT_FALSE(step.threw);
                        sender.raise_event(name);
                        sender.raise_event(second);
                        dropping.raise_event(back);
                        // The raises by the sender must not reach dropping any more. The raise on
                        // dropping itself reaches its self-connection, which adds 1 unless all
                        // were removed.
                        EXPECT_EQ(dropping.heard, heard + (remove_all ? 0 : 1));
                        // The sender's own connection to dropping goes in both variants, so it
                        // hears nothing.
                        EXPECT_EQ(sender.heard, 0);
                        EXPECT_EQ(stays.heard, heard + 1);
                        bystander.raise_event(name);
                        // After disconnect_all the bystander is still heard, which makes 2 with
                        // the self-connection; after removing all, neither is.
                        EXPECT_EQ(dropping.heard, heard + (remove_all ? 0 : 2));
                        // Nothing is left between them, and they connect again.
                        EXPECT_FALSE(dropping.disconnect(sender, name, &Tally::on_name, &marks[0]));
                        dropping.connect(sender, name, &Tally::on_name, nullptr);
                        sender.raise_event(name);
                        // One more than before in both variants: the new connection works, and no
                        // old one under the same name answers beside it.
                        EXPECT_EQ(dropping.heard, heard + (remove_all ? 1 : 3));
                        if (!step.failed) break;
                    }
                }
            }
        }
    }
}

// Checks that a raise needs no memory even as the very first raise of a thread, when nothing kept
// per thread can have been set up by earlier ones.
TEST_F(EventObjectTest, ARaiseAllocatesNothingOnAThreadOfItsOwn)
{
    // On a fresh thread, with raises nested in handlers, info handlers of a
    // raise by name, and a handler dropping a connection: nothing the raises
    // keep for their calls is allocated, so none of it can fail.
    struct Seen {
        // The starting values are ones the checks reject, so a thread that ended before filling
        // them in would not pass.
        long allocations = -1;
        bool failed = true;
        bool threw = true;
        int outer = 0, inner = 0, unnamed = 0, plain = 0;
    } seen;
    std::thread([&] {
        const CoreString name("EVT_ID_RAISED_WITHOUT_MEMORY");
        const CoreString nested("EVT_ID_RAISED_WITHIN");
        Tally sender, outer, inner, nested_sender;
        outer.connect(sender, name, &Tally::on_info, nullptr);
        inner.connect(nested_sender, nested, &Tally::on_name, nullptr);
        inner.connect(nested_sender, name, &Tally::on_info, nullptr);
        // Runs inside outer's handler: two nested raises on another sender and then a disconnect.
        // Both nested raises have returned by then, so no raise is going through that list while
        // it is changed.
        outer.once = [&] {
            nested_sender.raise_event(nested);
            nested_sender.raise_event(name);
            EXPECT_TRUE(inner.disconnect(nested_sender, nested, &Tally::on_name, nullptr));
        };
        // Static because the handler below has to be a plain function pointer, and a lambda
        // converts to one only if it captures nothing.
        static int plain_calls;
        // A static keeps its value if the test is run again in the same process.
        plain_calls = 0;
        void (*const count)(EventObject&, const CoreString&, void*) = [](EventObject&, const CoreString&, void*) {
            ++plain_calls;
        };
        EventObject::connect(nested_sender, nested, count, nullptr);
        // The count is kept per thread, so both readings have to be made here and not after the
        // join.
        const long before = allocations_on_this_thread();
        // Arms the very first allocation, so one anywhere in the raises would be both counted and
        // refused.
        FailingStep step{1};
        step.run([&] {
            sender.raise_event(name);
            sender.raise_event(name);
            nested_sender.raise_event(nested);  // inner no longer hears it
        });
        // The results are handed over through seen, and the main thread reads them only after the
        // join, so the two threads never use it at the same time.
        seen = {allocations_on_this_thread() - before, step.failed, step.threw,
                outer.heard, inner.heard, inner.unnamed + outer.unnamed, plain_calls};
    }).join();
    EXPECT_FALSE(seen.threw);
    EXPECT_FALSE(seen.failed);
    EXPECT_EQ(seen.allocations, 0);
    // outer hears both raises on sender. inner hears the two nested ones and not the last, having
    // been disconnected. The plain function hears the nested raise and the last one, which makes 2
    // for each.
    EXPECT_EQ(seen.outer, 2);
    EXPECT_EQ(seen.inner, 2);
    EXPECT_EQ(seen.unnamed, 0);
    EXPECT_EQ(seen.plain, 2);
}
