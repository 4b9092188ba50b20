// Connection rules: which attribute takes which object or dot, the commands
// and batches a made connection records, the dot input's change through
// every attribute the dot feeds, and the greying and highlighting of a link
// drag (the widget's hook order, scripted on the test view).
#include <functional>
#include <string>
#include <vector>

#include <FL/Fl.H>

#include "nodal_link_test_support.h"
#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_object.h"
#include "qd_application/testing/app_nodal_item_classes.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"
#include "qd_node_graph/nodal_base_dot.h"
#include "qd_node_graph/nodal_dot_manager.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_command.h"

namespace {

// Counts the rule calls of a link drag.
class ConnectView : public RuleDispatchView {
public:
    using RuleDispatchView::RuleDispatchView;
    // Counts first and then forwards, so the rule's answer and its apply behaviour are those of
    // the base view.
    bool can_connect_nodes(GuiNodalNodeBase* from, GuiNodalNodeBase* to, bool apply) override
    {
        ++connect_calls;
        return RuleDispatchView::can_connect_nodes(from, to, apply);
    }
    // Lets a test call the attribute and object rule directly, without a drag. With apply false
    // the rule just answers; with apply true it also makes the connection through commands.
    bool attr_takes(OfAttr& attr, OfObject& object, bool apply, bool creating)
    {
        return is_connection_possible(attr, object, apply, creating);
    }
    // The same rule for a dot dropped on an attribute: what gets assigned is the object at the
    // dot's input, not the dot's own object.
    bool zone_takes(NodalBaseAttr& zone, NodalBaseDot& dot, bool apply) { return is_connection_possible(zone, dot, apply); }
    // The opposite direction: the node's object becomes the input of the dot, and the attributes
    // the dot feeds change with it.
    bool input_takes(NodalBaseObject& node, NodalBaseDot& dot, bool apply)
    {
        return is_connection_possible(node, dot, apply);
    }
    // The count goes up after the base draw has returned, so a test that sees a higher count knows
    // that a whole draw has finished and can read the links and positions it left.
    void draw(GuiDc& dc) override
    {
        NodalTestView::draw(dc);
        ++draws;
    }
    using GuiNodal::get_object_under_mouse;
    int connect_calls = 0;
    int draws = 0;
};

}  // namespace

// Fixture for the rule tests. It registers the classes, puts a ConnectView in the window and
// offers short ways to reach nodes, dots, zones and attributes. Tests set up state by writing
// attributes directly and then clear the recorded calls, so that the transcript holds just what
// the rule did.
class NodalConnectTest : public NodalTest {
protected:
    // The classes are read before the view is built and before a test adds objects, since add()
    // takes a class name such as "Holder" or "Sub".
    void SetUp() override
    {
        NodalTest::SetUp();
        ASSERT_TRUE(read("class \"Sub\" \"Node\" { }"));
        ASSERT_TRUE(read("class \"Other\" { }"));
        // One attribute for each case the rule tells apart: a single reference, an array and a
        // list that accept "Node", a texturable number, a plain number and a reference that
        // declares no filter.
        ASSERT_TRUE(read("class \"Holder\" { reference \"single\" { filter \"Node\" } "
                         "reference[] \"many\" { filter \"Node\" } list<reference> \"items\" { filter \"Node\" } "
                         "double \"tex\" { texturable yes } double \"plain\" reference \"bare\" }"));
        // Brings in the item classes, among them "NodalItemDot", which the tests use for their
        // relay objects.
        ASSERT_TRUE(add_nodal_item_classes(factory().get_classes()));
        cview = new ConnectView(*window, 0, 0, 800, 600);  // a child of the window
        view = cview;
        // Adding an object does nothing in the view by itself. Nodes appear when a test calls
        // node() or dot(), which lets some tests keep an object without a node.
        view->object_added = [](OfObject&) {};
        view->set_position_slot("graph");
        // The mute flag is static and so outlives a view. Setting it here gives each test the same
        // start, whatever ran before.
        NodalDotManager::mute(false);
    }
    void TearDown() override
    {
        // A fatal assertion can leave a test while it has the manager muted, so the flag is put
        // back here too and not just at the end of the test body.
        NodalDotManager::mute(false);
        NodalTest::TearDown();
    }
    // Kept out of SetUp because one test needs a time in which no "Texture" class exists.
    // "Checker" derives from "Texture", so accepting it also shows that subclasses count.
    void add_texture_classes()
    {
        ASSERT_TRUE(read("class \"Texture\" { }"));
        ASSERT_TRUE(read("class \"Checker\" \"Texture\" { }"));
    }
    AppBuiltinCommands& commands() { return app().get_builtin_commands(); }
    std::vector<std::string> transcript() { return command_transcript(commands()); }
    NodalBaseObject& node(OfObject& object) { return make_object_node(*view, object); }
    NodalBaseDot& dot(OfObject& object) { return make_dot(*view, object); }
    // Finds the node's zone for a named attribute by searching its attribute zones; those without
    // an attribute are skipped. The result is null when nothing matches, and callers dereference
    // it at once, so the name must be one the node shows.
    NodalBaseAttr* zone(NodalBaseObject& n, const char* name)
    {
        CoreVector<NodalBaseAttr*> zones;
        n.get_attr_nodes(zones, 0);
        for (NodalBaseAttr* z : zones)
            if (z->get_attr() && z->get_attr()->get_name() == name) return z;
        return nullptr;
    }
    // Dereferences the lookup without a test, so the name has to exist on the object's class or
    // have been added to the object before.
    OfAttr& attr(OfObject& object, const char* name) { return *object.get_attribute(name); }
    ConnectView* cview = nullptr;
};

