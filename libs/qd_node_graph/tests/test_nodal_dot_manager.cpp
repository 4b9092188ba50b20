// The dots' bookkeeping: its tables against a brute-force recomputation,
// the reaction to attribute changes, the events between two views on one
// scene, and the connections that wait for a removed object.
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "nodal_test_support.h"
#include "qd_application/app_builtin_commands.h"
#include "qd_application/testing/app_nodal_item_classes.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_node_graph/nodal_base_dot.h"
#include "qd_node_graph/nodal_base_object.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_command.h"

namespace {
using Access = NodalDotManagerAccess;

// The full name of an item of the root (full("a.r0") -> "project://a.r0").
std::string full(const std::string& path) { return "project://" + path; }

// Reads the values in index order with repeats and unresolvable names included, so a test can
// compare the stored list itself and not only what the manager made of it.
std::vector<std::string> strings(const OfAttr& attr)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < attr.get_value_count(); ++i) out.push_back(attr.get_string(i).get_data());
    return out;
}

std::vector<OfObject*> objects(const OfAttr& attr)
{
    std::vector<OfObject*> out;
    for (unsigned i = 0; i < attr.get_value_count(); ++i) out.push_back(attr.get_object(i));
    return out;
}

// Builds the whole list first and writes it with one set_string call, so the attribute goes from
// the old list to the new one without partial lists in between. An empty vector gives an empty
// list.
void set_strings(OfAttr& attr, const std::vector<std::string>& values)
{
    CoreArray<CoreString> list(unsigned(values.size()));
    for (unsigned i = 0; i < values.size(); ++i) list[i] = values[i].c_str();
    attr.set_string(list, nullptr);
}

// Every cross-view event raised on the application.
struct EventLog {
    // One raised event: connect is true for the connect event and false for the disconnect event,
    // nodal is the view it names as its origin, and attr is the fed attribute.
    struct Entry {
        bool connect;
        NodalBase* nodal;
        OfObject* dot;
        const OfAttr* attr;
    };
    std::vector<Entry> entries;
    // One static callback serves both events, so the event name tells them apart. The self pointer
    // is the EventLog given at connection, and entries are appended in the order the events are
    // raised.
    static void on_event(EventObject&, const EventObject::EventInfo& info, void* self)
    {
        const auto* data = static_cast<const NodalDotEventData*>(info.get_data());
        static_cast<EventLog*>(self)->entries.push_back(
            {info.get_name() == "EVT_ID_NODAL_DOT_MGR_CONNECT", data->nodal, data->dot, data->attr});
    }
    // Registers the log by address: the application calls back into this object until stop() is
    // called, so the log has to stay in place between the two calls.
    void listen(GuiApp& app)
    {
        EventObject::connect(app, "EVT_ID_NODAL_DOT_MGR_CONNECT", &EventLog::on_event, this);
        EventObject::connect(app, "EVT_ID_NODAL_DOT_MGR_DISCONNECT", &EventLog::on_event, this);
    }
    void stop(GuiApp& app)
    {
        // Names the same event, function and self pointer as listen() did, which is what
        // identifies the two connections to take away.
        EventObject::disconnect(app, "EVT_ID_NODAL_DOT_MGR_CONNECT", &EventLog::on_event, this);
        EventObject::disconnect(app, "EVT_ID_NODAL_DOT_MGR_DISCONNECT", &EventLog::on_event, this);
    }
};
}  // namespace

// Fixture with one view and its manager. Tests choose how deep they go: registered_dot() with
// connect() works on the tables alone, while item() adds the graphical dot that also holds an
// output list and draws links.
class DotManagerTest : public NodalTest {
protected:
    void SetUp() override
    {
        NodalTest::SetUp();
        // Five single references let a test feed several attributes of one object, which matters
        // because an object leaves the tables only with its last fed attribute. The array, the
        // texturable number and the plain number serve the attribute change test.
        ASSERT_TRUE(read("class \"Fed\" { reference \"r0\" reference \"r1\" reference \"r2\" reference \"r3\" "
                         "reference \"r4\" reference[] \"many\" double \"tex\" { texturable yes } double \"plain\" }"));
        ASSERT_TRUE(add_nodal_item_classes(factory().get_classes()));
        make_view();
        // With an empty hook the view does nothing here when an object is added, so the tests
        // decide themselves which dots and nodes get an item.
        view->object_added = [](OfObject&) {};
    }
    NodalDotManager& manager() { return view->get_dot_manager(); }
    // A dot object registered with the view's manager, with no item.
    OfObject* registered_dot(const char* name)
    {
        OfObject* dot = add(name, "NodalItemDot");
        // A null set from get_dot_attrs means that the dot is not registered, whereas a registered
        // dot that feeds nothing has an empty set. The test on null keeps a dot from being added
        // twice.
        if (dot && !manager().get_dot_attrs(*dot)) Access::add_dot(manager(), *dot);
        return dot;
    }
    // The dot's item in a view, made and registered as the view's scene code does.
    NodalBaseDot& item(NodalBase& in, OfObject& dot)
    {
        // After these three steps the dot is also registered with that view's manager, so tests
        // that use item() can connect it without calling registered_dot().
        auto* made = new NodalBaseDot(in, dot, in.get_position_slot());  // the graph owns it once added
        in.add_dot(*made);
        in.register_graph_node(*made, dot);
        return *made;
    }
    void connect(OfObject& dot, const OfAttr& attr, NodalDotManager* m = nullptr)
    {
        // The last argument false means that no event is raised: the connection enters the tables
        // of this one manager, and other views or a listening EventLog hear nothing of it. Without
        // a manager argument the fixture view's own is used.
        Access::update_dot(m ? *m : manager(), dot, &attr, true, false);
    }
    // The names the manager gives for the dot, in set order.
    std::vector<std::string> fed_names(OfObject& dot)
    {
        // For an unregistered dot the call leaves this array as it was, which is empty, so the
        // result is then an empty list.
        CoreArray<CoreString> names;
        manager().get_dot_attrs(dot, names);
        std::vector<std::string> out;
        for (const CoreString& name : names) out.push_back(name.get_data());
        return out;
    }
};

