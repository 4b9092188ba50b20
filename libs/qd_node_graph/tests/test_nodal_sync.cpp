// The view follows the scene: nodes made and removed with the items, names,
// attribute lists, flags, positions and node states, the pass-through, and
// the link work the scene's changes queue.
#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

#include "nodal_test_support.h"
#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_preferences.h"
#include "qd_application/app_selection.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/browsers/gui_class_creation_window.h"
#include "qd_gui/item_views/gui_list_view.h"
#include "qd_gui/node_graph/gui_nodal_backdrop.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"
#include "qd_gui/node_graph/gui_nodal_zone_text.h"
#include "qd_gui/testing/gui_recording_dc.h"
#include "qd_modules/module_object.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_callbacks.h"
#include "qd_of/of_command.h"
#include "qd_text_parser/parser_group.h"

using ::testing::ElementsAre;

namespace {
// Records the objects whose nodes go, in order.
class RecordingView : public NodalTestView {
public:
    using NodalTestView::NodalTestView;
    // Reads the object's name before the base class takes the node away, and keeps it as a
    // std::string copy, so the record outlives both node and object. Nodes the cast rejects are
    // removed without being recorded.
    void remove_node(GuiNodalNodeBase& node) override
    {
        if (auto* object = dynamic_cast<NodalBaseObject*>(&node)) removed.push_back(object->get_object()->get_name().get_data());
        NodalTestView::remove_node(node);
    }
    std::vector<std::string> removed;
};

// The application's own view class: its creation list offers contexts too.
class NodalView : public NodalTestView {
public:
    using NodalTestView::NodalTestView;
    CORE_DECLARE_CLASS(NodalView, NodalTestView)
};
CORE_IMPLEMENT_CLASS(NodalView, NodalTestView)

NodalBaseAttr* zone_of(const NodalBase& view, OfAttr* attr)
{
    // Goes through the view's own item lookup, so a null result means either a null attribute, an
    // attribute with no zone in this view, or an item that is no zone. Tests use that to see that
    // a zone is gone.
    return attr ? dynamic_cast<NodalBaseAttr*>(view.get_graph_node_from_object(*attr)) : nullptr;
}

// Names come back in the list's own order. A caller that only cares about which names are present
// has to sort them.
std::vector<std::string> list_names(const GuiListView& list)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < list.get_item_count(); ++i) out.push_back(list.get_item_name(i).get_data());
    return out;
}
}  // namespace

// Adds to the base fixture a view that records removals, a hook that gives contexts nodes, and a
// search of the object queue. The helpers work on the fixture's current view, so one has to be
// made before they are called.
class NodalSyncTest : public NodalTest {
protected:
    RecordingView& make_recording_view()
    {
        // The fixture's view pointer is set as well as the result returned, because the other
        // helpers reach the view through it.
        auto* made = new RecordingView(*window, 0, 0, 800, 600);  // a child of the window
        view = made;
        return *made;
    }
    // The node a context added to the scene gets, as the application's view makes it.
    void make_context_nodes()
    {
        // The hook belongs to the view that is current at this call and acts on later additions
        // only. A context added before it gets no node, which the removal test uses to obtain a
        // context that has settings but no node.
        view->context_added = [this](OfContext& context) { view->create_node(context, nullptr); };
    }
    bool queued(const OfObject& object) const
    {
        // Compares addresses, so an object with the same name elsewhere in the scene doesn't count
        // as queued.
        const CoreVector<OfObject*>& q = view->get_pending_object_links();
        for (unsigned i = 0; i < q.get_count(); ++i)
            if (q[i] == &object) return true;
        return false;
    }
};

// ---- Nodes follow additions, renames and removals -----------------------------------------------