// ---- Rule: an attribute takes an object -------------------------------------------------------------

TEST_F(NodalConnectTest, RulesOverAttributeKindsAcceptOrRefuseAndRecordTheExactCommands)
{
    add_texture_classes();
    OfObject* n = add("n");
    OfObject* sub = add("sub", "Sub");
    OfObject* other = add("other", "Other");
    OfObject* checker = add("checker", "Checker");
    OfObject* held = add("held");
    // One row of the rule table. The setup runs on a new holder before the rule is asked, and
    // calls lists the commands that applying must record, written for a holder named "h".
    struct Case {
        const char* label;
        const char* attr;
        OfObject* object;
        std::function<void(OfObject&)> setup;
        bool accepted;
        std::vector<std::string> calls;
    };
    const std::function<void(OfObject&)> none = [](OfObject&) {};
    const Case cases[] = {
        {"single", "single", n, none, true, {"SetValue(project://h.single;project://n)"}},
        {"subclass of the filter", "single", sub, none, true, {"SetValue(project://h.single;project://sub)"}},
        {"not of the filter", "single", other, none, false, {}},
        {"array with values: replaced", "many", n,
         [&](OfObject& o) {
             // Two values already present make the rule replace the whole array with one SetValue.
             // The next row starts from an empty array and gets AddValue instead.
             attr(o, "many").add_object(held);
             attr(o, "many").add_object(held);
         },
         true, {"SetValue(project://h.many;project://n)"}},
        {"array without values: added", "many", n, none, true, {"AddValue(project://h.many;project://n)"}},
        {"list", "items", n, none, true, {"AddValue(project://h.items;project://n)"}},
        {"texturable takes a texture", "tex", checker, none, true, {"SetTexture(project://h.tex;project://checker)"}},
        {"texturable refuses a non-texture", "tex", n, none, false, {}},
        {"other kind", "plain", checker, none, false, {}},
        {"no filters", "bare", n, [](OfObject& o) { o.get_attribute("bare")->set_object_filters(CoreArray<CoreString>(), nullptr); },
         false, {}},
        {"read-only parent", "single", n, [](OfObject& o) { o.set_read_only(true); }, false, {}},
        {"user-locked parent", "single", n, [](OfObject& o) { o.set_user_locked(true); }, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The row's index in the table makes the name unique, so row 3 works on "t3". A new holder
        // for each row keeps a connection made by one row from changing the start of the next.
        OfObject* target = add(("t" + std::to_string(&c - cases)).c_str(), "Holder");
        c.setup(*target);
        // Cleared after the setup, so that nothing the setup may have recorded is taken for the
        // rule's work.
        commands().clear_calls();
        // The check has to come before the applied call: applying fills the attribute, and an
        // array that was empty would then count as one with values.
        EXPECT_EQ(cview->attr_takes(attr(*target, c.attr), *c.object, false, true), c.accepted);
        EXPECT_TRUE(transcript().empty()) << "a check records nothing";
        EXPECT_EQ(cview->attr_takes(attr(*target, c.attr), *c.object, true, true), c.accepted);
        std::vector<std::string> expected;
        for (std::string line : c.calls) {
            const std::string h_name = "project://h.", t_name = target->get_full_name().get_data() + std::string(".");
            if (auto at = line.find(h_name); at != std::string::npos) line.replace(at, h_name.size(), t_name);
            expected.push_back(line);
        }
        // For a refused row the expected list is empty, so this also proves that a refusal records
        // nothing even when apply is true.
        EXPECT_EQ(transcript(), expected);
    }
}

// A command the host refuses changed nothing: the connection is not made.
TEST_F(NodalConnectTest, AConnectionTheCommandRefusesIsNotMade)
{
    OfObject* n = add("n");
    OfObject* held = add("held");
    struct Case {
        const char* label;
        const char* attr;
        std::function<void(OfObject&)> setup;
    };
    const Case cases[] = {
        {"single", "single", [](OfObject&) {}},
        {"array without values", "many", [](OfObject&) {}},
        {"array with values", "many", [&](OfObject& o) { attr(o, "many").add_object(held); }},
        {"list", "items", [](OfObject&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OfObject* target = add(("t" + std::to_string(&c - cases)).c_str(), "Holder");
        c.setup(*target);
        // n refers to the target: the target referring to n would close a loop.
        OfAttr* back = n->add_attribute("back", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE,
                                        OfAttr::VISUAL_HINT_DEFAULT, "General");
        // Written straight on the attribute with the cyclic check turned off, so this reference is
        // in place before the rule is asked and is not part of what is tested.
        back->set_object(target, 0, nullptr, OfAttr::CyclicCheckInfo::NO_CHECK);
        // The values are copied before the attempt. The array row matters most here: its SetValue
        // would replace "held", and a refused command must leave "held" where it was.
        CoreVector<CoreString> before;
        attr(*target, c.attr).get_values(before, OfAttr::VALUE_PAGE_LIVE, true);
        // The check looks at kinds and filters and says yes, while the applied call says no. The
        // loop is found by the command, so a caller must use the result of the applied call and
        // not that of an earlier check.
        EXPECT_TRUE(cview->attr_takes(attr(*target, c.attr), *n, false, true)) << "the rule itself allows it";
        EXPECT_FALSE(cview->attr_takes(attr(*target, c.attr), *n, true, true));
        CoreVector<CoreString> after;
        attr(*target, c.attr).get_values(after, OfAttr::VALUE_PAGE_LIVE, true);
        EXPECT_EQ(after.get_count(), before.get_count());
        // Bounded by both counts, so a wrong count is reported by the line above and does not lead
        // to a read past the end.
        for (unsigned i = 0; i < after.get_count() && i < before.get_count(); ++i) EXPECT_EQ(after[i], before[i]);
        // The same n serves all rows. Without the removal the next row would add a second "back"
        // and n would go on referring to the holder of this row.
        n->remove_attribute("back");
    }
}

// The texture class is looked up again while it is missing: none registered refuses.
TEST_F(NodalConnectTest, ATexturableAttributeRefusesEveryObjectUntilATextureClassIsRegistered)
{
    OfObject* t = add("t", "Holder");
    OfObject* n = add("n");
    EXPECT_FALSE(cview->attr_takes(attr(*t, "tex"), *n, true, true));
    // Registered after the first refusal on purpose: if the rule had remembered the missing class,
    // "checker" would be refused below.
    add_texture_classes();
    OfObject* checker = add("checker", "Checker");
    // Still refused, now because n is not a texture. The class exists, so this is the filter's
    // answer and not that of a failed lookup.
    EXPECT_FALSE(cview->attr_takes(attr(*t, "tex"), *n, false, true));
    EXPECT_TRUE(cview->attr_takes(attr(*t, "tex"), *checker, false, true));
}

// ---- Rules: an attribute and a dot ------------------------------------------------------------------

TEST_F(NodalConnectTest, ADotWithoutOutputsTakesAnyAttributeOneFeedingATextureSlotOnlyTexturableOnes)
{
    add_texture_classes();
    OfObject* t = add("t", "Holder");
    OfObject* relay = add("relay", "NodalItemDot");
    NodalBaseObject& nt = node(*t);
    NodalBaseDot& d = dot(*relay);
    OfObject* fed = add("fed", "Holder");
    // The expected answer for one attribute in three states of the same dot: feeding nothing,
    // feeding a texture slot, and carrying a filter whose class does not exist.
    struct Row {
        const char* attr;
        bool free_dot, texture_dot, unknown_filter;
    };
    const Row rows[] = {
        {"single", true, false, false}, {"many", true, false, false}, {"items", true, false, false},
        {"tex", true, true, false},     {"plain", true, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.attr);
        // The dot has neither an input nor outputs here, so no object's class and no filter stands
        // in the way, and even the plain number takes it.
        EXPECT_EQ(cview->zone_takes(*zone(nt, r.attr), d, false), r.free_dot);
    }
    // Feeding a texture slot: the manager's filter names the texture class.
    NodalDotManagerAccess::feed(view->get_dot_manager(), *relay, attr(*fed, "tex"));
    CoreArray<CoreString> filters(1);
    filters[0] = "Texture";
    attr(*relay, "input").set_object_filters(filters, nullptr);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.attr);
        EXPECT_EQ(cview->zone_takes(*zone(nt, r.attr), d, false), r.texture_dot);
    }
    // A filter naming an unregistered class must refuse all five attributes, "tex" included. An
    // unknown name does not count as having no filter.
    filters[0] = "NoSuchClass";
    attr(*relay, "input").set_object_filters(filters, nullptr);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.attr);
        EXPECT_EQ(cview->zone_takes(*zone(nt, r.attr), d, false), r.unknown_filter);
    }
    // Every call above was a check with apply false, so the transcript must still be empty.
    EXPECT_TRUE(transcript().empty());
}

