// Object nodes, attribute zones and context nodes.
#include <gmock/gmock.h>

#include "nodal_test_support.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"
#include "qd_gui/testing/gui_recording_dc.h"
#include "qd_modules/module_object.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_callbacks.h"

using ::testing::ElementsAre;

namespace {
// Collects the header's text lines in index order, so a test can compare the whole header at once
// and a missing or extra line fails the match.
std::vector<std::string> header_lines(const GuiNodalNode& node)
{
    std::vector<std::string> out;
    GuiNodalNodeZoneHeader* header = node.get_header();
    // The header pointer is part of the loop condition: a node without a header gives an empty
    // list, which then fails the caller's match instead of being dereferenced.
    for (unsigned i = 0; header && i < header->get_lines_count(); ++i)
        out.push_back(header->get_text_info(i).text.get_data());
    return out;
}
}  // namespace

// Builds three object nodes under different settings and compares their header lines. Each setting
// is changed before the add() that makes the node, because the lines are read straight afterwards
// with no refresh in between.
TEST_F(NodalTest, ObjectHeaderNamesTheObjectAndItsClass)
{
    NodalTestView& v = make_view();
    OfObject* a = add("a");
    NodalBaseObject* node = node_of(*a);
    ASSERT_NE(node, nullptr);
    EXPECT_THAT(header_lines(*node), ElementsAre("a", "(Node)"));
    // Empties the graph between cases, so the next node is made under the new setting.
    view->clear();

    // Expandable contexts add the context line between them.
    NodalBaseContext::m_expandable = true;
    OfObject* b = add("b");
    node = node_of(*b);
    ASSERT_NE(node, nullptr);
    // The middle line is the full name of the root context, where add() put the object.
    EXPECT_THAT(header_lines(*node),
                ElementsAre("b", std::string(factory().get_root().get_full_name().get_data()), "(Node)"));
    // Index 1 is the context line here and has size 9. In the last case below the same index holds
    // the name, with size 11.
    EXPECT_EQ(node->get_header()->get_text_info(1).size, 9);
    view->clear();

    // The name on a second line: the first emptied.
    NodalBaseContext::m_expandable = false;
    // The header keeps its first line but leaves it empty, so the name moves from index 0 to index
    // 1 and the class to index 2.
    v.name_on_second_line = true;
    OfObject* c = add("c");
    node = node_of(*c);
    ASSERT_NE(node, nullptr);
    EXPECT_THAT(header_lines(*node), ElementsAre("", "c", "(Node)"));
    EXPECT_EQ(node->get_header()->get_text_info(1).size, 11);
}

// An ordinary object's name has weight 0 and style 0. An instance's name has weight 1 when it has
// public local attributes and style 1 when it has none, so exactly one of the two is set.
TEST_F(NodalTest, NameWeightAndStyleFollowTheInstanceKind)
{
    make_view();
    OfObject* plain = add("plain");
    OfObject* inst = factory().get_root().add_instance(*plain, "inst", 0, OfContext::State(0));
    ASSERT_NE(inst, nullptr);
    ASSERT_TRUE(inst->is_instance());
    ASSERT_NE(node_of(*plain), nullptr);
    ASSERT_NE(remake(*inst), nullptr);
    const GuiNodal::GraphTextInfo& p = node_of(*plain)->get_header()->get_text_info(0);
    EXPECT_EQ(p.weight, 0);
    EXPECT_EQ(p.style, 0);
    const GuiNodal::GraphTextInfo& i = node_of(*inst)->get_header()->get_text_info(0);
    // The expected values come from the instance itself, so the check holds whichever way it was
    // created: with public local attributes the pair is (1, 0), without them (0, 1).
    EXPECT_EQ(i.weight, inst->has_public_local_attrs() ? 1 : 0);
    EXPECT_EQ(i.style, inst->has_public_local_attrs() ? 0 : 1);
}

// The filter has to be in place before add(), since the object's zones are made with its node.
TEST_F(NodalTest, ZonesShowTheLabelOrTheTitleCasedName)
{
    NodalTestView& v = make_view();
    // The filter does two jobs: its result decides whether the attribute gets a zone, and the
    // label it may fill replaces the shown text. A label left empty falls back to the title-cased
    // name, as with "Base Color".
    v.attribute_filter = [](const OfAttr& attr, CoreString& label) {
        if (attr.get_name() == "size") label = "Radius";
        return attr.get_name() != "input";
    };
    OfObject* a = add("a");
    ASSERT_NE(node_of(*a), nullptr);
    EXPECT_THAT(zone_texts(*node_of(*a)), ElementsAre("Radius", "Base Color"));
    EXPECT_EQ(v.get_graph_node_from_object(*a->get_attribute("input")), nullptr);
    // One added later takes the same path.
    v.attribute_filter = nullptr;
    // The filter is cleared first because it returns false for "input". The new zone goes to the
    // end, and "Radius" stays although the filter that supplied it is gone.
    node_of(*a)->add_attribute(*a->get_attribute("input"));
    EXPECT_THAT(zone_texts(*node_of(*a)), ElementsAre("Radius", "Base Color", "Input"));
}

