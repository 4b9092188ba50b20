// Reconnection on an equivalent plug, quick connect, and nodes and dots
// inserted on links: the links re-routed, the values and commands, the
// batches left open or closed, and what is refused.
#include <cstdio>
#include <string>
#include <vector>

#include "nodal_link_test_support.h"
#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_object.h"
#include "qd_application/testing/app_nodal_item_classes.h"
#include "qd_base/core_custom_data.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"
#include "qd_node_graph/nodal_base_dot.h"
#include "qd_node_graph/nodal_dot_manager.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_command.h"
#include "qd_of/of_nodal_position_manager.h"

namespace {

// Reads the insertion record while the dot is made.
class EditView : public RuleDispatchView {
public:
    using RuleDispatchView::RuleDispatchView;
    // Looks up the insertion record before handing over to the base, because the caller takes it
    // away again once the dot is in place: the double-click test finds the key gone after
    // insert_dot.
    GuiNodalDot* instantiate_dot(int x, int y) override
    {
        CoreString text;
        seen_record = get_app().get_nodal_position_manager().get_custom_data(
            CoreCustomData::get_custom_data_key("NodalBaseInsertDot"), text);
        void* pointer = nullptr;
        // The record's text is an address printed with %p. It leads to two untyped pointers, the
        // source object first and the target attribute second. The casts check nothing, so this
        // order and these types must match what the inserting code stores.
        if (seen_record && std::sscanf(text.get_data(), "%p", &pointer) == 1) {
            auto* fields = static_cast<void**>(pointer);
            record_source = static_cast<OfObject*>(fields[0]);
            record_target = static_cast<OfAttr*>(fields[1]);
        }
        // Counted before the base makes the dot, so the number covers batches the caller had
        // already opened and none that the creation itself might open.
        batches_at_creation = get_app().get_command_manager().get_batch_names().get_count();
        // The qualified call runs NodalBase's version directly, whatever RuleDispatchView defines.
        return NodalBase::instantiate_dot(x, y);
    }
    // Stays false until a dot is made while a record is present. The refusal test relies on that
    // to show that no insertion got this far.
    bool seen_record = false;
    OfObject* record_source = nullptr;
    OfAttr* record_target = nullptr;
    unsigned batches_at_creation = 0;
};

}  // namespace

// Gives each test a fresh view with the Holder class and the nodal item classes loaded. Tests make
// their nodes themselves through node() and dot(), let queued links settle, then act on the view
// and compare links, values, recorded commands and open batches.
class NodalLinkEditTest : public NodalTest {
protected:
    void SetUp() override
    {
        NodalTest::SetUp();
        // Two plugs that accept a "Node", one single and one list, plus a number that takes no
        // reference. A Holder is no "Node" itself, which is what lets a test have a Holder refused
        // by another Holder.
        ASSERT_TRUE(read("class \"Holder\" { reference \"single\" { filter \"Node\" } "
                         "list<reference> \"items\" { filter \"Node\" } double \"plain\" }"));
        ASSERT_TRUE(add_nodal_item_classes(factory().get_classes()));
        eview = new EditView(*window, 0, 0, 800, 600);  // a child of the window
        view = eview;
        // An empty callback: adding an object triggers nothing here, so a test decides which
        // objects get a node and when.
        view->object_added = [](OfObject&) {};
        // The insertion test stores and reads positions under this same slot name. Change one and
        // the others must follow.
        view->set_position_slot("graph");
    }
    AppBuiltinCommands& commands() { return app().get_builtin_commands(); }
    OfCommandManager& manager() { return app().get_command_manager(); }
    std::vector<std::string> transcript() { return command_transcript(commands()); }
    NodalBaseObject& node(OfObject& object) { return make_object_node(*view, object); }
    NodalBaseDot& dot(OfObject& object) { return make_dot(*view, object); }
    // Finds the plug through the view's mapping from attribute to graph node, so the owner's node
    // has to be made first.
    NodalBaseAttr& zone(OfObject& object, const char* name)
    {
        auto* found = dynamic_cast<NodalBaseAttr*>(view->get_graph_node_from_object(attr(object, name)));
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }
    OfAttr& attr(OfObject& object, const char* name) { return *object.get_attribute(name); }
    // The queued link work done, then the registered link between the two owners (made when none).
    GuiNodalLink& link(GuiNodalNodeZoneAnchor* from, GuiNodalNodeZoneAnchor* to)
    {
        // Setting a reference queues link work in the view. Without settling first, the lookup
        // below could miss a link about to appear and a second one would be made for the same
        // pair.
        settle();
        // Links are looked up by the owners of the two anchors, not by the anchors themselves, so
        // either side of a dot leads to the same pair.
        if (GuiNodalLink* held = view->check_link_exists(from->get_parent(), to->get_parent())) return *held;
        GuiNodalLink& made = view->create_link(from, to);
        // A created link is not yet registered with the view; this step lets check_link_exists
        // find it later.
        view->add_link(&made);
        return made;
    }
    // Redraws, then pumps events until both queues, attribute links and node links, are empty.
    // Needed after values are set and before links or a dot's input node are examined.
    void settle()
    {
        view->redraw();
        EXPECT_TRUE(pump_until([&] {
            return view->get_pending_attr_links().get_count() == 0 && view->get_pending_node_links().get_count() == 0;
        }));
    }
    bool no_open_batch() { return manager().get_batch_names().is_empty(); }
    // The same object as view, kept under its own type to reach the recorded fields.
    EditView* eview = nullptr;
};

