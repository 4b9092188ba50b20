// Layouts, moves, resizes and display modes written to the scene: the
// commands issued (as transcripts), the undo steps they make, the batches
// they leave open or close, and what is written without undo.
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "nodal_link_test_support.h"
#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_object.h"
#include "qd_application/testing/app_nodal_item_classes.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/node_graph/gui_nodal_backdrop.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"
#include "qd_node_graph/nodal_base_annotations.h"
#include "qd_node_graph/nodal_base_context.h"
#include "qd_node_graph/nodal_base_dot.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_attr_value_manager.h"
#include "qd_of/of_command.h"

// The widget's end of a drag, as its release handler runs it.
struct GuiNodalAccess {
    static void stop_move(GuiNodal& graph, bool inserted) { graph.stop_move_selection(inserted); }
    // The release of a resize grip the mouse pressed.
    static void release_grip(GuiNodal& graph, GuiNodalNodeZoneButton& grip)
    {
        // Item and state are what the end of the gesture reads to know that a resize is under way
        // and by which grip. Both are set by hand, since no mouse press has happened, and before
        // the call that uses them.
        graph.m_preselected_item = &grip;
        graph.m_state = GuiNodal::GRAPH_STATE_NODE_RESIZE;
        graph.end_resize_selection_gesture();
    }
};

namespace {

using V2 = RUzuzVec2<int>;

// The using-declarations make the inherited members public so that the tests can call them
// directly. They change access alone; the functions that run are those of the base classes.
class LayoutView : public RuleDispatchView {
public:
    using RuleDispatchView::RuleDispatchView;
    using NodalBase::apply_nodes_positions;
    using NodalBase::apply_nodes_property;
    using NodalBase::end_move_selection;
    using NodalBase::end_resize_selection;
    using NodalBase::get_layout_item;
    using NodalBase::manage_layout;
    using GuiNodal::compute_graph_coords;
};

// One recorded call: its name, the full names it was given, the batches open around it.
struct Recorded {
    // "arguments" keeps the call's text as issued, while "items" holds the full names picked out
    // of it and sorted. "batches" is the joined list of open batches, empty when the call was made
    // outside of one.
    std::string name;
    std::vector<std::string> items;
    std::string arguments;
    std::string batches;
};

}  // namespace