// ---- The tables under a random script -----------------------------------------------------------

TEST_F(DotManagerTest, TablesFollowARandomScriptOfConnectionsAsABruteForceRecomputationSays)
{
    std::vector<OfObject*> dots, owners;
    std::vector<const OfAttr*> attrs;
    // These dots have no item, so the script exercises the manager's tables without any output
    // list or link behind them.
    for (int i = 0; i < 50; ++i) dots.push_back(registered_dot(("dot" + std::to_string(i)).c_str()));
    // 40 owners with five references each give 200 attributes. With so few owners for 50 dots, a
    // dot often feeds several attributes of one owner, the case where dropping one must not drop
    // the owner.
    for (int i = 0; i < 40; ++i) {
        owners.push_back(add(("fed" + std::to_string(i)).c_str(), "Fed"));
        for (int a = 0; a < 5; ++a) attrs.push_back(owners.back()->get_attribute(("r" + std::to_string(a)).c_str()));
    }
    ASSERT_EQ(attrs.size(), 200u);
    // The model: what each dot feeds.
    std::map<OfObject*, std::set<const OfAttr*>> fed;
    // The fixed seed makes the script repeat itself from run to run, so a step number printed by a
    // failure can be reached again.
    std::mt19937 random(185);
    // Uniform choice from a container that must not be empty: with size 0 the upper bound size() -
    // 1 would wrap to a huge index.
    auto pick = [&](auto& from) { return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)]; };
    for (int step = 0; step < 3000; ++step) {
        OfObject* dot = pick(dots);
        // Of the ten values, 0 to 4 connect, 5 to 7 disconnect, and 8 and 9 replace the whole
        // list. Connections outnumber disconnections, so the sets fill up between replacements.
        const int op = std::uniform_int_distribution<int>(0, 9)(random);
        if (op < 5) {
            const OfAttr* attr = pick(attrs);
            // The event flag alternates with the step, so the tables are checked to come out the
            // same whether or not the change is announced. The model inserts into a set, so
            // connecting a fed attribute again changes nothing.
            Access::update_dot(manager(), *dot, attr, true, step % 2 == 0);
            fed[dot].insert(attr);
        } else if (op < 8) {
            // Mostly what the dot feeds, sometimes what it does not.
            const OfAttr* attr = (!fed[dot].empty() && op < 7)
                                     ? *std::next(fed[dot].begin(), std::uniform_int_distribution<size_t>(
                                                                        0, fed[dot].size() - 1)(random))
                                     : pick(attrs);
            // When op is 7, or the dot feeds nothing, the attribute may be one the dot does not
            // feed. Disconnecting it must then be harmless, as erasing a missing key is in the
            // model.
            Access::update_dot(manager(), *dot, attr, false, step % 2 == 1);
            fed[dot].erase(attr);
        } else {
            // A new list of names, with repeats and a name of nothing.
            std::vector<std::string> names;
            std::set<const OfAttr*> expected;
            std::vector<OfObject*> owners_in_order;
            // With count 5 the names are n0, n1, n1, n2, the missing one, n3 and n4: index 1 is
            // repeated and the missing name goes in before index 3. A count of 0 gives an empty
            // list, which clears the dot.
            const int count = std::uniform_int_distribution<int>(0, 12)(random);
            for (int i = 0; i < count; ++i) {
                if (i == 3) names.push_back(full("fed_missing.r0"));
                const OfAttr* attr = pick(attrs);
                names.push_back(attr->get_full_name().get_data());
                if (i % 4 == 1) names.push_back(names.back());
                expected.insert(attr);
                // A linear search in a vector keeps the order of first appearance, which a set of
                // pointers would lose and which "outputs" is compared against.
                if (std::find(owners_in_order.begin(), owners_in_order.end(), attr->get_parent_object()) ==
                    owners_in_order.end())
                    owners_in_order.push_back(attr->get_parent_object());
            }
            set_strings(*dot->get_attribute("attributes"), names);
            // Conforming makes the dot's set equal to the list instead of adding to it, so
            // attributes connected earlier and not listed are dropped. The model therefore
            // replaces its set as well.
            Access::conform_dot(manager(), *dot);
            fed[dot] = expected;
            // Each owner once in "outputs", first seen first; the list keeps the name of nothing.
            EXPECT_EQ(objects(*dot->get_attribute("outputs")), owners_in_order) << step;
            EXPECT_EQ(strings(*dot->get_attribute("attributes")), names) << step;
        }
        // The full comparison covers 2000 dot and owner pairs, so it runs only on steps 99, 199
        // and so on up to 2999, 30 times in all.
        if (step % 100 != 99 && step != 2999) continue;
        // Brute force: the object table recomputed from the dots' sets.
        std::map<OfObject*, std::set<OfObject*>> object_dots;
        for (const auto& [d, set] : fed)
            for (const OfAttr* attr : set) object_dots[attr->get_parent_object()].insert(d);
        const auto& dot_table = Access::dot_attrs(manager());
        EXPECT_EQ(dot_table.get_count(), 50u) << "registered dots keep their key, step " << step;
        for (OfObject* d : dots) {
            const CoreSet<const OfAttr*>* set = manager().get_dot_attrs(*d);
            ASSERT_NE(set, nullptr);
            EXPECT_EQ(std::set<const OfAttr*>(set->begin(), set->end()), fed[d]) << step;
            // Copying into a std::set above would hide a repeated pointer, so the manager's own
            // count is compared too.
            EXPECT_EQ(set->get_count(), fed[d].size()) << "no repeats, step " << step;
            EXPECT_EQ(manager().get_dot_attr_count(*d), fed[d].size());
        }
        const auto& object_table = Access::object_dots(manager());
        EXPECT_EQ(object_table.get_count(), object_dots.size()) << step;
        // The manager must erase an owner's key along with its last dot. An empty set left behind
        // would make a lookup by object return a set where callers expect null for an unfed
        // object.
        for (const auto& entry : object_table) {
            EXPECT_FALSE(entry.value.is_empty()) << "no empty set, step " << step;
            EXPECT_EQ(std::set<OfObject*>(entry.value.begin(), entry.value.end()), object_dots[entry.key]) << step;
        }
        // Asks about each pair, unconnected ones included. The lookup by [] may add empty sets to
        // the model, which does no harm as the model's inverse table is built anew at the next
        // check.
        for (OfObject* owner : owners)
            for (OfObject* d : dots)
                EXPECT_EQ(manager().is_connected(*d, *owner), object_dots[owner].count(d) == 1);
    }
}

