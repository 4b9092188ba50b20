// Removing links edits the values they stand for: the exact commands, their
// batch, the dots' outputs, and what is refused or skipped.
#include <string>
#include <vector>

#include "nodal_link_test_support.h"
#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_object.h"
#include "qd_application/testing/app_nodal_item_classes.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_node_graph/nodal_base_dot.h"
#include "qd_node_graph/nodal_dot_manager.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_command.h"

// Removes links from a node view and checks that the attribute values behind them change through
// recorded commands. The fixture reads its classes, makes the view and offers short ways to nodes,
// zones and links, so a test sets values first, makes nodes and links for them, clears the record
// and then calls on_link_remove or on_links_remove. The result is read in three places: the exact
// command transcript, the values left on the objects and the batches still open. The record has to
// be cleared last, or commands issued during the preparation would appear in the comparison.
class NodalLinkRemovalTest : public NodalTest {
protected:
    void SetUp() override
    {
        NodalTest::SetUp();
        ASSERT_TRUE(read("class \"Holder\" { reference \"single\" { filter \"Node\" } "
                         "reference[] \"many\" { filter \"Node\" } list<reference> \"items\" { filter \"Node\" } "
                         "double \"tex\" { texturable yes } }"));
        ASSERT_TRUE(read("class \"Texture\" { }"));
        ASSERT_TRUE(add_nodal_item_classes(factory().get_classes()));
        make_view();
        // With an empty callback, an object added to the scene brings no node by itself, so each
        // test decides through node() and dot() which objects the view shows.
        view->object_added = [](OfObject&) {};
        view->set_position_slot("graph");
    }
    AppBuiltinCommands& commands() { return app().get_builtin_commands(); }
    std::vector<std::string> transcript() { return command_transcript(commands()); }
    NodalBaseObject& node(OfObject& object) { return make_object_node(*view, object); }
    NodalBaseDot& dot(OfObject& object) { return make_dot(*view, object); }
    // Zones are looked up among the registered graph nodes, so the object's own node has to exist
    // before this is called.
    NodalBaseAttr& zone(OfObject& object, const char* name)
    {
        auto* found = dynamic_cast<NodalBaseAttr*>(view->get_graph_node_from_object(attr(object, name)));
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }
    OfAttr& attr(OfObject& object, const char* name) { return *object.get_attribute(name); }
    // A registered link between the two anchors, as the links code makes them.
    GuiNodalLink& link(GuiNodalNodeBase* from, GuiNodalNodeBase* to)
    {
        GuiNodalLink& made = view->create_link(from, to);
        view->add_link(&made);
        return made;
    }
    // Links run from the right anchor of the source's node to the left anchor of the attribute's
    // zone. Both objects need their nodes first.
    GuiNodalLink& link(OfObject& from, OfObject& holder, const char* name)
    {
        return link(node_of(from)->get_right_anchor(), zone(holder, name).get_left_anchor());
    }
    // The view's link from the object into the attribute once the queued link work is done (made
    // when the values hold none): commands make the links code replace links.
    GuiNodalLink& current_link(OfObject& from, OfObject& holder, const char* name)
    {
        // The redraw and the wait come before the lookup because queued link work can replace
        // links; a pointer taken earlier could refer to one that is already gone.
        view->redraw();
        EXPECT_TRUE(pump_until([&] { return view->get_pending_attr_links().get_count() == 0; }));
        if (const CoreVector<GuiNodalLink*>* links = view->get_attr_links(attr(holder, name))) {
            // A link ends on an anchor, not on the node itself, so the source is recognised by the
            // anchor's parent.
            for (GuiNodalLink* l : *links)
                if (l->get_node_from() && l->get_node_from()->get_parent() == node_of(from)) return *l;
        }
        return link(from, holder, name);
    }
    std::vector<const OfObject*> values(OfObject& object, const char* name)
    {
        std::vector<const OfObject*> out;
        OfAttr& a = attr(object, name);
        for (unsigned i = 0; i < a.get_value_count(); ++i) out.push_back(a.get_object(i));
        return out;
    }
    // Batch names are listed while their batches are open, so an empty list shows that each batch
    // begun so far has also been ended.
    bool no_open_batch() { return app().get_command_manager().get_batch_names().is_empty(); }
};

