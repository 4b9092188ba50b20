// Dots: the item of a dot object, its output attributes and their recording,
// its reaction to its object's changes, its incoming link, and the deferred
// conforming of dots whose fed objects went, across views that come and go.
#include <FL/Fl.H>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "nodal_test_support.h"
#include "qd_application/app_object.h"
#include "qd_application/testing/app_nodal_item_classes.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_node_graph/nodal_base_dot.h"
#include "qd_node_graph/nodal_dot_manager.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_command.h"

// Gives the tests a direct way into schedule_for_conform, so a conform can be queued although no
// reference has changed. The call takes a CoreVector, hence the copy of the list.
struct NodalBaseDotAccess {
    static void schedule(NodalBaseDot& dot, std::vector<OfObject*> objects)
    {
        CoreVector<OfObject*> list;
        for (OfObject* object : objects) list.add(object);
        dot.schedule_for_conform(list);
    }
};

namespace {
// Copies the values in index order, so comparing the result with an expected vector checks count,
// order and text together. An attribute without values gives an empty vector.
std::vector<std::string> strings_of(const OfAttr& attr)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < attr.get_value_count(); ++i) out.push_back(attr.get_string(i).get_data());
    return out;
}

// Null references are kept as null entries, so the size equals the attribute's value count. A
// caller that wants the live objects alone has to filter the nulls out itself.
std::vector<const OfObject*> objects_of(const OfAttr& attr)
{
    std::vector<const OfObject*> out;
    for (unsigned i = 0; i < attr.get_value_count(); ++i) out.push_back(attr.get_object(i));
    return out;
}
}  // namespace

// Fixture with one view on the "graph" slot and a scene whose "Holder" objects offer two
// attributes to feed. Because one owner has two attributes, the tests can tell a list of owners
// from a list of attributes.
class NodalDotsTest : public NodalTest {
protected:
    void SetUp() override
    {
        NodalTest::SetUp();
        ASSERT_TRUE(read("class \"Holder\" { reference \"single\" reference[] \"many\" }"));
        ASSERT_TRUE(add_nodal_item_classes(factory().get_classes()));
        make_view();
        // The callback is replaced by one that does nothing; the tests make the items they need
        // through node() and dot().
        view->object_added = [](OfObject&) {};
        // The slot has to be set before the first dot is made, since dot() hands the view's slot
        // to the item's constructor.
        view->set_position_slot("graph");
    }
    // The queue of dots to conform is reached through a static function and so is shared by the
    // views and by the tests in one process. An entry left behind here would show up in the next
    // test.
    void TearDown() override
    {
        // Nothing may wait for a timer past the test.
        EXPECT_TRUE(NodalBaseDot::get_dots_to_conform().is_empty());
        NodalTest::TearDown();
    }
    // A second view on the same scene and the same slot name, so both views read the same stored
    // positions, while each has a dot manager with tables of its own. Tests that close it early
    // call destroy().
    NodalTestView& other_view()
    {
        auto* made = new NodalTestView(*window, 0, 0, 400, 300);  // a child of the window
        made->object_added = [](OfObject&) {};
        made->set_position_slot("graph");
        return *made;
    }
    // Makes the item of an existing scene object. A null view pointer selects the fixture's own
    // view, as it does in dot() and manager().
    NodalBaseObject& node(OfObject& object, NodalTestView* in = nullptr)
    {
        auto* made = dynamic_cast<NodalBaseObject*>((in ? in : view)->create_node(object, nullptr));
        EXPECT_NE(made, nullptr);
        return *made;
    }
    // Wraps an object that already exists, unlike instantiate_dot, which also makes the object.
    // The item is built first and then added; the graph finds it by its object after add_dot.
    NodalBaseDot& dot(OfObject& object, NodalTestView* in = nullptr)
    {
        NodalTestView& v = in ? *in : *view;
        auto* item = new NodalBaseDot(v, object, v.get_position_slot());  // the graph owns it once added
        v.add_dot(*item);
        return *item;
    }
    // The name must be an attribute of the object's class, because the pointer found is
    // dereferenced without a check.
    OfAttr& attr(OfObject& object, const char* name) { return *object.get_attribute(name); }
    // The "Holder" "a" and the dot "relay" with its item, which is to feed a's two attributes.
    struct HolderAndDot {
        OfObject* a;
        OfObject* relay;
        NodalBaseDot& d;
        const OfAttr* single;
        const OfAttr* many;
    };
    // Nothing is fed yet on return: the caller connects the attributes with add_output_attribute.
    // The Holder gets no node, so tests built on this look at lists and tables rather than at
    // drawn links.
    HolderAndDot holder_and_dot()
    {
        OfObject* a = add("a", "Holder");
        OfObject* relay = add("relay", "NodalItemDot");
        NodalBaseDot& d = dot(*relay);
        return {a, relay, d, a->get_attribute("single"), a->get_attribute("many")};
    }
    NodalDotManager& manager(NodalTestView* in = nullptr) { return (in ? in : view)->get_dot_manager(); }
    // Runs the loop until the conform timers have run.
    bool conformed()
    {
        return pump_until([] { return NodalBaseDot::get_dots_to_conform().is_empty(); });
    }
};