TEST_F(DotManagerTest, ConnectingTwiceAndDisconnectingOneOfTwoAttributesOfAnObject)
{
    OfObject* dot = registered_dot("relay");
    OfObject* fed = add("fed", "Fed");
    // Never registered with the manager, unlike relay, and used at the end to show what happens to
    // such a dot.
    OfObject* stranger = add("stranger", "NodalItemDot");
    const OfAttr& r0 = *fed->get_attribute("r0");
    const OfAttr& r1 = *fed->get_attribute("r1");
    EventLog log;
    log.listen(app());
    Access::update_dot(manager(), *dot, &r0, true, true);
    // The same connection again: the sets hold r0 and fed once, but a second event goes out, as
    // the event follows the call and not a change in the tables.
    Access::update_dot(manager(), *dot, &r0, true, true);
    EXPECT_EQ(manager().get_dot_attr_count(*dot), 1u);
    ASSERT_NE(manager().get_object_dots(*fed), nullptr);
    EXPECT_EQ(manager().get_object_dots(*fed)->get_count(), 1u);
    ASSERT_EQ(log.entries.size(), 2u) << "raised each time, changed or not";
    for (const EventLog::Entry& e : log.entries) {
        EXPECT_TRUE(e.connect);
        EXPECT_EQ(e.nodal, view);
        EXPECT_EQ(e.dot, dot);
        EXPECT_EQ(e.attr, &r0);
    }
    // Connected without an event, so the log stays at two entries. The object now has two fed
    // attributes, and the next line takes away only one of them.
    connect(*dot, r1);
    Access::update_dot(manager(), *dot, &r0, false, true);
    EXPECT_TRUE(manager().is_connected(*dot, *fed)) << "r1 still fed";
    EXPECT_FALSE(manager().is_connected(*dot, r0));
    Access::update_dot(manager(), *dot, &r1, false, false);
    // Removing r1 leaves no fed attribute of the object, so its key goes. The two tables differ
    // here: an object's key lives as long as a connection, a dot's key as long as its
    // registration.
    EXPECT_EQ(manager().get_object_dots(*fed), nullptr) << "the last dot took the key with it";
    EXPECT_EQ(manager().get_dot_attr_count(*dot), 0u);
    ASSERT_NE(manager().get_dot_attrs(*dot), nullptr) << "a registered dot keeps its key";
    ASSERT_EQ(log.entries.size(), 3u);
    EXPECT_FALSE(log.entries[2].connect);

    // A dot that is not registered: the tables stay as they are, the event still goes.
    Access::update_dot(manager(), *stranger, &r0, true, true);
    EXPECT_EQ(manager().get_dot_attrs(*stranger), nullptr);
    EXPECT_EQ(manager().get_object_dots(*fed), nullptr);
    EXPECT_EQ(log.entries.size(), 4u);
    // Filled beforehand to show that for an unregistered dot the call returns false and neither
    // clears nor resizes the caller's array.
    CoreArray<CoreString> names(2);
    names[0] = "kept";
    EXPECT_FALSE(manager().get_dot_attrs(*stranger, names));
    EXPECT_EQ(names.get_count(), 2u);
    EXPECT_EQ(names[0], "kept");
    log.stop(app());
}