class NodalLayoutTest : public NodalTest {
protected:
    void SetUp() override
    {
        NodalTest::SetUp();
        ASSERT_TRUE(read("class \"Holder\" { reference \"single\" { filter \"Node\" } }"));
        ASSERT_TRUE(add_nodal_item_classes(factory().get_classes()));
        // lview and view point to the same object. The first gives access to the members
        // LayoutView publishes, the second is what the inherited helpers use.
        lview = new LayoutView(*window, 0, 0, 800, 600);  // a child of the window
        view = lview;
        view->object_added = [](OfObject&) {};
        view->set_position_slot("graph");
    }
    AppBuiltinCommands& commands() { return app().get_builtin_commands(); }
    OfCommandManager& manager() { return app().get_command_manager(); }
    // The calls since the last look.
    std::vector<Recorded> calls()
    {
        std::vector<Recorded> out;
        for (const AppBuiltinCommands::Call& call : commands().get_calls()) {
            Recorded r{call.name.get_data(), {}, call.arguments.get_data(), join(call.batches)};
            std::istringstream words(r.arguments);
            for (std::string word; words >> word;)
                if (word.rfind("project://", 0) == 0) r.items.push_back(word);
            // Sorted so that the order in which a call lists its items does not matter. Tests with
            // several names have to give the expected list in sorted order too.
            std::sort(r.items.begin(), r.items.end());
            out.push_back(r);
        }
        // Clearing makes a second look report new calls alone. Tests also call clear_calls after
        // their set-up, to keep the set-up's own calls out of the result.
        commands().clear_calls();
        return out;
    }
    // The node of an object stored at the position.
    NodalBaseObject& node(OfObject& object, V2 at)
    {
        // The position is stored before the node is made, so the node starts out at it and item
        // and scene agree from the beginning.
        object.set_position("graph", at);
        NodalBaseObject& made = make_object_node(*view, object);
        made.compute_world_pos();
        return made;
    }
    OfAttr& attr(OfObject& object, const char* name) { return *object.get_attribute(name); }
    // Finds the item that stands for one attribute. The object's node must already be in the view,
    // because the attribute's item comes with it.
    NodalBaseAttr& zone(OfObject& object, const char* name)
    {
        auto* found = dynamic_cast<NodalBaseAttr*>(view->get_graph_node_from_object(attr(object, name)));
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }
    // The view's item of an annotation object stored at the position.
    template <class Item>
    Item& annotation(OfObject& object, V2 at)
    {
        // The view chooses the kind of item from the object's class, so the template argument has
        // to match that class. With a mismatch the cast gives null and the expectation reports it.
        object.set_position("graph", at);
        EXPECT_TRUE(view->add_annotation(object));
        auto* item = dynamic_cast<Item*>(view->get_graph_node_from_object(object));
        EXPECT_NE(item, nullptr);
        return *item;
    }
    NodalBaseBackdrop& backdrop(OfObject& object, V2 at) { return annotation<NodalBaseBackdrop>(object, at); }
    NodalBaseNote& note(OfObject& object, V2 at) { return annotation<NodalBaseNote>(object, at); }
    NodalBaseSubnet& subnet(OfObject& object, V2 at) { return annotation<NodalBaseSubnet>(object, at); }
    // One of the widget's own subnets, without a scene object.
    GuiNodalSubnet& plain_subnet(V2 at)
    {
        auto* made = new GuiNodalSubnet(*view, "s", at.x, at.y, "");  // the graph owns it once added
        view->add_subnet(*made);
        return *made;
    }
    GuiNodalLink& link(GuiNodalNodeZoneAnchor* from, GuiNodalNodeZoneAnchor* to)
    {
        // Pending links are finished first because the view draws links from references by itself.
        // If it has already drawn this one, that link is returned, and no second link is added
        // between the same two items.
        settle();
        if (GuiNodalLink* held = view->check_link_exists(from->get_parent(), to->get_parent())) return *held;
        GuiNodalLink& made = view->create_link(from, to);
        view->add_link(&made);
        return made;
    }
    void settle()
    {
        // Redraws, then runs the loop until no attribute or node waits for its links. Without the
        // wait, a test could look for a link that is still in the queue.
        view->redraw();
        EXPECT_TRUE(pump_until([&] {
            return view->get_pending_attr_links().get_count() == 0 && view->get_pending_node_links().get_count() == 0;
        }));
    }
    static V2 stored(const OfItem& item)
    {
        // The odd start value stays in place when the slot holds no position, so a missing
        // position cannot be mistaken for one of those the tests use.
        V2 at(-99999, -99999);
        item.get_position("graph", at);
        return at;
    }
    static std::string name(const OfItem& item) { return item.get_full_name().get_data(); }
    // The steps an undo can take back.
    int history() { return manager().get_history_cursor() + 1; }
    LayoutView* lview = nullptr;
};