// ---- The item of an existing dot object ----------------------------------------------------------

TEST_F(NodalDotsTest, AnExistingDotReadsItsLookPositionAndTheAttributesThatStillExist)
{
    OfObject* a = add("a", "Holder");
    OfObject* b = add("b", "Holder");
    OfObject* relay = add("relay", "NodalItemDot");
    // Look, position and names are stored before the item exists, so what the item shows below
    // must have been read from the object while the item was being built and added.
    attr(*relay, "size").set_long(7);
    attr(*relay, "color").set_vec3d(RUzuzVec3<double>(0.2, 0.4, 0.6));
    relay->set_position(view->get_position_slot(), RUzuzVec2<int>(30, -40));
    // The middle name belongs to no object in the scene. Three names therefore give two output
    // attributes, a.single and b.many, in the order in which they are listed.
    const std::vector<CoreString> names{"project://a.single", "project://gone.single", "project://b.many"};
    OfAttr& list = attr(*relay, "attributes");
    // The list gets its three values first, so that set_string has an entry to write at each of
    // the indices 0 to 2.
    list.set_value_count(unsigned(names.size()), nullptr);
    for (unsigned i = 0; i < names.size(); ++i) list.set_string(names[i], i);

    NodalBaseDot& d = dot(*relay);
    EXPECT_EQ(d.get_width(), 7);
    // The stored colour is a fraction per channel and the item holds bytes: 0.2 * 255 = 51, 0.4 *
    // 255 = 102 and 0.6 * 255 = 153.
    EXPECT_EQ(d.get_bg_normal_color(), RUzuzVec3<unsigned char>(51, 102, 153));
    EXPECT_EQ(d.get_local_pos(), RUzuzVec2<int>(30, -40));
    EXPECT_EQ(&d.get_attr(), relay->get_attribute("input"));
    ASSERT_EQ(d.get_output_attrs().get_count(), 2u);
    EXPECT_EQ(d.get_output_attrs()[0], a->get_attribute("single"));
    EXPECT_EQ(d.get_output_attrs()[1], b->get_attribute("many"));
    // The manager's table must agree with the item's list: two attributes each, the unresolved
    // name counted in neither. is_connected is asked here with the owning object; other tests ask
    // it with one attribute.
    EXPECT_EQ(manager().get_dot_attr_count(*relay), 2u);
    EXPECT_TRUE(manager().is_connected(*relay, *a));
    EXPECT_TRUE(manager().is_connected(*relay, *b));
    // The missing name stays listed.
    EXPECT_EQ(strings_of(list).size(), 3u);
    EXPECT_EQ(view->get_graph_node_from_object(*relay), &d);

    // Moving the item stores the position; a position stored by another view moves it.
    d.set_origin(RUzuzVec2<int>(5, 6));
    // The start value differs from the expected (5, 6), so a read that leaves the variable alone
    // cannot pass for a stored position.
    RUzuzVec2<int> stored(0, 0);
    ASSERT_TRUE(relay->get_position(view->get_position_slot(), stored));
    EXPECT_EQ(stored, RUzuzVec2<int>(5, 6));
    relay->set_position(view->get_position_slot(), RUzuzVec2<int>(-8, 9));
    EXPECT_EQ(d.get_local_pos(), RUzuzVec2<int>(-8, 9));
}