TEST_F(DotManagerTest, ConformDotGivesTheItemEveryListedEntryTheTablesEachOnceAndQueuesDroppedZones)
{
    OfObject* dot = add("relay", "NodalItemDot");
    OfObject* a = add("a", "Fed");
    OfObject* b = add("b", "Fed");
    // The node gives b's attributes zones in the view, which the check on queued links below
    // needs. Object a gets no node, so its attributes are connected without a zone.
    NodalBaseObject& node_b = *dynamic_cast<NodalBaseObject*>(view->create_node(*b, nullptr));
    (void)node_b;
    NodalBaseDot& relay = item(*view, *dot);
    // Puts b.r2 into the tables only. It is not in the list set next, so conforming has to drop
    // it.
    connect(*dot, *b->get_attribute("r2"));
    set_strings(*dot->get_attribute("attributes"), {full("a.r0"), full("nothing.r0"), full("b.r1"), full("a.r0"), full("a.r1")});
    Access::conform_dot(manager(), *dot);
    // The item's list follows "attributes" entry by entry: of five names the unresolvable one is
    // left out and the repeated a.r0 stays, which makes four. The tables keep three, each
    // attribute once.
    const std::vector<const OfAttr*> listed(relay.get_output_attrs().begin(), relay.get_output_attrs().end());
    EXPECT_EQ(listed, (std::vector<const OfAttr*>{a->get_attribute("r0"), b->get_attribute("r1"), a->get_attribute("r0"),
                                                  a->get_attribute("r1")}));
    // b.r2 was first in the set: dropping it moved the last one into its place.
    EXPECT_EQ(fed_names(*dot), (std::vector<std::string>{full("a.r1"), full("a.r0"), full("b.r1")}));
    EXPECT_EQ(objects(*dot->get_attribute("outputs")), (std::vector<OfObject*>{a, b}));
    EXPECT_EQ(strings(*dot->get_attribute("attributes")).size(), 5u) << "the name of nothing stays";
    // b.r2 has a zone in the view: its links are recomputed at the next content update.
    bool queued = false;
    // The queue holds zones, not attributes, so b.r2 is looked up as its graph node and compared
    // with each queued entry.
    for (NodalBaseAttr* zone : view->get_pending_attr_links())
        queued = queued || view->get_graph_node_from_object(*b->get_attribute("r2")) == zone;
    EXPECT_TRUE(queued);

    // Emptied: both objects leave the object table, "outputs" is empty.
    set_strings(*dot->get_attribute("attributes"), {});
    Access::conform_dot(manager(), *dot);
    EXPECT_EQ(manager().get_object_dots(*a), nullptr);
    EXPECT_EQ(manager().get_object_dots(*b), nullptr);
    EXPECT_TRUE(objects(*dot->get_attribute("outputs")).empty());
    EXPECT_EQ(relay.get_output_attrs().get_count(), 0u);

    // A dot that is not registered is left alone.
    OfObject* stranger = add("stranger", "NodalItemDot");
    // The name resolves to an existing attribute, so only the missing registration can be why
    // neither table nor "outputs" changes.
    set_strings(*stranger->get_attribute("attributes"), {full("a.r0")});
    Access::conform_dot(manager(), *stranger);
    EXPECT_EQ(manager().get_object_dots(*a), nullptr);
    EXPECT_TRUE(objects(*stranger->get_attribute("outputs")).empty());
}

TEST_F(DotManagerTest, ConformObjectRewritesTheNamesAndTakesOnlyUnfedObjectsOutOfOutputs)
{
    // conform_object works in the opposite direction to conform_dot: the tables are taken as right
    // and the dot object's lists are rewritten from them.
    OfObject* dot = registered_dot("relay");
    OfObject* a = add("a", "Fed");
    OfObject* b = add("b", "Fed");
    OfObject* c = add("c", "Fed");
    connect(*dot, *a->get_attribute("r0"));
    connect(*dot, *c->get_attribute("r3"));
    // b is listed although the dot feeds nothing of it, and the name set next matches no
    // connection. Both are leftovers that the call has to clear.
    dot->get_attribute("outputs")->set_object(CoreVector<OfObject*>{a, b, c}, nullptr);
    set_strings(*dot->get_attribute("attributes"), {full("stale.r0")});
    // The candidates go in as objects that may have to leave "outputs" and come back as those that
    // were taken out. a and c are still fed and drop off the candidate list, b remains.
    CoreVector<OfObject*> candidates{c, b, a};
    NodalDotManager::conform_object(manager(), *dot, candidates);
    EXPECT_EQ(strings(*dot->get_attribute("attributes")), (std::vector<std::string>{full("a.r0"), full("c.r3")}));
    EXPECT_EQ(objects(*dot->get_attribute("outputs")), (std::vector<OfObject*>{a, c}));
    ASSERT_EQ(candidates.get_count(), 1u);
    EXPECT_EQ(candidates[0], b);

    OfObject* stranger = add("stranger", "NodalItemDot");
    set_strings(*stranger->get_attribute("attributes"), {full("x.r0")});
    CoreVector<OfObject*> none;
    NodalDotManager::conform_object(manager(), *stranger, none);
    EXPECT_TRUE(strings(*stranger->get_attribute("attributes")).empty()) << "no names for an unregistered dot";
}

// ---- Attribute changes --------------------------------------------------------------------------

