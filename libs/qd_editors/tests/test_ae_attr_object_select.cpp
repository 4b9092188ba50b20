// The reference editor: what it shows without a value, the pick (classes,
// unchanged choices, refusals), Ctrl-press clearing, drops that reference,
// form or join groups, the objects it refuses (also ones that become
// instances later), context drops, and objects destroyed during a drag.
#include "ae_object_test_support.h"

#include "qd_base/testing/core_log_capture.h"
#include "qd_editors/editors/ae_attr_object_select.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_resource.h"

namespace {

using Strings = std::vector<std::string>;

// Fixture around one Rig object with a reference attribute for each situation the tests need. g1,
// g2 and g3 are Geo objects that pass the "Geo" filters, while lamp fits just the unfiltered
// "target". A test sets values first, then calls show(), then reaches the editor through select();
// take_calls() afterwards gives the commands the editor sent.
class AEAttrObjectSelectTest : public AEObjectTest {
protected:
    void SetUp() override
    {
        AEObjectTest::SetUp();
        OfClassFactory& classes = factory().get_classes();
        // Registered before the reads below, because the four classes name it.
        ASSERT_NE(classes.add("ProjectItem", "", 0), nullptr);
        ASSERT_TRUE(read("class \"Geo\" \"ProjectItem\" { }"));
        ASSERT_TRUE(read("class \"Lamp\" \"ProjectItem\" { }"));
        // A formed group keeps its members in "objects", which is the list the group tests count
        // and index.
        ASSERT_TRUE(read("class \"Group\" \"ProjectItem\" { list<reference> \"objects\" }"));
        // "ghost" filters on a class that does not exist and "mixed" pairs that class with a real
        // one. "grouped" takes a Group directly and a Geo through its group filter.
        ASSERT_TRUE(read("class \"Rig\" \"ProjectItem\" {\n"
                         "  attribute_group \"main\" {\n"
                         "    reference \"target\"\n"
                         "    reference \"geo\" { filter \"Geo\" null_label \"nothing\" }\n"
                         "    reference \"ghost\" { filter \"Phantom\" }\n"
                         "    reference \"mixed\" { filter \"Phantom\" \"Geo\" }\n"
                         "    reference \"grouped\" { filter \"Group\" group_filter \"Geo\" }\n"
                         "    group \"members\" { filter \"Geo\" }\n"
                         "    context \"where\"\n"
                         "  }\n"
                         "}"));
        // Geo alone gets an icon, so a test can tell the icon of a filter class from the unknown
        // icon.
        classes.get("Geo")->set_icon(&GuiResource::eye_iconrc());
        rig = add("rig", "Rig");
        g1 = add("g1", "Geo");
        g2 = add("g2", "Geo");
        g3 = add("g3", "Geo");
        lamp = add("lamp", "Lamp");
    }
    // Call it again after another show(): a reference taken earlier belongs to the editor of the
    // object shown at that time.
    AEAttrObjectSelect& select(const char* attr)
    {
        AEAttrObjectSelect* s = editor<AEAttrObjectSelect>(attr);
        EXPECT_NE(s, nullptr) << attr;
        return *s;
    }
    // Presses and releases the editor with the pointer over it.
    void click(AEAttrObjectSelect& s, const int& state = 0)
    {
        const GuiWindow* w = s.get_window();
        const int x = s.get_x() + s.get_width() / 2, y = s.get_y() + s.get_height() / 2;
        // The pointer is placed in screen coordinates, hence the window's origin is added. The
        // event fields below take the same point relative to the window.
        ASSERT_TRUE(gui_test_warp_pointer(w->get_x() + x, w->get_y() + y));
        Fl::e_x = x, Fl::e_y = y;
        Fl::e_keysym = FL_Button + 1;
        Fl::e_state = state;
        s.process_event("EVT_ID_MOUSE_DOWN");
        // The modifier counts for the press alone. Clearing it here also keeps Ctrl from leaking
        // into later events.
        Fl::e_state = 0;
        s.process_event("EVT_ID_MOUSE_UP");
    }
    // Reads the first value, which is null once the reference has been cleared.
    OfObject* value(const OfObject& o, const char* attr) { return o.get_attribute(attr)->get_object(0); }
    // Writes the attribute directly instead of through a command, so it leaves nothing in
    // take_calls().
    OfObject* set(OfObject& o, const char* attr, OfObject* to)
    {
        o.get_attribute(attr)->set_object(to, 0, nullptr);
        return to;
    }