// ---- New dots -----------------------------------------------------------------------------------

TEST_F(NodalDotsTest, ANewDotGetsSize15TheItemsColourAndItsPositionUnderTheViewsSlot)
{
    // instantiate_dot makes the scene object and its item but does not put the item into the
    // graph; that takes the add_dot call below.
    GuiNodalDot* made = view->instantiate_dot(120, -45);
    ASSERT_NE(made, nullptr);
    auto* d = dynamic_cast<NodalBaseDot*>(made);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->has_object());
    view->add_dot(*d);
    OfObject& object = d->get_object();
    EXPECT_EQ(object.get_class_name(), CoreString("NodalItemDot"));
    EXPECT_EQ(attr(object, "size").get_long(), 15);
    EXPECT_EQ(d->get_width(), 15);
    const RUzuzVec3<unsigned char>& bytes = d->get_bg_normal_color();
    // The other direction of the colour conversion: the object receives the item's bytes divided
    // by 255, so a byte of 51 is stored as 0.2. Comparing with the item's own colour keeps the
    // test free of a fixed colour value.
    EXPECT_EQ(attr(object, "color").get_vec3d(),
              RUzuzVec3<double>(bytes.x / 255.0, bytes.y / 255.0, bytes.z / 255.0));
    RUzuzVec2<int> stored(0, 0);
    ASSERT_TRUE(object.get_position("graph", stored));
    EXPECT_EQ(stored, RUzuzVec2<int>(120, -45));
    // The manager has an entry for the new dot although it feeds nothing yet. An absent entry and
    // an empty one are different answers, and a fresh dot must give the second.
    EXPECT_NE(manager().get_dot_attrs(object), nullptr);
    // The view made it: no second item comes from the scene's event.
    EXPECT_EQ(view->get_graph_node_from_object(object), d);
    EXPECT_EQ(view->get_nodes().get_count(), 1u);
}

// Tries both ways to a new dot under a read-only root: instantiate_dot directly, and insert_dot on
// an existing link. The second must fail before it touches the link, or the graph would lose a
// connection with no dot to replace it.
TEST_F(NodalDotsTest, ARefusedDotCreationMakesNoItemAndTheWidgetInsertsNothing)
{
    OfObject* a = add("a");
    OfObject* b = add("b", "Holder");
    NodalBaseObject& na = node(*a);
    node(*b);
    auto* zone = dynamic_cast<NodalBaseAttr*>(view->get_graph_node_from_object(attr(*b, "single")));
    ASSERT_NE(zone, nullptr);
    GuiNodalLink& link = view->create_link(na.get_right_anchor(), zone->get_left_anchor());
    view->add_link(&link);
    // Counts are taken after the two nodes and the link are in place, so any difference later
    // comes from the refused calls.
    const unsigned nodes = view->get_nodes().get_count();
    const unsigned objects = factory().get_object_count();

    // Locking comes last in the set-up because the objects above have to be created first. The
    // root is made writable again before the results are checked.
    factory().get_root().set_read_only(true);
    CoreLogCapture log;
    EXPECT_EQ(view->instantiate_dot(10, 10), nullptr);
    view->insert_dot(link);
    factory().get_root().set_read_only(false);

    const std::string text = log.get_all_text().get_data();
    EXPECT_NE(text.find("locked or a read only context"), std::string::npos) << text;
    EXPECT_EQ(factory().get_object_count(), objects);
    EXPECT_EQ(view->get_nodes().get_count(), nodes);
    EXPECT_TRUE(view->get_links().contains(&link));
    EXPECT_EQ(view->get_links().get_count(), 1u);
}

// ---- Output attributes ----------------------------------------------------------------------------