// The same link object is moved from n's output to the dot's and back. As the dot is fed by n,
// both routes deliver n to t.single, so the value must stay put while the route changes.
TEST_F(NodalLinkEditTest, ADetachedEndDroppedOnTheSameOrAnEquivalentPlugKeepsTheLinkAndReRoutesIt)
{
    OfObject* t = add("t", "Holder");
    OfObject* n = add("n");
    OfObject* m = add("m");
    OfObject* relay = add("relay", "NodalItemDot");
    node(*t);
    NodalBaseObject& nn = node(*n);
    NodalBaseObject& nm = node(*m);
    NodalBaseDot& d = dot(*relay);
    // The dot and the plug get the same source. This is what makes the dot equivalent to n as a
    // starting point for the link.
    attr(*relay, "input").set_object(n);
    attr(*t, "single").set_object(n);
    settle();
    ASSERT_EQ(d.get_input_node(), &nn);
    NodalBaseAttr& single = zone(*t, "single");
    GuiNodalLink& l = link(nn.get_right_anchor(), single.get_left_anchor());
    commands().clear_calls();

    // Pulled off the object's output: back on it, or on another node (the widget then removes it).
    l.begin_destruction(l.get_node_from());
    EXPECT_TRUE(view->is_reconnecting_on_same_plug(&l, nn.get_right_anchor()));
    EXPECT_FALSE(view->is_reconnecting_on_same_plug(&l, nm.get_right_anchor()));
    // Neither question moved the link: one drop was on its own plug, the other was refused.
    EXPECT_EQ(l.get_node_from(), nn.get_right_anchor());

    // On the dot the same object feeds: through the dot, no command for the value.
    EXPECT_TRUE(view->is_reconnecting_on_same_plug(&l, d.get_left_anchor()));
    l.cancel_destruction();
    view->end_link_creation();
    // The drop was on the dot's left anchor, yet the link now leaves from its right one. The pair
    // n to single must be gone as well, or the plug would show two incoming links.
    EXPECT_EQ(l.get_node_from(), d.get_right_anchor());
    EXPECT_EQ(view->check_link_exists(&d, &single), &l);
    EXPECT_EQ(view->check_link_exists(&nn, &single), nullptr);
    EXPECT_TRUE(view->get_dot_manager().is_connected(*relay, attr(*t, "single")));
    EXPECT_EQ(attr(*t, "single").get_object(), n);
    // t.single already held n, so re-routing may record the dot's connection but must not write
    // the value again. The semicolon ends the path, so only this exact attribute matches.
    for (const std::string& line : transcript()) EXPECT_EQ(line.find("project://t.single;"), std::string::npos) << line;

    // Pulled off the dot: another object is no equivalent, the dot's source is.
    l.begin_destruction(l.get_node_from());
    EXPECT_FALSE(view->is_reconnecting_on_same_plug(&l, nm.get_right_anchor()));
    EXPECT_EQ(l.get_node_from(), d.get_right_anchor());
    EXPECT_TRUE(view->is_reconnecting_on_same_plug(&l, d.get_right_anchor()));
    EXPECT_TRUE(view->is_reconnecting_on_same_plug(&l, nn.get_right_anchor()));
    l.cancel_destruction();
    view->end_link_creation();
    EXPECT_EQ(l.get_node_from(), nn.get_right_anchor());
    EXPECT_EQ(view->check_link_exists(&nn, &single), &l);
    // The dot's connection has to be withdrawn along with the re-route, since the value n alone
    // does not tell which way the link runs.
    EXPECT_FALSE(view->get_dot_manager().is_connected(*relay, attr(*t, "single")));
    EXPECT_EQ(attr(*t, "single").get_object(), n);
    EXPECT_TRUE(no_open_batch());
}