    OfObject* rig = nullptr;
    OfObject *g1 = nullptr, *g2 = nullptr, *g3 = nullptr, *lamp = nullptr;
};

TEST_F(AEAttrObjectSelectTest, WithoutValueShowsTheNullLabelAndTheFilterIcon)
{
    show({rig});
    // Icons are compared by address, so the editor has to hand out the very image of the resource
    // at size 16.
    const GuiImage* geo = GuiResource::eye_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16);
    const GuiImage* unknown = GuiResource::unknown_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16);
    struct Case {
        const char* attr;
        const char* name;
        const GuiImage* icon;
    };
    // "ghost" has a filter, but its class is unknown, so it ends up like the unfiltered "target";
    // "geo" gets both its own label and its class's icon.
    for (const Case& c : {Case{"target", "(none)", unknown}, Case{"geo", "nothing", geo}, Case{"ghost", "(none)", unknown}}) {
        AEAttrObjectSelect& s = select(c.attr);
        EXPECT_EQ(std::string(s.get_name().get_data()), c.name) << c.attr;
        ASSERT_EQ(s.get_icons().get_count(), 1u) << c.attr;
        EXPECT_EQ(s.get_icons()[0], c.icon) << c.attr;
    }
    // No filters: every kind of ProjectItem.
    const CoreArray<CoreString>& names = select("target").get_attr_class_names();
    ASSERT_EQ(names.get_count(), 1u);
    EXPECT_EQ(std::string(names[0].get_data()), "ProjectItem");
    // Lamp is a ProjectItem, so the fallback class lets it in, although "geo" would refuse it.
    EXPECT_EQ(drag(select("target"), {lamp}), "11");
    EXPECT_EQ(value(*rig, "target"), lamp);
    EXPECT_EQ(std::string(select("target").get_name().get_data()), "project://lamp");
}

TEST_F(AEAttrObjectSelectTest, NamesAreRelativeToTheViewportsContext)
{
    OfContext* scene = add_context("scene");
    // The object lives inside the context, so its full path has a "scene" part that the viewport
    // can drop.
    OfObject* inner = scene->add_object("inner", "Geo", 0, OfContext::State(0));
    set(*rig, "geo", inner);
    show({rig});
    EXPECT_EQ(std::string(select("geo").get_name().get_data()), "project://scene/inner");
    // The same panel inside a viewport widget working in the context.
    auto* viewport = new GuiViewportWidget(*window, 0, 0, 600, 500);
    viewport->change_working_context(*scene);
    auto* inside = new AEWidget(*viewport, 0, 0, 600, 500);
    CoreVector<OfItem*> selection;
    selection.add(rig);
    inside->set_selection(selection);
    // show() and select() work on the fixture's own panel, so this second one gets its selection
    // and its update by hand and its row is searched for below.
    AEWidgetTestAccess::update(*inside);
    AEAttrObjectSelect* s = nullptr;
    for (unsigned int g = 0; g < inside->get_groups().get_count() && !s; ++g)
        for (unsigned int r = 0; r < inside->get_groups()[g]->get_field_count() && !s; ++r) {
            AEAttrField& f = *inside->get_groups()[g]->get_field(r);
            // A row may have no attribute, so that is tested before the name is read.
            if (f.get_attr() && f.get_attr()->get_name() == "geo")
                s = dynamic_cast<AEAttrObjectSelect*>(f.get_edit_widget()->get_widgets()[0]);
        }
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s->get_name().get_data()), "inner");
    EXPECT_EQ(s->get_display_context(), scene);
}