// Two dots are tried on the same attribute. One has an input of the wrong class and must leave no
// trace; the other must set the value, join the dot's outputs and make the drawn link start at the
// dot.
TEST_F(NodalConnectTest, AZoneTakingADotWithAnInputSetsTheValueInsideConnectDotAndRoutesTheLinkThroughTheDot)
{
    OfObject* t = add("t", "Holder");
    OfObject* n = add("n");
    OfObject* other = add("other", "Other");
    OfObject* relay = add("relay", "NodalItemDot");
    NodalBaseObject& nt = node(*t);
    NodalBaseObject& nn = node(*n);
    NodalBaseObject& no = node(*other);
    NodalBaseDot& d = dot(*relay);
    attr(*relay, "input").set_object(n);
    ASSERT_EQ(d.get_input_node(), &nn);
    commands().clear_calls();

    // Refused: nothing recorded, no batch left open.
    NodalBaseDot& d2 = dot(*add("relay2", "NodalItemDot"));
    // The input is an "Other", which the "Node" filter of "single" refuses. The dot's own class
    // plays no part in that.
    attr(d2.get_object(), "input").set_object(other);
    ASSERT_EQ(d2.get_input_node(), &no);
    commands().clear_calls();
    EXPECT_FALSE(cview->zone_takes(*zone(nt, "single"), d2, true));
    EXPECT_TRUE(transcript().empty());
    // A batch left open by a refusal would take in whatever commands came next, so the open batch
    // names are checked as well as the transcript.
    EXPECT_TRUE(app().get_command_manager().get_batch_names().is_empty());

    EXPECT_TRUE(cview->zone_takes(*zone(nt, "single"), d, true));
    const std::vector<std::string> calls = transcript();
    ASSERT_FALSE(calls.empty());
    // The value is n, the dot's input, and not the relay: the dot changes how the link is drawn,
    // while the attribute refers to the real source. The transcript puts the batch name in
    // brackets after the command.
    EXPECT_EQ(calls[0], "SetValue(project://t.single;project://n)[ConnectDot]");
    // The dot item's own recording joins the batch.
    for (const std::string& line : calls) EXPECT_NE(line.find("[ConnectDot"), std::string::npos) << line;
    EXPECT_TRUE(app().get_command_manager().get_batch_names().is_empty());
    EXPECT_EQ(attr(*t, "single").get_object(), n);
    const CoreSet<const OfAttr*>* outputs = view->get_dot_manager().get_dot_attrs(*relay);
    ASSERT_NE(outputs, nullptr);
    // Besides the value, the manager must know that the relay feeds this attribute. That record is
    // what later input changes follow.
    EXPECT_TRUE(outputs->exists(&attr(*t, "single")));
    view->redraw();
    // The links of an attribute are there after a redraw and not right after the rule returns, so
    // the test keeps the event loop going until they exist.
    ASSERT_TRUE(pump_until([&] { return view->get_attr_links(attr(*t, "single")) != nullptr; }));
    const CoreVector<GuiNodalLink*>& links = *view->get_attr_links(attr(*t, "single"));
    ASSERT_EQ(links.get_count(), 1u);
    // The link starts at the dot's right anchor although the attribute's value is n.
    EXPECT_EQ(links[0]->get_node_from(), d.get_right_anchor());
}