TEST_F(DotManagerTest, AFedAttributeStaysConnectedExactlyWhileItStillRefersToTheDotsInput)
{
    OfObject* source = add("source", "Fed");
    OfObject* other = add("other", "Fed");
    enum Change { SET_OTHER, CLEAR, SET_INPUT, MANY_MIXED, MANY_INPUT, TEXTURE_INPUT, TEXTURE_OTHER, PLAIN };
    // kept is the expected state after the change, both for the attribute and for its object.
    // muted makes the change while the managers are muted.
    struct Row {
        const char* what;
        Change change;
        const char* attr;
        bool kept;
        bool muted;
    };
    // An attribute keeps its connection as long as what it refers to is the dot's input: one
    // differing element in an array ends it, as does clearing. A value that is no reference or
    // texture gives no reason to disconnect.
    const Row rows[] = {
        {"another object", SET_OTHER, "r0", false, false},
        {"cleared", CLEAR, "r0", false, false},
        {"the input again", SET_INPUT, "r0", true, false},
        {"an array with another", MANY_MIXED, "many", false, false},
        {"an array of the input", MANY_INPUT, "many", true, false},
        {"texture of the input", TEXTURE_INPUT, "tex", true, false},
        {"texture of another", TEXTURE_OTHER, "tex", false, false},
        {"not a reference", PLAIN, "plain", true, false},
        {"while muted", SET_OTHER, "r0", true, true},
    };
    int serial = 0;
    for (const Row& row : rows) {
        const std::string tag = std::to_string(serial++);
        OfObject* dot = registered_dot(("dot" + tag).c_str());
        OfObject* fed = add(("fed" + tag).c_str(), "Fed");
        // The dot's input is what a changed attribute is compared with, so it must be set before
        // any change is made.
        dot->get_attribute("input")->set_object(source);
        OfAttr& attr = *fed->get_attribute(row.attr);
        OfAttr& sibling = *fed->get_attribute("r4");
        // The attribute refers to the dot's input before it is connected, so the change in the
        // switch is what decides the outcome. A plain number has nothing to refer with and is left
        // alone.
        if (row.change == TEXTURE_INPUT || row.change == TEXTURE_OTHER) attr.set_texture(source, nullptr);
        else if (attr.get_type() == OfAttr::TYPE_REFERENCE) attr.set_object(source);
        connect(*dot, attr);
        // The mute is static and covers every manager, not just this view's. It starts after
        // connecting, so only the change itself goes unheard.
        if (row.muted) NodalDotManager::mute(true);
        switch (row.change) {
        case SET_OTHER: attr.set_object(other); break;
        case CLEAR: attr.set_object(nullptr); break;
        case SET_INPUT: attr.set_object(source); break;
        case MANY_MIXED: attr.add_object(other); break;
        case MANY_INPUT: attr.add_object(source); break;
        // Sets the texture again and then the number beneath it: a new number must not end a
        // connection that rests on the texture.
        case TEXTURE_INPUT: attr.set_texture(source, nullptr); attr.set_double(2.0); break;
        case TEXTURE_OTHER: attr.set_texture(other, nullptr); break;
        case PLAIN: attr.set_double(3.0); break;
        }
        // Runs for each row so that no mute carries over into the next. Unmuting does not catch up
        // on what was missed: the muted row is still connected although its attribute now refers
        // to another object.
        NodalDotManager::mute(false);
        EXPECT_EQ(manager().is_connected(*dot, attr), row.kept) << row.what;
        EXPECT_EQ(manager().is_connected(*dot, *fed), row.kept) << row.what << ": the object's entry";
        // With a second attribute of the object still fed, only the changed one goes.
        if (row.kept) continue;
        attr.set_object(source);  // no effect on the tables: reconnected below
        if (row.change == TEXTURE_OTHER) attr.set_texture(source, nullptr);
        // r4 is used by no row, so it can stay fed while the row's own attribute is turned away
        // from the input. The object must then remain connected through r4 alone.
        sibling.set_object(source);
        connect(*dot, attr);
        connect(*dot, sibling);
        if (row.change == TEXTURE_OTHER) attr.set_texture(other, nullptr);
        else attr.set_object(other);
        EXPECT_FALSE(manager().is_connected(*dot, attr)) << row.what;
        EXPECT_TRUE(manager().is_connected(*dot, *fed)) << row.what << ": the sibling keeps the object";
    }
}

// An undo restores what the dot item's own list restores: the manager leaves the tables alone then.
TEST_F(DotManagerTest, AChangeMadeByAnUndoLeavesTheTablesAlone)
{
    OfObject* source = add("source", "Fed");
    OfObject* other = add("other", "Fed");
    OfObject* dot = registered_dot("relay");
    OfObject* fed = add("fed", "Fed");
    dot->get_attribute("input")->set_object(source);
    OfAttr& r0 = *fed->get_attribute("r0");
    // r0 refers to another object than the dot's input, yet connecting it works: a direct table
    // update does not compare values, only a later change of the attribute does.
    r0.set_object(other);
    connect(*dot, r0);
    // Made through a command so that it can be undone. The new value is the dot's input, so the
    // connection holds at this point.
    ASSERT_TRUE(app().get_builtin_commands().set_value(r0.get_full_name(), source->get_full_name(), nullptr));
    ASSERT_EQ(r0.get_object(0), source);
    EXPECT_TRUE(manager().is_connected(*dot, r0));
    // The undo brings back a reference to the other object, which as an ordinary change would end
    // the connection, as in the table of changes above.
    app().get_command_manager().undo();
    ASSERT_EQ(r0.get_object(0), other);
    EXPECT_TRUE(manager().is_connected(*dot, r0)) << "ignored while undoing";
    // The redo returns r0 to the input, so that the command after it really changes the value and
    // the disconnection can be put down to that command.
    app().get_command_manager().redo();
    app().get_builtin_commands().set_value(r0.get_full_name(), other->get_full_name(), nullptr);
    EXPECT_FALSE(manager().is_connected(*dot, r0)) << "a command of its own is heard";
}