TEST_F(AEAttrObjectSelectTest, CtrlPressClearsAtOnce)
{
    set(*rig, "target", g1);
    show({rig});
    forget_commands();
    click(select("target"), FL_CTRL);
    // The click includes a release, and even that must not open the picker after a Ctrl press.
    EXPECT_EQ(picks, 0);
    EXPECT_EQ(take_calls(), Strings{"SetValue project://rig.target issuer"});
    EXPECT_EQ(value(*rig, "target"), nullptr);
    EXPECT_EQ(std::string(select("target").get_name().get_data()), "(none)");
}

TEST_F(AEAttrObjectSelectTest, PickingSendsOnlyWhatChanges)
{
    OfObject* other = add("other", "Rig");
    set(*rig, "geo", g1);
    set(*other, "geo", g1);
    show({rig, other});
    forget_commands();
    // The shown item again: nothing to send.
    answer(items({g1}));
    click(select("geo"));
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(picker_classes, Strings{"Geo"});
    EXPECT_EQ(picker_mode, int(GuiBrowserPicker::SELECTION_MODE_OBJECTS));
    EXPECT_EQ(take_calls(), Strings{});
    // Another item: both edited objects take it. The edited items may not
    // be deleted while the picker is open.
    bool deletable_during = true;
    // The flag starts out true, so the check below also fails if the picker never opened and this
    // callback never ran.
    during_pick = [&] { deletable_during = rig->is_cap_delete() || other->is_cap_delete(); };
    answer(items({g2}));
    click(select("geo"));
    // The callback captures a local by reference and would run again on the later clicks.
    during_pick = nullptr;
    EXPECT_FALSE(deletable_during);
    EXPECT_TRUE(rig->is_cap_delete() && other->is_cap_delete());
    // The picker starts where the value shown before the pick lives, not where the new one does.
    EXPECT_EQ(picker_start, g1->get_context());
    EXPECT_EQ(take_calls(), Strings{"SetValue project://rig.geo project://other.geo issuer"});
    EXPECT_EQ(value(*rig, "geo"), g2);
    EXPECT_EQ(value(*other, "geo"), g2);
    // The items differ: re-choosing the shown one unifies them.
    set(*rig, "geo", g3);
    // The value was changed behind the row's back, so the mixed flag is recomputed before it is
    // tested. Now rig holds g3 and other holds g2: picking g2 matches one of them, yet the command
    // still goes to both.
    row("geo").update_is_value_mixed();
    ASSERT_TRUE(row("geo").is_value_mixed());
    answer(items({g2}));
    click(select("geo"));
    EXPECT_EQ(take_calls(), Strings{"SetValue project://rig.geo project://other.geo issuer"});
    EXPECT_EQ(value(*rig, "geo"), g2);
    // A cancelled pick changes nothing; a validated empty one clears.
    answer(items({g1}), false);
    // The answer g1 differs from the current g2, so taking a cancelled pick by mistake would show
    // up as a SetValue.
    click(select("geo"));
    EXPECT_EQ(take_calls(), Strings{});
    answer(items({}));
    click(select("geo"));
    EXPECT_EQ(value(*rig, "geo"), nullptr);
}

TEST_F(AEAttrObjectSelectTest, UnknownFilterClassIsLoggedAndLeftOut)
{
    show({rig});
    {
        // The block ends this capture before the next one begins, so the count for "ghost" does
        // not include this message.
        CoreLogCapture log(2);
        answer(items({g1}));
        click(select("mixed"));
        EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{"AeAttrObjectSelect: class 'Phantom' not found!\n"});
    }
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(picker_classes, Strings{"Geo"});
    EXPECT_EQ(value(*rig, "mixed"), g1);
    // No class at all: no picker.
    CoreLogCapture log(2);
    answer(items({g1}));
    click(select("ghost"));
    // One pick was counted above, so answer() must have restarted the count for this to be 0.
    EXPECT_EQ(picks, 0);
    EXPECT_EQ(log.get_texts(2).size(), 1u);
    EXPECT_EQ(value(*rig, "ghost"), nullptr);
}