TEST_F(NodalDotsTest, RecordedOutputsListEachOwnerOnceAndAttributesFollowTheManager)
{
    auto [a, relay, d, single, many] = holder_and_dot();
    const OfAttr& outputs = attr(*relay, "outputs");
    const OfAttr& names = attr(*relay, "attributes");
    using Objects = std::vector<const OfObject*>;
    using Names = std::vector<std::string>;
    // One row of the walk below: whether to add or remove, which attribute, and the two scene
    // lists expected afterwards.
    struct Step {
        bool add;
        const OfAttr* attr;
        Objects outputs;
        Names names;
    };
    // Traces both lists through two adds and two removals. Removing "single" leaves a in the
    // outputs because "many" is still fed; a goes when its last attribute does. The names change
    // with every row: 1, 2, 1, then 0 entries.
    const Step steps[] = {
        {true, single, Objects{a}, Names{"project://a.single"}},
        {true, many, Objects{a}, Names{"project://a.single", "project://a.many"}},
        {false, single, Objects{a}, Names{"project://a.many"}},
        {false, many, Objects{}, Names{}},
    };
    for (const Step& step : steps) {
        // The flag asks for the change to be recorded in the scene's lists. Item and manager are
        // checked against the number of names after each row, so the three records cannot drift
        // apart unnoticed.
        if (step.add) d.add_output_attribute(step.attr, true);
        else d.remove_output_attribute(step.attr, true);
        EXPECT_EQ(objects_of(outputs), step.outputs) << step.attr->get_name().get_data() << step.add;
        EXPECT_EQ(strings_of(names), step.names) << step.attr->get_name().get_data() << step.add;
        EXPECT_EQ(manager().get_dot_attr_count(*relay), unsigned(step.names.size()));
        EXPECT_EQ(d.get_output_attrs().get_count(), unsigned(step.names.size()));
    }

    // Without recording only the item and the manager change.
    d.add_output_attribute(single, false);
    EXPECT_TRUE(objects_of(outputs).empty());
    EXPECT_TRUE(strings_of(names).empty());
    EXPECT_TRUE(manager().is_connected(*relay, *single));
    d.remove_output_attribute(single, false);
    EXPECT_FALSE(manager().is_connected(*relay, *single));
    EXPECT_EQ(d.get_output_attrs().get_count(), 0u);
}

// Adds the same attribute twice. The names, the owners and the manager's table stay at one entry,
// while the item's own list grows to two. Code that counts the item's entries must not take that
// number for the number of distinct attributes.
TEST_F(NodalDotsTest, TheItemIgnoresItsOwnWritesAndAppendsASecondEntryWithoutChecking)
{
    auto [a, relay, d, single, many] = holder_and_dot();
    d.add_output_attribute(single, true);
    d.add_output_attribute(single, true);
    // Had the listener reacted to "attributes", the item's list would be rebuilt from the one name.
    EXPECT_EQ(d.get_output_attrs().get_count(), 2u);
    EXPECT_EQ(strings_of(attr(*relay, "attributes")), std::vector<std::string>{"project://a.single"});
    EXPECT_EQ(objects_of(attr(*relay, "outputs")), std::vector<const OfObject*>{a});
    EXPECT_EQ(manager().get_dot_attr_count(*relay), 1u);
}

// Each recorded add is one undo step, so two undos lead from two names to one and then to none.
// The undo changes the object alone; item and manager must pick the change up from the object's
// attribute.
TEST_F(NodalDotsTest, UndoingAnAttributesChangeMakesItemAndManagerFollow)
{
    auto [a, relay, d, single, many] = holder_and_dot();
    OfCommandManager& commands = app().get_command_manager();
    d.add_output_attribute(single, true);
    d.add_output_attribute(many, true);
    ASSERT_EQ(strings_of(attr(*relay, "attributes")).size(), 2u);

    commands.undo();
    EXPECT_EQ(strings_of(attr(*relay, "attributes")), std::vector<std::string>{"project://a.single"});
    EXPECT_EQ(d.get_output_attrs().get_count(), 1u);
    EXPECT_TRUE(manager().is_connected(*relay, *single));
    EXPECT_FALSE(manager().is_connected(*relay, *many));
    commands.undo();
    EXPECT_TRUE(strings_of(attr(*relay, "attributes")).empty());
    EXPECT_EQ(d.get_output_attrs().get_count(), 0u);
    EXPECT_EQ(manager().get_dot_attr_count(*relay), 0u);
    // One redo brings back the first add and no more, so the item holds one attribute again and
    // "single" is connected.
    commands.redo();
    EXPECT_EQ(d.get_output_attrs().get_count(), 1u);
    EXPECT_TRUE(manager().is_connected(*relay, *single));
}