// With m already on t.single, connecting n to t must pass over that plug and land in the list:
// single stays m and items becomes one entry, n.
TEST_F(NodalLinkEditTest, QuickConnectSkipsZonesWithAnIncomingLinkAndTakesTheFirstThatAccepts)
{
    OfObject* t = add("t", "Holder");
    OfObject* n = add("n");
    OfObject* m = add("m");
    OfObject* other = add("other", "Holder");
    NodalBaseObject& nt = node(*t);
    NodalBaseObject& nn = node(*n);
    node(*m);
    NodalBaseObject& no = node(*other);
    attr(*t, "single").set_object(m);
    settle();
    // The skip depends on a link being present on the plug, not just on a value, so this is
    // checked before connecting.
    ASSERT_NE(view->get_attr_links(attr(*t, "single")), nullptr);
    commands().clear_calls();

    EXPECT_TRUE(view->quick_connect_nodes(nn, nt, 0));
    EXPECT_EQ(attr(*t, "single").get_object(), m);
    ASSERT_EQ(attr(*t, "items").get_value_count(), 1u);
    EXPECT_EQ(attr(*t, "items").get_object(0), n);
    EXPECT_NE(view->check_link_exists(&nn, &zone(*t, "items")), nullptr);
    EXPECT_TRUE(no_open_batch());

    // Nothing of a Holder takes a Holder: refused, the state back to idle, nothing recorded.
    commands().clear_calls();
    view->set_state(GuiNodal::GRAPH_STATE_IDLE);
    EXPECT_FALSE(view->quick_connect_nodes(no, nt, 0));
    EXPECT_EQ(view->get_state(), GuiNodal::GRAPH_STATE_IDLE);
    // A refused attempt may still appear among the calls; what matters is that none was carried
    // out.
    for (const AppBuiltinCommands::Call& call : commands().get_calls()) EXPECT_FALSE(call.done) << call.name.get_data();
}

TEST_F(NodalLinkEditTest, QuickConnectToADotSetsItsInputAndGivesItTheSourcesColour)
{
    OfObject* n = add("n");
    OfObject* relay = add("relay", "NodalItemDot");
    NodalBaseObject& nn = node(*n);
    NodalBaseDot& d = dot(*relay);
    nn.set_color(RUzuzVec3<unsigned char>(255, 0, 51));
    CoreArray<CoreString> filters(1);
    filters[0] = "Node";
    // The dot's input is restricted to "Node", which n satisfies, so the connection is accepted
    // under an explicit filter.
    attr(*relay, "input").set_object_filters(filters, nullptr);
    EXPECT_TRUE(view->quick_connect_nodes(nn, d));
    EXPECT_EQ(attr(*relay, "input").get_object(), n);
    // Node colours are bytes and the attribute holds fractions of 255: (255, 0, 51) becomes (1.0,
    // 0.0, 0.2).
    EXPECT_EQ(attr(*relay, "color").get_vec3d(), RUzuzVec3<double>(1.0, 0.0, 51 / 255.0));
    EXPECT_NE(view->check_link_exists(&nn, &d), nullptr);
    EXPECT_TRUE(no_open_batch());
}