TEST_F(NodalLinkRemovalTest, RemovedLinksIssueOneCommandOfEachKindInTheNamedBatch)
{
    OfObject* t = add("t", "Holder");
    OfObject* u = add("u", "Holder");
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfObject* c = add("c");
    OfObject* up = add("up");
    OfObject* tex = add("tex", "Texture");
    for (OfObject* o : {t, u, a, b, c, up, tex}) node(*o);
    attr(*t, "single").set_object(a);
    // The order of these values fixes the indices in the expected commands. In t.items, a, b and c
    // sit at 0, 1 and 2, so removing a and c gives 0,2. In u.many, a is at 1. In u.items, a is at
    // 0 and 2 and b at 1.
    for (OfObject* o : {a, b, c}) attr(*t, "items").add_object(o);
    for (OfObject* o : {b, a}) attr(*u, "many").add_object(o);
    for (OfObject* o : {a, b, a}) attr(*u, "items").add_object(o);
    attr(*t, "tex").set_texture(tex, nullptr);
    // a has an upstream node, so its links come first.
    attr(*a, "input").set_object(up);
    commands().clear_calls();

    struct End {
        OfObject* from;
        OfObject* holder;
        const char* attr;
    };
    struct Case {
        const char* what;
        std::vector<End> links;
        std::vector<std::string> calls;
        // Values left in u.many and u.items.
        std::vector<const OfObject*> many, items;
    };
    const std::vector<Case> cases = {
        {"single", {{a, t, "single"}}, {"SetValue(project://t.single;)[RemoveLink]"}, {b, a}, {a, b, a}},
        {"two links of one list",
         {{a, t, "items"}, {c, t, "items"}},
         {"RemoveValue(project://t.items;;0,2)[RemoveLink]"},
         {b, a},
         {a, b, a}},
        // One index each: [1, 1, 1, 1], the attribute of the upstream-most link first.
        {"one from each of two lists",
         {{b, u, "items"}, {a, u, "many"}},
         {"RemoveValue(project://u.many,project://u.items;;1,1)[RemoveLink]"},
         {b},
         {a, a}},
        {"a duplicated object loses both entries",
         {{a, u, "items"}},
         {"RemoveValue(project://u.items;;0,2)[RemoveLink]"},
         {b, a},
         {b}},
        {"texturable", {{tex, t, "tex"}}, {"SetTexture(project://t.tex;)[RemoveLink]"}, {b, a}, {a, b, a}},
        {"every kind at once",
         {{a, t, "single"}, {tex, t, "tex"}, {c, t, "items"}},
         {"SetValue(project://t.single;)[RemoveLink]", "SetTexture(project://t.tex;)[RemoveLink]",
          "RemoveValue(project://t.items;;2)[RemoveLink]"},
         {b, a},
         {a, b, a}},
    };
    OfCommandManager& manager = app().get_command_manager();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CoreSet<GuiNodalLink*> set;
        // Links are fetched anew for each case, since the commands and the undo of the case before
        // may have replaced them. The set is keyed by pointer, so the expected order of commands
        // can't come from the order in which a case lists its links.
        for (const End& e : k.links) set.add(&current_link(*e.from, *e.holder, e.attr));
        commands().clear_calls();
        // A case with one link goes through the single-link entry and the others through the set,
        // so the same table of expectations covers both.
        const bool done = set.get_count() == 1 ? view->on_link_remove(**set.begin(), "RemoveLink")
                                               : view->on_links_remove(set, "RemoveLink");
        EXPECT_TRUE(done);
        EXPECT_EQ(transcript(), k.calls);
        EXPECT_TRUE(no_open_batch());
        EXPECT_EQ(values(*u, "many"), k.many);
        EXPECT_EQ(values(*u, "items"), k.items);
        // One undo step puts everything back.
        manager.undo();
        // The cases share one scene. Values have to return at their old positions, duplicates
        // included, or the indices expected by the next case would no longer hold.
        EXPECT_EQ(attr(*t, "single").get_object(), a);
        EXPECT_EQ(attr(*t, "tex").get_texture(false), tex);
        EXPECT_EQ(values(*t, "items"), (std::vector<const OfObject*>{a, b, c}));
        EXPECT_EQ(values(*u, "items"), (std::vector<const OfObject*>{a, b, a}));
        EXPECT_EQ(values(*u, "many"), (std::vector<const OfObject*>{b, a}));
    }
}