// ---- The object's changes ---------------------------------------------------------------------------

TEST_F(NodalDotsTest, ColourAndSizeChangesRestyleTheItemAtOnce)
{
    OfObject* relay = add("relay", "NodalItemDot");
    NodalBaseDot& d = dot(*relay);
    // Conversion to bytes drops the fraction: 0.5 * 255 = 127.5 becomes 127, not 128. The ends of
    // the range map to 0 and 255.
    attr(*relay, "color").set_vec3d(RUzuzVec3<double>(1.0, 0.0, 0.5));
    EXPECT_EQ(d.get_bg_normal_color(), RUzuzVec3<unsigned char>(255, 0, 127));
    // Looked at before the size changes, so the size cannot be what marked the item for redrawing.
    EXPECT_TRUE(d.get_is_dirty());
    attr(*relay, "size").set_long(22);
    // The single "size" value drives both sides, which keeps the dot as wide as it is high.
    EXPECT_EQ(d.get_width(), 22);
    EXPECT_EQ(d.get_height(), 22);
}

TEST_F(NodalDotsTest, AReplacedInputSwapsTheIncomingLinkButADraggedLinkStays)
{
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfObject* c = add("c");
    OfObject* relay = add("relay", "NodalItemDot");
    NodalBaseObject& na = node(*a);
    NodalBaseObject& nb = node(*b);
    NodalBaseObject& nc = node(*c);
    NodalBaseDot& d = dot(*relay);
    // Setting the reference is enough to make the link from a's node appear: the test makes no
    // call to compute or add it.
    attr(*relay, "input").set_object(a);
    ASSERT_NE(view->check_link_exists(&na, &d), nullptr);
    EXPECT_EQ(d.get_input_node(), &na);

    // A link being pulled into the dot is the user's gesture.
    GuiNodalLink& dragged = view->create_link(nc.get_right_anchor(), d.get_left_anchor());
    view->add_link(&dragged);
    dragged.set_state(GuiNodalLink::LINK_STATE_CREATION);

    // Replacing a by b must remove the link from a and add one from b. The link from c also ends
    // at the dot and matches no stored input, yet it survives because its state is still that of a
    // link being created.
    attr(*relay, "input").set_object(b);
    EXPECT_EQ(view->check_link_exists(&na, &d), nullptr);
    GuiNodalLink* from_b = view->check_link_exists(&nb, &d);
    ASSERT_NE(from_b, nullptr);
    EXPECT_EQ(from_b->get_node_from(), nb.get_right_anchor());
    EXPECT_TRUE(view->get_links().contains(&dragged));
    dragged.set_state(GuiNodalLink::LINK_STATE_NORMAL);
    view->remove_link(&dragged);
}