TEST_F(NodalLinkEditTest, ANodeDroppedOnALinkIsInsertedOnlyWhereItFitsAndUndoesWithItsMoveInOneStep)
{
    OfObject* t = add("t", "Holder");
    OfObject* a = add("a");
    OfObject* x = add("x");
    OfObject* fed = add("fed");
    OfObject* up = add("up");
    OfObject* relay = add("relay", "NodalItemDot");
    OfObject* second = add("second", "NodalItemDot");
    // With a number as its sole attribute, this node has no plug that could take the link's
    // source.
    ASSERT_TRUE(read("class \"Bare\" { double \"v\" }"));
    OfObject* bare = add("bare", "Bare");
    NodalBaseObject& nbare = node(*bare);
    // Takes the link's source but is no "Node": the link's target refuses it.
    ASSERT_TRUE(read("class \"Adapter\" { reference \"input\" { filter \"Node\" } }"));
    OfObject* adapter = add("adapter", "Adapter");
    NodalBaseObject& nadapter = node(*adapter);
    node(*t);
    NodalBaseObject& na = node(*a);
    NodalBaseObject& nx = node(*x);
    NodalBaseObject& nfed = node(*fed);
    node(*up);
    NodalBaseDot& d = dot(*relay);
    NodalBaseDot& d2 = dot(*second);
    attr(*t, "single").set_object(a);
    attr(*fed, "input").set_object(up);
    attr(*x, "input").set_object(nullptr);
    settle();
    GuiNodalLink& on_t = link(na.get_right_anchor(), zone(*t, "single").get_left_anchor());
    // This link and the next exist in the view alone: x.input stays null and t.single still holds
    // a. They provide the shapes to be refused without changing the scene.
    GuiNodalLink& into_x = link(na.get_right_anchor(), zone(*x, "input").get_left_anchor());
    GuiNodalLink& from_dot = link(d.get_right_anchor(), zone(*t, "single").get_left_anchor());
    commands().clear_calls();

    struct Refusal {
        const char* what;
        GuiNodalLink* link;
        GuiNodalNode* node;
    };
    // Each row breaks one condition for inserting. The adapter is the subtle one: its input would
    // accept a, but t.single would refuse the adapter, so both halves must be judged before either
    // is written.
    for (const Refusal& r : std::vector<Refusal>{{"a node that has inputs", &on_t, &nfed},
                                                  {"a link ending at the node", &into_x, &nx},
                                                  {"a dot on a link touching a dot", &from_dot, &d2},
                                                  {"a node none of whose zones takes the source", &on_t, &nbare},
                                                  {"a node the link's target refuses", &on_t, &nadapter}}) {
        SCOPED_TRACE(r.what);
        EXPECT_FALSE(view->manage_link_node_insertion(*r.link, *r.node));
        for (const AppBuiltinCommands::Call& call : commands().get_calls()) EXPECT_FALSE(call.done) << call.name.get_data();
        // Cleared on each round so that a call done in one case is not blamed on the next.
        commands().clear_calls();
        EXPECT_TRUE(no_open_batch());
    }
    EXPECT_EQ(attr(*x, "input").get_object(), nullptr);
    // Half an insertion would stay in the scene with no undo step.
    EXPECT_EQ(attr(*adapter, "input").get_object(), nullptr);
    EXPECT_EQ(view->check_link_exists(&na, &zone(*adapter, "input")), nullptr);
    // Both hand-made links go before the accepted insertion, since into_x alone would give x an
    // incoming link and from_dot would leave a second one on t.single.
    view->remove_link(&into_x);
    view->remove_link(&from_dot);

    const RUzuzVec2<int> before(10, -20);
    CoreVector<OfItem*> moved;
    moved.add(x);
    CoreVector<RUzuzVec2<int>> positions;
    positions.add(before);
    // Gives x a known stored position first, as a separate step, so that the undo below has
    // something definite to return to.
    ASSERT_TRUE(commands().set_items_positions(moved, positions, "graph", nullptr));
    commands().clear_calls();

    GuiNodalLink& target = link(na.get_right_anchor(), zone(*t, "single").get_left_anchor());
    // The link a to t.single becomes a to x to t.single: x.input receives a, then t.single holds x
    // instead of a.
    EXPECT_TRUE(view->manage_link_node_insertion(target, nx));
    EXPECT_EQ(view->get_state(), GuiNodal::GRAPH_STATE_IDLE);
    EXPECT_EQ(attr(*x, "input").get_object(), a);
    EXPECT_EQ(attr(*t, "single").get_object(), x);
    // Still open for the end of the move, which records the position and closes it.
    EXPECT_EQ(join(manager().get_batch_names()), "InsertNode");
    // Stands in for the end of the drag: the final position is recorded while the batch is still
    // open, and the caller closes it. A caller that forgot end_batch would leave later commands in
    // the same batch.
    positions[0] = RUzuzVec2<int>(300, -40);
    ASSERT_TRUE(commands().set_items_positions(moved, positions, "graph", nullptr));
    manager().end_batch();
    for (const std::string& line : transcript()) EXPECT_NE(line.find("[InsertNode]"), std::string::npos) << line;

    // A single undo must bring back three things together: the empty x.input, a on t.single, and
    // the position (10, -20).
    manager().undo();
    EXPECT_EQ(attr(*x, "input").get_object(), nullptr);
    EXPECT_EQ(attr(*t, "single").get_object(), a);
    RUzuzVec2<int> stored;
    ASSERT_TRUE(x->get_position("graph", stored));
    EXPECT_EQ(stored, before);
}

