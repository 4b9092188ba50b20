// How a row sorts the attribute of every edited item: which attributes
// edits, locks, mutes and disables address, read-only rows and sub-values,
// instances edited through their sources, and mixed values.
#include "ae_test_support.h"

#include <functional>

#include "qd_editors/editors/ae_attr_number_field.h"
#include "qd_gui/core/gui_action.h"
#include "qd_editors/framework/ae_attr_edit_field.h"

namespace {

// add and factory are made public because the case lambdas call them on an AEAttrFieldTest
// reference, which protected access would refuse from inside a derived test class.
class AEAttrFieldTest : public AETest {
public:
    using AETest::add;
    using AETest::factory;

protected:
    void SetUp() override
    {
        AETest::SetUp();
        ASSERT_TRUE(read("class \"Ball\" { double \"radius\" double[3] \"pos\" }"));
    }
    // Searches group by group and returns the first row whose attribute has the name. A miss is
    // reported as a failure and the very first row is returned, so the panel must hold at least
    // one group with one row.
    AEAttrField& row(const char* attr)
    {
        for (unsigned int g = 0; g < panel->get_groups().get_count(); ++g) {
            const AEAttrGroup& group = *panel->get_groups()[g];
            for (unsigned int r = 0; r < group.get_field_count(); ++r)
                if (group.get_field(r)->get_attr() && group.get_field(r)->get_attr()->get_name() == attr)
                    return *group.get_field(r);
        }
        ADD_FAILURE() << "no row " << attr;
        return *panel->get_groups()[0]->get_field(0);
    }
    // Joins the names of the owning objects in list order with single spaces. An empty list gives
    // "", and a changed order or a repeated entry changes the string, so a comparison checks order
    // and duplicates too.
    static std::string names(const CoreVector<OfAttr*>& attrs)
    {
        std::string out;
        for (unsigned int i = 0; i < attrs.get_count(); ++i) {
            if (i) out += " ";
            out += attrs[i]->get_parent_object()->get_name().get_data();
        }
        return out;
    }
};

TEST_F(AEAttrFieldTest, SortsTheAttributesIntoTheirSets)
{
    // The cases fill this struct by position, so a member moved or added here shifts the meaning
    // of every row in the table. The underscore in mutable_ avoids the C++ keyword.
    struct Sets {
        bool read_only, sub_disabled;
        std::string modifiable, localizable, localized, locked, lockable, unlockable;
        std::string muted, mutable_, unmutable, disabled, disableable, enableable;
    };
    struct Case {
        const char* what;
        // Objects are built by a function called inside the loop, not while the table is set up.
        // The cases reuse names such as "a", which are free only after the previous case has been
        // cleaned away.
        std::function<std::vector<OfItem*>(AEAttrFieldTest&)> make;
        Sets sets;
    };
    const Case cases[] = {
        {"two plain objects",
         [](AEAttrFieldTest& t) -> std::vector<OfItem*> { return {t.add("a", "Ball"), t.add("b", "Ball")}; },
         {false, false, "a b", "", "", "", "a b", "", "", "a b", "", "", "a b", ""}},
        {"a read-only item and a locked item",
         [](AEAttrFieldTest& t) -> std::vector<OfItem*> {
             // Each of the two items is barred by a different flag, and together they leave no
             // attribute to address: every list is empty and the whole row is read-only.
             OfObject* a = t.add("a", "Ball");
             OfObject* b = t.add("b", "Ball");
             a->set_read_only(true);
             b->set_user_locked(true);
             return {a, b};
         },
         {true, true, "", "", "", "", "", "", "", "", "", "", "", ""}},
        {"an instance without a local value edits its source",
         [](AEAttrFieldTest& t) -> std::vector<OfItem*> {
             // Edits and locks go to "src", because the instance has no value of its own, while
             // localizing and disabling address "inst" itself. Muting is offered for neither, as
             // there is no local value to mute.
             OfObject* src = t.add("src", "Ball");
             return {t.factory().get_root().add_instance(*src, "inst", 0, OfContext::State(0))};
         },
         {false, false, "src", "inst", "", "", "src", "", "", "", "", "", "inst", ""}},
        {"a muted attribute is muted and unmutable, its editors read-only",
         [](AEAttrFieldTest& t) -> std::vector<OfItem*> {
             OfObject* a = t.add("a", "Ball");
             // A muted attribute cannot be edited or disabled until it is unmuted, yet it can
             // still be locked, so "a" appears as lockable, muted and unmutable.
             a->get_attribute("radius")->mute_local_value(true);
             return {a};
         },
         {false, true, "", "", "", "", "a", "", "a", "", "a", "", "", ""}},
        {"a locked attribute is unlockable only",
         [](AEAttrFieldTest& t) -> std::vector<OfItem*> {
             OfObject* a = t.add("a", "Ball");
             a->get_attribute("radius")->set_locked(true);
             return {a};
         },
         {false, true, "", "", "", "a", "", "a", "", "", "", "", "", ""}},
        {"a disabled attribute is enableable",
         [](AEAttrFieldTest& t) -> std::vector<OfItem*> {
             OfObject* a = t.add("a", "Ball");
             // Disabling blocks edits and muting but not locking, so "a" stays lockable beside
             // being disabled and enableable.
             a->get_attribute("radius")->set_disabled(true);
             return {a};
         },
         {false, true, "", "", "", "", "a", "", "", "", "", "a", "", "a"}},
        {"an attribute using an override offers no lock, mute or disable",
         [](AEAttrFieldTest& t) -> std::vector<OfItem*> {
             OfObject* a = t.add("a", "Ball");
             // "o" only supplies the overriding attribute. It is not among the items returned, so
             // its name must not turn up in any list.
             OfObject* o = t.add("o", "Ball");
             a->get_attribute("radius")->override(o->get_attribute("radius"), nullptr);
             return {a};
         },
         {false, true, "", "", "", "", "", "", "", "", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        show(c.make(*this));
        AEAttrField& r = row("radius");
        const Sets& s = c.sets;
        EXPECT_EQ(r.is_read_only(), s.read_only) << c.what;
        // The two flags are separate: for a muted, locked, disabled or overridden attribute the
        // row as a whole is not read-only, while its editors are.
        EXPECT_EQ(r.is_sub_widget_disabled(), s.sub_disabled) << c.what;
        EXPECT_EQ(names(r.get_modifiable_attrs()), s.modifiable) << c.what;
        EXPECT_EQ(names(r.get_localizable_attrs()), s.localizable) << c.what;
        EXPECT_EQ(names(r.get_localized_attrs()), s.localized) << c.what;
        EXPECT_EQ(names(r.get_locked_attrs()), s.locked) << c.what;
        EXPECT_EQ(names(r.get_lockable_attrs()), s.lockable) << c.what;
        EXPECT_EQ(names(r.get_unlockable_attrs()), s.unlockable) << c.what;
        EXPECT_EQ(names(r.get_muted_attrs()), s.muted) << c.what;
        EXPECT_EQ(names(r.get_mutable_attrs()), s.mutable_) << c.what;
        EXPECT_EQ(names(r.get_unmutable_attrs()), s.unmutable) << c.what;
        EXPECT_EQ(names(r.get_disabled_attrs()), s.disabled) << c.what;
        EXPECT_EQ(names(r.get_disableable_attrs()), s.disableable) << c.what;
        EXPECT_EQ(names(r.get_enableable_attrs()), s.enableable) << c.what;
        // A read-only row offers no key, curve or expression change.
        for (const char* action : {"Set Keyframe", "Remove F-Curve", "Remove Expression"}) {
            ASSERT_TRUE(r.get_action(action)) << action;
            // The actions follow is_read_only, not the state of the editors, so for a merely
            // locked or muted attribute "Set Keyframe" stays enabled.
            EXPECT_EQ(r.get_action(action)->is_enabled(), !s.read_only) << c.what << " " << action;
        }
        // No case sets a key, so there is no next one to go to, whatever the row's state.
        EXPECT_FALSE(r.get_action("Next Keyframe")->is_enabled());
        // The number of actions is the same in every state, since they are disabled and not left
        // out. Adding or removing an action of the row means changing this figure.
        EXPECT_EQ(r.get_actions().get_count(), 31u);
        // Editors follow the row's read-only state.
        const AEAttrEditField* field = r.get_edit_widget();
        ASSERT_TRUE(field) << c.what;
        ASSERT_EQ(field->get_widgets().get_count(), 1u) << c.what;
        EXPECT_EQ(dynamic_cast<GuiNumberField*>(field->get_widgets()[0])->is_read_only(), s.sub_disabled) << c.what;
        // The names repeat: the next case starts from an empty root.
        show({});
        OfContext& root = factory().get_root();
        // Users go before what they use: "inst" before its source "src", and "a" before "o", whose
        // attribute overrides it. The panel was emptied first, so no row still shows an object
        // being removed. Names a case did not create are skipped.
        for (const char* name : {"inst", "a", "b", "o", "src"})
            if (OfObject* o = factory().object_exists(root.get_full_name() + "/" + name)) root.remove_object(*o, true);
    }
}

TEST_F(AEAttrFieldTest, OneLockedValueMakesOnlyThatSubValueReadOnly)
{
    OfObject* a = add("a", "Ball");
    OfObject* b = add("b", "Ball");
    // Only one of the two items has its second value locked, and that is enough to make this
    // sub-value read-only for the whole selection.
    b->get_attribute("pos")->set_value_locked(1, true);
    show({a, b});
    AEAttrField& r = row("pos");
    EXPECT_FALSE(r.is_sub_widget_disabled());
    ASSERT_EQ(r.is_sub_widget_values_disabled().get_count(), 3u);
    // Five entries for three values: indices 3 and 4 lie past the end and must answer false.
    const bool expected[] = {false, true, false, false, false};
    for (unsigned int i = 0; i < 5; ++i) EXPECT_EQ(r.is_sub_value_disabled(i), expected[i]) << i;  // none past the end
    const CoreVector<AEAttrEdit*>& editors = r.get_edit_widget()->get_widgets();
    ASSERT_EQ(editors.get_count(), 3u);
    for (unsigned int i = 0; i < 3; ++i)
        EXPECT_EQ(dynamic_cast<GuiNumberField*>(editors[i])->is_read_only(), expected[i]) << i;
}

TEST_F(AEAttrFieldTest, ReadOnlyFlagsShorterThanTheEditorsAreNotReadPast)
{
    OfObject* a = add("a", "Ball");
    show({a});
    AEAttrEditField& field = *row("pos").get_edit_widget();
    // One flag for three editors. The first editor takes it, and the other two fall back to the
    // general argument, which is false here and true in the second call with no flags at all.
    CoreArray<bool> flags(1, true);
    field.set_read_only(false, flags);
    const CoreVector<AEAttrEdit*>& editors = field.get_widgets();
    ASSERT_EQ(editors.get_count(), 3u);
    for (unsigned int i = 0; i < 3; ++i) EXPECT_EQ(dynamic_cast<GuiNumberField*>(editors[i])->is_read_only(), i == 0) << i;
    field.set_read_only(true, CoreArray<bool>());
    for (unsigned int i = 0; i < 3; ++i) EXPECT_TRUE(dynamic_cast<GuiNumberField*>(editors[i])->is_read_only()) << i;
}

TEST_F(AEAttrFieldTest, ProtectItemsListsEachItemOnceAndTurnsDeletionOff)
{
    OfContext* box = factory().get_root().add_context("box", nullptr);
    OfObject* src = box->add_object("src", "Ball", 0, OfContext::State(0));
    OfObject* one = box->add_instance(*src, "one", 0, OfContext::State(0));
    OfObject* two = box->add_instance(*src, "two", 0, OfContext::State(0));
    // Localizing gives each instance a value of its own, so the row edits "one" and "two"
    // themselves. Without it the edits would be directed at the shared source.
    one->get_attribute("radius")->localize(true, nullptr);
    two->get_attribute("radius")->localize(true, nullptr);
    show({one, two});
    AEAttrField& r = row("radius");
    ASSERT_EQ(r.get_modifiable_attrs().get_count(), 2u);
    CoreVector<OfItem*> items;
    r.protect_items(items, false);
    // Each instance, the source up the chain, the context and the root; once each.
    for (OfItem* item : {static_cast<OfItem*>(one), static_cast<OfItem*>(two), static_cast<OfItem*>(src),
                         static_cast<OfItem*>(box), static_cast<OfItem*>(&factory().get_root())}) {
        // The source, the box and the root are not selected. They have to be found by following
        // each edited instance upwards.
        EXPECT_NE(items.find(item), CoreVector<OfItem*>::npos);
        EXPECT_FALSE(item->is_cap_delete());
    }
    CoreSet<OfItem*> unique;
    // add() returns false for an item already in the set, so this fails on a repeat. Repeats are a
    // real possibility, as both instances lead to the same source, box and root.
    for (unsigned int i = 0; i < items.get_count(); ++i) EXPECT_TRUE(unique.add(items[i]));
    // protect_items leaves deletion off, and the list it fills is what the caller uses to turn it
    // on again.
    for (unsigned int i = 0; i < items.get_count(); ++i) items[i]->set_cap_delete(true);
    // Asked again, the items come again (their capability is back on).
    CoreVector<OfItem*> again;
    r.protect_items(again, false);
    EXPECT_EQ(again.get_count(), items.get_count());
    for (unsigned int i = 0; i < again.get_count(); ++i) again[i]->set_cap_delete(true);
}

TEST_F(AEAttrFieldTest, StickySinglePrototypeIsReadOnly)
{
    OfObject* a = add("a", "Ball");
    AEWidget::StickyGroup group;
    group.name = "general";
    // A sticky group names its attributes by prototype, not by the attribute of one object, so the
    // same group fits every "Ball" that is shown.
    group.attributes.add(a->get_attribute("radius")->get_proto());
    CoreVector<AEWidget::StickyGroup*> groups;
    groups.add(&group);
    panel->set_sticky_filter(&groups, "preset");
    show({a});
    EXPECT_FALSE(row("radius").is_read_only());
    // The source of a plainly added object is the prototype of its class, as the next line
    // confirms. The same filter and the same row are then used for it, so only the item explains
    // the change to read-only.
    OfObject* proto = a->get_source();
    ASSERT_TRUE(proto && proto->is_proto());
    show({proto});
    EXPECT_TRUE(row("radius").is_read_only());
    EXPECT_TRUE(row("radius").is_sub_widget_disabled());
}

TEST_F(AEAttrFieldTest, MixedValuesShowTheMarkOnlyAfterOneDiffers)
{
    OfObject* objects[] = {add("a", "Ball"), add("b", "Ball"), add("c", "Ball")};
    show({objects[0], objects[1], objects[2]});
    AEAttrField& r = row("radius");
    EXPECT_FALSE(r.is_value_mixed());
    EXPECT_STREQ(r.get_label().get_data(), "Radius [3]");
    objects[1]->get_attribute("radius")->set_double(4.0);
    // is_value_mixed() follows the change at once, while the label keeps its old text until
    // widget_update() runs.
    EXPECT_TRUE(r.is_value_mixed());
    r.widget_update();
    EXPECT_STREQ(r.get_label().get_data(), "Radius [3] (m)");
    // Back to equal: the mark goes; the first item changing is compared with all.
    objects[1]->get_attribute("radius")->set_double(0.0);
    r.widget_update();
    EXPECT_STREQ(r.get_label().get_data(), "Radius [3]");
    objects[0]->get_attribute("radius")->set_double(2.0);
    EXPECT_TRUE(r.is_value_mixed());
    // One object: never mixed.
    show({objects[2]});
    // The first object still holds 2.0, but it is no longer in the selection and so does not
    // count.
    objects[2]->get_attribute("radius")->set_double(7.0);
    EXPECT_FALSE(row("radius").is_value_mixed());
}

}  // namespace