TEST_F(NodalSyncTest, AddedObjectsAndContextsReachTheViewAndRenamesShowTheShortName)
{
    // The view has to exist before the first add, since nodes here come from the scene's addition
    // events reaching it.
    NodalTestView& v = make_view();
    make_context_nodes();
    OfObject* a = add("a");
    EXPECT_EQ(v.added_objects, 1u);
    EXPECT_EQ(v.last_add_flag, 0);
    ASSERT_NE(node_of(*a), nullptr);
    // The context added, not the one it was added to.
    OfContext* shot = factory().get_root().add_context("shot", nullptr);
    ASSERT_NE(shot, nullptr);
    // The node is looked up by the new context. The root is looked up just below and must have
    // none, which would fail if the hook were handed the parent instead.
    auto* context_node = dynamic_cast<NodalBaseContext*>(v.get_graph_node_from_object(*shot));
    ASSERT_NE(context_node, nullptr);
    EXPECT_EQ(v.get_graph_node_from_object(factory().get_root()), nullptr);
    // A new context node starts collapsed, with a line for its count under the name.
    EXPECT_TRUE(context_node->is_collapsed());
    EXPECT_TRUE(v.get_node_collapse_settings(*shot));
    ASSERT_GE(context_node->get_header()->get_lines_count(), 2u);
    EXPECT_EQ(context_node->get_header()->get_text_info(1).size, 11);

    ASSERT_TRUE(a->rename("renamed"));
    EXPECT_EQ(node_of(*a)->get_name(), CoreString("renamed"));
    ASSERT_TRUE(shot->rename("take"));
    EXPECT_EQ(context_node->get_name(), CoreString("take"));

    // An embedded object is queued for its node's links, and is no object the view adds.
    OfObject* inner = a->add_embedded_object("inner", "Node", nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(v.added_objects, 1u);
    EXPECT_TRUE(queued(*inner));
    EXPECT_EQ(node_of(*inner), nullptr);
}

TEST_F(NodalSyncTest, RemovingAnObjectRemovesItsEmbeddedObjectsNodesFirst)
{
    RecordingView& v = make_recording_view();
    OfObject* owner = add("owner");
    OfObject* inner = owner->add_embedded_object("inner", "Node", nullptr);
    OfObject* other = add("other");
    ASSERT_NE(inner, nullptr);
    // An embedded object gets no node by itself, so one is made by hand. Without it there would be
    // just one removal and no order to check.
    ASSERT_NE(v.create_node(*inner, nullptr), nullptr);
    ASSERT_NE(node_of(*owner), nullptr);
    factory().get_root().remove_object(*owner, true);
    // The inner node has to go while its owner is still there. The unrelated object keeps its
    // node, which leaves exactly one in the view.
    EXPECT_THAT(v.removed, ElementsAre("inner", "owner"));
    EXPECT_NE(node_of(*other), nullptr);
    EXPECT_EQ(v.get_nodes().get_count(), 1u);
}

TEST_F(NodalSyncTest, AContextsRemovalDropsItsNodeAndItsNodeSettings)
{
    NodalTestView& v = make_view();
    // Added before the hook is set, so this context stays without a node, while the one added
    // after it gets one.
    OfContext* bare = factory().get_root().add_context("bare", nullptr);
    make_context_nodes();
    OfContext* shot = factory().get_root().add_context("shot", nullptr);
    OfObject* kept = add("kept");
    ASSERT_NE(v.get_graph_node_from_object(*shot), nullptr);
    ASSERT_EQ(v.get_graph_node_from_object(*bare), nullptr);
    v.set_node_collapse_settings(*bare, false);  // settings of a context without a node
    // Making the context's node was enough to give it settings. The other context has them only
    // because they were set explicitly above.
    ASSERT_NE(v.get_node_settings(*shot), nullptr);
    factory().get_root().remove_context(*shot);
    EXPECT_EQ(v.get_node_settings(*shot), nullptr);
    EXPECT_NE(node_of(*kept), nullptr);  // the removed context's parent keeps its content
    factory().get_root().remove_context(*bare);
    EXPECT_EQ(v.get_node_settings(*bare), nullptr);
    // No entry names a removed item (one would be read at the save).
    ParserGroup saved;
    // Saving walks all the settings that are left, so searching the text for both names also finds
    // an entry that a lookup by context would miss.
    v.save_settings(saved);
    CoreString text;
    saved.get_text(text, false, false, 0);
    EXPECT_EQ(std::string(text.get_data()).find("shot"), std::string::npos) << text.get_data();
    EXPECT_EQ(std::string(text.get_data()).find("bare"), std::string::npos) << text.get_data();
}

// The removed items leave every queue and table, so the next content update
// and each lookup read nothing freed (AddressSanitizer).
TEST_F(NodalSyncTest, RemovalWithQueuedZonesAndObjectsAndOfAContextNodeHoldingObjectNodes)
{
    NodalTestView& v = make_view();
    OfObject* a = add("a");
    OfObject* inner = a->add_embedded_object("inner", "Node", nullptr);  // queued, no node
    ASSERT_TRUE(queued(*inner));
    NodalBaseObject* node = node_of(*a);
    ASSERT_NE(node, nullptr);
    NodalBaseAttr* size = zone_of(v, a->get_attribute("size"));
    ASSERT_NE(size, nullptr);
    // The same zone is queued twice on purpose: its removal must leave no entry behind, whether or
    // not the queue accepts duplicates.
    v.add_pending_attr_links(*size);
    v.add_pending_attr_links(*size);
    v.add_pending_node_links(*node);
    v.add_pending_object_links(*a);

    OfContext* shot = factory().get_root().add_context("shot", nullptr);
    // With the hook emptied, adding an object to the context makes no node. The nodes found for b
    // and c below can then only come from creating the context's node, which also becomes their
    // parent.
    v.object_added = [](OfObject&) {};  // the context node makes the nodes of its objects
    OfObject* b = add("b", "Node", shot);
    OfObject* c = add("c", "Node", shot);
    auto* shot_node = dynamic_cast<NodalBaseContext*>(v.create_node(*shot, nullptr));
    ASSERT_NE(shot_node, nullptr);
    ASSERT_NE(node_of(*b), nullptr);
    ASSERT_NE(node_of(*c), nullptr);
    EXPECT_EQ(node_of(*b)->get_parent(), shot_node);
    // Each of the three queues gets an entry that belongs to the context's content: a zone of b,
    // the node of c and the object b. Dropping the context node has to clean all three.
    v.add_pending_attr_links(*zone_of(v, b->get_attribute("input")));
    v.add_pending_node_links(*node_of(*c));
    v.add_pending_object_links(*b);
    // The context's options object gets a node along with the ordinary objects, so it has to be
    // unregistered with them.
    OfObject* options = shot->get_options();
    ASSERT_NE(options, nullptr);
    ASSERT_NE(node_of(*options), nullptr);

    factory().get_root().remove_object(*a, true);  // its embedded object goes with it
    // Only the view is told here. The context and its objects stay in the scene, which is why b, c
    // and the options can still be looked up and changed further down.
    v.remove_context_node(*shot);                   // the scene did not report its objects' removals
    EXPECT_EQ(v.get_pending_attr_links().get_count(), 0u);
    EXPECT_EQ(v.get_pending_node_links().get_count(), 0u);
    EXPECT_EQ(v.get_pending_object_links().get_count(), 0u);
    GuiRecordingDc dc(v);
    // The update works through the queues, so an entry left for a removed item would be used here.
    // That is why the counts are checked first.
    v.update_content(dc);
    EXPECT_EQ(v.get_graph_node_from_object(*shot), nullptr);
    for (OfObject* object : {b, c, options}) {
        EXPECT_EQ(v.get_graph_node_from_object(*object), nullptr) << object->get_name().get_data();
        // Zones are registered under their attributes, apart from the node's own entry, so each
        // attribute is looked up too.
        for (unsigned i = 0; i < object->get_attribute_count(); ++i)
            EXPECT_EQ(v.get_graph_node_from_object(*object->get_attribute(i)), nullptr);
    }
    // The total catches any registration the lookups above don't name, such as one left from
    // object a.
    EXPECT_EQ(v.get_registered_count(), 0u);
    EXPECT_EQ(v.get_nodes().get_count(), 0u);
    // Their events reach the view no more.
    b->get_attribute("size")->set_double(4.0);
    EXPECT_EQ(v.get_pending_attr_links().get_count(), 0u);
}

// ---- Attribute lists and flags ------------------------------------------------------------------

TEST_F(NodalSyncTest, AttributeListsAddAndRemoveZones)
{
    NodalTestView& v = make_view();
    OfObject* a = add("a");
    NodalBaseObject* node = node_of(*a);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(a->add_attribute("extra", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT,
                               "general"),
              nullptr);
    // A new attribute's zone goes to the end, and its text is the name made readable: "extra" is
    // shown as "Extra".
    EXPECT_THAT(zone_texts(*node), ElementsAre("Size", "Input", "Base Color", "Extra"));
    a->remove_attribute("extra");
    EXPECT_THAT(zone_texts(*node), ElementsAre("Size", "Input", "Base Color"));
    // A flag change the view now refuses takes the zone away.
    v.attribute_filter = [](const OfAttr& attr, CoreString&) { return attr.get_name() != "input"; };
    OfAttr* input = a->get_attribute("input");
    // Flipping one bit makes the new flags differ from the old ones whatever they were, so each of
    // these calls is a real change. Which way the bit goes doesn't matter to the test.
    input->set_flags(input->get_flags() ^ OfAttr::FLAG_TEXTURABLE);
    EXPECT_THAT(zone_texts(*node), ElementsAre("Size", "Base Color"));
    // A collapsed node is left alone.
    v.attribute_filter = nullptr;
    node->activate_state(GuiNodalNodeBase::NODE_STATE_COLLAPSED);
    // The filter is gone, so this change would bring the Input zone back on an open node. The list
    // staying at two zones shows that the collapsed state held it off.
    input->set_flags(input->get_flags() ^ OfAttr::FLAG_TEXTURABLE);
    EXPECT_THAT(zone_texts(*node), ElementsAre("Size", "Base Color"));
    node->desactivate_state(GuiNodalNodeBase::NODE_STATE_COLLAPSED);
    input->set_flags(input->get_flags() ^ OfAttr::FLAG_TEXTURABLE);
    // The zone returns at the end, after Base Color, and not at its former place between Size and
    // Base Color.
    EXPECT_THAT(zone_texts(*node), ElementsAre("Size", "Base Color", "Input"));
    a->remove_all_attributes();
    EXPECT_THAT(zone_texts(*node), ElementsAre());
}

TEST_F(NodalSyncTest, FlagsGhostTheNodeAndItsZones)
{
    NodalTestView& v = make_view();
    OfObject* a = add("a");
    NodalBaseObject* node = node_of(*a);
    ASSERT_NE(node, nullptr);
    // Fetched once and read after both switches, so the test relies on the zone being updated in
    // place and not made again.
    NodalBaseAttr* size = zone_of(v, a->get_attribute("size"));
    ASSERT_NE(size, nullptr);
    EXPECT_FALSE(node->get_is_ghost());
    // Disabling the object is enough: its flag event has to ghost the node and pass the same look
    // on to the zones, and enabling it has to undo both.
    a->set_disabled(true);
    EXPECT_TRUE(node->get_is_ghost());
    EXPECT_TRUE(size->get_is_ghost());
    a->set_disabled(false);
    EXPECT_FALSE(node->get_is_ghost());
    EXPECT_FALSE(size->get_is_ghost());
    EXPECT_GE(node->get_header()->get_text_info(0).icons.get_count(), 2u);  // both icon sizes
}

TEST_F(NodalSyncTest, AnAttributeErrorQueuesItsZone)
{
    NodalTestView& v = make_view();
    OfObject* a = add("a");
    OfAttr* size = a->get_attribute("size");
    // The event is sent by hand with the attribute as its first argument, which is how the view
    // knows the one zone to queue. No value changes, so the single entry can only come from the
    // error.
    a->send_event("EVT_ID_OF_OBJECT_ATTR_ERROR", size, nullptr);
    ASSERT_EQ(v.get_pending_attr_links().get_count(), 1u);
    EXPECT_EQ(v.get_pending_attr_links()[0], zone_of(v, size));
}

// ---- Attribute changes ---------------------------------------------------------------------------

// Waiting for a link, a change is queued for the next repaint, even one the
// view sent; otherwise the view's own changes are left to it.
TEST_F(NodalSyncTest, AChangeWhileALinkWaitsIsQueuedForTheNextRepaint)
{
    NodalTestView& v = make_view();
    OfObject* a = add("a");
    OfAttr* size = a->get_attribute("size");
    NodalBaseAttr* zone = zone_of(v, size);
    ASSERT_NE(zone, nullptr);
    struct Case {
        GuiNodal::GraphState state;
        bool from_view;
        bool queued;
    };
    // The waiting state queues the change whoever sent it, as the first two rows show. In the idle
    // state nothing is queued for either sender.
    for (const Case& c : {Case{GuiNodal::GRAPH_STATE_LINK_WAITING, false, true},
                          Case{GuiNodal::GRAPH_STATE_LINK_WAITING, true, true},
                          Case{GuiNodal::GRAPH_STATE_IDLE, false, false},
                          Case{GuiNodal::GRAPH_STATE_IDLE, true, false}}) {
        v.set_state(c.state);
        // Adding one makes every case a real change, so after the four cases the value is 4 above
        // its start. The last argument names the sender, and passing the view's address marks the
        // change as its own.
        size->set_double(size->get_double(0) + 1.0, 0, c.from_view ? static_cast<void*>(&v) : nullptr);
        ASSERT_EQ(v.get_pending_attr_links().get_count(), c.queued ? 1u : 0u) << c.state << c.from_view;
        if (c.queued) {
            EXPECT_EQ(v.get_pending_attr_links()[0], zone);
        }
        // Back to idle, one update has to empty the queue. Each case then starts from no entries,
        // so a count of 1 can only be its own.
        v.set_state(GuiNodal::GRAPH_STATE_IDLE);
        GuiRecordingDc dc(v);
        v.update_content(dc);
        EXPECT_EQ(v.get_pending_attr_links().get_count(), 0u);
    }
}

// Adds a class with a switch, an input and an output-side value, read together with its module,
// since the pass-through names are held by the module and not by the object.
class NodalSyncPassTest : public NodalSyncTest {
protected:
    void SetUp() override
    {
        NodalSyncTest::SetUp();
        ASSERT_NE(read_with_modules("class \"Pass\" { bool \"bypass\" reference \"input\" double \"gain\" }"), nullptr);
    }
};

TEST_F(NodalSyncPassTest, ThePassThroughSwitchSetsAndClearsTheNodesPassThrough)
{
    NodalTestView& v = make_view();
    OfObject* o = add("p", "Pass");
    ASSERT_NE(o->get_module(), nullptr);
    // The switch comes first, then the master input, then the attribute whose zone the node
    // reports as its pass-through. The node already exists, so it starts with none until the
    // switch changes.
    o->get_module()->set_pass_through_names("bypass", "input", "gain");
    NodalBaseObject* node = node_of(*o);
    ASSERT_NE(node, nullptr);
    NodalBaseAttr* gain = zone_of(v, o->get_attribute("gain"));
    NodalBaseAttr* bypass = zone_of(v, o->get_attribute("bypass"));
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(node->get_pass_through(), nullptr);
    o->get_attribute("bypass")->set_bool(true);
    EXPECT_EQ(node->get_pass_through(), gain);
    EXPECT_TRUE(bypass->get_is_ghost());  // the zones were refreshed
    o->get_attribute("bypass")->set_bool(false);
    EXPECT_EQ(node->get_pass_through(), nullptr);
    EXPECT_FALSE(bypass->get_is_ghost());
    // A change of the master input passes through again while the switch is on.
    o->get_attribute("bypass")->set_bool(true);
    // Cleared by hand while the switch stays on. Otherwise the last check would already hold from
    // turning the switch on and would prove nothing about the input.
    node->set_pass_through(nullptr);
    o->get_attribute("input")->add_object(add("source"), nullptr);
    EXPECT_EQ(node->get_pass_through(), gain);
}

// ---- Positions and node states -------------------------------------------------------------------

TEST_F(NodalSyncTest, NodesTakeTheStoredPositionAndStateOrStoreTheDefaults)
{
    // Set before the view is made so that the view starts with it, which the assertion below
    // confirms.
    app().get_preferences().set_long_value("nodal_view", "default_node_state", 2);
    NodalTestView& v = make_view();
    ASSERT_EQ(v.get_default_display_mode(), 2);
    // The slot has to be named before anything is added, because a new node reads its position
    // from that slot, or writes the defaults there.
    v.set_position_slot("slot");
    OfObject* fresh = add("fresh");
    RUzuzVec3<int> stored;
    ASSERT_TRUE(fresh->get_position("slot", stored));
    // The third number is the display state. With nothing stored the node writes position 0, 0 and
    // the preferred state 2, which hides the zones.
    EXPECT_EQ(stored, RUzuzVec3<int>(0, 0, 2));
    EXPECT_EQ(node_of(*fresh)->get_local_pos(), RUzuzVec2<int>(0, 0));
    EXPECT_EQ(node_of(*fresh)->get_zones_display_mode(), GuiNodalNode::ZONE_DISPLAY_NONE);

    // The node must not be made at once, or it would store the defaults first. With the hook
    // emptied, the position is stored before the node is created by hand.
    v.object_added = [](OfObject&) {};
    OfObject* placed = add("placed");
    placed->set_position("slot", RUzuzVec3<int>(30, -40, 1));
    ASSERT_NE(v.create_node(*placed, nullptr), nullptr);
    EXPECT_EQ(node_of(*placed)->get_local_pos(), RUzuzVec2<int>(30, -40));
    // The stored state 1 wins over the default 2, so the node shows its connected zones only.
    EXPECT_EQ(node_of(*placed)->get_zones_display_mode(), GuiNodalNode::ZONE_DISPLAY_CONNECTED);
}

TEST_F(NodalSyncTest, PositionAndStateEventsOfTheViewsSlotMoveAndReshapeTheNode)
{
    NodalTestView& v = make_view();
    v.set_position_slot("slot");
    OfObject* a = add("a");
    NodalBaseObject* node = node_of(*a);
    ASSERT_NE(node, nullptr);
    a->set_position("slot", RUzuzVec2<int>(5, 6));
    EXPECT_EQ(node->get_local_pos(), RUzuzVec2<int>(5, 6));
    a->set_position("other", RUzuzVec2<int>(100, 100));  // another view's slot
    EXPECT_EQ(node->get_local_pos(), RUzuzVec2<int>(5, 6));
    // With this flag on, the view takes the event for its own and leaves the node alone: the slot
    // now holds 7, 8 while the node stays at 5, 6.
    v.set_is_move_issuer(true);  // the graph writing positions itself
    a->set_position("slot", RUzuzVec2<int>(7, 8));
    v.set_is_move_issuer(false);
    EXPECT_EQ(node->get_local_pos(), RUzuzVec2<int>(5, 6));
    // A state event uses the same slot names as a position event. State 1 switches the node to its
    // connected zones.
    a->set_nodal_property("slot", 1);
    EXPECT_EQ(node->get_zones_display_mode(), GuiNodalNode::ZONE_DISPLAY_CONNECTED);
}

TEST_F(NodalSyncTest, ObjectsOfAnyContextAreFollowedWithoutListenersOnEachForMovesStatesAndFlags)
{
    // A graph of 10^5 nodes kept three listeners on each object for these:
    // the graph hears them once, from the contexts' relays.
    NodalTestView& v = make_view();
    v.set_position_slot("slot");
    OfContext* shot = factory().get_root().add_context("shot", nullptr);
    ASSERT_NE(shot, nullptr);
    // One object sits at the root and one in a nested context, so the second is heard only if the
    // relay works below the top level.
    OfObject* objects[] = {add("top"), add("inner", "Node", shot)};
    for (OfObject* object : objects) {
        SCOPED_TRACE(object->get_full_name().get_data());
        NodalBaseObject* node = node_of(*object);
        ASSERT_NE(node, nullptr);
        // No handler may be found on the object itself for any of the three events. The changes
        // that follow must still reach the node, which leaves the contexts' relay as their way in.
        for (const char* name :
             {"EVT_ID_OF_ITEM_POSITION_CHANGED", "EVT_ID_OF_ITEM_NODAL_PROPERTY_CHANGED", "EVT_ID_OF_ITEM_FLAGS"})
            EXPECT_FALSE(object->may_have_handlers(CoreString(name))) << name;
        object->set_position("slot", RUzuzVec2<int>(15, -25));
        EXPECT_EQ(node->get_local_pos(), RUzuzVec2<int>(15, -25));
        object->set_nodal_property("slot", 1);
        EXPECT_EQ(node->get_zones_display_mode(), GuiNodalNode::ZONE_DISPLAY_CONNECTED);
        object->set_disabled(true);
        EXPECT_TRUE(node->get_is_ghost());
        object->set_disabled(false);
        EXPECT_FALSE(node->get_is_ghost());
    }
}

TEST_F(NodalSyncTest, AMissingPositionOrStateIsLoggedAtDebugAndReadAsZero)
{
    NodalTestView& v = make_view();
    v.set_position_slot("slot");
    OfObject* a = add("a");
    NodalBaseObject* node = node_of(*a);
    ASSERT_NE(node, nullptr);
    // Position and state start away from zero, at 5, 6 and 2. Otherwise falling back to zero would
    // look the same as doing nothing.
    a->set_position("slot", RUzuzVec3<int>(5, 6, 2));
    ASSERT_EQ(node->get_zones_display_mode(), GuiNodalNode::ZONE_DISPLAY_NONE);
    a->remove_position("slot");
    // The capture starts after the slot is removed, so it holds just what the two events sent
    // below cause.
    CoreLogCapture log(4);
    // Sent as the scene sends them: the object's context relays them to the factory.
    a->send_event("EVT_ID_OF_ITEM_POSITION_CHANGED");
    a->send_event("EVT_ID_OF_ITEM_NODAL_PROPERTY_CHANGED");
    const std::string name = a->get_full_name().get_data();
    // The comparison is exact: one message for each event, in the order they were sent, with the
    // object's full name and the slot.
    EXPECT_EQ(log.get_texts(4),
              (std::vector<CoreString>{
                  CoreString(("NodalBase::on_item_move: " + name + " has no position for slot: slot\n").c_str()),
                  CoreString(("NodalBase::on_item_property: " + name + " has no property for slot: slot\n").c_str())}));
    // The node doesn't keep its last values. It moves from 5, 6 to the origin, and its state goes
    // from 2 to 0, which shows all zones.
    EXPECT_EQ(node->get_local_pos(), RUzuzVec2<int>(0, 0));
    EXPECT_EQ(node->get_zones_display_mode(), GuiNodalNode::ZONE_DISPLAY_ALL);
}

// ---- The view's own creation ---------------------------------------------------------------------

TEST_F(NodalSyncTest, AnObjectAddedWhileTheViewCreatesItemsIsSelectedAndGetsNoNodeHere)
{
    // The view sits inside a viewport here because the new object is expected in that viewport's
    // active selection.
    auto* viewport = new GuiViewportWidget(*window, 0, 0, 850, 650);  // a child of the window
    view = new NodalTestView(*viewport, 0, 0, 800, 600);              // a child of the viewport
    viewport->set_active_selection_slot(AppSelection::get_local_slot_label());
    // While this flag is on, the view treats added objects as its own creations: it selects them
    // and skips the addition hook, so the counter stays at 0.
    view->set_is_selection_change_issuer(true);
    OfObject* made = add("made");
    EXPECT_EQ(view->added_objects, 0u);
    EXPECT_EQ(node_of(*made), nullptr);
    const CoreVector<OfItem*>& selected = viewport->get_active_selection();
    ASSERT_EQ(selected.get_count(), 1u);
    EXPECT_EQ(selected[0], made);
    view->set_is_selection_change_issuer(false);
    // With the flag off, an addition takes the ordinary way again. The count of 1 covers this
    // object only, not the one made before.
    add("later");
    EXPECT_EQ(view->added_objects, 1u);
}

// ---- Creation classes ---------------------------------------------------------------------------

TEST_F(NodalSyncTest, CreationClassesAreProjectItemsThatExistAndObjectsFollowThem)
{
    OfClassFactory& classes = factory().get_classes();
    // Registered first, because the classes read next name it as their base, directly or through
    // Shape. Loose has no base and is there to be refused.
    classes.add("ProjectItem", "", 0);
    ASSERT_NE(read("class \"Shape\" \"ProjectItem\" { double \"r\" }"), nullptr);
    ASSERT_NE(read("class \"Loose\" { double \"r\" }"), nullptr);
    ASSERT_NE(read("class \"NodalItemDot\" \"Shape\" { double \"r\" }"), nullptr);
    struct Case {
        bool application_view;
        std::vector<std::string> offered;
    };
    int added = 0;
    // Loose is in the filter but is no project item, so neither view offers it, and the null entry
    // adds nothing. The application's view has Context and Reference on top of what the plain view
    // offers.
    for (const Case& c :
         {Case{false, {"NodalItemDot", "Shape"}}, Case{true, {"Context", "NodalItemDot", "Reference", "Shape"}}}) {
        // Both branches leave the new view in the fixture's pointer, which is what the end of the
        // loop destroys.
        NodalTestView& v = c.application_view ? *(view = new NodalView(*window, 0, 0, 800, 600)) : make_view();
        v.get_filter_classes().add(classes.exists("Shape"));
        v.get_filter_classes().add(classes.exists("Loose"));
        v.get_filter_classes().add(nullptr);
        // A class added rebuilds the list.
        ASSERT_NE(read(("class \"Added" + std::to_string(++added) + "\" { double \"r\" }").c_str()), nullptr);
        std::vector<std::string> offered = list_names(v.get_class_creation_widget()->get_list());
        std::sort(offered.begin(), offered.end());
        EXPECT_EQ(offered, c.offered) << c.application_view;
        // The view is destroyed and the pending deletions are run before the next one is made, so
        // two views never follow the same scene changes.
        view->destroy();
        pump_deletions();
    }
    NodalTestView& v = make_view();
    v.get_filter_classes().add(classes.exists("Shape"));
    struct Object {
        const char* cls;
        bool offered;
    };
    // The qualified call runs the base class's filter even if the test view overrides it.
    // NodalItemDot is offered for creation above, yet an object of that class is refused here.
    for (const Object& o : {Object{"Shape", true}, Object{"Loose", false}, Object{"NodalItemDot", false}})
        EXPECT_EQ(v.NodalBase::filter_object(*add(o.cls, o.cls)), o.offered) << o.cls;
}

// ---- Queued link work ----------------------------------------------------------------------------

TEST_F(NodalSyncTest, AReferenceSetWhileALinkWaitsIsDrawnOnlyAtTheNextRepaint)
{
    NodalTestView& v = make_view();
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfAttr* input = a->get_attribute("input");
    v.set_state(GuiNodal::GRAPH_STATE_LINK_WAITING);
    // The reference is already set in the scene after this line, but while the view waits for a
    // link it only queues the zone, so no link is listed yet.
    input->set_object(b, 0, nullptr);
    EXPECT_EQ(v.get_attr_links(*input), nullptr);
    v.set_state(GuiNodal::GRAPH_STATE_IDLE);
    GuiRecordingDc dc(v);
    v.update_content(dc);
    ASSERT_NE(v.get_attr_links(*input), nullptr);
    EXPECT_EQ(v.get_attr_links(*input)->get_count(), 1u);
    // The link is looked up by its two ends: the zone of the referring attribute and the node of
    // the object it refers to.
    EXPECT_NE(v.check_link_exists(zone_of(v, input), node_of(*b)), nullptr);
    // Otherwise at once.
    input->set_object(nullptr, 0, nullptr);
    EXPECT_EQ(v.get_attr_links(*input), nullptr);
}

// A link the widget is creating, detaching or destroying is left alone by
// the queued recomputations, whichever queue holds the work; a normal one
// that no value stands for goes.
TEST_F(NodalSyncTest, QueuedLinkWorkLeavesLinksInAGestureAlone)
{
    NodalTestView& v = make_view();
    struct Case {
        GuiNodalLink::LinkState state;
        int queue;  // 0 zones, 1 nodes, 2 objects
        bool kept;
    };
    const Case cases[] = {
        {GuiNodalLink::LINK_STATE_CREATION, 0, true},    {GuiNodalLink::LINK_STATE_DESTRUCTION, 0, true},
        {GuiNodalLink::LINK_STATE_DESTROYED, 0, true},   {GuiNodalLink::LINK_STATE_NORMAL, 0, false},
        {GuiNodalLink::LINK_STATE_CREATION, 1, true},    {GuiNodalLink::LINK_STATE_DESTROYED, 1, true},
        {GuiNodalLink::LINK_STATE_NORMAL, 1, false},     {GuiNodalLink::LINK_STATE_DESTRUCTION, 2, true},
        {GuiNodalLink::LINK_STATE_NORMAL, 2, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Items of earlier cases stay in the same view, so each pair gets its own names, such as
        // a3 and b3 for the fourth case.
        const std::string tag = std::to_string(n++);
        OfObject* a = add(("a" + tag).c_str());
        OfObject* b = add(("b" + tag).c_str());
        OfAttr* input = a->get_attribute("input");
        input->set_object(b, 0, nullptr);
        ASSERT_NE(v.get_attr_links(*input), nullptr) << tag;
        // The view is idle, so setting the reference has already made the link. It is fetched
        // before the reference is cleared, while the attribute still leads to it.
        GuiNodalLink* link = (*v.get_attr_links(*input))[0];
        link->set_state(c.state);
        // The view's own change: the work is left to the queue.
        input->set_object(nullptr, 0, static_cast<void*>(&v));
        ASSERT_TRUE(v.get_links().contains(link)) << tag;
        if (c.queue == 0) v.add_pending_attr_links(*zone_of(v, input));
        if (c.queue == 1) v.add_pending_node_links(*node_of(*a));
        // Queuing the object reaches the same link by a longer way than its zone or its node. For
        // a7 the link is being destroyed and stays, for a8 it is normal and goes.
        if (c.queue == 2) v.add_pending_object_links(*a);
        GuiRecordingDc dc(v);
        v.update_content(dc);
        // A link that went may no longer exist, so it is only searched for here, and the message
        // prints the state from the table instead of reading the link.
        EXPECT_EQ(v.get_links().contains(link), c.kept) << tag << " state " << c.state;
        // A kept link returns to normal before the next case runs its update on the same view.
        if (c.kept) link->set_state(GuiNodalLink::LINK_STATE_NORMAL);
    }
}

// Backdrops, notes, subnets and dots leave through their own removals (a
// dot's comes back through remove_node: it must not go round again).
TEST_F(NodalSyncTest, BackdropsNotesSubnetsAndDotsGoThroughTheirOwnRemovals)
{
    NodalTestView& v = make_view();
    auto* backdrop = new GuiNodalBackdrop(v, "backdrop", 0, 0);  // the graph's once added
    auto* note = new GuiNodalNote(v, "note", 0, 0);
    auto* subnet = new GuiNodalSubnet(v, "subnet", 0, 0, "");
    auto* dot = new GuiNodalDot(v, GuiNodalNodeBase::NODE_ANCHOR_SIDES, 10);
    v.add_backdrop(*backdrop);
    v.add_note(*note);
    v.add_subnet(*subnet);
    v.add_dot(*dot);
    // A dot is listed among the ordinary nodes as well, so its removal has to clear that list too.
    ASSERT_TRUE(v.get_nodes().contains(dot));
    // All four go in through the general removal, which has to find the right list for each kind.
    // The empty lists below show that none was left in its own.
    v.remove_node(*backdrop);
    v.remove_node(*note);
    v.remove_node(*subnet);
    v.remove_node(*dot);
    EXPECT_EQ(v.get_backdrops().get_count(), 0u);
    EXPECT_EQ(v.get_notes().get_count(), 0u);
    EXPECT_EQ(v.get_subnets().get_count(), 0u);
    EXPECT_EQ(v.get_nodes().get_count(), 0u);
}

// A hidden node at the top of the graph comes back once a link reaches it.
TEST_F(NodalSyncTest, AHiddenTopNodeIsShownWhenItGetsAnInputConnection)
{
    make_view();
    OfObject* a = add("a");
    OfObject* b = add("b");
    node_of(*a)->set_is_hidden(true, true);
    a->get_attribute("size")->set_double(2.0);  // no link yet: still hidden
    EXPECT_TRUE(node_of(*a)->get_is_hidden());
    // The view is idle, so the link is made within this call and the node is shown without an
    // update in between.
    a->get_attribute("input")->set_object(b, 0, nullptr);
    EXPECT_FALSE(node_of(*a)->get_is_hidden());
}

// Objects deleted through the delete command take their nodes with them and
// leave the others in their drawing order; one undo brings each back with
// its node where it was, drawn after the kept ones in the scene's order.
TEST_F(NodalSyncTest, DeletedObjectsTakeTheirNodesAndOneUndoBringsThemBackWhereTheyWere)
{
    NodalTestView& v = make_view();
    // The places are stored under this slot. The nodes brought back by the undo can only find
    // their positions there, so it is set before any object is added.
    v.set_position_slot("graph");
    window->show();
    v.show();
    const char* names[6] = {"a", "b", "c", "d", "e", "f"};
    OfObject* objects[6];
    RUzuzVec2<int> places[6];
    for (int i = 0; i < 6; ++i) {
        objects[i] = add(names[i]);
        ASSERT_NE(node_of(*objects[i]), nullptr);
        // Lays the nodes out in three columns and two rows: for i = 4 this gives 30 + 140 * 1 =
        // 170 and 40 + 120 * 1 = 160. No two nodes share a place, so a mix-up would show.
        places[i] = RUzuzVec2<int>(30 + 140 * (i % 3), 40 + 120 * (i / 3));
        // The place is written to the scene, not to the node. The node has to follow through the
        // position event, which the next line checks.
        objects[i]->set_position("graph", RUzuzVec3<int>(places[i].x, places[i].y, 0));
        ASSERT_EQ(node_of(*objects[i])->get_local_pos(), places[i]);
    }
    v.make_current();
    v.update_content(v.get_dc());
    // Lists the object names in drawing order, first drawn first, and leaves out items that stand
    // for no object.
    auto order = [&] {
        std::vector<std::string> out;
        for (GuiNodalNodeBase* item : v.get_draw_order())
            if (auto* node = dynamic_cast<NodalBaseObject*>(item)) out.push_back(node->get_object()->get_name().get_data());
        return out;
    };
    ASSERT_THAT(order(), ElementsAre("a", "b", "c", "d", "e", "f"));
    AppBuiltinCommands& builtin = app().get_builtin_commands();
    OfCommandManager& history = app().get_command_manager();
    struct Case {
        const char* name;
        std::vector<int> deleted;
        std::vector<std::string> kept;
    };
    const Case cases[] = {{"front", {0, 1}, {"c", "d", "e", "f"}},
                          {"back first", {5, 3, 4}, {"a", "b", "c"}},
                          {"scattered", {4, 0, 2}, {"b", "d", "f"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, because the undo before it has changed the order. After the
        // first case it is c, d, e, f, a, b.
        const std::vector<std::string> before = order();
        CoreVector<CoreString> paths;
        // The paths are taken before the deletion and follow the table's order, so "back first"
        // deletes f, then d, then e.
        for (int i : c.deleted) paths.add(objects[i]->get_full_name());
        ASSERT_TRUE(builtin.delete_items(paths));
        EXPECT_EQ(v.get_nodes().get_count(), 6u - unsigned(c.deleted.size()));
        // The survivors are expected in their current drawing order, not in the table's: in the
        // second case a, b and c are drawn as c, a, b.
        std::vector<std::string> kept;
        for (const std::string& name : before)
            if (std::find(c.kept.begin(), c.kept.end(), name) != c.kept.end()) kept.push_back(name);
        EXPECT_EQ(order(), kept);
        history.undo();
        for (int i = 0; i < 6; ++i) {
            // Each object is fetched again by name, since the ones brought back need not be at
            // their old addresses. The next case takes its paths from this array.
            objects[i] = factory().get_root().get_object(names[i]);
            ASSERT_NE(objects[i], nullptr) << names[i];
            ASSERT_NE(node_of(*objects[i]), nullptr) << names[i];
            EXPECT_EQ(node_of(*objects[i])->get_local_pos(), places[i]) << names[i];
        }
        EXPECT_EQ(v.get_nodes().get_count(), 6u);
        // Made again in the scene's order.
        std::vector<std::string> back = kept;
        // A sorted copy puts the deleted indexes in the scene's order, whatever order they were
        // deleted in: 5, 3, 4 becomes 3, 4, 5. The second case thus ends as c, a, b, d, e, f, and
        // the third as b, d, f, a, c, e.
        std::vector<int> deleted = c.deleted;
        std::sort(deleted.begin(), deleted.end());
        for (int i : deleted) back.push_back(names[i]);
        EXPECT_EQ(order(), back);
    }
}