// ---- Two views on one scene ---------------------------------------------------------------------

TEST_F(DotManagerTest, AConnectionInOneViewReachesTheOtherViewsItemAndTablesOnceAndNothingBounces)
{
    NodalTestView* first = view;
    auto* second = new NodalTestView(*window, 0, 0, 800, 600);  // a child of the window
    auto* third = new NodalTestView(*window, 0, 0, 800, 600);   // shows no dot
    second->object_added = third->object_added = [](OfObject&) {};
    OfObject* dot = add("relay", "NodalItemDot");
    OfObject* fed = add("fed", "Fed");
    const OfAttr& r0 = *fed->get_attribute("r0");
    // Each item sits in its own view and is known to that view's manager, but both stand for the
    // same dot object, which is how an event finds its counterpart.
    NodalBaseDot& mine = item(*first, *dot);
    NodalBaseDot& theirs = item(*second, *dot);
    // A link needs something at both ends, so the second view gets a node for the fed object
    // besides the dot's item.
    second->create_node(*fed, nullptr);
    GuiNodalNodeBase* zone = second->get_graph_node_from_object(r0);
    ASSERT_NE(zone, nullptr);
    NodalDotManager& other = second->get_dot_manager();
    NodalDotManager& stranger = third->get_dot_manager();

    EventLog log;
    log.listen(app());
    // Goes through the item as an edit in the first view would. The second view's manager hears
    // the event and updates its own item and tables. If it announced that in turn, the first view
    // would answer and the log would hold more than one entry.
    mine.add_output_attribute(&r0, true);
    ASSERT_EQ(log.entries.size(), 1u) << "the receiver raises nothing of its own";
    EXPECT_EQ(log.entries[0].nodal, first);
    EXPECT_EQ(log.entries[0].dot, dot);
    EXPECT_EQ(log.entries[0].attr, &r0);
    ASSERT_EQ(theirs.get_output_attrs().get_count(), 1u);
    EXPECT_EQ(theirs.get_output_attrs()[0], &r0);
    EXPECT_TRUE(other.is_connected(*dot, r0));
    EXPECT_TRUE(other.is_connected(*dot, *fed));
    // The flag is set back once the event has been handled. Left on, it would mark later local
    // changes in this view as remote ones.
    EXPECT_FALSE(Access::applying_remote_change(other));
    EXPECT_NE(second->check_link_exists(zone, &theirs), nullptr) << "the receiver drew the dot's link";
    // The third view hears the same events, but the dot is not registered there, so its tables
    // stay empty and not even a key is added.
    EXPECT_EQ(Access::dot_attrs(stranger).get_count(), 0u);
    EXPECT_EQ(Access::object_dots(stranger).get_count(), 0u);

    // Unrecorded (nothing written to the dot object): the event alone carries it over.
    const OfAttr& r1 = *fed->get_attribute("r1");
    mine.add_output_attribute(&r1, false);
    ASSERT_EQ(log.entries.size(), 2u);
    ASSERT_EQ(theirs.get_output_attrs().get_count(), 2u);
    EXPECT_EQ(theirs.get_output_attrs()[1], &r1);
    EXPECT_TRUE(other.is_connected(*dot, r1));
    // Only r1 goes, so the other view keeps r0 and with it the object's entry.
    mine.remove_output_attribute(&r1, false);
    ASSERT_EQ(log.entries.size(), 3u);
    EXPECT_FALSE(other.is_connected(*dot, r1));
    EXPECT_TRUE(other.is_connected(*dot, r0));

    // Empties the log so that the entry of the last removal is at index 0.
    log.entries.clear();
    mine.remove_output_attribute(&r0, true);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_FALSE(log.entries[0].connect);
    EXPECT_EQ(theirs.get_output_attrs().get_count(), 0u);
    EXPECT_FALSE(other.is_connected(*dot, *fed));
    EXPECT_EQ(second->check_link_exists(zone, &theirs), nullptr) << "the receiver took the link away";
    EXPECT_EQ(Access::object_dots(stranger).get_count(), 0u);
    log.stop(app());
}

// ---- Pending connections ------------------------------------------------------------------------

class PendingDotTest : public DotManagerTest {
protected:
    // The base set-up comes first because item() needs the view it makes. The dot gets a real item
    // here, so feeding and removal also go through the item's list and the dot object's
    // attributes.
    void SetUp() override
    {
        DotManagerTest::SetUp();
        dot = add("relay", "NodalItemDot");
        relay = &item(*view, *dot);
    }
    // Feeds the attributes through the dot's item, recorded into the dot object.
    void feed(std::initializer_list<const OfAttr*> attrs)
    {
        for (const OfAttr* attr : attrs) relay->add_output_attribute(attr, true);
    }
    // Looks the dot up by its object and returns no names when it has no entry. Sorting makes the
    // comparison independent of the order in which names were put aside.
    std::vector<std::string> pending(OfObject& d)
    {
        std::vector<std::string> out;
        if (const CoreVector<CoreString>* names = Access::pending_connections(manager()).find(&d))
            for (const CoreString& name : *names) out.push_back(name.get_data());
        std::sort(out.begin(), out.end());
        return out;
    }
    void remove(OfObject& object) { factory().remove_object(object); }
    OfObject* dot = nullptr;
    NodalBaseDot* relay = nullptr;
};