// ---- Rule: a dot's input takes an object --------------------------------------------------------------

TEST_F(NodalConnectTest, SetDotInputReplacesTheLastOccurrenceOfTheOldInputInEveryFedListAndSetsSingles)
{
    OfObject* t = add("t", "Holder");
    OfObject* u = add("u", "Holder");
    OfObject* old = add("old");
    OfObject* keep = add("keep");
    OfObject* fresh = add("fresh");
    OfObject* other = add("other", "Other");
    OfObject* relay = add("relay", "NodalItemDot");
    node(*t);
    node(*u);
    NodalBaseObject& n_old = node(*old);
    NodalBaseObject& n_fresh = node(*fresh);
    NodalBaseObject& n_other = node(*other);
    NodalBaseDot& d = dot(*relay);
    OfAttr& items = attr(*t, "items");
    // The list is old, keep, old, keep. With "old" at 0 and 2 the test can tell removing the last
    // occurrence from removing the first.
    for (OfObject* o : {old, keep, old, keep}) items.add_object(o);
    attr(*u, "single").set_object(old);
    attr(*relay, "input").set_object(old);
    ASSERT_EQ(d.get_input_node(), &n_old);
    NodalDotManagerAccess::feed(view->get_dot_manager(), *relay, items);
    // The filter the manager keeps in step with what the dot feeds.
    CoreArray<CoreString> filters(1);
    filters[0] = "Node";
    attr(*relay, "input").set_object_filters(filters, nullptr);
    commands().clear_calls();

    // The caller's mute survives the rule, on the refused path and on the applied one.
    for (bool muted : {false, true}) {
        // Runs with the flag both ways, because a rule that simply unmuted at its end would pass
        // with false and fail with true.
        SCOPED_TRACE(muted);
        NodalDotManager::mute(muted);
        EXPECT_FALSE(cview->input_takes(n_other, d, true));
        EXPECT_EQ(NodalDotManager::is_muted(), muted);
        EXPECT_TRUE(cview->input_takes(n_fresh, d, false));
        EXPECT_EQ(NodalDotManager::is_muted(), muted);
    }
    NodalDotManager::mute(false);
    EXPECT_TRUE(transcript().empty());
    EXPECT_TRUE(app().get_command_manager().get_batch_names().is_empty());

    // Two more fed attributes join now that the checks are done: a single reference, which is
    // overwritten, and a second list of old and keep, whose last "old" is at index 0.
    NodalDotManagerAccess::feed(view->get_dot_manager(), *relay, attr(*u, "single"));
    OfAttr& more = attr(*u, "items");
    for (OfObject* o : {old, keep}) more.add_object(o);
    NodalDotManagerAccess::feed(view->get_dot_manager(), *relay, more);
    // Applied while muted, to show that the rule gives the caller's flag back and does not just
    // clear it.
    NodalDotManager::mute(true);
    EXPECT_TRUE(cview->input_takes(n_fresh, d, true));
    EXPECT_TRUE(NodalDotManager::is_muted());
    NodalDotManager::mute(false);
    EXPECT_TRUE(app().get_command_manager().get_batch_names().is_empty());

    const std::vector<std::string> calls = transcript();
    ASSERT_FALSE(calls.empty());
    // The dot's own input is set first, before any attribute it feeds.
    EXPECT_EQ(calls[0], "SetValue(project://relay.input;project://fresh)[SetDotInput]");
    // The fed attributes in the manager's order; a list loses its last "old" before it gains "fresh".
    std::vector<std::string> of_t, of_u, of_more;
    // Sorted by target, since the order among the fed attributes is the manager's and is not fixed
    // here. The order of the lines within one attribute is kept and is compared.
    for (const std::string& line : calls) {
        if (line.find("project://t.items") != std::string::npos) of_t.push_back(line);
        if (line.find("project://u.single") != std::string::npos) of_u.push_back(line);
        if (line.find("project://u.items") != std::string::npos) of_more.push_back(line);
    }
    EXPECT_EQ(of_more, (std::vector<std::string>{"RemoveValue(project://u.items;;0)[SetDotInput]",
                                                 "AddValue(project://u.items;project://fresh)[SetDotInput]"}));
    // One command for the input, two for each of the two lists and one for the single reference: 1
    // + 2 + 2 + 1 = 6.
    EXPECT_EQ(calls.size(), 6u);
    EXPECT_EQ(of_t, (std::vector<std::string>{"RemoveValue(project://t.items;;2)[SetDotInput]",
                                              "AddValue(project://t.items;project://fresh)[SetDotInput]"}));
    EXPECT_EQ(of_u, (std::vector<std::string>{"SetValue(project://u.single;project://fresh)[SetDotInput]"}));
    std::vector<const OfObject*> values;
    for (unsigned i = 0; i < items.get_value_count(); ++i) values.push_back(items.get_object(i));
    // From old, keep, old, keep, removing index 2 leaves old, keep, keep, and "fresh" is then
    // added at the end. The first "old" stays, and "fresh" does not take the place of the removed
    // value.
    EXPECT_EQ(values, (std::vector<const OfObject*>{old, keep, keep, fresh}));
    EXPECT_EQ(attr(*u, "single").get_object(), fresh);
    EXPECT_EQ(attr(*relay, "input").get_object(), fresh);
}

