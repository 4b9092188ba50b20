// The host of module-declared widgets: what the module is asked, a host
// left empty with its warning, a widget that follows the row's size, and
// the editor operations forwarded only to widgets that are editors.
#include "ae_module_test_support.h"
#include "ae_value_test_support.h"

#include <functional>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_editors/editors/ae_attr_custom_ui.h"
#include "qd_modules/module_object.h"

namespace {

// The module callback writes what it was asked into file-level state, and the tests read that back
// after driving the host. A test picks s_build and calls show(); the host then calls
// declare_custom_ui, which fills s_asked and returns an editor, a plain widget or nothing. An
// editor built that way appends to s_calls in the order it is called, so the forwarding test
// empties that list between building the row and making its own calls. SetUp resets s_calls and
// s_build, but not s_asked.
std::vector<std::string> s_calls;

// A module widget that is an attribute editor and records what it is told.
class RecordingEditor : public GuiCustomUIWidget, public AEAttrEdit {
public:
    RecordingEditor(GuiWidget& parent, AEAttrField& row) : GuiCustomUIWidget(parent, 0, 0, 10, 10), AEAttrEdit(row, 0) {}
    const CoreClassInfo& get_class_info() const override { return GuiCustomUIWidget::class_info(); }
    void synchronize_from_attrs() override { s_calls.push_back("synchronize"); }
    // The 5 here and the 7 of on_delete differ from the 0 expected of a host with a plain widget,
    // so a forwarded answer can be told from the default.
    unsigned int get_override_modifier_height() const override { return 5; }
    void on_context_changed(OfContext&) override { s_calls.push_back("context"); }
    int on_delete() override { return 7; }
    void set_read_only(const CoreBasicArray<bool>& values) override
    {
        // Records the count and not the values, so a list of false and true gives "read_only
        // values 2".
        s_calls.push_back("read_only values " + std::to_string(values.get_count()));
    }
    void set_read_only(const bool& read_only) override { s_calls.push_back(std::string("read_only ") + (read_only ? "1" : "0")); }
    void clear_custom_data() override { s_calls.push_back("clear"); }

protected:
    // Protected, so a test cannot put this widget on the stack or delete it directly; it has to be
    // made with new and left to its parent.
    ~RecordingEditor() override = default;
};

// What the module was asked, and what it builds: an editor, a plain widget or nothing.
struct Asked {
    unsigned int attrs = 0;
    GuiWidget* parent = nullptr;
    // Starts as a non-null marker, so a null seen later was written by declare_custom_ui and is
    // not the initial value.
    void* data = reinterpret_cast<void*>(1);
};
Asked s_asked;
enum class Build { NOTHING, EDITOR, PLAIN };
Build s_build = Build::NOTHING;

class CustomUiModule : public ModuleObject {
public:
    GuiWidget* declare_custom_ui(const CoreVector<OfAttr*>& attrs, GuiWidget& parent, void* data) override
    {
        s_asked = Asked{attrs.get_count(), &parent, data};
        // A cast to a reference throws std::bad_cast when it fails, so this line also requires
        // that the host passes itself as the parent. The row is needed for the AEAttrEdit base of
        // the editor.
        AEAttrField& row = dynamic_cast<AEAttrCustomUI&>(parent).get_attr_field();
        // Owned by the widget tree (children of the host).
        if (s_build == Build::EDITOR) return new RecordingEditor(parent, row);
        if (s_build == Build::PLAIN) return new GuiWidget(parent, 0, 0, 10, 10);
        return nullptr;
    }
};

class AEAttrCustomUITest : public AEValueTest {
protected:
    void SetUp() override
    {
        AEValueTest::SetUp();
        s_calls.clear();
        s_build = Build::NOTHING;
        for (const char* name : {"Rig", "Plain"}) {
            OfClass* cls = factory().get_classes().add(name, "", 0);
            cls->add_attribute("controls", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_CUSTOM_UI,
                               "general");
            // Both classes declare the same attribute; only Rig gets the module, which leaves
            // Plain for the case where there is nobody to ask.
            if (std::string(name) == "Rig") cls->set_callbacks(callbacks_of<ModuleObjectCallbacks, CustomUiModule>());
        }
        // Two objects of the same class, so that one row can stand for two attributes.
        for (const char* name : {"a", "b"}) rigs.push_back(add(name, "Rig"));
        plain = add("p", "Plain");
    }
    AEAttrCustomUI& host()
    {
        AEAttrCustomUI* h = editor<AEAttrCustomUI>("controls");
        if (!h) ADD_FAILURE() << "no host";
        return *h;
    }
    std::vector<OfObject*> rigs;
    OfObject* plain = nullptr;
};

TEST_F(AEAttrCustomUITest, WithoutAWidgetTheHostStaysEmptyAndWarnsOncePerConstruction)
{
    // The capture has to exist before show(), because the warning is logged while the host is
    // being built.
    CoreLogCapture log(2);
    const std::string warning = "The Custom UI cannot be created from attribute '" + path_of(rigs[0], "controls") + "'.\n";
    struct Case {
        OfObject* object;
        std::string warning;
    };
    const Case cases[] = {
        {rigs[0], warning},  // the module builds nothing
        {plain, "The Custom UI cannot be created from attribute '" + path_of(plain, "controls") + "'.\n"},  // no module
    };
    for (const Case& c : cases) {
        // Texts of earlier cases stay in the capture, so each case compares with its own starting
        // count and expects exactly one more.
        const size_t before = log.get_texts(2).size();
        show({c.object});
        AEAttrCustomUI& h = host();
        EXPECT_EQ(h.get_custom_widget(), nullptr);
        EXPECT_TRUE(h.get_children().is_empty());
        EXPECT_EQ(h.get_height(), 50);
        const auto texts = log.get_texts(2);
        ASSERT_EQ(texts.size(), before + 1) << c.warning;
        EXPECT_EQ(std::string(texts.back().get_data()), c.warning);
    }
    // Made by hand: 100 by 50, and one more warning.
    show({rigs[0]});
    const size_t before = log.get_texts(2).size();
    AEAttrField& r = row("controls");
    // Built directly instead of through show(), so the size read below is the one the constructor
    // chose and not the result of a row layout.
    auto* made = new AEAttrCustomUI(*r.get_edit_widget(), 3, 4, r, 0);
    EXPECT_EQ(made->get_width(), 100);
    EXPECT_EQ(made->get_height(), 50);
    EXPECT_EQ(log.get_texts(2).size(), before + 1);
}

TEST_F(AEAttrCustomUITest, TheModulesWidgetFillsTheHostAndFollowsTheRow)
{
    s_build = Build::PLAIN;
    show({rigs[0], rigs[1]});
    AEAttrCustomUI& h = host();
    EXPECT_EQ(s_asked.attrs, 2u);  // every attribute of the row
    EXPECT_EQ(s_asked.parent, &h);
    EXPECT_EQ(s_asked.data, nullptr);
    GuiWidget* w = h.get_custom_widget();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->get_parent(), &h);
    EXPECT_TRUE(row("controls").get_edit_widget()->is_bottom_layout());
    // Two widths, so the widget must follow a later change and not just match the first size.
    for (const int width : {240, 410}) {
        AEAttrEditField& field = *row("controls").get_edit_widget();
        field.resize(field.get_x(), field.get_y(), width, field.get_height());
        EXPECT_EQ(w->get_x(), h.get_x());
        EXPECT_EQ(w->get_y(), h.get_y());
        EXPECT_EQ(w->get_width(), h.get_width()) << width;
        EXPECT_EQ(w->get_height(), h.get_height()) << width;
        // With a width of 240, the host gets 238 less the margin.
        EXPECT_EQ(h.get_width(), width - int(AEAttrField::get_x_margin()) - 2);
    }
    // Resizes the host itself, and changes the height too, which the loop above left as it was.
    h.resize(h.get_x(), h.get_y(), 300, 80);
    EXPECT_EQ(w->get_width(), 300);
    EXPECT_EQ(w->get_height(), 80);
}

