// The grouping items of the node graph: backdrops and their trees, notes
// and subnets.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gui_gl_test_support.h"
#include "qd_gui/node_graph/gui_nodal.h"
#include "qd_gui/node_graph/gui_nodal_backdrop.h"
#include "qd_gui/node_graph/gui_nodal_node.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"
#include "qd_gui/node_graph/gui_nodal_zone_text.h"

namespace {

using V2 = RUzuzVec2<int>;
using Rgb = RUzuzVec3<unsigned char>;

class GroupNodal : public GuiNodal {
public:
    GroupNodal(GuiWidget& parent, int w, int h) : GuiNodal(parent, 0, 0, w, h, false, false) { set_allow_node_zoom(false); }
    void draw(GuiDc& dc) override
    {
        GuiNodal::draw(dc);
        glFinish();
        errors += GlUtils::print_errors(__FILE__, __LINE__, "GroupNodal::draw");
        read_back_gl_window(*static_cast<Fl_Gl_Window*>(get_widget()), shot);
        ++draws;
    }
    GuiTestCapture shot;  // the last frame, rows from the top
    int errors = 0;
    // With fixed_text, each character is 10 wide and a line 15 high.
    void get_text_size(const CoreString& text, int& w, int& h) const override
    {
        if (!fixed_text) return GuiNodal::get_text_size(text, w, h);
        w = 10 * int(text.get_length());
        h = 15;
    }
    bool fixed_text = false;
    using GuiNodal::instantiate_backdrop;
    using GuiNodal::instantiate_note;
    using GuiNodal::instantiate_subnet;
    using GuiNodal::set_selection;
    using GuiNodal::update_backdrops;
    int draws = 0;
};

class NodalGroupsTest : public GuiGlTest {
protected:
    void SetUp() override
    {
        GuiGlTest::SetUp();
        g = new GroupNodal(*window, 500, 400);
        g->enable_minimap(false);
    }
    bool draw_at(int x, int y)
    {
        if (!window->is_shown()) {
            window->show();
            g->show();
        }
        g->set_mouse_coords(x, y);
        const int before = g->draws;
        g->redraw();
        return pump_until([&] { return g->draws > before; });
    }
    // A node of the given size at a world position.
    GuiNodalNode& node(int x, int y, int w = 100, int h = 50)
    {
        auto* n = new GuiNodalNode(*g, "n", x, y, 0);
        g->add_node(n);
        n->set_width(w);
        n->set_height(h);
        n->compute_world_pos();
        return *n;
    }
    // A backdrop whose body is exactly the given rectangle (header hh above it).
    GuiNodalBackdrop& backdrop(int x, int y, int w, int h)
    {
        GuiNodalBackdrop& b = *g->instantiate_backdrop("b", x, y, CoreSet<GuiNodalNodeBase*>());
        g->add_backdrop(b);
        b.set_geometry(V2(x, y), w, h, false);
        b.update_content(g->get_dc());
        return b;
    }
    static void header_size(GuiNodalNodeZone& header, int w, int h)
    {
        header.set_width(w - 2 * header.get_border_size());
        header.set_height(h);
    }
    GroupNodal* g = nullptr;
};

CoreSet<GuiNodalNodeBase*> set_of(std::initializer_list<GuiNodalNodeBase*> items)
{
    CoreSet<GuiNodalNodeBase*> s;
    for (GuiNodalNodeBase* i : items) s.add(i);
    return s;
}

}  // namespace

// ---- Backdrops ---------------------------------------------------------------------------------------------