// ---- A connection that already exists through a dot ----------------------------------------------------

TEST_F(NodalConnectTest, ApplyingAConnectionMadeThroughADotOutsideADragOnlyTakesTheAttributeOutOfTheDotWithTheWarning)
{
    OfObject* t = add("t", "Holder");
    OfObject* n = add("n");
    OfObject* relay = add("relay", "NodalItemDot");
    NodalBaseObject& nt = node(*t);
    NodalBaseObject& nn = node(*n);
    NodalBaseDot& d = dot(*relay);
    attr(*relay, "input").set_object(n);
    ASSERT_EQ(d.get_input_node(), &nn);
    // Connecting through the rule and not by hand gives the state a user's connection leaves: the
    // value is n and the relay lists the attribute among its outputs.
    ASSERT_TRUE(cview->zone_takes(*zone(nt, "single"), d, true));
    view->redraw();
    ASSERT_TRUE(pump_until([&] { return view->get_attr_links(attr(*t, "single")) != nullptr; }));
    commands().clear_calls();
    {
        // The inner block ends the use of this reference before the rule runs, as the rule may
        // change the attribute's links.
        const CoreVector<GuiNodalLink*>& links = *view->get_attr_links(attr(*t, "single"));
        ASSERT_EQ(links.get_count(), 1u);
        ASSERT_EQ(links[0]->get_node_from(), d.get_right_anchor());
    }

    // Created after the setup, so that the one entry expected below can come from the call under
    // test alone.
    CoreLogCapture log(2);
    // The attribute already holds n, so the rule answers yes without assigning it again. What
    // changes is that the dot lets go of the attribute.
    EXPECT_TRUE(cview->attr_takes(attr(*t, "single"), *n, true, true));
    const std::vector<CoreLogCapture::Entry> entries = log.get_entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, 2);
    EXPECT_STREQ(entries[0].text.get_data(), "should remove texture assignment command\n");
    // No value command: only the dot's own lists change.
    for (const std::string& line : transcript()) EXPECT_NE(line.find("project://relay."), std::string::npos) << line;
    // Either result is right: no set when the dot feeds nothing any more, or a set without this
    // attribute.
    const CoreSet<const OfAttr*>* outputs = view->get_dot_manager().get_dot_attrs(*relay);
    EXPECT_TRUE(!outputs || !outputs->exists(&attr(*t, "single")));
    EXPECT_EQ(attr(*t, "single").get_object(), n);
}

// ---- Drags, by synthetic events on the view ------------------------------------------------------------

