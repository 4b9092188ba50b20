// The panel with options: settings, filter, slider and mode buttons.
#include "ae_options_test_support.h"

namespace {

// Names come back in stored order, so comparing the lists checks the order of the entries too.
std::vector<std::string> entry_names(const ParserGroup& group)
{
    std::vector<std::string> out;
    for (unsigned int i = 0; i < group.get_entry_count(); ++i) out.push_back(group.get_entry(i)->get_name().get_data());
    return out;
}

TEST_F(AEOptionsTest, SettingsWithoutKeysAndTheirRoundTrip)
{
    // Settings without any keys must leave the defaults: no filter, resolved expressions shown,
    // colour split off.
    ParserGroup none;
    options->load_settings(none);
    EXPECT_TRUE(Access::applied_filter(*options).is_empty());
    EXPECT_TRUE(options->show_resolved_expressions());
    EXPECT_FALSE(options->is_color_split_enabled());

    OfObject* ball = add("ball", "Ball");
    show_options({ball});
    Access::filter(*options).set_selection("rad");
    options->refresh_attr_filter();
    // The expression mode is moved away from its default, so that finding it off in the second
    // panel proves it was loaded.
    Access::expression_button(*options).set_value(false);
    options->get_editor().set_vertical_separator_position(140);
    ParserGroup saved;
    options->save_settings(saved);
    // "attribute_groups" is the entry the editor itself writes; the other three belong to the
    // options. The colour split mode is not among them.
    EXPECT_EQ(entry_names(saved),
              (std::vector<std::string>{"attribute_groups", "attributes_filter", "expression_mode", "separator"}));

    AEWidgetWithOptions* later = new AEWidgetWithOptions(*window, 0, 0, 600, 500);
    later->load_settings(saved);
    EXPECT_STREQ(Access::applied_filter(*later).get_data(), "rad");
    // Loading restores both the applied filter and the text shown in the search field.
    EXPECT_STREQ(Access::filter(*later).get_selection().get_data(), "rad");
    EXPECT_FALSE(later->show_resolved_expressions());
    EXPECT_EQ(later->get_editor().get_vertical_separator_position(), 140u);
    later->destroy();
}

TEST_F(AEOptionsTest, NegativeOrMalformedSeparatorsAreIgnored)
{
    options->get_editor().set_vertical_separator_position(120);
    // The texts cover negative numbers, a group where a number belongs, a missing value, and
    // values of the wrong type for the other two keys. They all go through the same panel, so
    // anything one of them let in would also show up in the checks after it.
    for (const char* text : {"separator -5", "separator -1", "separator { a 1 }", "separator",
                             "expression_mode \"no\" attributes_filter 3"}) {
        ParserGroup settings;
        settings.set_text(text, default_parser_serial_version, nullptr);
        options->load_settings(settings);
        EXPECT_EQ(options->get_editor().get_vertical_separator_position(), 120u) << text;
        EXPECT_TRUE(options->show_resolved_expressions()) << text;
        EXPECT_TRUE(Access::applied_filter(*options).is_empty()) << text;
    }
    // Zero is the lowest position accepted, so only values below it are turned away.
    ParserGroup settings;
    settings.set_text("separator 0", default_parser_serial_version, nullptr);
    options->load_settings(settings);
    EXPECT_EQ(options->get_editor().get_vertical_separator_position(), 0u);
}

TEST_F(AEOptionsTest, SliderDrivesTheSeparator)
{
    AESeparatorSlider& slider = Access::slider(*options);
    // The slider's upper limit follows the panel's width, which lets its value be used directly as
    // a separator position.
    options->resize(0, 0, 600, 500);
    EXPECT_EQ(slider.get_max_value(), 600.0);
    slider.set_value(600.0);
    // The event is raised by hand to stand for a drag in progress. The separator has to follow
    // both this event and the one sent when the value has settled.
    slider.raise_event(GuiEvents::s_slider_value_changing);
    EXPECT_EQ(options->get_editor().get_vertical_separator_position(), 600u);
    slider.set_value(212.0);
    slider.raise_event(GuiEvents::s_slider_value_changed);
    EXPECT_EQ(options->get_editor().get_vertical_separator_position(), 212u);
}

TEST_F(AEOptionsTest, FilterIsTrimmedAndAppliedAgainAfterEachBuild)
{
    OfObject* ball = add("ball", "Ball");
    show_options({ball});
    GuiSearchField& field = Access::filter(*options);
    field.set_selection("   ");
    // Typing and selecting arrive as different events, and the test sends one of each. Text made
    // only of blanks is trimmed to no filter at all.
    field.raise_event(GuiSearchField::s_event_key_pressed);
    EXPECT_TRUE(Access::applied_filter(*options).is_empty());
    field.set_selection("  rad ");
    field.raise_event(GuiSearchField::s_event_select);
    EXPECT_STREQ(Access::applied_filter(*options).get_data(), "rad");
    EXPECT_EQ(options->get_editor().get_attributes_total_count(), 1u);
    // A build shows every row; its end hands the filter to the editor again.
    options->get_editor().reset();
    update_options();
    EXPECT_STREQ(Access::applied_filter(*options).get_data(), "rad");
    EXPECT_EQ(options->get_editor().get_attributes_total_count(), 1u);
    EXPECT_TRUE(field.is_enabled());
}

TEST_F(AEOptionsTest, ModeButtonsRebuildAndReachTheFields)
{
    OfObject* ball = add("ball", "Ball");
    show_options({ball});
    builds = 0;
    // Hooks the fixture's build counter to the editor inside the options panel.
    EventObject::connect(options->get_editor(), "EVT_ID_AE_WIDGET_UPDATE_START", &AETest::on_build, this);
    for (GuiCheckButton* button : {&Access::expression_button(*options), &Access::split_button(*options)}) {
        button->set_value(!button->get_value());
        button->raise_event(GuiEvents::s_check_button_click);
        // Building after each click keeps the two requests apart; left pending together they would
        // merge into one build and the count would be 1.
        update_options();
    }
    EXPECT_EQ(builds, 2);
    EXPECT_FALSE(options->show_resolved_expressions());
    EXPECT_TRUE(options->is_color_split_enabled());
    // The row is fetched after the last build, because a build replaces the rows. Its edit field
    // must have received both modes.
    const AEAttrField& row = *options->get_editor().get_groups()[0]->get_field(0);
    const AEAttrEditField* field = row.get_edit_widget();
    ASSERT_TRUE(field);
    EXPECT_FALSE(field->is_expression_mode_enabled());
    EXPECT_TRUE(field->is_color_split_enabled());
}

TEST_F(AEOptionsTest, CustomAttributeButtonWithoutEditableObjectDoesNothing)
{
    // A disabled object, and an options object (which stands for its context).
    OfObject* ball = add("ball", "Ball");
    ball->set_disabled(true);
    OfContext* box = factory().get_root().add_context("box", nullptr);
    show_options({ball, box->get_options()});
    // Drops the calls recorded during the setup, so that whatever is taken below could only come
    // from the click.
    forget_commands();
    Access::custom_button(*options).raise_event(GuiEvents::s_push_button_click);
    EXPECT_TRUE(take_calls().empty());
    EXPECT_FALSE(AEWidget::get_custom_attribute_dialog(app()).is_shown());
}

}  // namespace