TEST_F(NodalLinkRemovalTest, AnEmptyBatchNameJoinsTheCallersBatch)
{
    OfObject* t = add("t", "Holder");
    OfObject* a = add("a");
    node(*t);
    node(*a);
    attr(*t, "single").set_object(a);
    GuiNodalLink& l = link(*a, *t, "single");
    commands().clear_calls();
    OfCommandManager& manager = app().get_command_manager();
    manager.begin_batch("Outer");
    // The command is recorded under Outer, the batch the caller opened. The count of one after the
    // call shows that the removal neither closed that batch nor left another open on top of it.
    EXPECT_TRUE(view->on_link_remove(l, ""));
    EXPECT_EQ(manager.get_batch_names().get_count(), 1u);
    manager.end_batch();
    EXPECT_EQ(transcript(), (std::vector<std::string>{"SetValue(project://t.single;)[Outer]"}));
}

TEST_F(NodalLinkRemovalTest, NothingToEditReturnsFalseAndRecordsNothing)
{
    OfObject* t = add("t", "Holder");
    OfObject* a = add("a");
    OfObject* b = add("b");
    for (OfObject* o : {t, a, b}) node(*o);
    attr(*t, "single").set_object(a);
    attr(*t, "items").add_object(a);
    GuiNodalLink& single = link(*a, *t, "single");
    GuiNodalLink& items = link(*a, *t, "items");
    // Two object nodes: no attribute side.
    GuiNodalLink& objects = link(node_of(*a)->get_right_anchor(), node_of(*b)->get_left_anchor());
    commands().clear_calls();

    // Three different reasons lead to the same refusal: an empty set, a link with no attribute at
    // either end, and attributes whose object is locked. The transcript is read once after all
    // three, so none of them may have issued a command.
    EXPECT_FALSE(view->on_links_remove(CoreSet<GuiNodalLink*>(), "RemoveLink"));
    EXPECT_FALSE(view->on_link_remove(objects, "RemoveLink"));
    // A locked object keeps its values.
    t->set_user_locked(true);
    CoreSet<GuiNodalLink*> both;
    both.add(&single);
    both.add(&items);
    EXPECT_FALSE(view->on_links_remove(both, "RemoveLink"));
    t->set_user_locked(false);
    EXPECT_TRUE(transcript().empty());
    EXPECT_TRUE(no_open_batch());
    EXPECT_EQ(attr(*t, "single").get_object(), a);
    EXPECT_EQ(values(*t, "items"), (std::vector<const OfObject*>{a}));
}