TEST_F(NodalGroupsTest, ABackdropFitsAroundItsContentUnderItsHeader)
{
    auto& empty = *new GuiNodalBackdrop(*g, "e", 100, 100);
    g->add_backdrop(empty);
    EXPECT_EQ(empty.get_width(), 400);
    EXPECT_EQ(empty.get_height(), 200);
    header_size(*empty.get_header(), 120, 24);
    empty.set_local_pos(100, 100);
    empty.autofit(true);
    EXPECT_EQ(empty.get_local_pos(), V2(100, 100));
    EXPECT_EQ(empty.get_width(), 120);
    EXPECT_EQ(empty.get_height(), 200);

    GuiNodalNode& n = node(0, 0);
    GuiNodalBackdrop& around = *g->instantiate_backdrop("a", 0, 0, CoreSet<GuiNodalNodeBase*>());
    g->add_backdrop(around);
    header_size(*around.get_header(), 120, 24);
    around.add_to_content(&n);
    around.autofit(true);
    EXPECT_EQ(around.get_content_frame().min, V2(-30, -30));
    EXPECT_EQ(around.get_content_frame().max, V2(130, 80));
    EXPECT_EQ(around.get_local_pos(), V2(-30, -54));
    EXPECT_EQ(around.get_width(), 160);
    EXPECT_EQ(around.get_height(), 134);
    g->clear();
}

TEST_F(NodalGroupsTest, AnItemBelongsToTheInnermostBodyThatHoldsItAndLeavesByTheBodyOrTheHeader)
{
    GuiNodalBackdrop& outer = backdrop(0, 0, 600, 400);
    GuiNodalBackdrop& inner = backdrop(50, 100, 300, 200);
    const int hh = inner.get_header()->get_height();
    ASSERT_GT(hh, 0);
    outer.check_content(set_of({&inner}));
    EXPECT_EQ(inner.get_parent_backdrop(), &outer);
    EXPECT_TRUE(outer.is_in_content(&inner));
    GuiNodalNode& n = node(100, 100 + hh + 20, 40, 20);
    outer.check_content(n);
    EXPECT_TRUE(inner.is_in_content(&n));
    EXPECT_FALSE(outer.is_in_content(&n));
    struct Case {
        const char* name;
        V2 at;
        const GuiNodalBackdrop* holder;
    } cases[] = {
        {"inner body", V2(100, 100 + hh + 20), &inner},
        {"inner header", V2(100, 102), &outer},
        {"outer body only", V2(400, 300), &outer},
        {"outer header", V2(100, 2), nullptr},
        {"outside", V2(700, 100), nullptr},
    };
    for (const Case& c : cases) {
        n.set_local_pos(c.at.x, c.at.y);
        n.compute_world_pos();
        inner.check_content(n);
        EXPECT_EQ(inner.is_in_content(&n), c.holder == &inner) << c.name;
        EXPECT_EQ(outer.is_in_content(&n), c.holder == &outer) << c.name;
    }
    g->clear();
}

TEST_F(NodalGroupsTest, ALockedBackdropKeepsItsContentAndUnlockingChecksNothing)
{
    GuiNodalBackdrop& b = backdrop(0, 0, 400, 300);
    GuiNodalNode& n = node(100, 100);
    b.check_content(n);
    ASSERT_TRUE(b.is_in_content(&n));
    b.set_content_locked(true);
    n.set_local_pos(900, 900);
    n.compute_world_pos();
    b.check_content(n);
    b.check_content(set_of({&n}));
    GuiNodalBackdrop::check_hierarchies(n, g->get_backdrops());
    EXPECT_TRUE(b.is_in_content(&n));
    // Clicking the lock button toggles the lock.
    b.get_lock_button()->click();
    EXPECT_FALSE(b.is_content_locked());
    EXPECT_TRUE(b.is_in_content(&n));
    b.check_content(n);
    EXPECT_FALSE(b.is_in_content(&n));
    g->clear();
}

