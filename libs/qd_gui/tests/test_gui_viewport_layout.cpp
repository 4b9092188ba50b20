// The viewport layout written as serial text and read back: the leaf's
// tabs, splits and their shares, the older one-view form, hostile nesting
// and shares, and random trees written, read and written again.
#include <algorithm>
#include <random>

#include "gui_viewport_test_support.h"
#include "qd_application/app_object.h"
#include "qd_application/app_preferences.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_gui/application/gui_viewport.h"
#include "qd_gui/application/gui_viewport_toolbar.h"
#include "qd_gui/layout/gui_grid.h"
#include "qd_text_parser/parser_entry.h"

class GuiViewportTestAccess {
public:
    static GuiViewportData* record(const GuiViewport& v, int i) { return v.get_viewport_data(i); }
    static size_t records(const GuiViewport& v) { return v.m_tabs.size(); }
    // A tab whose record has no widget object.
    static void add_empty_record(GuiViewport& v, const char* label)
    {
        auto record = std::make_unique<GuiViewportData>();
        record->m_label = label;
        v.m_tabs.push_back(std::move(record));
        v.get_tabs()->add_tab(label, nullptr, nullptr);
    }
};

namespace {

typedef GuiViewportTestAccess A;
typedef GuiViewport V;

class GuiViewportLayoutTest : public GuiViewportTestBase {
protected:
    V* top() { return V::create_viewport(*window, 0, 0, 800, 500); }
    static CoreString text(const ParserGroup& group)
    {
        CoreString out;
        group.get_text(out, false, true, 0);
        return out;

    }
    static CoreString layout_text(const V& v, bool settings)
    {
        ParserGroup group;
        v.get_layout(group, settings);
        return text(group);
    }
    // Reads serial text and hands each entry to the viewport.
    static void read(V& v, const char* serial)
    {
        ParserGroup group;
        ASSERT_TRUE(group.set_text(CoreString(serial), CoreVersion(), nullptr)) << serial;
        for (unsigned i = 0; i < group.get_entry_count(); ++i) v.set_layout(*group.get_entry(i));
    }
    static std::vector<std::string> classes_of(const V& v)
    {
        std::vector<std::string> out;
        for (size_t i = 0; i < A::records(v); ++i) {
            GuiViewportData* r = A::record(v, int(i));
            out.push_back(r->m_object ? r->m_object->get_class().get_name().get_data() : "-");
        }
        return out;
    }
    void destroy(V* v)
    {
        v->destroy();
        ASSERT_TRUE(pump_deletions());
    }
};

TEST_F(GuiViewportLayoutTest, ALeafWritesItsTabsAndReadsThemBack)
{
    V* v = top();
    v->create_and_add_widget("ViewA", true, false);
    A::add_empty_record(*v, "B");
    v->create_and_add_widget("ViewC", true, false);
    ASSERT_EQ(v->get_current_index(), 2);

    // Without settings: the tabs with slot settings only, no "view".
    ParserGroup expected;
    ParserGroup* views = expected.add_group("views");
    ParserGroup* a = views->add_group("tab");
    a->add_entry("editor")->add_string("ViewA");
    get_parent_viewport_widget(v->get_viewport_widget(0))->save_slot_settings(*a->add_group("settings"));
    a->add_entry("selection_locked")->add_bool(false);
    views->add_entry("editor")->add_string("(none)");
    ParserGroup* c = views->add_group("tab");
    c->add_entry("editor")->add_string("ViewC");
    c->add_entry("selection_locked")->add_bool(false);
    views->add_entry("selected_tab")->add_int(2);
    views->add_entry("toolbar_minimized")->add_bool(false);
    EXPECT_EQ(layout_text(*v, false), text(expected));

    // Read back: A and C; index 2 is beyond them and falls back to tab 0.
    ParserGroup written;
    v->get_layout(written, false);
    V* fresh = top();
    fresh->set_layout(*written.get_entry(0));
    EXPECT_EQ(classes_of(*fresh), (std::vector<std::string>{"ViewA", "ViewC"}));
    EXPECT_EQ(fresh->get_current_index(), 0);
    EXPECT_EQ(fresh->get_tabs()->get_selected_tab(), 0u);

    // With settings a "view" group of the current tab follows, and the
    // tabs carry the full settings.
    ParserGroup full;
    v->get_layout(full, true);
    ASSERT_EQ(full.get_entry_count(), 2u);
    EXPECT_EQ(full.get_entry(1)->get_name(), "view");
    const ParserGroup* view = full.get_entry(1)->get_group(0);
    EXPECT_EQ(view->get_entry("editor")->get_string(0), "ViewC");
    EXPECT_NE(view->get_entry("settings"), nullptr);  // the module's own
    EXPECT_EQ(view->get_entry(0u)->get_name(), "editor");

    // A leaf without tabs.
    V* empty = top();
    ParserGroup bare;
    ParserGroup* bare_views = bare.add_group("views");
    bare_views->add_entry("selected_tab")->add_int(0);
    bare_views->add_entry("toolbar_minimized")->add_bool(false);
    EXPECT_EQ(layout_text(*empty, false), text(bare));
    V* reread = top();
    read(*reread, "views { selected_tab 0 toolbar_minimized no }");
    EXPECT_EQ(A::records(*reread), 0u);
    EXPECT_EQ(reread->get_current_index(), -1);
}

TEST_F(GuiViewportLayoutTest, ReadingTabsTable)
{
    const struct {
        const char* name;
        const char* serial;
        std::vector<std::string> classes;
        std::vector<bool> locked;
        int current;
    } cases[] = {
        {"an unloaded class is dropped alone",
         "views { tab { editor \"ViewA\" selection_locked yes } tab { editor \"NotLoaded\" selection_locked no } "
         "tab { editor \"ViewB\" selection_locked no } selected_tab 1 }",
         {"ViewA", "ViewB"}, {true, false}, 1},
        {"None makes no tab", "views { tab { editor \"None\" } tab { editor \"ViewC\" } }", {"ViewC"}, {false}, 0},
        {"an editor that is no string", "views { tab { editor 3 } tab { } tab { editor \"ViewC\" } }", {"ViewC"},
         {false}, 0},
        {"the older form", "view { editor \"ViewA\" selection_locked yes toolbar_minimized yes }", {"ViewA"}, {true},
         0},
        {"settings for the last tab", "views { tab { editor \"ViewA\" } } settings { test_setting 1 }", {"ViewA"},
         {false}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        V* v = top();
        read(*v, c.serial);
        EXPECT_EQ(classes_of(*v), c.classes);
        for (size_t i = 0; i < c.locked.size() && i < A::records(*v); ++i)
            EXPECT_EQ(A::record(*v, int(i))->m_selection_locked, c.locked[i]) << i;
        EXPECT_EQ(v->get_current_index(), c.current);
        destroy(v);
    }
    // Settings reach the viewport widget and the module.
    V* v = top();
    read(*v, "views { tab { editor \"ViewA\" settings { test_setting 1 } } }");
    TestModuleWidget& module = *static_cast<TestModuleWidget*>(v->get_viewport_widget(0)->get_module());
    const std::vector<std::string> calls = module.get_calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "load_settings 1"), calls.end());
}