TEST_F(PendingDotTest, AnObjectFedThroughTwoAttributesComesBackWithBothWhenMadeAgainByName)
{
    OfObject* fed = add("fed", "Fed");
    OfObject* kept = add("kept", "Fed");
    // An attribute of another object stands between the two of the same object, so the removal has
    // to pick its names out of the middle of the dot's list.
    feed({fed->get_attribute("r0"), kept->get_attribute("r1"), fed->get_attribute("r2")});
    remove(*fed);
    EXPECT_EQ(fed_names(*dot), (std::vector<std::string>{full("kept.r1")}));
    EXPECT_EQ(strings(*dot->get_attribute("attributes")), (std::vector<std::string>{full("kept.r1")}));
    EXPECT_EQ(pending(*dot), (std::vector<std::string>{full("fed.r0"), full("fed.r2")}));
    // Two tables describe the waiting state: pending_connections gives the attribute names for a
    // dot, pending_objects gives the waiting dots for an object's full name. The second lets a
    // newly made object find its dots.
    const CoreSet<OfObject*>* waiting = Access::pending_objects(manager()).find(full("fed").c_str());
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(waiting->contains(dot));
    EXPECT_EQ(Access::object_dots(manager()).get_count(), 1u) << "the removed object left the object table";

    // A new object under the old name: the match is by full name, since the old pointer is gone.
    OfObject* again = add("fed", "Fed");
    std::vector<std::string> names = fed_names(*dot);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{full("fed.r0"), full("fed.r2"), full("kept.r1")}));
    EXPECT_TRUE(manager().is_connected(*dot, *again->get_attribute("r0")));
    EXPECT_TRUE(manager().is_connected(*dot, *again->get_attribute("r2")));
    // Once the last waiting name is taken back, both tables must be empty. A leftover entry would
    // try the connection again at a later creation.
    EXPECT_EQ(Access::pending_connections(manager()).get_count(), 0u);
    EXPECT_EQ(Access::pending_objects(manager()).get_count(), 0u);

    // A name with nothing pending changes nothing.
    add("unrelated", "Fed");
    EXPECT_EQ(fed_names(*dot).size(), 3u);
}

TEST_F(PendingDotTest, OfTwoRemovedObjectsOnlyTheOneMadeAgainTakesItsNamesBack)
{
    OfObject* first = add("first", "Fed");
    OfObject* second = add("second", "Fed");
    feed({first->get_attribute("r0"), second->get_attribute("r1"), second->get_attribute("r3")});
    remove(*first);
    remove(*second);
    EXPECT_EQ(pending(*dot), (std::vector<std::string>{full("first.r0"), full("second.r1"), full("second.r3")}));
    add("second", "Fed");
    std::vector<std::string> names = fed_names(*dot);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{full("second.r1"), full("second.r3")}));
    // The dot keeps its entry with the names of the other object, so taking names back removes
    // just those that match and not the whole entry.
    EXPECT_EQ(pending(*dot), (std::vector<std::string>{full("first.r0")}));
    EXPECT_EQ(Access::pending_objects(manager()).find(full("second").c_str()), nullptr);
    EXPECT_NE(Access::pending_objects(manager()).find(full("first").c_str()), nullptr);
}

// A pending name is matched as text: the created name followed by more characters is taken too,
// and stays in "attributes" unconnected until an attribute of that name exists.
TEST_F(PendingDotTest, ANameThatBeginsWithTheCreatedNameIsTakenBackAndWaitsInTheList)
{
    OfObject* short_one = add("ab", "Fed");
    OfObject* long_one = add("abc", "Fed");
    feed({short_one->get_attribute("r0"), long_one->get_attribute("r1")});
    // The longer name goes first, so abc.r1 is already pending when "ab" is removed and is there
    // to be matched when "ab" comes back.
    remove(*long_one);
    remove(*short_one);
    EXPECT_EQ(pending(*dot), (std::vector<std::string>{full("ab.r0"), full("abc.r1")}));
    // Both names are listed under "ab" too: the dot fed "ab" when "ab" went.
    add("ab", "Fed");
    std::vector<std::string> listed = strings(*dot->get_attribute("attributes"));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{full("ab.r0"), full("abc.r1")})) << "nothing is lost";
    EXPECT_EQ(fed_names(*dot), (std::vector<std::string>{full("ab.r0")}));
    EXPECT_EQ(Access::pending_connections(manager()).get_count(), 0u);
    // "abc" has its entry still, but the dot has no pending names: its re-creation is skipped...
    OfObject* back = add("abc", "Fed");
    EXPECT_EQ(strings(*dot->get_attribute("attributes")).size(), 2u);
    EXPECT_FALSE(manager().is_connected(*dot, *back->get_attribute("r1")));
    // ...and the next change of the list connects the waiting name.
    set_strings(*dot->get_attribute("attributes"), strings(*dot->get_attribute("attributes")));
    EXPECT_TRUE(manager().is_connected(*dot, *back->get_attribute("r1")));
}

TEST_F(PendingDotTest, ARenameRewritesTheListAndPendingNamesKeepTheOldName)
{
    OfObject* fed = add("fed", "Fed");
    OfObject* gone = add("gone", "Fed");
    feed({fed->get_attribute("r0"), gone->get_attribute("r1")});
    remove(*gone);
    // The tables hold attribute pointers, which a rename does not change, so only the stored text
    // needs rewriting. A pending name is text without an object behind it and stays as it was.
    factory().rename_object(*fed, "renamed");
    EXPECT_EQ(strings(*dot->get_attribute("attributes")), (std::vector<std::string>{full("renamed.r0")}));
    EXPECT_TRUE(manager().is_connected(*dot, *fed->get_attribute("r0")));
    EXPECT_EQ(pending(*dot), (std::vector<std::string>{full("gone.r1")}));
}