TEST_F(AEAttrObjectSelectTest, DropsReferenceTheFirstReferenceableObject)
{
    show({rig});
    forget_commands();
    // The edited object itself is passed over for the next one.
    EXPECT_EQ(drag(select("target"), {rig, g2, g1}), "11");
    // g2 wins over g1 because it comes earlier in the drag, not by name or age.
    EXPECT_EQ(value(*rig, "target"), g2);
    EXPECT_EQ(take_calls(), Strings{"SetValue project://rig.target issuer"});
    // Nothing of the filter: refused.
    EXPECT_EQ(drag(select("geo"), {lamp, rig}), "0-");
    EXPECT_EQ(take_calls(), Strings{});
}

TEST_F(AEAttrObjectSelectTest, DropsFormAndJoinGroups)
{
    show({rig});
    forget_commands();
    // Nothing directly referenceable: the dragged objects form a group.
    EXPECT_EQ(drag(select("grouped"), {g1, g2}), "11");
    // g1 and g2 are Geo, not Group, so they pass the group filter alone. The new group is named
    // after the object and the attribute: "rig" and "grouped" give "rig_grouped".
    OfObject* group = value(*rig, "grouped");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(std::string(group->get_name().get_data()), "rig_grouped");
    const OfAttr& objects = *group->get_attribute("objects");
    ASSERT_EQ(objects.get_value_count(), 2u);
    EXPECT_EQ(objects.get_object(0), g1);
    EXPECT_EQ(objects.get_object(1), g2);
    // A single command both makes the group and references it; no separate SetValue follows.
    EXPECT_EQ(take_calls(), Strings{"CreateGroup project://rig.grouped issuer"});
    EXPECT_EQ(std::string(select("grouped").get_name().get_data()), "project://rig_grouped");
    // With Ctrl the candidates join the referenced group.
    EXPECT_EQ(drag(select("grouped"), {g3}, FL_CTRL), "11");
    // The path is the group's own list. The rig's attribute keeps its value.
    EXPECT_EQ(take_calls(), Strings{"AddToGroup project://rig_grouped.objects issuer"});
    EXPECT_EQ(objects.get_value_count(), 3u);

    // A group-hinted attribute with Ctrl: a plain current value and the
    // dropped objects form a new group ...
    set(*rig, "members", g1);
    EXPECT_EQ(drag(select("members"), {g2, g1}, FL_CTRL), "11");
    OfObject* formed = value(*rig, "members");
    ASSERT_NE(formed, nullptr);
    ASSERT_NE(formed, g1);
    const OfAttr& in = *formed->get_attribute("objects");
    // g1 is both the current value and one of the dropped objects, but it enters the group once:
    // g2 and g1 make two members, not three.
    ASSERT_EQ(in.get_value_count(), 2u);
    EXPECT_EQ(in.get_object(0), g2);
    EXPECT_EQ(in.get_object(1), g1);
    // ... and with a group as its value they join it.
    forget_commands();
    EXPECT_EQ(drag(select("members"), {g3}, FL_CTRL), "11");
    EXPECT_EQ(take_calls(), Strings{"AddToGroup project://rig_members.objects issuer"});
    EXPECT_EQ(in.get_value_count(), 3u);
    // Joining changes the group's contents and leaves the reference on the same object.
    EXPECT_EQ(value(*rig, "members"), formed);
    // Without Ctrl the first object is referenced.
    EXPECT_EQ(drag(select("members"), {g3}), "11");
    EXPECT_EQ(value(*rig, "members"), g3);
}