TEST_F(NodalLayoutTest, TheLayoutKeyWithNothingSelectedStoresEveryScenePositionInOneStepThenFits)
{
    OfObject* a = add("a");
    OfObject* b = add("b");
    // A context brings an options object that has a node of its own, so one more name than there
    // are entries in the items list must turn up in the call.
    OfContext* shot = factory().get_root().add_context("shot", nullptr);
    OfObject* relay = add("relay", "NodalItemDot");
    OfObject* frame = add("frame", "NodalItemBackdrop");
    OfObject* group = add("group", "NodalItemSubnet");
    OfObject* memo = add("memo", "NodalItemNote");
    OfObject* pinned = add("pinned", "NodalItemNote");
    node(*a, V2(0, 0));
    node(*b, V2(5, 5));
    ASSERT_NE(view->create_node(*shot, nullptr), nullptr);
    make_dot(*view, *relay);
    // A note on a backdrop moves with it; a loose one is not laid out.
    backdrop(*frame, V2(2000, 2000)).add_to_content(&note(*pinned, V2(2050, 2080)));
    subnet(*group, V2(10, 10));
    plain_subnet(V2(20, 20));
    note(*memo, V2(-500, -500));
    settle();
    // The loose note is remembered separately, because it must keep its position while the items
    // in the list below are laid out.
    const V2 memo_at = stored(*memo);
    std::vector<OfItem*> items{a, b, shot, relay, frame, group, pinned};
    std::vector<V2> before;
    for (OfItem* item : items) before.push_back(stored(*item));
    // Clearing the calls and reading the history just before the key is pressed ties one call and
    // one step to the layout itself.
    commands().clear_calls();
    const int steps = history();

    // The widget passed to call() selects the behaviour: the view stands for the key, and a
    // GuiMenu, in the next test, for the menu entry.
    ASSERT_TRUE(view->get_action("layout")->call(*view));
    const std::vector<Recorded> made = calls();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].name, "SetItemsPositions");
    std::vector<std::string> expected{name(*a),     name(*b),     name(*shot),  name(*relay),
                                      name(*frame), name(*group), name(*pinned)};
    // The context's options object has a node of its own.
    ASSERT_NE(node_of(*shot->get_options()), nullptr);
    // Eight names are expected: the seven listed items and the options object. The plain subnet
    // has no scene object, so no name stands for it, and the loose note must be missing as well.
    expected.push_back(name(*shot->get_options()));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(made[0].items, expected);
    EXPECT_EQ(history(), steps + 1);
    EXPECT_TRUE(view->is_fit_requested());
    // Stored where the items now are; the loose note was not laid out.
    unsigned moved = 0;
    for (unsigned i = 0; i < items.size(); ++i) {
        GuiNodalNodeBase* item = view->get_graph_node_from_object(*items[i]);
        ASSERT_NE(item, nullptr) << name(*items[i]);
        // Item and scene must show the same place, so a layout that moved the items without
        // storing the result would be caught here.
        EXPECT_EQ(stored(*items[i]), item->get_local_pos()) << name(*items[i]);
        moved += stored(*items[i]) != before[i] ? 1 : 0;
    }
    // A layout may put an item back where it already was, so the test asks for at least five of
    // the seven to have moved instead of all of them.
    EXPECT_GE(moved, 5u);
    EXPECT_NE(stored(*pinned), V2(2050, 2080));
    EXPECT_EQ(stored(*memo), memo_at);

    // One undo puts every item back.
    manager().undo();
    for (unsigned i = 0; i < items.size(); ++i) EXPECT_EQ(stored(*items[i]), before[i]) << name(*items[i]);
    EXPECT_EQ(stored(*b), V2(5, 5));
}

TEST_F(NodalLayoutTest, ALayoutOfTheSelectionStartsAtTheMouseFromTheKeyAndAtTheSelectionsTopLeftFromTheMenu)
{
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfObject* c = add("c");
    NodalBaseObject& na = node(*a, V2(300, 200));
    NodalBaseObject& nb = node(*b, V2(500, 260));
    node(*c, V2(900, 900));
    // Takes the smallest x and the smallest y separately, so the corner may combine two nodes. At
    // the start it is (300, 200), both from a; after a layout it need not be the position of
    // either node.
    const auto top_left = [&] {
        return V2(std::min(na.get_local_x(), nb.get_local_x()), std::min(na.get_local_y(), nb.get_local_y()));
    };
    lview->add_to_selection(na);
    lview->add_to_selection(nb);
    GuiAction* layout = view->get_action("layout");

    // From a menu: the selection's top-left stays where it was.
    auto* menu = new GuiMenu(view);  // destroyed below
    ASSERT_TRUE(layout->call(*menu));
    menu->destroy();
    EXPECT_EQ(top_left(), V2(300, 200));
    std::vector<Recorded> made = calls();
    ASSERT_EQ(made.size(), 1u);
    // The unselected node c is missing from the call: with a selection, the layout is limited to
    // it. No fit is requested either, unlike in the layout of the whole graph.
    EXPECT_EQ(made[0].items, (std::vector<std::string>{name(*a), name(*b)}));
    EXPECT_FALSE(view->is_fit_requested());

    // From the key: the graph point under the mouse, stored as (x, -y).
    view->set_mouse_coords(120, 80);
    // Taken before the layout runs, from the same widget coordinates the mouse was given. Graph
    // coordinates and stored positions run in opposite directions along y, hence the changed sign
    // in the comparison below.
    const V2 mouse = lview->compute_graph_coords(120, 80);
    ASSERT_TRUE(layout->call(*view));
    EXPECT_EQ(top_left(), V2(mouse.x, -mouse.y));
    EXPECT_EQ(stored(*a), na.get_local_pos());
    EXPECT_EQ(stored(*b), nb.get_local_pos());
    EXPECT_EQ(stored(*c), V2(900, 900));
    EXPECT_EQ(calls().size(), 1u);
}