TEST_F(NodalDotsTest, AnOutputsChangeDropsTheLinksTheManagerNoLongerHoldsAndWarnsOfADisagreement)
{
    OfObject* source = add("source", "Holder");
    OfObject* a = add("a", "Holder");
    OfObject* relay = add("relay", "NodalItemDot");
    // The same source feeds the dot's input and both of a's references, which is the state of a
    // dot that sits between source and a. compute_links can then draw one link from the dot to
    // each reference.
    attr(*relay, "input").set_object(source);
    attr(*a, "single").set_object(source);
    attr(*a, "many").add_object(source);
    node(*source);
    node(*a);
    NodalBaseDot& d = dot(*relay);
    d.add_output_attribute(a->get_attribute("single"), true);
    d.add_output_attribute(a->get_attribute("many"), true);
    view->compute_links(d, true);
    GuiNodalNodeBase* single = view->get_graph_node_from_object(attr(*a, "single"));
    GuiNodalNodeBase* many = view->get_graph_node_from_object(attr(*a, "many"));
    ASSERT_NE(view->check_link_exists(&d, single), nullptr);
    GuiNodalLink* kept = view->check_link_exists(&d, many);
    ASSERT_NE(kept, nullptr);

    // The tables let go of one attribute; the item still lists both.
    NodalDotManagerAccess::update_dot(manager(), *relay, a->get_attribute("single"), false, false);
    CoreLogCapture log;
    // This write serves to trigger the reaction to an "outputs" change; which object is added does
    // not matter here. The item lists two attributes and the manager one at this point, the two
    // numbers in the expected warning.
    attr(*relay, "outputs").add_object(source);
    EXPECT_EQ(view->check_link_exists(&d, single), nullptr);
    // Compared by pointer: the link still backed by the manager must be the same object as before,
    // not one removed and built again.
    EXPECT_EQ(view->check_link_exists(&d, many), kept);
    // The message ends with the address of the view's NodalBase part. The cast comes before the
    // conversion to a number because the address of a base class can differ from that of the whole
    // object.
    const std::string expected = std::string("Target attr synch issue: in dot 2 vs in mgr 1 ") +
                                 view->get_class_info().get_name().get_data() + " " +
                                 std::to_string(reinterpret_cast<uintptr_t>(static_cast<NodalBase*>(view))) + "\n";
    const std::vector<CoreString> warnings = log.get_texts(2);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(std::string(warnings[0].get_data()), expected);
}

// ---- Removal of the item ---------------------------------------------------------------------------

TEST_F(NodalDotsTest, RemovingTheItemAloneKeepsTheObjectAndTheTablesAndQueuesTheFedZones)
{
    OfObject* a = add("a", "Holder");
    OfObject* relay = add("relay", "NodalItemDot");
    // a needs a node in the view, since the attribute's item inside it is what gets queued for new
    // links when the dot goes.
    node(*a);
    NodalBaseDot& d = dot(*relay);
    d.add_output_attribute(a->get_attribute("single"), true);
    // With false as second argument the item goes and the scene object stays. The manager keeps
    // its connection as well, because the object still lists what it feeds.
    view->remove_dot(d, false);
    EXPECT_EQ(view->get_graph_node_from_object(*relay), nullptr);
    EXPECT_FALSE(view->get_nodes().contains(&d));
    EXPECT_NE(factory().object_exists("project://relay"), nullptr);
    EXPECT_TRUE(manager().is_connected(*relay, *a->get_attribute("single")));
    ASSERT_EQ(view->get_pending_attr_links().get_count(), 1u);
    EXPECT_EQ(view->get_pending_attr_links()[0]->get_attr(), a->get_attribute("single"));
    // The object's changes reach no item any more.
    attr(*relay, "size").set_long(3);
}

// ---- Conforming ------------------------------------------------------------------------------------