TEST_F(NodalLinkRemovalTest, ALinkIntoADotsInputClearsItAndTakesTheSourceOutOfEveryFedAttribute)
{
    OfObject* t = add("t", "Holder");
    OfObject* u = add("u", "Holder");
    OfObject* n = add("n");
    OfObject* keep = add("keep");
    OfObject* relay = add("relay", "NodalItemDot");
    for (OfObject* o : {t, u, n, keep}) node(*o);
    NodalBaseDot& d = dot(*relay);
    attr(*relay, "input").set_object(n);
    // The removal takes the dot's source out of the fed attributes, so the dot must already
    // resolve its input to the node of n.
    ASSERT_EQ(d.get_input_node(), node_of(*n));
    attr(*t, "single").set_object(n);
    for (OfObject* o : {keep, n}) attr(*u, "items").add_object(o);
    // Feeding records in the dot manager that relay stands behind these two attributes. They hold
    // n as their own value, which is why clearing the dot's input must also edit them.
    NodalDotManagerAccess::feed(view->get_dot_manager(), *relay, attr(*t, "single"));
    NodalDotManagerAccess::feed(view->get_dot_manager(), *relay, attr(*u, "items"));
    GuiNodalLink* in = nullptr;
    const CoreVector<GuiNodalLink*>* links = view->get_attr_links(attr(*relay, "input"));
    if (links && links->get_count() == 1) in = (*links)[0];
    // The view may already have linked the input from its value. A link is made by hand only when
    // exactly one was not found.
    if (!in) in = &link(node_of(*n)->get_right_anchor(), d.get_left_anchor());
    commands().clear_calls();

    EXPECT_TRUE(view->on_link_remove(*in, "RemoveLink"));
    const std::vector<std::string> calls = transcript();
    // The first two commands are fixed and further ones may follow. The dot's input and t.single
    // are both single references and share one SetValue, while u.items holds keep and n, so n is
    // removed at index 1.
    ASSERT_GE(calls.size(), 2u);
    // The fed attributes come in the manager's order.
    EXPECT_EQ(calls[0], "SetValue(project://relay.input,project://t.single;)[RemoveLink]");
    EXPECT_EQ(calls[1], "RemoveValue(project://u.items;;1)[RemoveLink]");
    EXPECT_TRUE(no_open_batch());
    EXPECT_EQ(attr(*relay, "input").get_object(), nullptr);
    EXPECT_EQ(attr(*t, "single").get_object(), nullptr);
    EXPECT_EQ(values(*u, "items"), (std::vector<const OfObject*>{keep}));
}

TEST_F(NodalLinkRemovalTest, ALinkOutOfADotTakesTheAttributeOutOfItsOutputs)
{
    OfObject* t = add("t", "Holder");
    OfObject* n = add("n");
    node(*t);
    node(*n);
    // A dot with an input has put n into the attribute, so cutting its output must clear that
    // value by command. A bare dot leaves the attribute null: there is no value to edit, and only
    // the dot's list of outputs changes.
    for (bool with_input : {true, false}) {
        SCOPED_TRACE(with_input);
        OfObject* relay = add(with_input ? "fed" : "bare", "NodalItemDot");
        NodalBaseDot& d = dot(*relay);
        if (with_input) attr(*relay, "input").set_object(n);
        OfAttr& single = attr(*t, "single");
        single.set_object(with_input ? n : nullptr);
        d.add_output_attribute(&single, true);
        ASSERT_TRUE(view->get_dot_manager().is_connected(*relay, single));
        GuiNodalLink& l = link(d.get_right_anchor(), zone(*t, "single").get_left_anchor());
        commands().clear_calls();
        // Setting up the values and links may itself queue attributes, so the queue is measured
        // just before the removal and only the difference counts.
        const unsigned pending = view->get_pending_attr_links().get_count();

        EXPECT_TRUE(view->on_link_remove(l, "RemoveLink"));
        std::vector<std::string> values_calls;
        for (const std::string& line : transcript()) {
            // The dot's own bookkeeping joins the batch.
            EXPECT_NE(line.find("[RemoveLink"), std::string::npos) << line;
            if (line.find("project://t.single") != std::string::npos) values_calls.push_back(line);
        }
        EXPECT_FALSE(view->get_dot_manager().is_connected(*relay, single));
        EXPECT_TRUE(no_open_batch());
        if (with_input) {
            EXPECT_EQ(values_calls, (std::vector<std::string>{"SetValue(project://t.single;)[RemoveLink]"}));
            EXPECT_EQ(single.get_object(), nullptr);
            EXPECT_EQ(view->get_pending_attr_links().get_count(), pending);
        } else {
            // No command for the attribute; its links are recomputed at the next update.
            EXPECT_TRUE(values_calls.empty());
            ASSERT_EQ(view->get_pending_attr_links().get_count(), pending + 1);
            // The entry is appended, so the old count is the index of the new one.
            EXPECT_EQ(view->get_pending_attr_links()[pending], &zone(*t, "single"));
        }
    }
}