TEST_F(NodalLayoutTest, ASilentLayoutStoresThePositionsWithoutAnUndoStep)
{
    OfObject* a = add("a");
    OfObject* b = add("b");
    NodalBaseObject& na = node(*a, V2(0, 0));
    NodalBaseObject& nb = node(*b, V2(0, 0));
    CoreSet<GuiNodalNodeBase*> nodes;
    nodes.add(&na);
    nodes.add(&nb);
    commands().clear_calls();
    const int steps = history();

    // The last argument asks for a silent layout: positions reach the scene, but no command is
    // issued and the history stays as it is. The start point (40, -60) is in graph coordinates, so
    // the stored corner is (40, 60).
    lview->manage_layout(nodes, V2(40, -60), true);
    EXPECT_EQ(std::min(na.get_local_x(), nb.get_local_x()), 40);
    EXPECT_EQ(std::min(na.get_local_y(), nb.get_local_y()), 60);
    EXPECT_EQ(stored(*a), na.get_local_pos());
    EXPECT_EQ(stored(*b), nb.get_local_pos());
    // Both nodes start at (0, 0), so two different positions show that the layout really spread
    // them out.
    EXPECT_NE(stored(*a), stored(*b));
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(history(), steps);

    // Sizes recomputed by the widget are stored the same way.
    na.set_local_pos(V2(7, 8));
    CoreSet<GuiNodalNode*> resized;
    resized.add(&na);
    lview->apply_nodes_positions(resized);
    EXPECT_EQ(stored(*a), V2(7, 8));
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(history(), steps);
}

TEST_F(NodalLayoutTest, ChangedDisplayModesAreStoredInOneStepForTheNodesWhoseStoredModeDiffers)
{
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfObject* c = add("c");
    CoreSet<GuiNodalNode*> nodes;
    for (OfObject* o : {a, b, c}) nodes.add(&node(*o, V2(0, 0)));
    // The scene already holds the new mode for c. After the next line all three items show that
    // mode, but the stored one differs for a and b alone, so two names are expected in the call.
    c->set_nodal_property("graph", GuiNodalNode::ZONE_DISPLAY_NONE);
    for (GuiNodalNode* n : nodes) n->set_zones_display_mode(GuiNodalNode::ZONE_DISPLAY_NONE, true);
    commands().clear_calls();
    const int steps = history();

    lview->apply_nodes_property(nodes);
    std::vector<Recorded> made = calls();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].name, "SetItemsNodalProperties");
    EXPECT_EQ(made[0].items, (std::vector<std::string>{name(*a), name(*b)}));
    EXPECT_EQ(history(), steps + 1);
    for (OfObject* o : {a, b, c}) {
        // No display mode is expected to be -1, so the comparison fails if the read leaves the
        // variable untouched.
        int mode = -1;
        EXPECT_TRUE(o->get_nodal_property("graph", mode));
        EXPECT_EQ(mode, int(GuiNodalNode::ZONE_DISPLAY_NONE)) << name(*o);
    }

    // Every stored mode matches now: nothing to record.
    lview->apply_nodes_property(nodes);
    // A second run finds nothing that differs. It must issue no command at all, since an empty one
    // would cost the user an undo that changes nothing.
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(history(), steps + 1);
}

