// The modifier strip of a row: its columns and width, key states following
// the time, clicks on its cells and buttons (with the pointer really over
// them), texture drags and drops, the shading-variable name field, and a
// value count that grows under the strip.
#include "ae_creation_test_support.h"

#include <FL/Fl.H>

#include "qd_anim_curves/f_curve.h"
#include "qd_animation/anim_f_curve.h"
#include "qd_editors/editors/ae_attr_edit.h"
#include "qd_editors/editors/ae_attr_modifier.h"
#include "qd_editors/framework/ae_attr_edit_field.h"
#include "qd_gui/core/gui_events.h"
#include "qd_gui/core/private/gui_dnd.h"
#include "qd_gui/fields/gui_line_edit.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_gui/tests/gui_menu_test_support.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_enum.h"
#include "qd_gui/testing/gui_recording_dc.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_time.h"

class AEAttrModifierTestAccess {
public:
    explicit AEAttrModifierTestAccess(AEAttrModifier& s) : strip(s) { s.compute_regions(); }
    RUzuzVec4<int> animation_cell(const size_t& i) const { return strip.m_animation_cells.at(i).rect; }
    size_t animation_cells() const { return strip.m_animation_cells.size(); }
    size_t expression_cells() const { return strip.m_expression_cells.size(); }
    RUzuzVec4<int> expression_cell(const size_t& i) const { return strip.m_expression_cells.at(i).rect; }
    RUzuzVec4<int> texture_button() const { return strip.m_texture_button; }
    RUzuzVec4<int> eye_button() const { return strip.m_eye_button; }
    RUzuzVec4<int> select_button() const { return strip.m_select_button; }
    RUzuzVec4<int> shading_variable_button() const { return strip.m_shading_variable_button; }
    void click_animation(const unsigned int& value) { strip.click_animation(value); }
    AEAttrModifier& strip;
};