class NodalConnectDragTest : public NodalConnectTest {
protected:
    using V2 = RUzuzVec2<int>;
    void TearDown() override
    {
        // FLTK keeps the event state in static variables, so a modifier or button sent by one test
        // would still be seen by the next.
        Fl::e_state = 0;
        Fl::e_keysym = 0;
        NodalConnectTest::TearDown();
    }
    // Screen point of an anchor's link end.
    V2 at(const GuiNodalNodeBase& anchor, bool output) const
    {
        // A link end is in world coordinates while events carry screen positions, so the point is
        // converted with the view's present pan and zoom. Call it after the nodes are placed;
        // moving one makes the point stale.
        const V2 world = output ? V2(anchor.get_out_link_x(), anchor.get_out_link_y())
                                : V2(anchor.get_in_link_x(), anchor.get_in_link_y());
        V2 screen;
        view->world_to_screen(world, screen);
        return screen;
    }
    // Fills in FLTK's event variables and hands the event straight to the view, so no real mouse
    // is needed. The click count is set to 0 so that a press is not read as a double click.
    void send(const char* event, V2 screen, int state = 0, int key = 0)
    {
        Fl::e_state = state;
        Fl::e_keysym = key;
        Fl::e_clicks = 0;
        Fl::e_x_root = screen.x;
        Fl::e_y_root = screen.y;
        view->process_event(event);
    }
    // Draws once with the mouse at a screen point and reports whether the draw took place.
    bool draw_at(V2 screen)
    {
        // The view wants coordinates relative to itself, so the window's root and the view's
        // offset are taken away. With the window at (100, 50) and the view at (0, 0), screen point
        // (450, 160) becomes (350, 110).
        view->set_mouse_coords(screen.x - window->fl_window()->x_root() - view->get_x(),
                               screen.y - window->fl_window()->y_root() - view->get_y());
        // Read before the redraw is requested, so that an earlier draw cannot satisfy the wait.
        const int before = cview->draws;
        view->redraw();
        return pump_until([&] { return cview->draws > before; });
    }
    // Moves and draws take turns, so the second and third move arrive after a draw that already
    // had the mouse at p. The helper returns void because gtest's ASSERT macros need that.
    void hover(V2 p, int state = 0)
    {
        for (int i = 0; i < 3; ++i) {
            send("EVT_ID_MOUSE_MOVE", p, state);
            ASSERT_TRUE(draw_at(p));
        }
    }
    // Hovers over a, presses there, and drags to b with a draw after each step. The button stays
    // down on return, so a test can look at the view in mid-drag and must then call release() to
    // end it.
    void press_and_drag(V2 a, V2 b, int state = 0)
    {
        hover(a, state);
        // The button number goes with the press and the release; the drags in between carry it
        // just as a bit in the state.
        send("EVT_ID_MOUSE_DOWN", a, state | FL_BUTTON1, FL_Button + 1);
        // One drag event at the starting point before the mouse moves away, so that the drag
        // starts from the anchor at a.
        send("EVT_ID_MOUSE_DRAG", a, state | FL_BUTTON1);
        for (int i = 0; i < 3; ++i) {
            send("EVT_ID_MOUSE_DRAG", b, state | FL_BUTTON1);
            ASSERT_TRUE(draw_at(b));
        }
    }
    // The default state has no button bit, as the button is up by the time the event is sent.
    void release(V2 p, int state = 0) { send("EVT_ID_MOUSE_UP", p, state, FL_Button + 1); }
    NodalBaseObject& placed(OfObject& object, int x, int y)
    {
        NodalBaseObject& n = node(object);
        n.move_to(x, y);
        return n;
    }
    // Shows the view and waits for one complete draw. Tests call it after placing nodes and before
    // asking for anchor points or links.
    void settle()
    {
        view->show();
        view->redraw();
        const int before = cview->draws;
        ASSERT_TRUE(pump_until([&] { return cview->draws > before; }));
    }
    // The "Holder" "t" on the right and the objects a, b and c stacked on its left, all three
    // selected, drawn once and no command recorded yet.
    struct SelectedBesideHolder {
        NodalBaseObject& t;
        NodalBaseObject& a;
        NodalBaseObject& b;
        NodalBaseObject& c;
    };
    SelectedBesideHolder three_selected_beside_holder()
    {
        OfObject* t = add("t", "Holder");
        OfObject* a = add("a");
        OfObject* b = add("b");
        OfObject* c = add("c");
        NodalBaseObject& nt = placed(*t, 400, 100);
        NodalBaseObject& na = placed(*a, 50, 60);
        NodalBaseObject& nb = placed(*b, 50, 200);
        NodalBaseObject& nc = placed(*c, 50, 340);
        settle();
        // Selected in the order a, b, c, which is also the order in which the values are expected
        // when they are dropped.
        for (NodalBaseObject* n : {&na, &nb, &nc}) view->add_to_selection(*n);
        commands().clear_calls();
        return {nt, na, nb, nc};
    }
};

// A drag that starts on one of several selected objects carries them all. A list can take all
// three, and they must arrive in a single command, not in three.
TEST_F(NodalConnectDragTest, ThreeSelectedObjectsDraggedOntoAListAddTheMainObjectFirstInOneAddValue)
{
    auto [nt, na, nb, nc] = three_selected_beside_holder();
    const V2 from = at(*na.get_right_anchor(), true), to = at(*zone(nt, "items")->get_left_anchor(), false);
    press_and_drag(from, to, FL_SHIFT);
    ASSERT_NE(view->get_creation_link(), nullptr);
    // The dragged object has the main creation link and the other two selected objects have one
    // extra link each, so three objects give 1 + 2 links.
    EXPECT_EQ(view->get_creation_links().get_count(), 2u);
    // The main object's own zones are greyed; the holder's list stays open.
    EXPECT_TRUE(zone(na, "input")->get_is_disabled());
    EXPECT_FALSE(zone(nt, "items")->get_is_disabled());
    EXPECT_FALSE(na.is_animatable());
    release(to);

    // One AddValue with three values, "a" first because the drag started there.
    EXPECT_EQ(transcript(), (std::vector<std::string>{"AddValue(project://t.items;project://a,project://b,project://c)"}));
    // Nothing stays greyed and the still nodes animate again.
    for (NodalBaseObject* n : {&nt, &na, &nb, &nc}) {
        EXPECT_FALSE(n->get_is_disabled());
        EXPECT_TRUE(n->is_animatable());
        for (GuiNodalNodeZone* z : n->get_zones()) EXPECT_FALSE(z->get_is_disabled());
        // A node may have no right anchor, so the pointer is tested before use.
        if (n->get_right_anchor()) {
            EXPECT_FALSE(n->get_right_anchor()->get_is_disabled());
        }
    }
}