TEST_F(NodalLayoutTest, ABackdropDraggedWithItsContentStoresEveryPositionInOneStep)
{
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfObject* frame = add("frame", "NodalItemBackdrop");
    OfObject* memo = add("memo", "NodalItemNote");
    NodalBaseObject& na = node(*a, V2(100, 100));
    NodalBaseObject& nb = node(*b, V2(200, 150));
    GuiNodalBackdrop& bd = backdrop(*frame, V2(50, 50));
    GuiNodalNote& nn = note(*memo, V2(300, 120));
    for (GuiNodalNodeBase* member : std::vector<GuiNodalNodeBase*>{&na, &nb, &nn}) bd.add_to_content(member);
    // The backdrop alone is selected. The two nodes and the note have to follow because they
    // belong to its content, and their positions must still be part of the same call.
    lview->add_to_selection(bd);
    commands().clear_calls();
    const int steps = history();

    bd.move(30, -20);
    GuiNodalAccess::stop_move(*view, false);
    std::vector<Recorded> made = calls();
    ASSERT_EQ(made.size(), 1u);
    std::vector<std::string> expected{name(*a), name(*b), name(*frame), name(*memo)};
    std::sort(expected.begin(), expected.end());
    // Four names in a single call mean that one undo takes back the whole drag, not the frame
    // first and its members afterwards.
    EXPECT_EQ(made[0].items, expected);
    EXPECT_EQ(history(), steps + 1);
    EXPECT_EQ(stored(*a), na.get_local_pos());
    EXPECT_EQ(stored(*memo), nn.get_local_pos());
    EXPECT_EQ(stored(*frame), bd.get_local_pos());
    // Guards against a drag that moved nothing, in which case the comparisons above would hold
    // without proving anything.
    EXPECT_NE(stored(*a), V2(100, 100));
}

TEST_F(NodalLayoutTest, ANodeDroppedOnALinkIsInsertedAndMovedInOneStep)
{
    OfObject* t = add("t", "Holder");
    OfObject* a = add("a");
    OfObject* x = add("x");
    node(*t, V2(400, 0));
    NodalBaseObject& na = node(*a, V2(0, 0));
    NodalBaseObject& nx = node(*x, V2(10, -20));
    // The reference is set before the link is asked for, so link() can hand back the one the view
    // has drawn from it.
    attr(*t, "single").set_object(a);
    GuiNodalLink& target = link(na.get_right_anchor(), zone(*t, "single").get_left_anchor());
    const V2 before = stored(*x);
    commands().clear_calls();
    const int steps = history();

    // The insertion opens the batch "InsertNode" and leaves it open, so that the position stored
    // at the end of the move lands in the same undo step.
    ASSERT_TRUE(view->manage_link_node_insertion(target, nx));
    nx.set_local_pos(V2(200, 30));
    CoreSet<GuiNodalNodeBase*> moved;
    moved.add(&nx);
    // true says that the drop was an insertion. The call stores the new position and then closes
    // the batch; in the other order the position would become a step of its own.
    lview->end_move_selection(moved, true);
    EXPECT_TRUE(manager().get_batch_names().is_empty());
    EXPECT_EQ(history(), steps + 1);
    for (const Recorded& r : calls()) EXPECT_EQ(r.batches, "InsertNode") << r.name;
    EXPECT_EQ(stored(*x), V2(200, 30));

    manager().undo();
    // A single undo must take back the rewiring and the move together: x has no input again, t
    // refers to a directly, and x is back at its old position.
    EXPECT_EQ(attr(*x, "input").get_object(), nullptr);
    EXPECT_EQ(attr(*t, "single").get_object(), a);
    EXPECT_EQ(stored(*x), before);
}