TEST_F(NodalLinkEditTest, ADoubleClickedLinkGetsADotFedByItsSourceWithTheSourcesColourInOneStep)
{
    OfObject* t = add("t", "Holder");
    OfObject* a = add("a");
    node(*t);
    NodalBaseObject& na = node(*a);
    na.set_color(RUzuzVec3<unsigned char>(0, 255, 102));
    attr(*t, "single").set_object(a);
    settle();
    GuiNodalLink& l = link(na.get_right_anchor(), zone(*t, "single").get_left_anchor());
    const CoreCustomData::Key key = CoreCustomData::get_custom_data_key("NodalBaseInsertDot");
    OfNodalPositionManager& positions = app().get_nodal_position_manager();
    commands().clear_calls();
    const unsigned objects = factory().get_object_count();

    view->insert_dot(l);
    ASSERT_EQ(factory().get_object_count(), objects + 1);
    // These checks fix the order inside insert_dot: the batch is opened and the record published
    // before the dot is made, and both are gone on return. A dot made outside the batch would not
    // be removed by the same undo.
    EXPECT_TRUE(eview->seen_record);
    EXPECT_EQ(eview->record_source, a);
    EXPECT_EQ(eview->record_target, &attr(*t, "single"));
    EXPECT_EQ(eview->batches_at_creation, 1u);
    EXPECT_FALSE(positions.has_custom_data(key));
    EXPECT_TRUE(no_open_batch());

    // The new dot is reached through the selection, so insert_dot is expected to leave it
    // selected.
    auto* made = dynamic_cast<NodalBaseDot*>(*view->get_selection().begin());
    ASSERT_NE(made, nullptr);
    OfObject& relay = made->get_object();
    EXPECT_EQ(attr(relay, "input").get_object(), a);
    EXPECT_TRUE(view->get_dot_manager().is_connected(relay, attr(*t, "single")));
    EXPECT_EQ(attr(relay, "color").get_vec3d(), RUzuzVec3<double>(0.0, 1.0, 0.4));
    // The plug keeps a as its value; the dot is placed on the way by a connection and does not
    // replace the source, unlike an inserted node.
    EXPECT_EQ(attr(*t, "single").get_object(), a);
    EXPECT_NE(view->check_link_exists(&na, made), nullptr);
    EXPECT_NE(view->check_link_exists(made, &zone(*t, "single")), nullptr);
    // The bracket is left unclosed on purpose of matching: a batch name that merely begins with
    // InsertDot passes too.
    for (const std::string& line : transcript()) EXPECT_NE(line.find("[InsertDot"), std::string::npos) << line;

    // One undo takes the dot and its connections away.
    manager().undo();
    EXPECT_EQ(factory().get_object_count(), objects);
    EXPECT_EQ(attr(*t, "single").get_object(), a);
}