// One row per attribute state: the ghost, the markers and the text colour role.
TEST_F(NodalTest, ZoneLookFollowsTheAttributeState)
{
    NodalTestView& v = make_view();
    struct Case {
        const char* what;
        // Takes the object as well as the attribute, because the last row disables the object and
        // leaves the attribute alone.
        std::function<void(OfObject&, OfAttr&)> make;
        bool ghost, disabled, override_marker;
        // Used twice: compared with the zone's own role, then cast to a scheme role to look up the
        // expected colour.
        int role;
    };
    // Read-only, locked and a disabled object ghost the zone; a disabled attribute sets a marker
    // without ghosting. Only the override changes the text role, from 11 to 9.
    const Case cases[] = {
        {"plain", [](OfObject&, OfAttr&) {}, false, false, false, 11},
        {"read-only", [](OfObject&, OfAttr& a) { a.set_read_only(true); }, true, false, false, 11},
        {"locked", [](OfObject&, OfAttr& a) { a.set_locked(true); }, true, false, false, 11},
        {"disabled", [](OfObject&, OfAttr& a) { a.set_disabled(true); }, false, true, false, 11},
        {"overridden", [](OfObject&, OfAttr& a) { a.set_overriden(true); }, false, false, true, 9},
        {"object disabled", [](OfObject& o, OfAttr&) { o.set_disabled(true); }, true, false, false, 11},
    };
    for (const Case& c : cases) {
        // The row "object disabled" is found by its first two letters and its object is called
        // "od". "overridden" also starts with an o, which is why the second letter is tested too.
        OfObject* o = add(c.what[0] == 'o' && c.what[1] == 'b' ? "od" : c.what);
        OfAttr* attr = o->get_attribute("size");
        // The state changes after the node was made, so the zone is refreshed below before its
        // look is read.
        c.make(*o, *attr);
        // The cast gives null both when the attribute has no graph node and when the node is of
        // another type; the assertion after it catches either.
        auto* zone = dynamic_cast<NodalBaseAttr*>(v.get_graph_node_from_object(*attr));
        ASSERT_NE(zone, nullptr) << c.what;
        zone->update_attr_display();
        EXPECT_EQ(zone->get_is_ghost(), c.ghost) << c.what;
        EXPECT_EQ(zone->get_disabled_marker(), c.disabled) << c.what;
        EXPECT_EQ(zone->get_override_marker(), c.override_marker) << c.what;
        EXPECT_EQ(zone->get_text_color_role(), c.role) << c.what;
        EXPECT_EQ(zone->get_text_normal_color(),
                  v.get_color(GuiColorScheme::GROUP_NORMAL, GuiColorScheme::Role(c.role)))
            << c.what;
        EXPECT_FALSE(zone->get_local_marker()) << c.what;  // neither instance nor override
        EXPECT_FALSE(zone->get_inherited_marker()) << c.what;
    }
}

// On an instance exactly one of the two markers is set, chosen by whether the attribute is local.
// The objects of the test above are no instances and show neither.
TEST_F(NodalTest, InstanceZonesMarkLocalAndInheritedAttributes)
{
    NodalTestView& v = make_view();
    OfObject* src = add("src");
    OfObject* inst = factory().get_root().add_instance(*src, "inst", 0, OfContext::State(0));
    ASSERT_NE(inst, nullptr);
    ASSERT_NE(remake(*inst), nullptr);
    OfAttr* attr = inst->get_attribute("size");
    auto* zone = dynamic_cast<NodalBaseAttr*>(v.get_graph_node_from_object(*attr));
    ASSERT_NE(zone, nullptr);
    zone->update_attr_display();
    EXPECT_EQ(zone->get_local_marker(), attr->is_local());
    EXPECT_EQ(zone->get_inherited_marker(), !attr->is_local());
}

// Adds a class "Pass" whose objects have a module that can be given pass-through names. Its
// declaration order, bypass, input, amount, gain, is the plain zone order the test falls back to.
class NodalPassTest : public NodalTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, since the class is read into what it prepares. If the read
        // fails, the assertion ends the set-up and the test body is not run.
        NodalTest::SetUp();
        ASSERT_NE(read_with_modules("class \"Pass\" { bool \"bypass\" reference \"input\" double \"amount\" "
                                    "double \"gain\" }"),
                  nullptr);
    }
};