TEST_F(NodalLayoutTest, TheEndOfAMoveClosesOnlyTheInsertionBatchTheViewOpened)
{
    struct Case {
        const char* what;
        bool dot;
    };
    CoreSet<GuiNodalNodeBase*> moved;
    int k = 0;
    for (const Case& c : std::vector<Case>{{"a dot dropped (its own batch closed already)", true},
                                           {"a node dropped (the view's batch inside the script's)", false}}) {
        SCOPED_TRACE(c.what);
        // k is raised here, so the names use 0 and 1 while the heights below use 1 and 2, that is
        // y = 100 and y = 200. This keeps the objects of the two cases apart in name and place.
        const std::string n = std::to_string(k++);
        OfObject* t = add(("t" + n).c_str(), "Holder");
        OfObject* a = add(("a" + n).c_str());
        NodalBaseObject& na = node(*a, V2(0, 100 * k));
        node(*t, V2(400, 100 * k));
        GuiNodalNode* dropped = nullptr;
        if (c.dot) dropped = &make_dot(*view, *add(("relay" + n).c_str(), "NodalItemDot"));
        else dropped = &node(*add(("x" + n).c_str()), V2(200, 100 * k));
        attr(*t, "single").set_object(a);
        GuiNodalLink& target = link(na.get_right_anchor(), zone(*t, "single").get_left_anchor());

        // An outer batch opened by someone else. For a dot, the insertion's own batch is closed
        // before the end of the move, so "Script" is the innermost one then, and closing whatever
        // is open would end it too early.
        manager().begin_batch("Script");
        ASSERT_TRUE(view->manage_link_node_insertion(target, *dropped));
        moved.remove_all();
        moved.add(dropped);
        lview->end_move_selection(moved, true);
        // Both cases must end with "Script" alone: the dot leaves nothing more to close, and the
        // node leaves the view's own batch, which has to go.
        EXPECT_EQ(join(manager().get_batch_names()), "Script");
        manager().end_batch();
    }
    // With nothing inserted, nothing is closed either.
    manager().begin_batch("Script");
    // The flag says inserted although no insertion came before. It is not enough by itself: the
    // view may close a batch only if it opened one that is still pending.
    lview->end_move_selection(moved, true);
    EXPECT_EQ(join(manager().get_batch_names()), "Script");
    manager().end_batch();
}

TEST_F(NodalLayoutTest, TheEndOfAResizeRecordsPositionWidthAndHeightOfBackdropsAndNotesOnly)
{
    OfObject* memo = add("memo", "NodalItemNote");
    OfObject* frame = add("frame", "NodalItemBackdrop");
    OfObject* group = add("group", "NodalItemSubnet");
    OfObject* a = add("a");
    GuiNodalNote& nn = note(*memo, V2(10, 20));
    GuiNodalBackdrop& bd = backdrop(*frame, V2(30, 40));
    GuiNodalSubnet& sn = subnet(*group, V2(50, 60));
    NodalBaseObject& na = node(*a, V2(70, 80));
    // 100 by 50 is the size from before the drag, to which the undo has to return.
    for (OfObject* o : {memo, frame}) {
        attr(*o, "width").set_long(100);
        attr(*o, "height").set_long(50);
    }
    commands().clear_calls();

    // A null object marks a kind of item whose resize must leave no command and no step; for those
    // the batch name is not looked at.
    struct Case {
        const char* what;
        GuiNodalNodeBase* item;
        OfObject* object;
        const char* batch;
    };
    for (const Case& c : std::vector<Case>{{"note", &nn, memo, "ResizeNodalItem"},
                                           {"backdrop", &bd, frame, "ResizeBackdrop"},
                                           {"subnet", &sn, nullptr, nullptr},
                                           {"object node", &na, nullptr, nullptr}}) {
        SCOPED_TRACE(c.what);
        const int steps = history();
        if (c.object) {
            // The drag changed the sizes without undo.
            app().get_attr_value_manager().change_value(attr(*c.object, "width"), int32_t(260), 0, nullptr);
            // Written through the value manager and not by a command, so the scene already holds
            // 260 by 140 when the resize ends. Recording the new size alone would not do: the step
            // must also know the old one, or its undo would change nothing.
            app().get_attr_value_manager().change_value(attr(*c.object, "height"), int32_t(140), 0, nullptr);
        }
        c.item->set_local_pos(V2(5, 6));
        // Position and size go out as two commands inside one batch, which is why two calls add up
        // to one step. The batch is named differently for notes and for backdrops.
        lview->end_resize_selection(*c.item);
        const std::vector<Recorded> made = calls();
        if (!c.object) {
            EXPECT_TRUE(made.empty());
            EXPECT_EQ(history(), steps);
            continue;
        }
        ASSERT_EQ(made.size(), 2u);
        EXPECT_EQ(made[0].name, "SetItemsPositions");
        EXPECT_EQ(made[0].items, std::vector<std::string>{name(*c.object)});
        EXPECT_EQ(made[1].name, "SetValue");
        for (const Recorded& r : made) EXPECT_EQ(r.batches, c.batch) << r.name;
        EXPECT_EQ(history(), steps + 1);
        EXPECT_EQ(stored(*c.object), V2(5, 6));
        EXPECT_EQ(attr(*c.object, "width").get_long(), 260);
        EXPECT_EQ(attr(*c.object, "height").get_long(), 140);

        manager().undo();
        EXPECT_EQ(attr(*c.object, "width").get_long(), 100);
        EXPECT_EQ(attr(*c.object, "height").get_long(), 50);
        EXPECT_NE(stored(*c.object), V2(5, 6));
    }
}