TEST_F(NodalGroupsTest, AMovedBackdropMovesItsUnselectedContentOnce)
{
    GuiNodalBackdrop& outer = backdrop(0, 0, 600, 400);
    GuiNodalBackdrop& inner = backdrop(50, 100, 300, 200);
    outer.check_content(set_of({&inner}));
    GuiNodalNode& deep = node(100, 200, 40, 20);
    GuiNodalNode& chosen = node(400, 200, 40, 20);
    outer.check_content(set_of({&deep, &chosen}));
    ASSERT_TRUE(inner.is_in_content(&deep));
    ASSERT_TRUE(outer.is_in_content(&chosen));
    g->set_selection(set_of({&outer, &chosen}));
    outer.move(10, -5);  // GL orientation: 5 down
    EXPECT_EQ(inner.get_local_pos(), V2(60, 105));
    EXPECT_EQ(deep.get_local_pos(), V2(110, 205));
    EXPECT_EQ(chosen.get_local_pos(), V2(400, 200));  // the selection moves itself
    EXPECT_EQ(outer.get_content_frame().min.x, inner.get_local_x() - 50);
    outer.move_to(100, 100);
    EXPECT_EQ(inner.get_local_pos(), V2(150, 200));
    EXPECT_EQ(deep.get_local_pos(), V2(200, 300));
    EXPECT_EQ(chosen.get_local_pos(), V2(490, 295));
    g->clear();
}

TEST_F(NodalGroupsTest, DeletingANestedBackdropHandsItsContentOutward)
{
    GuiNodalBackdrop& outer = backdrop(0, 0, 800, 600);
    GuiNodalBackdrop& mid = backdrop(50, 50, 600, 450);
    GuiNodalBackdrop& inner = backdrop(100, 150, 200, 150);
    outer.check_content(set_of({&mid}));
    outer.check_content(set_of({&inner}));
    ASSERT_EQ(inner.get_parent_backdrop(), &mid);
    ASSERT_EQ(mid.get_parent_backdrop(), &outer);
    GuiNodalNode& n = node(400, 300, 40, 20);
    outer.check_content(n);
    ASSERT_TRUE(mid.is_in_content(&n));
    g->remove_backdrop(mid, false);
    EXPECT_EQ(inner.get_parent_backdrop(), &outer);
    EXPECT_TRUE(outer.is_in_content(&inner));
    EXPECT_TRUE(outer.is_in_content(&n));
    CoreSet<GuiNodalNodeBase*> all;
    outer.get_node_hierarchy(all, true);
    EXPECT_EQ(all.get_count(), 3u);  // outer, inner and the node
    g->clear();
}

TEST_F(NodalGroupsTest, ParentChainsStayAcyclicOverRandomCreateMoveLockAndDeleteSteps)
{
    std::mt19937 random(154);
    std::uniform_int_distribution<int> pos(-400, 400), size(40, 500), pick(0, 99), op(0, 5);
    std::vector<GuiNodalNode*> nodes;
    for (int i = 0; i < 20; ++i) nodes.push_back(&node(pos(random), pos(random), 40, 20));
    for (int step = 0; step < 1000; ++step) {
        const CoreVector<GuiNodalBackdrop*> list = g->get_backdrops().get_items();
        GuiNodalBackdrop* some = list.get_count() ? list[unsigned(pick(random)) % list.get_count()] : nullptr;
        switch (op(random)) {
        case 0:
            if (list.get_count() < 12) backdrop(pos(random), pos(random), size(random), size(random));
            break;
        case 1:
            if (some) some->move(pos(random) / 4, pos(random) / 4);
            break;
        case 2:
            if (some) some->set_content_locked(!some->is_content_locked());
            break;
        case 3:
            if (some) g->remove_backdrop(*some, false);
            break;
        case 4: {
            GuiNodalNode* n = nodes[unsigned(pick(random)) % nodes.size()];
            n->set_local_pos(pos(random), pos(random));
            n->compute_world_pos();
            GuiNodalBackdrop::check_hierarchies(*n, g->get_backdrops());
            break;
        }
        default:
            CoreSet<GuiNodalNodeBase*> items;
            for (GuiNodalBackdrop* b : g->get_backdrops()) {
                b->update_content(g->get_dc());
                items.add(b);
            }
            for (unsigned i = list.get_count(); i-- > 0;)
                if (g->get_backdrops().contains(list[i])) list[i]->check_content(items);
            break;
        }
        const CoreSet<GuiNodalBackdrop*>& all = g->get_backdrops();
        for (GuiNodalBackdrop* b : all) {
            unsigned steps = 0;
            for (GuiNodalBackdrop* p = b->get_parent_backdrop(); p && steps <= all.get_count(); p = p->get_parent_backdrop()) {
                ASSERT_TRUE(all.contains(p)) << "step " << step;
                ASSERT_NE(p, b) << "step " << step;
                ++steps;
            }
            ASSERT_LE(steps, all.get_count()) << "step " << step;
            for (GuiNodalNodeBase* item : b->get_content()) {
                ASSERT_NE(item, b) << "step " << step;
                auto* nested = dynamic_cast<GuiNodalBackdrop*>(item);
                ASSERT_TRUE(nested ? all.contains(nested) : g->holds(*item)) << "step " << step;
            }
        }
    }
    ASSERT_TRUE(draw_at(10, 10));
    g->clear();
}