TEST_F(NodalDotsTest, FedObjectsDroppedInOneStepConformTheDotOnceAfterTheDispatch)
{
    OfObject* source = add("source", "Holder");
    OfObject* a = add("a", "Holder");
    OfObject* b = add("b", "Holder");
    OfObject* c = add("c", "Holder");
    OfObject* relay = add("relay", "NodalItemDot");
    attr(*relay, "input").set_object(source);
    NodalBaseDot& d = dot(*relay);
    // Three objects hold the same source as the dot's input, so the dot agrees with all of them at
    // the start. Two are detached below and c stays as the one that must survive.
    for (OfObject* fed : {a, b, c}) {
        attr(*fed, "single").set_object(source);
        d.add_output_attribute(fed->get_attribute("single"), true);
    }
    unsigned writes = 0;
    struct Counter : EventObject {
        unsigned* writes;
        void on_change(OfObject& object, const CoreString&, void*)
        {
            // The changing attribute can be null, so it is tested before its name is read. Writes
            // to other attributes of the dot are not counted.
            if (object.get_changing_attr() && object.get_changing_attr()->get_name() == "attributes") ++*writes;
        }
    } counter;
    counter.writes = &writes;
    // Connected after the three adds, which also write "attributes", so the count covers the
    // conforming alone.
    counter.connect(*relay, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &Counter::on_change, nullptr);

    // Two fed references leave the dot's input in one step.
    attr(*a, "single").set_object(nullptr);
    attr(*b, "single").set_object(nullptr);
    ASSERT_EQ(NodalBaseDot::get_dots_to_conform().get_count(), 1u);
    // The queue maps a dot object to the set of fed objects that left it. Two departures therefore
    // make one entry with two members, and later one rewrite of the lists instead of two.
    EXPECT_EQ(NodalBaseDot::get_dots_to_conform().find(relay)->get_count(), 2u);
    // The item drops the two attributes at once, 3 - 2 = 1, while the scene's "outputs" keeps its
    // three owners until the timer runs. Code that runs in between sees the two disagree.
    EXPECT_EQ(d.get_output_attrs().get_count(), 1u);
    // Nothing is written before the loop runs.
    EXPECT_EQ(writes, 0u);
    EXPECT_EQ(objects_of(attr(*relay, "outputs")).size(), 3u);

    ASSERT_TRUE(conformed());
    EXPECT_EQ(writes, 1u);
    EXPECT_EQ(objects_of(attr(*relay, "outputs")), std::vector<const OfObject*>{c});
    EXPECT_EQ(strings_of(attr(*relay, "attributes")), std::vector<std::string>{"project://c.single"});
    EXPECT_FALSE(NodalBaseDot::is_conforming());
}

TEST_F(NodalDotsTest, ADotIsConformedByAManagerThatKnowsItNotByTheFirstTimers)
{
    NodalTestView& second = other_view();
    OfObject* a = add("a", "Holder");
    OfObject* b = add("b", "Holder");
    OfObject* shown_here = add("here", "NodalItemDot");
    OfObject* shown_there = add("there", "NodalItemDot");
    NodalBaseDot& here = dot(*shown_here);
    NodalBaseDot& there = dot(*shown_there, &second);
    here.add_output_attribute(a->get_attribute("single"), true);
    there.add_output_attribute(b->get_attribute("single"), true);
    // Both dots are queued although nothing was disconnected, so a correct conform leaves their
    // lists as they are. A manager without tables for a dot would find no connections and write
    // empty lists over the real ones.
    NodalBaseDotAccess::schedule(here, {a});
    NodalBaseDotAccess::schedule(there, {b});
    ASSERT_TRUE(conformed());
    // Each list rewritten from the tables of the view showing it: nothing is lost.
    EXPECT_EQ(strings_of(attr(*shown_here, "attributes")), std::vector<std::string>{"project://a.single"});
    EXPECT_EQ(strings_of(attr(*shown_there, "attributes")), std::vector<std::string>{"project://b.single"});
    EXPECT_EQ(objects_of(attr(*shown_there, "outputs")), std::vector<const OfObject*>{b});
    second.destroy();
}

// A view that, as it goes, leaves a conform waiting on its own manager's timer.
class ClosingView : public NodalTestView {
public:
    using NodalTestView::NodalTestView;
    // A derived destructor's body runs before those of its bases, so the callback still finds the
    // view's graph and manager alive. Anything queued here is left behind by a view already on its
    // way out.
    ~ClosingView() override
    {
        if (on_close) on_close();
    }
    std::function<void()> on_close;
};

