// The editor field: which editor each kind of attribute gets, how number
// fields are stacked, rounded and configured, and the action buttons.
#include "ae_test_support.h"

#include <string>
#include <vector>

#include "qd_editors/editors/ae_attr_number_field.h"
#include "qd_editors/framework/ae_attr_edit_field.h"
#include "qd_gui/core/gui_button.h"
#include "qd_of/of_action.h"

namespace {

// The field's increment (kept by the field for its drags).
struct IncrementOf : GuiNumberField {
    // A derived class may name a protected member of its base through itself. The resulting
    // pointer to member still belongs to GuiNumberField, so it can be applied to any number field
    // and no IncrementOf object is ever needed.
    static double of(const GuiNumberField& f) { return (f.*(&IncrementOf::get_increment))(); }
};

// The number edit inside a number field.
GuiNumberEdit* edit_of(const GuiNumberField& f)
{
    // Returns the first matching direct child, or nullptr when there is none, which callers have
    // to check. The static_cast relies on the is_kindof test just before it.
    for (unsigned int i = 0; i < f.get_children().get_count(); ++i)
        if (f.get_children()[i]->is_kindof(GuiNumberEdit::class_info())) return static_cast<GuiNumberEdit*>(f.get_children()[i]);
    return nullptr;
}

class AEEditFieldTest : public AETest {
protected:
    void SetUp() override
    {
        AETest::SetUp();
        // The class starts without attributes of its own; each test adds what it needs before it
        // creates the object to show.
        cls = factory().get_classes().add("Probe", "", 0);
    }
    OfAttr* attr(const char* name, OfAttr::Type type, OfAttr::Container container, OfAttr::VisualHint hint)
    {
        return cls->add_attribute(name, type, container, hint, "general");
    }
    // Looks only in the first group. That is enough because attr() puts every attribute in
    // "general".
    AEAttrField& row(const unsigned int& index) { return *panel->get_groups()[0]->get_field(index); }
    std::vector<AEAttrNumberField*> numbers(AEAttrField& r)
    {
        std::vector<AEAttrNumberField*> out;
        const CoreVector<AEAttrEdit*>& editors = r.get_edit_widget()->get_widgets();
        // An editor of another class becomes a null entry instead of being skipped, so position i
        // in the result is still editor i of the row. Callers check for null before using an
        // entry.
        for (unsigned int i = 0; i < editors.get_count(); ++i) out.push_back(dynamic_cast<AEAttrNumberField*>(editors[i]));
        return out;
    }
    OfClass* cls = nullptr;
};

TEST_F(AEEditFieldTest, EditorRulesByTypeAndHint)
{
    typedef AEAttrEditField F;
    struct Case {
        OfAttr::Type type;
        OfAttr::Container container;
        OfAttr::VisualHint hint;
        bool preset;
        F::EditorRule rule;
        F::ValueEditorRule value;
    };
    const OfAttr::Container S = OfAttr::CONTAINER_SINGLE, A = OfAttr::CONTAINER_ARRAY, L = OfAttr::CONTAINER_LIST;
    // The two rules are asked separately and can differ for one attribute: an RGB array has a
    // color editor for the row, yet its value rule is still number. The container matters as much
    // as the hint: a string with the tag hint gets a tag list when it is a list, but a per-value
    // tag field when it is single.
    const Case cases[] = {
        {OfAttr::TYPE_DOUBLE, A, OfAttr::VISUAL_HINT_RGB, false, F::EDITOR_COLOR, F::VALUE_EDITOR_NUMBER},
        {OfAttr::TYPE_DOUBLE, S, OfAttr::VISUAL_HINT_L, false, F::EDITOR_COLOR, F::VALUE_EDITOR_NUMBER},
        {OfAttr::TYPE_CURVE, S, OfAttr::VISUAL_HINT_GRADIENT, false, F::EDITOR_GRADIENT, F::VALUE_EDITOR_NONE},
        {OfAttr::TYPE_CURVE, A, OfAttr::VISUAL_HINT_DEFAULT, false, F::EDITOR_CURVE, F::VALUE_EDITOR_NONE},
        {OfAttr::TYPE_OBJECT, A, OfAttr::VISUAL_HINT_DEFAULT, false, F::EDITOR_OBJECT_LIST, F::VALUE_EDITOR_NONE},
        {OfAttr::TYPE_REFERENCE, L, OfAttr::VISUAL_HINT_DEFAULT, false, F::EDITOR_REFERENCE_LIST, F::VALUE_EDITOR_REFERENCE},
        {OfAttr::TYPE_STRING, L, OfAttr::VISUAL_HINT_TAG, false, F::EDITOR_TAG_LIST, F::VALUE_EDITOR_TAG_FIELD},
        {OfAttr::TYPE_STRING, S, OfAttr::VISUAL_HINT_CUSTOM_UI, false, F::EDITOR_CUSTOM_UI, F::VALUE_EDITOR_STRING},
        {OfAttr::TYPE_FILE, L, OfAttr::VISUAL_HINT_DEFAULT, false, F::EDITOR_FILENAME_LIST, F::VALUE_EDITOR_FILENAME},
        {OfAttr::TYPE_STRING, L, OfAttr::VISUAL_HINT_FOLDER, false, F::EDITOR_FILENAME_LIST, F::VALUE_EDITOR_FILENAME},
        {OfAttr::TYPE_BOOL, S, OfAttr::VISUAL_HINT_DEFAULT, false, F::EDITOR_PER_VALUE, F::VALUE_EDITOR_BOOL},
        {OfAttr::TYPE_LONG, S, OfAttr::VISUAL_HINT_ENUM, false, F::EDITOR_PER_VALUE, F::VALUE_EDITOR_ENUM},
        {OfAttr::TYPE_STRING, S, OfAttr::VISUAL_HINT_TAG, false, F::EDITOR_PER_VALUE, F::VALUE_EDITOR_TAG_FIELD},
        {OfAttr::TYPE_STRING, S, OfAttr::VISUAL_HINT_TAG_MENU, false, F::EDITOR_PER_VALUE, F::VALUE_EDITOR_TAG_MENU},
        {OfAttr::TYPE_LONG, S, OfAttr::VISUAL_HINT_FRAME, false, F::EDITOR_PER_VALUE, F::VALUE_EDITOR_NUMBER},
        {OfAttr::TYPE_DOUBLE, S, OfAttr::VISUAL_HINT_DEFAULT, true, F::EDITOR_PER_VALUE, F::VALUE_EDITOR_PRESET},
        {OfAttr::TYPE_REFERENCE, S, OfAttr::VISUAL_HINT_DEFAULT, false, F::EDITOR_PER_VALUE, F::VALUE_EDITOR_REFERENCE},
        {OfAttr::TYPE_STRING, S, OfAttr::VISUAL_HINT_FILENAME_SAVE, false, F::EDITOR_PER_VALUE, F::VALUE_EDITOR_FILENAME},
        {OfAttr::TYPE_OBJECT, S, OfAttr::VISUAL_HINT_DEFAULT, false, F::EDITOR_PER_VALUE, F::VALUE_EDITOR_NONE},
        {OfAttr::TYPE_ACTION, S, OfAttr::VISUAL_HINT_DEFAULT, false, F::EDITOR_PER_VALUE, F::VALUE_EDITOR_NONE},
        {OfAttr::TYPE_STRING, S, OfAttr::VISUAL_HINT_SCRIPT, false, F::EDITOR_PER_VALUE, F::VALUE_EDITOR_SCRIPT},
        {OfAttr::TYPE_STRING, S, OfAttr::VISUAL_HINT_MULTILINE, false, F::EDITOR_PER_VALUE, F::VALUE_EDITOR_MULTILINE},
        {OfAttr::TYPE_STRING, S, OfAttr::VISUAL_HINT_CONTEXT, false, F::EDITOR_PER_VALUE, F::VALUE_EDITOR_CONTEXT},
        {OfAttr::TYPE_STRING, S, OfAttr::VISUAL_HINT_DEFAULT, false, F::EDITOR_PER_VALUE, F::VALUE_EDITOR_STRING},
    };
    int k = 0;
    for (const Case& c : cases) {
        // Every case adds to the same class, so a counter keeps the names apart: a0, a1 and so on.
        OfAttr* a = attr(("a" + std::to_string(k++)).c_str(), c.type, c.container, c.hint);
        ASSERT_TRUE(a);
        // The preset must be there before the rules are asked. It is what turns a double with the
        // default hint from the number editor into the preset editor.
        if (c.preset) a->add_preset("One", "1", nullptr);
        EXPECT_EQ(F::get_editor_rule(*a), c.rule) << a->get_name().get_data();
        EXPECT_EQ(F::get_value_editor_rule(*a), c.value) << a->get_name().get_data();
    }
}

// The editor class that each kind of attribute gets, by name ("" for none).
TEST_F(AEEditFieldTest, EditorBuiltForEachKind)
{
    struct Case {
        const char* name;
        OfAttr::Type type;
        OfAttr::Container container;
        OfAttr::VisualHint hint;
        const char* editor;
        unsigned int count;  // editors made for one value
    };
    const OfAttr::Container S = OfAttr::CONTAINER_SINGLE;
    const Case cases[] = {
        {"number", OfAttr::TYPE_DOUBLE, S, OfAttr::VISUAL_HINT_DEFAULT, "AEAttrNumberField", 1},
        {"curve", OfAttr::TYPE_CURVE, S, OfAttr::VISUAL_HINT_DEFAULT, "AEAttrCurve", 1},
        {"gradient", OfAttr::TYPE_CURVE, S, OfAttr::VISUAL_HINT_GRADIENT, "AEAttrGradient", 1},
        {"target", OfAttr::TYPE_REFERENCE, S, OfAttr::VISUAL_HINT_DEFAULT, "AEAttrObjectSelect", 1},
        {"where", OfAttr::TYPE_STRING, S, OfAttr::VISUAL_HINT_CONTEXT, "AEAttrObjectSelect", 1},
        {"object", OfAttr::TYPE_OBJECT, S, OfAttr::VISUAL_HINT_DEFAULT, "", 0},
        {"text", OfAttr::TYPE_STRING, S, OfAttr::VISUAL_HINT_DEFAULT, "AEAttrString", 1},
        {"flag", OfAttr::TYPE_BOOL, S, OfAttr::VISUAL_HINT_DEFAULT, "AEAttrBool", 1},
        {"tint", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_RGB, "AEAttrColor", 1},
        {"tag", OfAttr::TYPE_STRING, S, OfAttr::VISUAL_HINT_TAG, "AEAttrTagField", 1},
        {"pick", OfAttr::TYPE_STRING, S, OfAttr::VISUAL_HINT_TAG_MENU, "AEAttrTagMenu", 1},
        {"own", OfAttr::TYPE_STRING, S, OfAttr::VISUAL_HINT_CUSTOM_UI, "AEAttrCustomUI", 1},
        // The preset editor answers the list button's descriptor.
        {"mode", OfAttr::TYPE_LONG, S, OfAttr::VISUAL_HINT_ENUM, "GuiListButton", 1},
    };
    // All attributes are added before the object is created, so a single show() builds every row
    // of the table.
    for (const Case& c : cases) ASSERT_TRUE(attr(c.name, c.type, c.container, c.hint)) << c.name;
    show({add("p", "Probe")});
    const AEAttrGroup& group = *panel->get_groups()[0];
    for (const Case& c : cases) {
        // Rows are matched by attribute name, so the table does not depend on their order in the
        // group. A name without a row leaves r null and stops the test below.
        const AEAttrField* r = nullptr;
        for (unsigned int i = 0; i < group.get_field_count(); ++i)
            if (group.get_field(i)->get_attr()->get_name() == c.name) r = group.get_field(i);
        // The edit widget must exist even for "object", whose list of editors is empty; a row
        // without editors is not a row without a field.
        ASSERT_TRUE(r && r->get_edit_widget()) << c.name;
        const CoreVector<AEAttrEdit*>& editors = r->get_edit_widget()->get_widgets();
        ASSERT_EQ(editors.get_count(), c.count) << c.name;
        if (c.count) {
            const GuiWidget* w = editors[0]->get_widget();
            ASSERT_TRUE(w) << c.name;
            // The name comes from the virtual get_class_info, so it is the one the widget reports
            // at run time and not the type the test holds.
            EXPECT_STREQ(w->get_class_info().get_name().get_data(), c.editor) << c.name;
        }
    }
}

TEST_F(AEEditFieldTest, NumberSettingsByTypeHintAndRange)
{
    OfAttr* frame = attr("frame", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_FRAME);
    OfAttr* count = attr("count", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT);
    OfAttr* ratio = attr("ratio", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_PERCENTAGE);
    // Ratio is the one attribute here with an interface range, and its expected increment is the
    // smart one instead of the 0.5 or 1.0 of the others.
    ratio->set_numeric_ui_range(0.0, 1.0);
    ratio->enable_ui_range(true);
    OfAttr* angle = attr("angle", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_ANGLE);
    OfAttr* memory = attr("memory", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_MEMSIZE);
    struct Case {
        OfAttr* attr;
        const char* unit;
        double increment;
        int32_t format;
    };
    // In the settings the format follows the type: 1 for the two long attributes, 0 for the three
    // doubles, whatever their hint. The increment does not follow the type alone, since angle has
    // 0.5 and memory 1.0.
    const Case cases[] = {
        {frame, "frame", 0.5, 1},
        {count, "", 0.5, 1},
        {ratio, "percentage", GuiNumberField::get_smart_increment(1, 1000), 0},  // not 0.01
        {angle, "angle", 0.5, 0},
        {memory, "memory", 1.0, 0},
    };
    for (const Case& c : cases) {
        const AEAttrEditField::NumberSettings s = AEAttrEditField::get_number_settings(*c.attr);
        EXPECT_STREQ(s.unit.get_data(), c.unit) << c.attr->get_name().get_data();
        // Exact comparison of doubles works here: 0.5 and 1.0 have exact binary forms, and the
        // expected ratio increment comes from a call to get_smart_increment, not from a rounded
        // literal.
        EXPECT_EQ(s.increment, c.increment) << c.attr->get_name().get_data();
        EXPECT_EQ(s.format, c.format) << c.attr->get_name().get_data();
    }
    // What the fields take: the unit, the increment, and the format only without a unit.
    show({factory().get_root().add_object("p", "Probe", 0, OfContext::State(0))});
    // Keeps the fields in row order, together with the name that leads back to the expected
    // values.
    std::vector<std::pair<std::string, AEAttrNumberField*>> fields;
    for (unsigned int r = 0; r < panel->get_groups()[0]->get_field_count(); ++r) {
        AEAttrField& f = row(r);
        // at(0) throws if the row has no editor at all, so an empty row fails here instead of
        // reading past the end of the vector.
        fields.emplace_back(f.get_attr()->get_name().get_data(), numbers(f).at(0));
    }
    ASSERT_EQ(fields.size(), 5u);
    for (const auto& [name, field] : fields) {
        // Stays null when no case has the name of this row, and the assertion below then stops the
        // test. The same assertion catches an editor that is not a number field, which numbers()
        // returns as null.
        const Case* c = nullptr;
        for (const Case& k : cases)
            if (k.attr->get_name() == name.c_str()) c = &k;
        ASSERT_TRUE(c && field) << name;
        ASSERT_TRUE(edit_of(*field)) << name;
        EXPECT_STREQ(edit_of(*field)->get_unit_type().get_data(), c->unit) << name;
        EXPECT_EQ(IncrementOf::of(*field), c->increment) << name;
    }
    // The second row is count as long as rows keep the order in which the attributes were added.
    // It is the one case with an empty unit, so the one whose integer format reaches the field;
    // frame has the same format in its settings, but also a unit.
    EXPECT_EQ(fields[1].second->get_format(), GuiNumberEdit::FORMAT_INTEGER);
}

TEST_F(AEEditFieldTest, ThreeValuesStackWithSharedBordersAndCorners)
{
    attr("plain", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_DEFAULT);
    OfAttr* keyed = attr("keyed", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_DEFAULT);
    // The sole difference between the two arrays. Being animatable is what gives the second row
    // its modifier buttons, and with them the other set of corners.
    keyed->set_animatable(true);
    OfObject* p = factory().get_root().add_object("p", "Probe", 0, OfContext::State(0));
    // The counts are set before show(), so that each row is built with three editors, one for each
    // value.
    p->get_attribute("plain")->set_value_count(3, nullptr);
    p->get_attribute("keyed")->set_value_count(3, nullptr);
    show({p});
    typedef GuiWidget W;
    struct Case {
        unsigned int row;
        bool modifiers;
        // Expected roundness flags of the first, middle and last field, from top to bottom.
        int corners[3];
    };
    const Case cases[] = {
        // Left corners rounded; the right ones at the top of the first and the bottom of the last.
        {0, false, {W::ROUNDNESS_LEFT | W::ROUNDNESS_TOP_RIGHT, W::ROUNDNESS_LEFT, W::ROUNDNESS_LEFT | W::ROUNDNESS_BOTTOM_RIGHT}},
        // Buttons at the left: no left corner rounded.
        {1, true, {W::ROUNDNESS_TOP_RIGHT, W::ROUNDNESS_NONE, W::ROUNDNESS_BOTTOM_RIGHT}},
    };
    for (const Case& c : cases) {
        AEAttrField& r = row(c.row);
        EXPECT_EQ(r.has_modifiers(), c.modifiers);
        AEAttrEditField& field = *r.get_edit_widget();
        // Gives the field a known width, so the 298 expected below is 300 less 2.
        field.resize(field.get_x(), field.get_y(), 300, field.get_height());
        const std::vector<AEAttrNumberField*> n = numbers(r);
        ASSERT_EQ(n.size(), 3u);
        for (unsigned int i = 0; i < 3; ++i) {
            ASSERT_TRUE(n[i]);
            EXPECT_EQ(n[i]->get_roundness(), c.corners[i]) << c.row << " " << i;
            // Each editor must know which value it edits, and the order on screen must be the
            // order of the values.
            EXPECT_EQ(n[i]->get_attr_value_index(), int(i));
            EXPECT_EQ(n[i]->get_x(), field.get_x());
            EXPECT_EQ(n[i]->get_width(), 298);
            if (i) {
                // Neighbours overlap by one pixel, so that two borders are drawn as one line. If
                // the first field is at y 10 and is 20 high, the second starts at 29 and not at
                // 30.
                EXPECT_EQ(n[i]->get_y(), n[i - 1]->get_y() + n[i - 1]->get_height() - 1) << i;
            }
        }
    }
}

// Filled in step with s_data: entry i of both lists comes from the same call. They outlive a test,
// so they are cleared before each press that is checked.
std::vector<std::string> s_called;
std::vector<void*> s_data;
// The data pointer tells the presses apart: the checks below expect null for the click of a plain
// button and 1 for the release of a state button.
int on_press(const OfAction&, OfObject& object, void* data)
{
    s_called.push_back(object.get_name().get_data());
    s_data.push_back(data);
    return 1;
}

TEST_F(AEEditFieldTest, ActionButtonsOnePerNameAndRowsWithoutEditors)
{
    OfAttr* go = attr("go", OfAttr::TYPE_ACTION, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT);
    go->add_action("run")->set_callback(&on_press);
    go->add_action("stop")->set_callback(&on_press);
    OfObject* a = factory().get_root().add_object("a", "Probe", 0, OfContext::State(0));
    OfObject* b = factory().get_root().add_object("b", "Probe", 0, OfContext::State(0));
    show({a, b});
    AEAttrField& r = row(0);
    AEAttrEditField& field = *r.get_edit_widget();
    // An action attribute gets no editor, and one button per name for both items.
    EXPECT_TRUE(field.get_widgets().is_empty());
    ASSERT_EQ(field.get_action_buttons().get_count(), 2u);
    // A height of 1 is what a field with nothing in it has, so more than 1 shows that the buttons
    // were given room.
    EXPECT_GT(field.get_height(), 1);
    s_called.clear();
    s_data.clear();
    // The callbacks have run by the time raise_event returns. One click calls the action on every
    // object of the row, in the order they were given to show().
    field.get_action_buttons()[0]->raise_event("EVT_ID_PUSH_BUTTON_CLICK");
    EXPECT_EQ(s_called, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(s_data, (std::vector<void*>{nullptr, nullptr}));

    // Side by side in a narrow row: never below 1 pixel.
    panel->set_attr_action_button_policy(true);
    // At this width the formula used below gives (2 - 4 + 2) / 2 = 0, so the lower limit of 1 is
    // what keeps the buttons from vanishing.
    field.resize(field.get_x(), field.get_y(), 2, field.get_height());
    for (unsigned int i = 0; i < 2; ++i) EXPECT_GE(field.get_action_buttons()[i]->get_width(), 1);
    field.resize(field.get_x(), field.get_y(), 202, field.get_height());
    EXPECT_EQ(field.get_action_buttons()[0]->get_width(), 100);  // (202 - 4 + 2) / 2
    // The first button is 100 wide and a gap of 2 follows, which puts the second at 102.
    EXPECT_EQ(field.get_action_buttons()[1]->get_x(), field.get_x() + 102);

    // A state action: pushed as its object says, released when the object cancels it.
    OfAttr* toggle = attr("toggle", OfAttr::TYPE_ACTION, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT);
    OfAction* hold = toggle->add_action("hold");
    hold->set_state();
    hold->set_callback(&on_press);
    // Created after toggle was added to the class, so c has both go and toggle.
    OfObject* c = factory().get_root().add_object("c", "Probe", 0, OfContext::State(0));
    // The pushed state is kept on the object as custom data, under a key made of this prefix and
    // the address of the action, so two actions of one object do not share a state. The key built
    // here must match the one the button looks up, and it is set before show() so that the button
    // finds it when it is built.
    CoreString key("OfActionState:");
    key += (unsigned long long)(uintptr_t)hold;
    c->set_custom_data(CoreCustomData::get_custom_data_key(key), "1");
    show({c});
    // The panel now has a row for go as well as for toggle, so the row is searched by name instead
    // of by a fixed index.
    AEAttrField* held = nullptr;
    for (unsigned int i = 0; i < panel->get_groups()[0]->get_field_count(); ++i)
        if (row(i).get_attr()->get_name() == "toggle") held = &row(i);
    ASSERT_TRUE(held);
    ASSERT_EQ(held->get_edit_widget()->get_action_buttons().get_count(), 1u);
    GuiPushButton& button = *held->get_edit_widget()->get_action_buttons()[0];
    EXPECT_TRUE(button.is_state_button());
    EXPECT_TRUE(button.is_pushed());
    // The event is raised on the object, not on the button, and carries the attribute concerned.
    // The button therefore has to listen to its object and compare the attribute; otherwise
    // cancelling go would also release toggle.
    c->raise_event(EventObject::EventInfo("EVT_ID_PUSH_BUTTON_UNCLICK", c->get_attribute("go")));
    EXPECT_TRUE(button.is_pushed());  // another attribute's cancellation
    c->raise_event(EventObject::EventInfo("EVT_ID_PUSH_BUTTON_UNCLICK", held->get_attr()));
    EXPECT_FALSE(button.is_pushed());
    // Cleared here, so the single call checked below comes from the button's own event and not
    // from the cancellations above.
    s_called.clear();
    s_data.clear();
    button.raise_event("EVT_ID_PUSH_BUTTON_UNCLICK");
    EXPECT_EQ(s_called, (std::vector<std::string>{"c"}));
    EXPECT_EQ(s_data, (std::vector<void*>{reinterpret_cast<void*>(uintptr_t(1))}));  // the release of a state button
    // Showing other objects replaces the rows, so r, field and button from before must not be used
    // from here on; the row is fetched again as r2.
    show({a, b});
    AEAttrField& r2 = row(0);

    // A row without attributes builds nothing and stays 1 by 1.
    r2.clear_attrs();
    // The field the row already has was built while there were attributes, so a second one is
    // constructed by hand after they have been cleared.
    auto* empty = new AEAttrEditField(r2, r2.get_x(), r2.get_y());
    EXPECT_EQ(empty->get_width(), 1);
    EXPECT_EQ(empty->get_height(), 1);
    EXPECT_TRUE(empty->get_widgets().is_empty() && empty->get_action_buttons().is_empty());
}

// A plain function used as a callback cannot reach the fixture, so the test leaves its panel here
// before it presses the button.
AEWidget* s_panel = nullptr;
int on_rebuilding_press(const OfAction&, OfObject& object, void*)
{
    // Recorded before the rebuild, so the list shows that the call was made whatever happens to
    // the rows afterwards.
    s_called.push_back(object.get_name().get_data());
    // The action makes the panel rebuild and lets the GUI run meanwhile.
    s_panel->ask_rebuild();
    // Handles the pending events inside the callback, so the rebuild takes place while the click
    // is still being processed and before the second object has had its turn.
    s_panel->get_application().check_for_events();
    return 1;
}

// The click has to go on after its own row is gone. The call for a rebuilds the panel, which
// destroys the row and the button being clicked, and b must still be called, hence the expected
// list of a and then b.
TEST_F(AEEditFieldTest, AnActionThatRebuildsThePanelRunsOnEveryItem)
{
    OfAttr* go = attr("go", OfAttr::TYPE_ACTION, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT);
    go->add_action("run")->set_callback(&on_rebuilding_press);
    OfObject* a = factory().get_root().add_object("a", "Probe", 0, OfContext::State(0));
    OfObject* b = factory().get_root().add_object("b", "Probe", 0, OfContext::State(0));
    show({a, b});
    s_panel = panel;
    GuiPushButton& button = *row(0).get_edit_widget()->get_action_buttons()[0];
    // The handle can still be asked once the button has been deleted, when the plain reference can
    // no longer be used.
    GuiWidgetHandle handle(button);
    s_called.clear();
    button.raise_event("EVT_ID_PUSH_BUTTON_CLICK");
    EXPECT_EQ(s_called, (std::vector<std::string>{"a", "b"}));
    // Destruction has two stages: the rebuild marks the button as destroyed, but its memory
    // remains until the deferred deletions run. Reading the button here depends on that delay.
    EXPECT_TRUE(button.is_recursive_destroyed());  // the rebuild replaced the rows
    ASSERT_TRUE(handle.get());                     // but the button outlived its click
    // Runs the deferred deletions. From here on just the handle may be used, and it must now give
    // null.
    pump_deletions();
    EXPECT_FALSE(handle.get());
}

}  // namespace