TEST_F(NodalGroupsTest, BackdropTreesDrawEachAboveItsParentAndSelectedTreesLast)
{
    GuiNodalBackdrop& outer = backdrop(10, 10, 200, 150);
    GuiNodalBackdrop& inner = backdrop(40, 60, 80, 60);
    outer.check_content(set_of({&inner}));
    ASSERT_EQ(inner.get_parent_backdrop(), &outer);
    GuiNodalBackdrop& other = backdrop(150, 90, 150, 120);
    outer.set_color(RUzuzVec3<double>(1.0, 0.0, 0.0));
    inner.set_color(RUzuzVec3<double>(0.0, 1.0, 0.0));
    other.set_color(RUzuzVec3<double>(0.0, 0.0, 1.0));
    GuiNodalNote& note = *g->instantiate_note("note", 10, 200);
    g->add_note(note);
    note.set_color(RUzuzVec3<double>(1.0, 1.0, 0.0));
    GuiNodalSubnet& subnet = *g->instantiate_subnet("subnet", 320, 230);
    g->add_subnet(subnet);
    ASSERT_TRUE(draw_at(395, 295));
    ASSERT_TRUE(draw_at(395, 295));
    EXPECT_EQ(g->errors, 0);
    // Window pixels: 2 + the graph position (y down).
    auto at = [this](int x, int y) { return g->shot.at(2 + x, 2 + y); };
    const uint32_t red = at(20, 150), green = at(80, 100), blue = at(280, 190), background = at(380, 60);
    EXPECT_NE(red, green);
    EXPECT_NE(red, blue);
    EXPECT_NE(green, blue);
    EXPECT_NE(red, background);
    // The later root lies over the earlier one, until the earlier one is selected.
    EXPECT_EQ(at(180, 140), blue);
    g->set_selection(outer);
    ASSERT_TRUE(draw_at(395, 295));
    EXPECT_EQ(at(180, 140), red);
    EXPECT_EQ(at(80, 100), green);
    // The note's cut corner shows what lies behind; its body its colour.
    EXPECT_EQ(at(12, 202), background);
    EXPECT_NE(at(100, 280), background);
    EXPECT_EQ(g->errors, 0);
    if (HasFailure()) g->shot.write_png("nodal_groups_draw.png");
    g->clear();
}

// ---- Notes -----------------------------------------------------------------------------------------------------