TEST_F(GuiViewportLayoutTest, SplitsTheirSharesAndTheOlderForm)
{
    const struct {
        const char* name;
        const char* serial;
        V::Type type;
        double column0, row0;
        std::vector<std::vector<std::string>> children;
    } cases[] = {
        {"a quad share of one value is skipped", "split_q { ratio 0.3 }", V::TYPE_QUAD, 0.5, 0.5, {{}, {}, {}, {}}},
        {"a quad's two shares", "split_q { ratio 0.3 0.8 }", V::TYPE_QUAD, 0.3, 0.8, {{}, {}, {}, {}}},
        {"a share of 0", "split_h { ratio 0 }", V::TYPE_HORIZONTAL, 1, 0.5, {{}, {}}},
        {"a share of 1", "split_h { ratio 1.0 }", V::TYPE_HORIZONTAL, 1, 0.5, {{}, {}}},
        {"a negative share", "split_v { ratio -0.5 }", V::TYPE_VERTICAL, 0.5, 1, {{}, {}}},
        {"a share above 1", "split_v { ratio 3.5 }", V::TYPE_VERTICAL, 0.5, 1, {{}, {}}},
        {"a share that is no number", "split_v { ratio \"x\" }", V::TYPE_VERTICAL, 0.5, 1, {{}, {}}},
        {"an infinite share", "split_v { ratio 1e400 }", V::TYPE_VERTICAL, 0.5, 1, {{}, {}}},
        {"a share", "split_v { ratio 0.25 }", V::TYPE_VERTICAL, 0.25, 1, {{}, {}}},
        {"views, view, views, view: the views win",
         "split_h { views { tab { editor \"ViewA\" } } view { editor \"ViewC\" } views { tab { editor \"ViewB\" } } "
         "view { editor \"ViewC\" } }",
         V::TYPE_HORIZONTAL, 1, 0.5, {{"ViewA"}, {"ViewB"}}},
        {"views only, the older form", "split_v { view { editor \"ViewB\" } view { editor \"ViewA\" } view { } }",
         V::TYPE_VERTICAL, 0.5, 1, {{"ViewB"}, {"ViewA"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        V* v = top();
        read(*v, c.serial);
        EXPECT_EQ(v->get_type(), c.type);
        EXPECT_DOUBLE_EQ(v->get_grid()->get_column_ratio(0), c.column0);
        EXPECT_DOUBLE_EQ(v->get_grid()->get_row_ratio(0), c.row0);
        ASSERT_EQ(v->get_sub_viewports().get_count(), c.children.size());
        for (size_t i = 0; i < c.children.size(); ++i)
            EXPECT_EQ(classes_of(*v->get_sub_viewports()[unsigned(i)]), c.children[i]) << i;
        destroy(v);
    }
}

TEST_F(GuiViewportLayoutTest, ForcedEvaluationStateAndEvaluationMode)
{
    AppPreferences& preferences = app().get_preferences();
    const struct {
        const char* forced;
        std::vector<bool> paused;  // tabs written running, paused, without the entry
    } cases[] = {{"1", {true, true, true}}, {"2", {false, false, false}}, {"0", {false, true, false}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.forced);
        ASSERT_TRUE(preferences.get_item("evaluation", "forced_evaluation_state")->set_string_value(c.forced));
        V* v = top();
        read(*v, "views { tab { editor \"ViewB\" evaluation_mode yes } tab { editor \"ViewB\" evaluation_mode no } "
                 "tab { editor \"ViewB\" } }");
        ASSERT_EQ(A::records(*v), 3u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(A::record(*v, i)->m_evaluation_paused, c.paused[size_t(i)]) << i;
        destroy(v);
    }
    preferences.get_item("evaluation", "forced_evaluation_state")->set_string_value("0");
}

TEST_F(GuiViewportLayoutTest, DeepNestingIsRefusedWithAWarning)
{
    std::string serial;
    for (int i = 0; i < 200; ++i) serial += "split_h { ";
    serial += "views { tab { editor \"ViewA\" } }";
    for (int i = 0; i < 200; ++i) serial += " }";
    CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
    V* v = top();
    read(*v, serial.c_str());
    int depth = 0;
    for (const V* at = v; at->get_type() == V::TYPE_HORIZONTAL; at = at->get_sub_viewports()[0]) ++depth;
    EXPECT_EQ(depth, V::s_max_layout_depth);
    EXPECT_EQ(log.get_texts(CoreLogHandler::LEVEL_WARNING),
              (std::vector<CoreString>{"GuiViewport::set_layout: layout nested deeper than 64 levels ignored\n"}));
}

// Random trees: depth up to 4, 0 to 3 tabs a leaf, random shares.
class RandomTree {
public:
    explicit RandomTree(unsigned seed) : m_random(seed) {}
    void build(V& v, int depth)
    {
        std::uniform_int_distribution<int> kind(0, depth < 4 ? 5 : 0);
        std::uniform_real_distribution<double> share(0.1, 0.9);
        const int k = kind(m_random);
        if (k == 1 || k == 2 || k == 3) {
            if (k == 1) v.split_h();
            if (k == 2) v.split_v();
            if (k == 3) v.split_q();
            if (k != 1) v.get_grid()->rescale_column(0, share(m_random));
            if (k != 2) v.get_grid()->rescale_row(0, share(m_random));
            for (V* child : v.get_sub_viewports()) build(*child, depth + 1);
            return;
        }
        std::uniform_int_distribution<int> count(0, 3), cls(0, 2);
        const int tabs = count(m_random);
        static const char* const s_classes[] = {"ViewA", "ViewB", "ViewC"};
        for (int i = 0; i < tabs; ++i) v.create_and_add_widget(s_classes[cls(m_random)], true, false);
        if (tabs > 0) v.select(std::uniform_int_distribution<int>(0, tabs - 1)(m_random));
    }

private:
    std::mt19937 m_random;
};

TEST_F(GuiViewportLayoutTest, RandomTreesWrittenReadAndWrittenAgainGiveTheSameText)
{
    for (unsigned seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        V* v = top();
        RandomTree(seed).build(*v, 0);
        ParserGroup first;
        v->get_layout(first, false);
        V* copy = top();
        copy->set_layout(*first.get_entry(0));
        ParserGroup second;
        copy->get_layout(second, false);
        ASSERT_EQ(text(second), text(first));
        v->destroy();
        copy->destroy();
        if (seed % 20 == 0) {
            ASSERT_TRUE(pump_deletions());
        }
    }
    ASSERT_TRUE(pump_deletions());
}

}  // namespace