TEST_F(NodalPassTest, PassThroughGhostsEveryZoneButTheMasterInputsAndRestoresThem)
{
    NodalTestView& v = make_view();
    OfObject* o = add("p", "Pass");
    ASSERT_NE(o->get_module(), nullptr);
    // The names are set after add() has already made a node, so the node is made again below to
    // get its zones in pass-through order.
    o->get_module()->set_pass_through_names("bypass", "input", "gain");
    o->get_attribute("bypass")->set_bool(true);
    NodalBaseObject* node = remake(*o);
    ASSERT_NE(node, nullptr);
    // Refreshes all zones before reading any, so the result does not depend on the order in which
    // they update. Returns the texts of the ghosted zones in zone order.
    auto refresh = [&] {
        CoreVector<NodalBaseAttr*> zones;
        node->get_attr_nodes(zones, 0);
        for (unsigned i = 0; i < zones.get_count(); ++i) zones[i]->update_attr_display();
        std::vector<std::string> ghosts;
        for (unsigned i = 0; i < zones.get_count(); ++i)
            if (zones[i]->get_is_ghost()) ghosts.push_back(zones[i]->get_text().get_data());
        return ghosts;
    };
    EXPECT_THAT(refresh(), ElementsAre("Bypass", "Input", "Amount"));
    // The master input's zone comes first.
    EXPECT_THAT(zone_texts(*node), ElementsAre("Gain", "Bypass", "Input", "Amount"));
    auto* gain = dynamic_cast<NodalBaseAttr*>(v.get_graph_node_from_object(*o->get_attribute("gain")));
    auto* amount = dynamic_cast<NodalBaseAttr*>(v.get_graph_node_from_object(*o->get_attribute("amount")));
    ASSERT_NE(gain, nullptr);
    ASSERT_NE(amount, nullptr);
    // A missing left anchor passes this check as well, whereas the one for "amount" requires an
    // anchor that is marked.
    EXPECT_FALSE(gain->get_left_anchor() && gain->get_left_anchor()->is_pass_through());
    EXPECT_TRUE(amount->get_left_anchor() && amount->get_left_anchor()->is_pass_through());
    EXPECT_EQ(node->get_pass_through(), gain);

    // The same node is kept here: switching the flag off and refreshing is enough to undo the
    // ghosts and the anchor mark.
    o->get_attribute("bypass")->set_bool(false);
    EXPECT_THAT(refresh(), ElementsAre());
    EXPECT_FALSE(amount->get_left_anchor() && amount->get_left_anchor()->is_pass_through());

    // Without a zone for the master input value: plain zone order.
    v.attribute_filter = [](const OfAttr& attr, CoreString&) { return attr.get_name() != "gain"; };
    // The filter leaves "gain" without a zone, so there is nothing to move to the front and the
    // other three keep their declared order.
    OfObject* q = add("q", "Pass");
    q->get_module()->set_pass_through_names("bypass", "input", "gain");
    ASSERT_NE(remake(*q), nullptr);
    EXPECT_THAT(zone_texts(*node_of(*q)), ElementsAre("Bypass", "Input", "Amount"));
}

// ---- Context nodes ---------------------------------------------------------------------------------

TEST_F(NodalTest, CollapsedContextShowsItsEnabledObjectCount)
{
    // Set before create_node, as the node gets its expand button only when contexts are
    // expandable.
    NodalBaseContext::m_expandable = true;
    OfContext* shot = factory().get_root().add_context("shot", nullptr);
    ASSERT_NE(shot, nullptr);
    for (const char* name : {"a", "b", "c"}) add(name, "Node", shot);
    // The context now holds four objects, but the disabled one is not counted, so the header shows
    // "(3)".
    add("off", "Node", shot)->set_disabled(true);
    NodalTestView& v = make_view();
    auto* node = dynamic_cast<NodalBaseContext*>(v.create_node(*shot, nullptr));
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->is_collapsed());
    EXPECT_TRUE(v.get_node_collapse_settings(*shot));
    GuiRecordingDc dc(v);
    // The count line is read after this content update.
    node->update_content(dc);
    EXPECT_EQ(header_lines(*node).at(1), "(3)");
    EXPECT_NE(node->get_expand_button(), nullptr);
    EXPECT_EQ(node->get_expand_button()->get_shape(), unsigned(GuiNodalNodeZoneButton::SHAPE_EXPAND));
    // The object nodes inside are hidden until expanded.
    GuiNodalNodeBase* a = v.get_graph_node_from_object(*shot->get_object("a"));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->get_is_hidden());
    // Expanding changes three things together: the hidden state of the children, the collapse
    // setting stored in the view and the shape of the button.
    node->expand();
    EXPECT_FALSE(a->get_is_hidden());
    EXPECT_FALSE(v.get_node_collapse_settings(*shot));
    EXPECT_EQ(node->get_expand_button()->get_shape(), unsigned(GuiNodalNodeZoneButton::SHAPE_COLLAPSE));
}