TEST_F(NodalGroupsTest, ANoteMeasuresItsLinesAndFitsToThem)
{
    g->fixed_text = true;
    GuiNodalNote& note = *g->instantiate_note("", 40, 40);
    g->add_note(note);
    EXPECT_EQ(note.get_width(), 320);
    EXPECT_EQ(note.get_height(), 200);
    EXPECT_EQ(note.get_font_size(), 11);
    header_size(*note.get_header(), 64, 20);
    struct Case {
        const char* text;
        V2 content;
        int width, height;
    } cases[] = {
        {"twenty characters...\n\nthird", V2(200, 45), 210, 80},  // the empty line counts as a blank
        {"abc\nde\nf", V2(30, 45), 64, 80},                       // narrower than the header
        {"", V2(10, 15), 64, 50},
    };
    for (const Case& c : cases) {
        note.set_text(c.text);
        EXPECT_EQ(note.get_content_size(), c.content) << c.text;
        note.autofit(true);
        EXPECT_EQ(note.get_width(), c.width) << c.text;
        EXPECT_EQ(note.get_height(), c.height) << c.text;
    }
    EXPECT_EQ(note.get_text(), CoreString(""));

    note.set_content_color(RUzuzVec3<double>(1.0, 0.0, 0.5));
    GuiNodalNodeZoneText& text = *note.get_text_zone();
    text.set_selected(true);
    EXPECT_EQ(text.get_text_color(), Rgb(255, 0, 127));
    EXPECT_EQ(text.get_text_highlight_color(), Rgb(255, 0, 127));
    g->clear();
}

TEST_F(NodalGroupsTest, ANoteIsPickedOverItsBodyButNotInItsCutCornerAndScalesItsFont)
{
    GuiNodalNote& note = *g->instantiate_note("text", 50, 50);
    g->add_note(note);
    ASSERT_TRUE(draw_at(2 + 50 + 100, 2 + 50 + 100));
    ASSERT_TRUE(draw_at(2 + 50 + 100, 2 + 50 + 100));
    EXPECT_EQ(g->get_object_under_mouse(), &note);
    ASSERT_TRUE(draw_at(2 + 50 + 3, 2 + 50 + 3));
    ASSERT_TRUE(draw_at(2 + 50 + 3, 2 + 50 + 3));
    EXPECT_EQ(g->get_object_under_mouse(), nullptr);

    g->set_view(0, -2 * g->get_graph_zone_height(), 2 * g->get_graph_zone_height());
    ASSERT_FLOAT_EQ(g->get_zoom_ratio(), 0.5f);
    note.update_content(g->get_dc());
    EXPECT_EQ(g->get_font().get_size(), 6);  // 5.5 away from zero
    g->clear();
}

// ---- Subnets ---------------------------------------------------------------------------------------------------

TEST_F(NodalGroupsTest, ASubnetHidesItsContentAndCountsIt)
{
    GuiNodalSubnet& s = *g->instantiate_subnet("group", 300, 100);
    g->add_subnet(s);
    EXPECT_EQ(s.get_title(), CoreString("group"));
    EXPECT_EQ(s.get_header()->get_text_info(1).text, CoreString("(0)"));
    GuiNodalNode& a = node(10, 10);
    GuiNodalNode& b = node(60, 60);
    s.add_to_content(&a);
    s.add_to_content(&b);
    EXPECT_EQ(s.get_header()->get_text_info(1).text, CoreString("(2)"));
    for (GuiNodalNode* n : {&a, &b}) {
        EXPECT_TRUE(n->get_is_hidden());
        EXPECT_EQ(n->get_parent(), &s);
    }
    s.move(5, -5);
    EXPECT_EQ(a.get_local_pos(), V2(15, 15));
    EXPECT_EQ(b.get_local_pos(), V2(65, 65));
    s.move_to(300, 120);
    EXPECT_EQ(a.get_local_pos(), V2(300, 120));
    EXPECT_EQ(b.get_local_pos(), V2(300, 120));
    // Its delete button asks the graph to remove it: the items come back.
    s.get_delete_button()->click();
    EXPECT_TRUE(g->get_subnets().is_empty());
    for (GuiNodalNode* n : {&a, &b}) {
        EXPECT_FALSE(n->get_is_hidden());
        EXPECT_EQ(n->get_parent(), nullptr);
        EXPECT_TRUE(g->get_nodes().contains(n));
    }
    g->clear();
}