// The extra links show whether the target can take more than the main object. One drag passes over
// a single reference, a list and then empty space, and the highlight is read at each stop.
TEST_F(NodalConnectDragTest, HoveringASingleReferenceUnhighlightsEveryExtraLinkAndLeavingItHighlightsThemAgain)
{
    auto [nt, na, nb, nc] = three_selected_beside_holder();
    // Reads the links afresh at each call, in their stored order, so each stop is compared with
    // the present state.
    auto highlighted = [&] {
        std::vector<bool> out;
        for (GuiNodalLink* link : view->get_creation_links()) out.push_back(link->get_is_highlighted());
        return out;
    };
    const V2 from = at(*na.get_right_anchor(), true);
    press_and_drag(from, at(*zone(nt, "single")->get_left_anchor(), false), FL_SHIFT);
    // A single reference has room for the main object alone, so the links of b and c lose their
    // highlight.
    EXPECT_EQ(highlighted(), (std::vector<bool>{false, false}));
    const V2 list = at(*zone(nt, "items")->get_left_anchor(), false);
    // Further drag events with the button still down, so this is the same drag and the same links
    // as before, not a new press.
    for (int i = 0; i < 3; ++i) {
        send("EVT_ID_MOUSE_DRAG", list, FL_SHIFT | FL_BUTTON1);
        ASSERT_TRUE(draw_at(list));
    }
    EXPECT_EQ(highlighted(), (std::vector<bool>{true, true}));
    // Well away from the three stacked objects and the holder, so that there is no target here and
    // the release must connect nothing.
    const V2 empty(from.x + 150, from.y + 220);
    for (int i = 0; i < 3; ++i) {
        send("EVT_ID_MOUSE_DRAG", empty, FL_SHIFT | FL_BUTTON1);
        ASSERT_TRUE(draw_at(empty));
    }
    EXPECT_EQ(highlighted(), (std::vector<bool>{true, true}));
    release(empty);
    EXPECT_TRUE(transcript().empty());
}

// The same situation as applying such a connection outside a drag, but here the drag has a link of
// its own to put in place: the dot lets go of the attribute, no warning is logged and the value
// stays n.
TEST_F(NodalConnectDragTest, DraggingAnObjectOntoAnAttributeItFeedsThroughADotReroutesTheLinkWithoutACommand)
{
    OfObject* t = add("t", "Holder");
    OfObject* n = add("n");
    OfObject* relay = add("relay", "NodalItemDot");
    NodalBaseObject& nt = placed(*t, 400, 100);
    NodalBaseObject& nn = placed(*n, 50, 100);
    NodalBaseDot& d = dot(*relay);
    d.move_to(250, 300);
    attr(*relay, "input").set_object(n);
    ASSERT_EQ(d.get_input_node(), &nn);
    ASSERT_TRUE(cview->zone_takes(*zone(nt, "single"), d, true));
    settle();
    ASSERT_NE(view->get_attr_links(attr(*t, "single")), nullptr);
    commands().clear_calls();

    CoreLogCapture log(2);
    const V2 to = at(*zone(nt, "single")->get_left_anchor(), false);
    press_and_drag(at(*nn.get_right_anchor(), true), to);
    release(to);
    EXPECT_TRUE(log.get_entries().empty());
    // The dot may record changes to its own lists. A line about "t" would mean that the value had
    // been assigned again.
    for (const std::string& line : transcript()) EXPECT_NE(line.find("project://relay."), std::string::npos) << line;
    const CoreSet<const OfAttr*>* outputs = view->get_dot_manager().get_dot_attrs(*relay);
    EXPECT_TRUE(!outputs || !outputs->exists(&attr(*t, "single")));
    EXPECT_EQ(attr(*t, "single").get_object(), n);
    EXPECT_EQ(view->get_creation_link(), nullptr);
    const CoreVector<GuiNodalLink*>* links = view->get_attr_links(attr(*t, "single"));
    ASSERT_NE(links, nullptr);
    ASSERT_EQ(links->get_count(), 1u);
    // The remaining link runs straight from n's right anchor. A count of one with this start shows
    // that the link from the dot is gone and was not merely joined by a second.
    EXPECT_EQ((*links)[0]->get_node_from(), nn.get_right_anchor());
    EXPECT_EQ(view->check_link_exists(&nn, zone(nt, "single")), (*links)[0]);
}

// The drop goes through the whole path of events, target search and rule, and must end in the same
// commands that calling the rule directly gives, in the same batch.
TEST_F(NodalConnectDragTest, DraggingANewObjectOntoADotsInputSetsItInsideSetDotInput)
{
    OfObject* t = add("t", "Holder");
    OfObject* old = add("old");
    OfObject* fresh = add("fresh");
    OfObject* relay = add("relay", "NodalItemDot");
    // The drop point is 4 pixels off the centre in both directions, so the dot needs a body large
    // enough to be hit there.
    attr(*relay, "size").set_long(15);
    // The fed list's holder has no node here: the dot's only link is its input's.
    NodalBaseObject& n_old = placed(*old, 50, 200);
    NodalBaseObject& n_fresh = placed(*fresh, 50, 300);
    NodalBaseDot& d = dot(*relay);
    d.move_to(260, 200);
    // The list holds "old" twice, so the input change must remove index 1 and leave index 0 alone.
    attr(*t, "items").add_object(old);
    attr(*t, "items").add_object(old);
    attr(*relay, "input").set_object(old);
    ASSERT_EQ(d.get_input_node(), &n_old);
    NodalDotManagerAccess::feed(view->get_dot_manager(), *relay, attr(*t, "items"));
    CoreArray<CoreString> filters(1);
    filters[0] = "Node";
    attr(*relay, "input").set_object_filters(filters, nullptr);
    settle();
    commands().clear_calls();

    // Onto the dot's body beside its centre, where the old input's link ends: an output takes the input.
    const V2 in = at(d, false), out = at(d, true), to((in.x + out.x) / 2 + 4, (in.y + out.y) / 2 - 4);
    press_and_drag(at(*n_fresh.get_right_anchor(), true), to);
    release(to);
    EXPECT_EQ(transcript(), (std::vector<std::string>{"SetValue(project://relay.input;project://fresh)[SetDotInput]",
                                                      "RemoveValue(project://t.items;;1)[SetDotInput]",
                                                      "AddValue(project://t.items;project://fresh)[SetDotInput]"}));
    EXPECT_EQ(attr(*relay, "input").get_object(), fresh);
    // From old, old: index 1 goes and "fresh" is added, which gives old, fresh.
    EXPECT_EQ(attr(*t, "items").get_object(0), old);
    EXPECT_EQ(attr(*t, "items").get_object(1), fresh);
    EXPECT_FALSE(NodalDotManager::is_muted());
}