TEST_F(AEAttrCustomUITest, EditorOperationsReachOnlyAWidgetThatIsAnEditor)
{
    struct Case {
        Build build;
        std::vector<std::string> calls;
        unsigned int height;
        int deleted;
    };
    const Case cases[] = {
        {Build::EDITOR, {"read_only 1", "read_only values 2", "synchronize", "context", "clear"}, 5, 7},
        {Build::PLAIN, {}, 0, 0},
    };
    for (const Case& c : cases) {
        s_build = c.build;
        show({rigs[0]});
        AEAttrCustomUI& h = host();
        ASSERT_TRUE(h.get_custom_widget());
        // Drops whatever the editor recorded while the row was being built, so the list compared
        // below holds just the calls that follow.
        s_calls.clear();
        CoreVector<bool> values;
        values.add(false), values.add(true);
        h.set_read_only(true);
        h.set_read_only(values);
        h.synchronize_from_attrs();
        h.on_context_changed(factory().get_root());
        // The host's clear_data reaches the widget as clear_custom_data, recorded as "clear".
        h.clear_data();
        EXPECT_EQ(s_calls, c.calls);
        EXPECT_EQ(h.get_override_modifier_height(), c.height);
        EXPECT_EQ(h.on_delete(), c.deleted);
        // Neither the host nor a plain widget is disabled by read-only state.
        EXPECT_TRUE(h.is_enabled());
        EXPECT_TRUE(h.get_custom_widget()->is_enabled());
    }
}

}  // namespace