TEST_F(NodalGroupsTest, ANodeBelongsToOneSubnetAtATime)
{
    GuiNodalSubnet& first = *g->instantiate_subnet("first", 0, 0);
    GuiNodalSubnet& second = *g->instantiate_subnet("second", 200, 0);
    g->add_subnet(first);
    g->add_subnet(second);
    GuiNodalNode& n = node(10, 10);
    GuiNodalNode& free = node(50, 50);
    first.add_to_content(&n);
    second.add_to_content(&n);
    EXPECT_FALSE(first.is_in_content(&n));
    EXPECT_TRUE(second.is_in_content(&n));
    EXPECT_EQ(n.get_parent(), &second);
    EXPECT_FALSE(first.get_children().exists(&n));
    EXPECT_EQ(first.get_header()->get_text_info(1).text, CoreString("(0)"));
    // Another subnet's node is left alone; a node of none is shown again.
    first.remove_from_content(&n);
    EXPECT_TRUE(n.get_is_hidden());
    EXPECT_EQ(n.get_parent(), &second);
    EXPECT_TRUE(second.is_in_content(&n));
    free.set_is_hidden(true, true);
    first.remove_from_content(&free);
    EXPECT_FALSE(free.get_is_hidden());
    EXPECT_EQ(free.get_parent(), nullptr);
    // Removing the node from the graph takes it out of its subnet.
    g->remove_node(n);
    EXPECT_TRUE(second.get_content().is_empty());
    EXPECT_TRUE(second.get_children().exists(second.get_header()));
    g->clear();
}

TEST_F(NodalGroupsTest, ASubnetFitsItsHeaderAndTextInAnEllipseAndNeverShrinks)
{
    g->fixed_text = true;
    GuiNodalSubnet& s = *g->instantiate_subnet("title", 100, 50);
    g->add_subnet(s);
    EXPECT_EQ(s.get_width(), 50);
    EXPECT_EQ(s.get_height(), 50);
    s.set_text("abcdef\nab");
    EXPECT_EQ(s.get_text_size(), V2(60, 30));
    EXPECT_EQ(s.get_text(), CoreString("abcdef\nab"));
    header_size(*s.get_header(), 100, 20);
    s.autofit(true);
    EXPECT_EQ(s.get_width(), 141);
    EXPECT_EQ(s.get_height(), 70);  // 50 x 1.4142135, truncated
    EXPECT_EQ(s.get_header()->get_local_y(), 10);  // nearest(10.355)
    EXPECT_EQ(s.get_text_zone()->get_local_y(), -30);

    s.set_geometry(100, 60, false);
    s.compute_world_pos();
    EXPECT_EQ(s.get_in_link_x(), s.get_world_x() - 6);
    EXPECT_EQ(s.get_out_link_x(), s.get_world_x() + 106);
    EXPECT_EQ(s.get_in_link_y(), s.get_world_y() + 30);
    EXPECT_EQ(s.get_out_link_y(), s.get_world_y() + 30);

    // The header measured by its update: the subnet grows around it, never shrinks.
    s.set_geometry(900, 700, false);
    s.update_content(g->get_dc());
    EXPECT_EQ(s.get_width(), 900);
    EXPECT_EQ(s.get_height(), 700);
    s.set_geometry(1, 1, false);
    s.update_content(g->get_dc());
    const int hw = s.get_header()->get_width(), hh = s.get_header()->get_height();
    EXPECT_EQ(s.get_width(), int(std::floor(float(hw) * 1.4142135f + 0.5f)));
    EXPECT_EQ(s.get_height(), int(std::floor(float(hh) * 1.4142135f + 0.5f)));
    const int w = s.get_width(), h = s.get_height();
    s.update_content(g->get_dc());
    EXPECT_EQ(s.get_width(), w);
    EXPECT_EQ(s.get_height(), h);
    ASSERT_TRUE(draw_at(10, 10));
    g->clear();
}