// Here m_expandable is not switched on. The node stays collapsed whether it is opened through
// settings or through expand(), so its object stays hidden.
TEST_F(NodalTest, ContextNodesThatCannotExpandHaveNoButtonAndIgnoreSettings)
{
    OfContext* shot = factory().get_root().add_context("shot", nullptr);
    add("a", "Node", shot);
    NodalTestView& v = make_view();
    auto* node = dynamic_cast<NodalBaseContext*>(v.create_node(*shot, nullptr));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->get_expand_button(), nullptr);
    GuiNodalNodeBase* a = v.get_graph_node_from_object(*shot->get_object("a"));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(node->is_collapsed());
    EXPECT_TRUE(a->get_is_hidden());  // collapse still hides
    NodeSettings open;
    open.collapsed = false;
    node->apply_settings(open);
    node->expand();
    EXPECT_TRUE(node->is_collapsed());
    EXPECT_TRUE(a->get_is_hidden());
}

// Expanding reaches one level down: the sub-context's node appears, but it is itself still
// collapsed and keeps its own object hidden.
TEST_F(NodalTest, ExpandingShowsACollapsedSubContextButNotItsChildren)
{
    NodalBaseContext::m_expandable = true;
    OfContext* shot = factory().get_root().add_context("shot", nullptr);
    OfContext* sub = shot->add_context("sub", nullptr);
    add("inner", "Node", sub);
    NodalTestView& v = make_view();
    // Sub-contexts get nodes only when the view says so.
    auto* node = dynamic_cast<NodalBaseContext*>(v.create_node(*shot, nullptr));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(v.get_graph_node_from_object(*sub), nullptr);
    // The context's node is made a second time with the validator set, so the graph is emptied and
    // the node pointer assigned again.
    view->clear();
    v.context_validator = [](const OfContext&) { return true; };
    node = dynamic_cast<NodalBaseContext*>(v.create_node(*shot, nullptr));
    auto* sub_node = dynamic_cast<NodalBaseContext*>(v.get_graph_node_from_object(*sub));
    ASSERT_NE(sub_node, nullptr);
    GuiNodalNodeBase* inner = v.get_graph_node_from_object(*sub->get_object("inner"));
    ASSERT_NE(inner, nullptr);
    node->expand();
    EXPECT_FALSE(sub_node->get_is_hidden());
    EXPECT_TRUE(sub_node->is_collapsed());
    EXPECT_TRUE(inner->get_is_hidden());
}

TEST_F(NodalTest, StoredSettingsOfAContextAreTakenWhenItsNodeIsMade)
{
    NodalBaseContext::m_expandable = true;
    OfContext* shot = factory().get_root().add_context("shot", nullptr);
    NodalTestView& v = make_view();
    // Stored before the node exists. Without a stored value the node would start collapsed, as in
    // the tests above.
    v.set_node_collapse_settings(*shot, false);
    auto* node = dynamic_cast<NodalBaseContext*>(v.create_node(*shot, nullptr));
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(node->is_collapsed());
    EXPECT_FALSE(v.get_node_collapse_settings(*shot));
}

TEST_F(NodalTest, InstanceContextsGetNoChildren)
{
    OfContext* shot = factory().get_root().add_context("shot", nullptr);
    add("a", "Node", shot);
    OfContext* copy = factory().get_root().add_instance(*shot, "copy");
    ASSERT_NE(copy, nullptr);
    NodalTestView& v = make_view();
    auto* node = dynamic_cast<NodalBaseContext*>(v.create_node(*copy, nullptr));
    ASSERT_NE(node, nullptr);
    // Children that are not object nodes are passed over. An object node is accepted only if it is
    // the embedded one, so a node for the copied "a" would fail here.
    for (GuiNodalNodeBase* child : node->get_children())
        if (auto* object = dynamic_cast<NodalBaseObject*>(child)) {
            EXPECT_EQ(object, node->get_embedded_node()) << "only the options node";
        }
    EXPECT_EQ(node->get_header()->get_text_info(0).style, 1);
    EXPECT_EQ(node->get_header()->get_text_info(0).justify, GuiWidget::Justify(0));
}