// Uses the overload that places an existing dot. The inserted dot takes the object behind the
// source dot, a, rather than the source dot itself; with a bare source dot it is connected but its
// input stays empty.
TEST_F(NodalLinkEditTest, ADotInsertedAfterASourceDotTakesThatDotsInputOrNoneWithoutOne)
{
    OfObject* t = add("t", "Holder");
    OfObject* a = add("a");
    node(*t);
    NodalBaseObject& na = node(*a);
    for (bool with_input : {true, false}) {
        SCOPED_TRACE(with_input);
        OfObject* source = add(with_input ? "src_fed" : "src_bare", "NodalItemDot");
        OfObject* inserted = add(with_input ? "ins_fed" : "ins_bare", "NodalItemDot");
        NodalBaseDot& ds = dot(*source);
        NodalBaseDot& di = dot(*inserted);
        if (with_input) attr(*source, "input").set_object(a);
        settle();
        ASSERT_EQ(ds.get_input_node(), with_input ? &na : nullptr);
        ds.set_color(RUzuzVec3<unsigned char>(51, 51, 51));
        GuiNodalLink& l = link(ds.get_right_anchor(), zone(*t, "single").get_left_anchor());
        commands().clear_calls();

        view->insert_dot(di, l);
        EXPECT_EQ(attr(*inserted, "input").get_object(), with_input ? a : nullptr);
        EXPECT_TRUE(view->get_dot_manager().is_connected(*inserted, attr(*t, "single")));
        // A null input could also come from writing null. Searching the transcript for the dot's
        // own input path shows that without a source no such command was issued at all.
        bool input_set = false;
        for (const std::string& line : transcript())
            if (line.find("project://" + std::string(inserted->get_name().get_data()) + ".input;") != std::string::npos)
                input_set = true;
        EXPECT_EQ(input_set, with_input);
        // Both rounds end at the same plug, so this round's link is removed before the next dot is
        // tried there.
        view->remove_link(view->check_link_exists(&di, &zone(*t, "single")));
    }
}

// Two refusals with the same outcome: no object added, the link kept. The second also has to
// report why, because the root context is read-only.
TEST_F(NodalLinkEditTest, NoDotIsInsertedOnALinkTouchingADotOrInAContextThatCannotChange)
{
    OfObject* t = add("t", "Holder");
    OfObject* a = add("a");
    OfObject* relay = add("relay", "NodalItemDot");
    node(*t);
    NodalBaseObject& na = node(*a);
    NodalBaseDot& d = dot(*relay);
    attr(*t, "single").set_object(a);
    settle();
    GuiNodalLink& from_dot = link(d.get_right_anchor(), zone(*t, "single").get_left_anchor());
    const unsigned objects = factory().get_object_count();
    view->insert_dot(from_dot);
    EXPECT_EQ(factory().get_object_count(), objects);
    EXPECT_TRUE(view->get_links().contains(&from_dot));
    view->remove_link(&from_dot);

    GuiNodalLink& l = link(na.get_right_anchor(), zone(*t, "single").get_left_anchor());
    factory().get_root().set_read_only(true);
    CoreLogCapture log;
    view->insert_dot(l);
    // Made editable again before the checks, so a failing expectation cannot leave the root locked
    // for the rest of the test.
    factory().get_root().set_read_only(false);
    EXPECT_NE(std::string(log.get_all_text().get_data())
                  .find("Context " + std::string(factory().get_root().get_full_name().get_data()) +
                        " cannot be modified: it is not editable.\n"),
              std::string::npos);
    EXPECT_EQ(factory().get_object_count(), objects);
    EXPECT_TRUE(view->get_links().contains(&l));
    EXPECT_TRUE(no_open_batch());
    // Covers both attempts above: no dot was made with an insertion record present.
    EXPECT_FALSE(eview->seen_record);
}