// The framework destroys a removed object at once: a removed dot leaves every table then, and a
// later creation of an object it waited for reaches no freed dot.
TEST_F(PendingDotTest, RemovingTheDotDropsItsConnectionsAndItsPendingEntries)
{
    OfObject* fed = add("fed", "Fed");
    OfObject* gone = add("gone", "Fed");
    OfObject* other_dot = registered_dot("other_relay");
    feed({fed->get_attribute("r0"), gone->get_attribute("r1")});
    // The second dot waits for the same object, so the shared entry under "gone" must lose one dot
    // on removal and not be dropped as a whole.
    connect(*other_dot, *gone->get_attribute("r2"));
    remove(*gone);
    ASSERT_EQ(pending(*dot).size(), 1u);
    ASSERT_EQ(Access::pending_objects(manager()).find(full("gone").c_str())->get_count(), 2u);
    remove(*dot);
    EXPECT_EQ(Access::dot_attrs(manager()).find(dot), nullptr);
    EXPECT_EQ(manager().get_object_dots(*fed), nullptr);
    EXPECT_EQ(Access::pending_connections(manager()).find(dot), nullptr);
    const CoreSet<OfObject*>* waiting = Access::pending_objects(manager()).find(full("gone").c_str());
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->get_count(), 1u);
    EXPECT_FALSE(waiting->contains(dot));
    // Walks the remaining waiting dots: the other dot gets its name back, and with nobody left
    // waiting both pending tables become empty.
    add("gone", "Fed");
    EXPECT_EQ(strings(*other_dot->get_attribute("attributes")), (std::vector<std::string>{full("gone.r2")}));
    EXPECT_EQ(Access::pending_connections(manager()).get_count(), 0u);
    EXPECT_EQ(Access::pending_objects(manager()).get_count(), 0u);
}

// A dot fed through another dot: its removal takes it out of the object table too, its input
// waiting under its name in the feeding dot.
TEST_F(PendingDotTest, ARemovedDotFedByAnotherDotLeavesTheObjectTableAndWaitsLikeAnyObject)
{
    OfObject* fed = add("fed", "Fed");
    OfObject* chained = registered_dot("chained");
    connect(*chained, *fed->get_attribute("r0"));
    // The chained dot now has two roles in the object table: it is a dot listed under fed, and it
    // is itself an object fed by relay. Its removal must clear both.
    feed({chained->get_attribute("input")});
    remove(*chained);
    EXPECT_EQ(Access::dot_attrs(manager()).find(chained), nullptr);
    EXPECT_EQ(Access::object_dots(manager()).get_count(), 0u) << "neither the dot's owner nor the dot";
    EXPECT_EQ(pending(*dot), (std::vector<std::string>{full("chained.input")}));
    EXPECT_TRUE(strings(*dot->get_attribute("attributes")).empty());
}

TEST_F(PendingDotTest, DumpLogsTheTitleAloneForEmptyTablesAndEveryEntryOtherwise)
{
    {
        NodalTestView* empty = new NodalTestView(*window, 0, 0, 100, 100);  // a child of the window
        // The capture at level 3 takes in Info messages, the level dump() writes at. The inner
        // block ends these captures before the second dump is recorded.
        CoreLogCapture capture(3);
        empty->get_dot_manager().dump("tables");
        // The title is made of the caller's text, the view's class name and the view's address as
        // a decimal number, so dumps of several views can be told apart.
        const std::string title = "tables " + std::string(empty->get_class_info_name().get_data()) + " " +
                                  std::to_string(uint64_t(reinterpret_cast<uintptr_t>(empty))) + "\n";
        ASSERT_EQ(capture.get_count(), 1u);
        EXPECT_EQ(std::string(capture.get_texts(3)[0].get_data()), title);
        CoreLogCapture quiet(2);
        empty->get_dot_manager().dump("tables");
        EXPECT_EQ(quiet.get_count(), 0u) << "only when Info is admitted";
    }
    OfObject* fed = add("fed", "Fed");
    OfObject* gone = add("gone", "Fed");
    feed({fed->get_attribute("r0"), gone->get_attribute("r1")});
    remove(*gone);
    // Starts after the feeding and the removal, so that only the lines of the dump are compared.
    CoreLogCapture capture(3);
    manager().dump("t");
    std::vector<std::string> lines;
    for (const CoreString& text : capture.get_texts(3)) lines.push_back(text.get_data());
    // Four parts in fixed order: attributes by dot, dots by object, pending names by dot, waiting
    // dots by object. Each table holds a single entry here, so the expected text does not depend
    // on the order within a table.
    const std::vector<std::string> expected = {
        "t " + std::string(view->get_class_info_name().get_data()) + " " +
            std::to_string(uint64_t(reinterpret_cast<uintptr_t>(view))) + "\n",
        "dot: relay\n", "\t" + full("fed.r0") + "\n", "obj: " + full("fed") + "\n", "\t" + full("relay") + "\n",
        "pending connections for dot: relay\n", "\t" + full("gone.r1") + "\n", "pending obj: " + full("gone") + "\n",
        "\t" + full("relay") + "\n"};
    EXPECT_EQ(lines, expected);
}