// ---- Greying at the start of a drag ---------------------------------------------------------------------

TEST_F(NodalConnectDragTest, ADragFromAnOutputGreysWhatCannotTakeTheObjectAndTheEndRestoresEverything)
{
    OfObject* a = add("a");
    OfObject* t = add("t", "Holder");
    OfObject* locked = add("locked", "Holder");
    OfObject* other = add("other", "Other");
    NodalBaseObject& na = placed(*a, 50, 60);
    NodalBaseObject& nt = placed(*t, 400, 60);
    NodalBaseObject& nl = placed(*locked, 400, 300);
    NodalBaseObject& no = placed(*other, 50, 350);
    // Made read-only before the drag begins, since the greying checked below is decided at the
    // start of the drag.
    locked->set_read_only(true);
    settle();

    const V2 from = at(*na.get_right_anchor(), true), empty(from.x + 120, from.y + 200);
    press_and_drag(from, empty);
    ASSERT_NE(view->get_creation_link(), nullptr);
    struct Row {
        NodalBaseObject* node;
        const char* zone;
        bool disabled;
    };
    // The object cannot feed itself, so its own zones are greyed. "tex" wants a texture, "plain"
    // is no reference and "bare" has no filter to accept by. The locked holder refuses even the
    // zones that are open on "t".
    const Row rows[] = {
        {&na, "input", true},  {&na, "size", true},     {&nt, "single", false}, {&nt, "many", false},
        {&nt, "items", false}, {&nt, "tex", true},      {&nt, "plain", true},   {&nt, "bare", true},
        {&nl, "single", true}, {&nl, "items", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.zone);
        EXPECT_EQ(zone(*r.node, r.zone)->get_is_disabled(), r.disabled);
    }
    // The source node is not greyed as a whole, although its zones listed above and its output
    // are. A node of which nothing can take part is greyed itself, as seen below for the locked
    // holder.
    EXPECT_FALSE(na.get_is_disabled());
    EXPECT_TRUE(na.get_right_anchor()->get_is_disabled());
    EXPECT_FALSE(na.is_animatable());
    EXPECT_FALSE(nt.get_is_disabled());
    // A drag that starts at an output cannot end at another output, so the output is greyed even
    // on a node that accepts the object.
    EXPECT_TRUE(nt.get_right_anchor()->get_is_disabled());
    // Every zone refused (the locked holder), or none at all: the node itself.
    EXPECT_TRUE(nl.get_is_disabled());
    EXPECT_TRUE(no.get_is_disabled());

    release(empty);
    EXPECT_TRUE(transcript().empty());
    // Nodes, zones and outputs are all looked at, since each carries its own flag and a flag left
    // set would still grey its part after the drag.
    for (NodalBaseObject* n : {&na, &nt, &nl, &no}) {
        EXPECT_FALSE(n->get_is_disabled());
        EXPECT_TRUE(n->is_animatable());
        for (GuiNodalNodeZone* z : n->get_zones()) EXPECT_FALSE(z->get_is_disabled());
        if (n->get_right_anchor()) {
            EXPECT_FALSE(n->get_right_anchor()->get_is_disabled());
        }
    }
}

// The reverse drag looks for a source, so outputs stay open and inputs are greyed. A node is
// judged by whether its object may go into the attribute where the drag started.
TEST_F(NodalConnectDragTest, ADragFromAnInputGreysTheObjectsItRefusesAndStillsItsOwnNode)
{
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfObject* t = add("t", "Holder");
    NodalBaseObject& na = placed(*a, 400, 60);
    NodalBaseObject& nb = placed(*b, 50, 60);
    NodalBaseObject& nt = placed(*t, 50, 300);
    settle();

    const V2 from = at(*zone(na, "input")->get_left_anchor(), false), empty(from.x - 150, from.y + 200);
    press_and_drag(from, empty);
    ASSERT_NE(view->get_creation_link(), nullptr);
    // Accepted sources keep their output; their inputs are greyed.
    for (NodalBaseObject* n : {&na, &nb}) {
        EXPECT_FALSE(n->get_is_disabled());
        EXPECT_TRUE(zone(*n, "input")->get_is_disabled());
    }
    // The only output left open in this scene is b's: a owns the attribute, and t is of a class
    // that the input refuses.
    EXPECT_FALSE(nb.get_right_anchor()->get_is_disabled());
    EXPECT_TRUE(nb.is_animatable());
    // The attribute's own object cannot feed itself from here, and stays still.
    EXPECT_TRUE(na.get_right_anchor()->get_is_disabled());
    EXPECT_FALSE(na.is_animatable());
    // A "Holder" is not a "Node", so the whole node is greyed, while b just loses its input.
    EXPECT_TRUE(nt.get_is_disabled());
    release(empty);
    EXPECT_FALSE(nt.get_is_disabled());
    EXPECT_FALSE(na.get_right_anchor()->get_is_disabled());
    EXPECT_TRUE(na.is_animatable());
    EXPECT_FALSE(zone(nb, "input")->get_is_disabled());
}