TEST_F(AEAttrObjectSelectTest, SelfInstancesAndSourceAreRefusedAlsoLaterOnes)
{
    // Made before the editor exists, in contrast to "later" below, which appears after the editor
    // has already judged some objects.
    OfObject* inst = factory().add_instance(*rig, "inst");
    ASSERT_NE(inst, nullptr);
    show({rig});
    AEAttrObjectSelect& s = select("target");
    EXPECT_EQ(drag(s, {rig}), "0-");
    EXPECT_EQ(drag(s, {inst}), "0-");
    EXPECT_FALSE(s.is_object_referenceable(inst));
    // An instance made after the first test.
    OfObject* later = factory().add_instance(*rig, "later");
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(drag(s, {later}), "0-");
    // Its own instance, seen from the instance: the source is refused too.
    show({later});
    EXPECT_EQ(drag(select("target"), {rig}), "0-");
    // inst and later share the source rig, so a sibling instance is refused as well.
    EXPECT_EQ(drag(select("target"), {inst}), "0-");
    // An unrelated object is still taken, so the refusals come from the kinship. It also leaves g1
    // as the value that the refused pick below must not disturb.
    EXPECT_EQ(drag(select("target"), {g1}), "11");
    // A pick of one of them is refused as well.
    forget_commands();
    CoreLogCapture log(2);
    answer(items({rig}));
    click(select("target"));
    // The picker did open and return rig. The refusal comes after the choice and shows as one
    // logged message with no command.
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(take_calls(), Strings{});
    EXPECT_EQ(value(*later, "target"), g1);
    EXPECT_EQ(log.get_texts(2).size(), 1u);
}

TEST_F(AEAttrObjectSelectTest, ContextModeTakesOnlyAFirstContext)
{
    OfContext* scene = add_context("scene");
    show({rig});
    AEAttrObjectSelect& s = select("where");
    ASSERT_TRUE(s.is_context_mode());
    forget_commands();
    // Accepted on enter, nothing on release.
    EXPECT_EQ(drag(s, {g1, scene}), "11");
    // The drag holds a context, but g1 comes first, so the release sends nothing. With g1 alone
    // the drag is refused at once, and with scene in front the value is set.
    EXPECT_EQ(take_calls(), Strings{});
    EXPECT_EQ(drag(s, {g1}), "0-");
    EXPECT_EQ(drag(s, {scene, g1}), "11");
    EXPECT_EQ(take_calls(), Strings{"SetValue project://rig.where issuer"});
    // A context attribute is read back as a path string, and the editor resolves that path to the
    // context itself.
    EXPECT_EQ(std::string(rig->get_attribute("where")->get_string(0).get_data()), "project://scene");
    EXPECT_EQ(s.get_value_item(), scene);
    // The picker runs in context mode.
    answer(items({scene}));
    click(s);
    EXPECT_EQ(picker_mode, int(GuiBrowserPicker::SELECTION_MODE_CONTEXTS));
}

TEST_F(AEAttrObjectSelectTest, AnObjectDestroyedDuringADragLeavesTheGroup)
{
    show({rig});
    forget_commands();
    // The callback runs while the drag is under way: the three objects are already candidates, but
    // no group has been made yet.
    const std::string answers = drag(select("grouped"), {g1, g2, g3}, 0, true, [&] {
        EXPECT_EQ(texts(select("grouped").get_group_candidates()),
                  (Strings{"project://g1", "project://g2", "project://g3"}));
        factory().remove_object(*g2);
        // The object is gone, so the fixture's pointer is cleared with it.
        g2 = nullptr;
    });
    EXPECT_EQ(answers, "11");
    OfObject* group = value(*rig, "grouped");
    ASSERT_NE(group, nullptr);
    const OfAttr& objects = *group->get_attribute("objects");
    // Three candidates less the destroyed g2 leave two, still in drag order: g1, then g3.
    ASSERT_EQ(objects.get_value_count(), 2u);
    EXPECT_EQ(objects.get_object(0), g1);
    EXPECT_EQ(objects.get_object(1), g3);
}

}  // namespace