namespace {

using Strings = std::vector<std::string>;

class AEAttrModifierTest : public AECreationTest {
public:
    using AETest::add;

protected:
    void SetUp() override
    {
        AECreationTest::SetUp();
        ASSERT_TRUE(read("class \"Texture\" { }"));
        ASSERT_TRUE(read("class \"Lamp\" {\n"
                         "  attribute_group \"main\" {\n"
                         "    color \"tint\" { animatable yes texturable yes shading_variable yes allow_expression yes }\n"
                         "    rgb \"glow\" { animatable yes }\n"
                         "    double \"speed\" { animatable yes }\n"
                         "    reference \"target\"\n"
                         "    double \"gain\" { shading_variable yes }\n"
                         "    list<double> \"steps\" { animatable yes }\n"
                         "    double[3] \"pos\" { animatable yes allow_expression yes }\n"
                         "  }\n"
                         "}"));
    }
    void TearDown() override
    {
        gui_dnd_set_loop(nullptr);
        Fl::e_state = 0;
        AECreationTest::TearDown();
    }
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
    AEAttrModifier& strip(const char* attr)
    {
        AEAttrModifier* s = row(attr).get_modifier();
        EXPECT_NE(s, nullptr) << attr;
        return *s;
    }
    // The pointer to the middle of a region (or beside it), then the event
    // with the left button and the modifier state.
    int press(AEAttrModifier& s, const RUzuzVec4<int>& r, const int& state = 0, const char* event = GuiEvents::s_mouse_down,
              const int& dx = 0)
    {
        EXPECT_GT(r.z, 0);
        const GuiWindow* w = s.get_window();
        EXPECT_TRUE(gui_test_warp_pointer(w->get_x() + r.x + r.z / 2 + dx, w->get_y() + r.y + r.w / 2));
        Fl::e_keysym = FL_Button + 1;
        Fl::e_state = state;
        Fl::e_x = r.x + r.z / 2 + dx;
        Fl::e_y = r.y + r.w / 2;
        return s.process_event(event);
    }
    std::vector<std::string> calls() { return take_calls(); }
    OfObject* key(OfObject& o, const char* path, const double& time)
    {
        CoreVector<CoreString> paths;
        paths.add(o.get_full_name() + "." + path);
        CoreVector<double> values;
        values.add(0.5);
        commands().set_key(paths, time, values, 0, nullptr);
        return &o;
    }
};

TEST_F(AEAttrModifierTest, ColumnsAndWidth)
{
    panel->set_expression_mode_enabled(true);
    OfObject* a = add("a", "Lamp");
    show({a});
    AEAttrModifier& tint = strip("tint");
    EXPECT_EQ(tint.get_flags(), 0x1Bu);
    EXPECT_EQ(tint.get_size().x, 16 + 32 + 16 + 17);
    EXPECT_TRUE(row("tint").has_expression_button());
    EXPECT_TRUE(row("tint").has_shading_variable_button());
    AEAttrModifierTestAccess access(tint);
    // Left to right: animation, texture and select, one expression cell, shading variable.
    EXPECT_EQ(access.expression_cells(), 1u);
    EXPECT_EQ(access.texture_button().x, tint.get_x() + 16);
    EXPECT_EQ(access.select_button().x, access.texture_button().x + 16);
    EXPECT_EQ(access.shading_variable_button().x, access.select_button().x + 32);
    EXPECT_EQ(access.shading_variable_button().z, 17);
    // Eye and select, and the expression column of expression mode.
    EXPECT_EQ(strip("target").get_flags(), unsigned(AEAttrModifier::FLAG_REFERENCE | AEAttrModifier::FLAG_EXPRESSION));
    EXPECT_EQ(strip("target").get_size().x, 32 + 16);
    EXPECT_EQ(strip("speed").get_size().x, 16 + 16);
    // The strip ends where the value column begins.
    EXPECT_EQ(tint.get_x() + tint.get_width(), row("tint").get_edit_widget()->get_x());
    EXPECT_EQ(row("speed").get_modifier()->get_x() + row("speed").get_modifier()->get_width(),
              row("speed").get_edit_widget()->get_x());
}

TEST_F(AEAttrModifierTest, KeyStateFollowsTheTimeWhileDriven)
{
    OfObject* a = add("a", "Lamp");
    key(*a, "speed", 0.0);
    factory().get_time().set_current(0.0);
    show({a});
    AEAttrModifier& s = strip("speed");
    ASSERT_EQ(s.get_animation_states().get_count(), 1u);
    EXPECT_EQ(s.get_animation_states()[0], 2);
    EXPECT_TRUE(s.is_listening_to_time());
    factory().get_time().set_current(1.0);
    EXPECT_EQ(s.get_animation_states()[0], 1);
    factory().get_time().set_current(0.0);
    EXPECT_EQ(s.get_animation_states()[0], 2);
    // No curve left: the strip stops listening.
    row("speed").remove_fcurve(~0u);
    s.update_state();
    EXPECT_EQ(s.get_animation_states()[0], 0);
    EXPECT_FALSE(s.is_listening_to_time());
    factory().get_time().set_current(2.0);
    EXPECT_EQ(s.get_animation_states()[0], 0);
}

TEST_F(AEAttrModifierTest, ColourKeysCoverEveryChannel)
{
    OfObject* a = add("a", "Lamp");
    factory().get_time().set_current(3.0);
    show({a});
    forget_commands();
    // An unkeyed value of a colour: keys on every channel at the current time.
    AEAttrModifier& glow = strip("glow");
    AEAttrModifierTestAccess access(glow);
    access.click_animation(0);
    EXPECT_EQ(calls(), (Strings{"SetKey project://a.glow[0] project://a.glow[1] project://a.glow[2]"}));
    for (unsigned int i = 0; i < 3; ++i) EXPECT_TRUE(a->get_attribute("glow")->has_fcurve(i)) << i;
    // Keyed at the current frame: one click removes the keys of all three.
    ASSERT_EQ(glow.get_animation_states()[0], 2);
    access.click_animation(0);
    EXPECT_EQ(calls(), (Strings{"RemoveKey project://a.glow[0] project://a.glow[1] project://a.glow[2]"}));
    for (unsigned int i = 0; i < 3; ++i) {
        const AnimFCurve* c = a->get_attribute("glow")->get_fcurve(i);
        EXPECT_TRUE(c == nullptr || static_cast<const FCurve*>(c)->get_key_count() == 0) << i;
    }
}

TEST_F(AEAttrModifierTest, TexturePressDragAndDrop)
{
    OfObject* a = add("a", "Lamp");
    OfObject* tex = add("tex", "Texture");
    OfObject* other = add("other", "Lamp");
    show({a});
    AEAttrModifier& s = strip("tint");
    AEAttrModifierTestAccess access(s);
    forget_commands();
    // A press and a release outside: nothing (no picker, no command).
    EXPECT_EQ(press(s, access.texture_button()), 1);
    EXPECT_EQ(press(s, access.texture_button(), 0, GuiEvents::s_mouse_up, 200), 1);
    EXPECT_EQ(calls(), Strings{});

    // A texture dropped on the button connects it; another object is refused.
    std::vector<std::string> during;
    gui_dnd_set_loop([&] {
        press(s, access.texture_button(), 0, "EVT_ID_DND_ENTER");
        during.push_back(std::to_string(s.process_event("EVT_ID_DND_DRAG")) +
                         std::to_string(s.process_event("EVT_ID_DND_RELEASE")));
        s.process_event("EVT_ID_DND_LEAVE");
        return 1;
    });
    row("tint").initiate_dnd_event(other);
    row("tint").initiate_dnd_event(tex);
    EXPECT_EQ(during, (Strings{"00", "11"}));
    EXPECT_EQ(calls(), (Strings{"SetTexture project://a.tint"}));
    EXPECT_EQ(a->get_attribute("tint")->get_texture(false), tex);
    s.update_state();
    EXPECT_TRUE(s.is_textured());

    // A drag of more than 10 pixels from a press carries the texture.
    std::vector<CoreBaseObject*> carried;
    gui_dnd_set_loop([&] {
        for (CoreBaseObject* o : GuiWidget::get_dnd_event_data()) carried.push_back(o);
        return 0;
    });
    press(s, access.texture_button());
    press(s, access.texture_button(), 0, GuiEvents::s_mouse_drag, 5);
    EXPECT_TRUE(carried.empty());
    press(s, access.texture_button(), 0, GuiEvents::s_mouse_drag, 12);
    EXPECT_EQ(carried, (std::vector<CoreBaseObject*>{tex}));
    // Ctrl disconnects it.
    forget_commands();
    press(s, access.texture_button(), FL_CTRL);
    EXPECT_EQ(a->get_attribute("tint")->get_texture(false), nullptr);
}

TEST_F(AEAttrModifierTest, ShadingVariableNameFieldComesAndGoes)
{
    OfObject* a = add("a", "Lamp");
    show({a});
    AEAttrModifier& s = strip("gain");
    AEAttrEditField& edit = *row("gain").get_edit_widget();
    ASSERT_FALSE(s.is_shading_variable_shown());
    press(s, AEAttrModifierTestAccess(s).shading_variable_button());
    ASSERT_NE(s.get_name_field(), nullptr);
    EXPECT_TRUE(s.is_shading_variable_shown());
    EXPECT_FALSE(s.get_name_field()->is_hidden());
    for (AEAttrEdit* e : edit.get_widgets()) EXPECT_TRUE(e->get_widget()->is_hidden());
    // Losing the focus without typing hides it again and shows the editors.
    s.get_name_field()->raise_event(GuiEvents::s_widget_focus_out);
    EXPECT_FALSE(s.is_shading_variable_shown());
    EXPECT_TRUE(s.get_name_field() == nullptr || s.get_name_field()->is_hidden());
    for (AEAttrEdit* e : edit.get_widgets()) EXPECT_FALSE(e->get_widget()->is_hidden());
    // Typed and changed: the binding is sent.
    forget_commands();
    press(s, AEAttrModifierTestAccess(s).shading_variable_button());
    ASSERT_NE(s.get_name_field(), nullptr);
    s.get_name_field()->set_text("uv_scale", true);
    s.get_name_field()->raise_event(GuiEvents::s_line_edit_changed);
    EXPECT_EQ(calls(), (Strings{"BindToShadingVariable project://a.gain issuer"}));
    EXPECT_TRUE(a->get_attribute("gain")->is_bound_to_shading_variable());
    // The row makes new editors: the field (a child of the old ones) goes
    // with them and comes back on the new ones with the bound name.
    CoreVector<OfAttr*> attrs = row("gain").get_attrs();
    row("gain").set_attrs(attrs);
    pump_deletions();
    ASSERT_NE(s.get_name_field(), nullptr);
    EXPECT_EQ(s.get_name_field()->get_parent(), static_cast<GuiWidget*>(row("gain").get_edit_widget()));
    EXPECT_EQ(std::string(s.get_name_field()->get_text().get_data()), "uv_scale");
}

TEST_F(AEAttrModifierTest, UnreferencedReferenceHasDisabledEyeAndJump)
{
    OfObject* a = add("a", "Lamp");
    show({a});
    AEAttrModifier& s = strip("target");
    EXPECT_FALSE(s.has_linked_object());
    forget_commands();
    AEAttrModifierTestAccess access(s);
    EXPECT_EQ(press(s, access.eye_button()), 1);
    EXPECT_EQ(press(s, access.select_button()), 1);
    EXPECT_EQ(calls(), Strings{});
    EXPECT_TRUE(app().get_selection().get_items(AppSelection::get_global_group_label(),
                                                AppSelection::get_global_slot_label())
                    .is_empty());
    // With a referenced object the eye switches value 0 off.
    OfObject* b = add("b", "Lamp");
    a->get_attribute("target")->set_object(b, 0, nullptr);
    s.update_state();
    EXPECT_TRUE(s.has_linked_object());
    press(s, AEAttrModifierTestAccess(s).eye_button());
    EXPECT_EQ(calls(), (Strings{"SetValueDisabled project://a.target issuer"}));
}

TEST_F(AEAttrModifierTest, ValueCountGrownUnderTheStrip)
{
    panel->set_expression_mode_enabled(true);
    OfObject* a = add("a", "Lamp");
    show({a});
    AEAttrModifier& s = strip("pos");
    ASSERT_EQ(s.get_expression_states().get_count(), 3u);
    // More values asked by the row itself, so the panel does not rebuild
    // it: the strip keeps its arrays and shows one expression cell per value.
    a->get_attribute("pos")->set_value_count(5, &row("pos"));
    ASSERT_EQ(a->get_attribute("pos")->get_value_count(false), 5u);
    s.update_state();
    EXPECT_EQ(s.get_expression_states().get_count(), 3u);
    AEAttrModifierTestAccess access(s);
    ASSERT_EQ(access.expression_cells(), 5u);
    GuiRecordingDc dc(s);
    s.draw(dc);
    s.process_event(GuiEvents::s_mouse_move);
    forget_commands();
    // The cells beyond the states draw empty and take no click.
    EXPECT_EQ(press(s, access.expression_cell(4)), 1);
    EXPECT_EQ(calls(), Strings{});
    EXPECT_FALSE(a->get_attribute("pos")->is_expression_bound(4));
    // One within them still works.
    EXPECT_EQ(press(s, access.expression_cell(0)), 1);
    EXPECT_TRUE(a->get_attribute("pos")->is_expression_bound(0));
}

TEST_F(AEAttrModifierTest, CtrlShiftOnACellRemovesEveryCurve)
{
    OfObject* a = add("a", "Lamp");
    factory().get_time().set_current(3.0);
    show({a});
    forget_commands();
    AEAttrModifier& s = strip("pos");
    AEAttrModifierTestAccess access(s);
    ASSERT_EQ(access.animation_cells(), 3u);
    // Not a colour: the key is set on the clicked value only.
    EXPECT_EQ(press(s, access.animation_cell(1)), 1);
    EXPECT_EQ(calls(), (Strings{"SetKey project://a.pos[1]"}));
    EXPECT_EQ(s.get_animation_states()[1], 2);
    press(s, AEAttrModifierTestAccess(s).animation_cell(2));
    forget_commands();
    EXPECT_EQ(press(s, AEAttrModifierTestAccess(s).animation_cell(0), FL_CTRL | FL_SHIFT), 1);
    EXPECT_EQ(calls(), (Strings{"RemoveFCurve project://a.pos[1] project://a.pos[2]"}));
    EXPECT_FALSE(a->get_attribute("pos")->has_fcurve(~0u));
}

// The strip draws no channel button, so its menu is built and chosen here.
TEST_F(AEAttrModifierTest, ChannelMenuSendsTheChosenGroup)
{
    OfObject* a = add("a", "Lamp");
    show({a});
    AEAttrModifier& s = strip("tint");
    const OfEnum& groups = *app().get_channel_manager().get_groups_enum();
    ASSERT_GE(groups.get_value_count(), 1u);
    GuiMenu* menu = new GuiMenu(&s);
    s.build_channel_menu(*menu);
    ASSERT_EQ(menu->get_items().get_count(), groups.get_value_count());
    unsigned int checked = 0;
    for (unsigned int i = 0; i < groups.get_value_count(); ++i) {
        const GuiMenuItem& item = *menu->get_items()[i];
        EXPECT_EQ(item.get_name(), groups.get_label(i));
        EXPECT_NE(item.get_radio_group(), nullptr);
        if (item.is_checked()) {
            ++checked;
            EXPECT_EQ(groups.get_value(i), a->get_attribute("tint")->get_texture_channel_group());
        }
    }
    EXPECT_EQ(checked, 1u);
    forget_commands();
    GuiMenuItem& last = *menu->get_items()[groups.get_value_count() - 1];
    GuiMenuTestAccess::choose(*menu, last);
    const auto all = commands().get_calls();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(std::string(all.back().name.get_data()), "SetChannel");
    EXPECT_EQ(texts(all.back().paths), (Strings{"project://a.tint"}));
    menu->destroy();
}

TEST_F(AEAttrModifierTest, TabReachesAShownNameField)
{
    OfObject* a = add("a", "Lamp");
    show({a});
    AEAttrModifier& s = strip("gain");
    press(s, AEAttrModifierTestAccess(s).shading_variable_button());
    ASSERT_NE(s.get_name_field(), nullptr);
    // The row before "gain" passes the focus to the field instead of the hidden editors.
    const AEAttrGroup& group = *row("gain").get_parent_group();
    AEAttrField* before = nullptr;
    for (unsigned int i = 0; i + 1 < group.get_field_count(); ++i)
        if (group.get_field(i + 1) == &row("gain")) before = group.get_field(i);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->get_next_focus_widget(), static_cast<GuiWidget*>(s.get_name_field()));
}

}  // namespace