TEST_F(NodalDotsTest, ClosingAViewWithAConformPendingHandsItOnOrDropsIt)
{
    for (const bool other_left : {true, false}) {
        auto* closing = new ClosingView(*window, 0, 0, 400, 300);  // a child of the window
        closing->set_position_slot("graph");
        NodalTestView* staying = other_left ? &other_view() : nullptr;
        // Both passes work in the same scene, so the tag keeps the object names of the second
        // apart from those of the first.
        const std::string tag = other_left ? "h" : "d";
        OfObject* a = add(("a" + tag).c_str(), "Holder");
        OfObject* relay = add(("relay" + tag).c_str(), "NodalItemDot");
        NodalBaseDot& d = dot(*relay, closing);
        if (staying) dot(*relay, staying);
        d.add_output_attribute(a->get_attribute("single"), true);
        // The staying view's tables no longer connect a: its conform takes a out of "outputs".
        if (staying)
            NodalDotManagerAccess::update_dot(manager(staying), *relay, a->get_attribute("single"), false, false);
        // The lambda refers to the dot item, which belongs to the closing view. It is run from the
        // ClosingView destructor's body, while that item still exists.
        closing->on_close = [&d, a] { NodalBaseDotAccess::schedule(d, {a}); };
        closing->destroy();
        // Deleted, then the loop runs: no call reaches the freed manager.
        ASSERT_TRUE(pump_deletions()) << tag;
        ASSERT_TRUE(conformed()) << tag;
        // With another view left, the conform runs on that view's tables, which no longer connect
        // a, so "outputs" becomes empty. With none left the request is dropped and a stays listed.
        // Emptiness must therefore equal other_left in both passes.
        EXPECT_EQ(objects_of(attr(*relay, "outputs")).empty(), other_left) << tag;
        if (staying) staying->destroy();
        ASSERT_TRUE(pump_deletions()) << tag;
    }
}

TEST_F(NodalDotsTest, RemovingADotOrAFedObjectWithAConformPendingLeavesNothingToReachLater)
{
    OfObject* source = add("source", "Holder");
    OfObject* a = add("a", "Holder");
    OfObject* b = add("b", "Holder");
    OfObject* relay = add("relay", "NodalItemDot");
    OfObject* kept = add("kept", "NodalItemDot");
    for (OfObject* d : {relay, kept}) attr(*d, "input").set_object(source);
    NodalBaseDot& d = dot(*relay);
    NodalBaseDot& k = dot(*kept);
    for (OfObject* fed : {a, b}) attr(*fed, "single").set_object(source);
    attr(*a, "many").add_object(source);
    // relay feeds a.single alone, while kept feeds a.many and b.single. Clearing both "single"
    // references then queues the two dots for different reasons: relay for a, and kept for b.
    d.add_output_attribute(a->get_attribute("single"), true);
    k.add_output_attribute(a->get_attribute("many"), true);
    k.add_output_attribute(b->get_attribute("single"), true);
    attr(*a, "single").set_object(nullptr);
    attr(*b, "single").set_object(nullptr);
    ASSERT_NE(NodalBaseDot::get_dots_to_conform().find(relay), nullptr);
    ASSERT_NE(NodalBaseDot::get_dots_to_conform().find(kept), nullptr);

    // Both go before the loop runs: the removed dot as key, the removed fed object from the sets.
    factory().remove_object(*relay);
    factory().remove_object(*b);
    EXPECT_EQ(NodalBaseDot::get_dots_to_conform().find(relay), nullptr);
    const CoreSet<OfObject*>* waiting = NodalBaseDot::get_dots_to_conform().find(kept);
    ASSERT_NE(waiting, nullptr);
    // Removing b empties the set but leaves kept in the queue. The conform still has to run for it
    // with nothing in the set, and must rewrite the names from the tables, leaving a.many.
    EXPECT_EQ(waiting->get_count(), 0u);
    ASSERT_TRUE(conformed());
    // The framework's repair of the removed reference may leave an empty value; a stays.
    std::vector<const OfObject*> outputs = objects_of(attr(*kept, "outputs"));
    outputs.erase(std::remove(outputs.begin(), outputs.end(), nullptr), outputs.end());
    EXPECT_EQ(outputs, std::vector<const OfObject*>{a});
    EXPECT_EQ(strings_of(attr(*kept, "attributes")), std::vector<std::string>{"project://a.many"});
    EXPECT_EQ(k.get_output_attrs().get_count(), 1u);
}