TEST_F(NodalLayoutTest, ANoteResizedByItsGripIsOneStepAtTheReleaseThatUndoesToTheSizeBeforeTheDrag)
{
    OfObject* memo = add("memo", "NodalItemNote");
    // The size is stored before the item is made, so the note opens at 320 by 200 and the drag
    // starts from there.
    attr(*memo, "width").set_long(320);
    attr(*memo, "height").set_long(200);
    attr(*memo, "font").set_long(12);
    memo->set_position("graph", V2(10, 20));
    auto* made = new NodalBaseNote(*view, *memo, "graph");  // the graph owns it once added
    view->add_note(*made);
    ASSERT_NE(made->get_resize_grip(), nullptr);
    commands().clear_calls();
    const int steps = history();

    // The drag: the scene follows each step, without undo.
    for (const int step : {10, 20})
        made->set_geometry(320 + step, 200 + step, false);
    // Follows the second step of the drag: 320 + 20 = 340, with the height at 200 + 20 = 220. The
    // scene is up to date while the history has not grown.
    EXPECT_EQ(attr(*memo, "width").get_long(), 340);
    EXPECT_EQ(history(), steps);
    GuiNodalAccess::release_grip(*view, *made->get_resize_grip());

    const std::vector<Recorded> recorded = calls();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].name, "SetItemsPositions");
    EXPECT_EQ(recorded[1].name, "SetValue");
    // Searches the argument text for the numbers instead of comparing it whole. Width and height
    // must both appear in the one SetValue call, so a call carrying just one of them fails.
    EXPECT_NE(recorded[1].arguments.find("340"), std::string::npos) << recorded[1].arguments;
    EXPECT_NE(recorded[1].arguments.find("220"), std::string::npos) << recorded[1].arguments;
    for (const Recorded& r : recorded) EXPECT_EQ(r.batches, "ResizeNodalItem") << r.name;
    EXPECT_EQ(history(), steps + 1);
    EXPECT_EQ(view->get_state(), GuiNodal::GRAPH_STATE_IDLE);

    manager().undo();
    // The undo skips the intermediate 330 by 210 and the final 340 by 220 and returns to the size
    // before the drag. The item has to follow the scene as well, as its width shows.
    EXPECT_EQ(attr(*memo, "width").get_long(), 320);
    EXPECT_EQ(attr(*memo, "height").get_long(), 200);
    EXPECT_EQ(made->get_width(), 320);
}
