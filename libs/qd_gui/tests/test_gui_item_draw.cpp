// Item drawing over a test factory: what a row draws (name, width and cut
// side of the name, colour bar, faded colour) by colour mode, tag and
// rectangle; the icon list of deleted and locked items; colour tags with
// NaN and infinite weights; and sorting by colour as a strict weak order.
#include <gtest/gtest.h>

#include <FL/x.H>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "gui_draw_test_support.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_image.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/item_views/gui_item_draw.h"
#include "qd_gui/testing/gui_recording_dc.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_modules/testing/module_doubles.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

// Records the clamped name too (the base draws it through FLTK).
class NameRecordingDc : public GuiRecordingDc {
public:
    using GuiRecordingDc::GuiRecordingDc;
    // The members follow the order of the push_back below, which fills them by position; moving
    // one means changing both.
    struct Name {
        std::string text;
        int x = 0, w = 0;
        bool keep_end = false;
        unsigned char r = 0, g = 0, b = 0;
    };
    // The base is not called, so the name is only recorded. The y, the height and three of the
    // flags are left out, which means no test here can check them.
    bool draw_text_clampable(const CoreString& text, const int& x, const int&, const int& w, const int&,
                             const unsigned char& r, const unsigned char& g, const unsigned char& b, const bool&,
                             const bool& keep_end, const bool&) override
    {
        names.push_back({text.get_data(), x, w, keep_end, r, g, b});
        return false;
    }
    std::vector<Name> names;
    // Keeps the filled rectangles alone. For an item row they are the colour bar, so their number
    // tells whether a bar was drawn.
    std::vector<Op> rectfs() const
    {
        std::vector<Op> out;
        for (const Op& op : ops)
            if (op.kind == RECTF) out.push_back(op);
        return out;
    }
};

// Colour tags are static state of GuiItemDraw and the colour mode belongs to the application, so
// both are put back around each test; otherwise a tag or a mode of one test would change the rows
// of the next.
class GuiItemDrawTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        // Makes "SceneItem" known to the factory before the tests add objects of that class.
        register_module_test_classes(app().get_factory().get_classes());
        GuiItemDraw::clear_colortags();
        window = new TestWindow(app(), 40, 40, 400, 100);
    }
    void TearDown() override
    {
        GuiItemDraw::clear_colortags();
        app().set_objects_uicolor_mode(0);
        // The window goes before the base tears down the application it was created with.
        window->destroy();
        GuiAppTest::TearDown();
    }
    // Draws one item in a draw pass of a shown window.
    void draw(const GuiItemDraw::ItemDrawInfo& info, NameRecordingDc*& out)
    {
        // Without this the wait below could be met by the recording of the previous call.
        recorded.reset();
        DrawnWidget* widget = new DrawnWidget(*window, 0, 0, 400, 100, [&](GuiWidgetDc& dc) {
            // Each pass starts a new recorder, so a widget drawn twice leaves the operations of
            // the last pass only, not two bars and two names.
            recorded = std::make_unique<NameRecordingDc>(dc.get_widget());
            GuiItemDraw::draw_item(*recorded, info);
        });
        window->show();
        widget->show();
        ASSERT_TRUE(pump_until([&] { return widget->draws > 0 && recorded; }));
        // Points into recorded, so it is good until the next call of draw().
        out = recorded.get();
        widget->destroy();
    }

    TestWindow* window = nullptr;
    std::unique_ptr<NameRecordingDc> recorded;
};

TEST_F(GuiItemDrawTest, RowsDrawNameWidthCutSideBarAndFadeByModeTagAndRectangle)
{
    OfObjectFactory& factory = app().get_factory();
    OfObject* item = factory.add_object("a_rather_long_item_name", "SceneItem");
    ASSERT_NE(item, nullptr);
    const RUzuzVec3<unsigned char> red(200, 10, 10);
    GuiItemDraw::create_colortag("red", "Red", red, 1.0);
    // The space the views keep for the indicator: its image width plus 8.
    const int iw = GuiItemDraw::get_color_indicator_width(*window) - 8;
    ASSERT_GT(iw, 0);

    // One row of input and the drawing expected from it. The members are filled by position, so a
    // new one belongs at the end with a default, like scene_hidden, or each row has to change.
    struct Case {
        const char* what;
        int mode;
        const char* tag;
        int width;
        GuiItemDraw::NameDisplay display;
        bool hidden;
        bool deleted;
        unsigned char color;
        // expected
        const char* name;  // null: the item's own name
        int text_width;    // -1: no name drawn
        bool keep_end;
        bool bar;
        unsigned char drawn_color;
        bool scene_hidden = false;  // bit 0 of the scene item's state word clear
    };
    const int wide = 200;
    // The indicator costs the name 8 pixels plus the image width, with or without a bar to show:
    // an undefined tag still narrows the name. It is dropped when the name would keep less than
    // twice the image width. With an iw of 10, a width of 38 leaves 20 for the name and keeps it,
    // while 37 gives the name all 37. Fading moves the grey towards the middle, 40 up to 93 and
    // 200 down to 150, both for m_hidden and for a scene item whose own state says hidden.
    const Case cases[] = {
        {"tag shown", 0, "red", wide, GuiItemDraw::NAME_DISPLAY_NAME, false, false, 40, nullptr, wide - 8 - iw,
         false, true, 40},
        {"undefined tag", 0, "nosuch", wide, GuiItemDraw::NAME_DISPLAY_NAME, false, false, 40, nullptr,
         wide - 8 - iw, false, false, 40},
        {"mode 2 keeps no space", 2, "red", wide, GuiItemDraw::NAME_DISPLAY_NAME, false, false, 40, nullptr, wide,
         false, false, 40},
        {"no-colour display", 0, "red", wide, GuiItemDraw::NAME_DISPLAY_NAME_NO_COLOR, false, false, 40, nullptr,
         wide, false, false, 40},
        {"class colour", 1, "", wide, GuiItemDraw::NAME_DISPLAY_NAME, false, false, 40, nullptr, wide - 8 - iw,
         false, true, 40},
        {"narrow drops indicator", 0, "red", 3 * iw + 7, GuiItemDraw::NAME_DISPLAY_NAME, false, false, 40, nullptr,
         3 * iw + 7, false, false, 40},
        {"just wide enough", 0, "red", 3 * iw + 8, GuiItemDraw::NAME_DISPLAY_NAME, false, false, 40, nullptr,
         2 * iw, false, true, 40},
        {"full name keeps end", 0, "", wide, GuiItemDraw::NAME_DISPLAY_FULL_NAME, false, false, 40, nullptr,
         wide - 8 - iw, true, false, 40},
        {"hidden on dark lightens", 2, "", wide, GuiItemDraw::NAME_DISPLAY_NAME, true, false, 40, nullptr, wide,
         false, false, 93},
        {"hidden on light darkens", 2, "", wide, GuiItemDraw::NAME_DISPLAY_NAME, true, false, 200, nullptr, wide,
         false, false, 150},
        {"hidden scene item on dark lightens", 2, "", wide, GuiItemDraw::NAME_DISPLAY_NAME, false, false, 40,
         nullptr, wide, false, false, 93, true},
        {"hidden scene item on light darkens", 2, "", wide, GuiItemDraw::NAME_DISPLAY_NAME, false, false, 200,
         nullptr, wide, false, false, 150, true},
        {"deleted", 2, "", wide, GuiItemDraw::NAME_DISPLAY_NAME, false, true, 40, "Item removed", wide, false,
         false, 40},
        {"negative width draws no name", 0, "red", -5, GuiItemDraw::NAME_DISPLAY_NAME, false, false, 40, nullptr,
         -1, false, false, 40},
        {"zero width draws no name", 2, "", 0, GuiItemDraw::NAME_DISPLAY_NAME, false, false, 40, nullptr, -1,
         false, false, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Mode, tag and flags are all set again for each row, as the same item serves the whole
        // table.
        app().set_objects_uicolor_mode(c.mode);
        item->set_colortag(c.tag);
        if (c.deleted) item->set_state(2);
        // Relies on objects of class "SceneItem" having a ModuleSceneItem; with another module the
        // cast gives null and this line can't go on.
        ModuleSceneItem& scene_item = *dynamic_cast<ModuleSceneItem*>(item->get_module());
        // Sets all bits but bit 0 for the hidden rows, so a test of the word against zero would
        // take the item for shown and fail.
        scene_item.set_state_flags(c.scene_hidden ? 0xFFFFFFFEu : ModuleSceneItem::STATE_FLAG_SHOWN);
        GuiItemDraw::ItemDrawInfo info;
        info.m_item = item;
        info.m_x = 20;
        info.m_y = 10;
        info.m_width = c.width;
        info.m_height = 20;
        info.m_padding_top = 2;
        info.m_padding_bottom = 3;
        // The same value in the three channels, so that one number per row describes the faded
        // colour too.
        info.m_color[0] = info.m_color[1] = info.m_color[2] = c.color;
        info.m_name_display = c.display;
        info.m_hidden = c.hidden;
        // Given in each row but expected only in the deleted one: the others must still show the
        // item's own name.
        info.m_default_name = "Item removed";
        NameRecordingDc* dc = nullptr;
        draw(info, dc);
        // Back to the live state before the names are read below and before the next row draws.
        item->set_state(1);
        ASSERT_NE(dc, nullptr);
        if (c.text_width < 0) {
            EXPECT_TRUE(dc->names.empty());
        } else {
            ASSERT_EQ(dc->names.size(), 1u);
            const NameRecordingDc::Name& name = dc->names[0];
            // The text of the row when there is one, else the full or the short name, by display
            // mode.
            const std::string expected = c.name ? c.name
                                         : c.display == GuiItemDraw::NAME_DISPLAY_FULL_NAME
                                             ? item->get_full_name().get_data()
                                             : item->get_name().get_data();
            EXPECT_EQ(name.text, expected);
            // Row x, then 16 for the icon and 4 of gap, so 40. m_width does not include the icon:
            // at 200 with no indicator the name runs from 40 to 240.
            EXPECT_EQ(name.x, 20 + 16 + 4);
            EXPECT_EQ(name.w, c.text_width);
            EXPECT_EQ(name.keep_end, c.keep_end);
            EXPECT_EQ(int(name.r), int(c.drawn_color));
            EXPECT_EQ(int(name.b), int(c.drawn_color));
        }
        const std::vector<GuiRecordingDc::Op> bars = dc->rectfs();
        ASSERT_EQ(bars.size(), c.bar ? 1u : 0u);
        if (c.bar) {
            // The bar lies left of the row: it starts at 20 - 4 = 16 and is 3 wide, which leaves
            // one free pixel before the icon at 20.
            EXPECT_EQ(bars[0].x, 16);
            // The bar covers the paddings too: it starts at 10 - 2 = 8 and is 20 + 2 + 3 = 25
            // high, so the bars of adjoining rows can meet.
            EXPECT_EQ(bars[0].y, 8);
            EXPECT_EQ(bars[0].w, 3);
            EXPECT_EQ(bars[0].h, 25);
            // In mode 1 the colour comes from the class and is not known to the table, so only its
            // presence is checked there.
            if (c.mode == 0) {
                EXPECT_EQ((std::vector<int>{bars[0].r, bars[0].g, bars[0].b}),
                          (std::vector<int>{red.x, red.y, red.z}));
            }
        }
    }
}

// Draws through the real device context instead of the recorder, to see that the operations
// recorded elsewhere do end up as pixels.
TEST_F(GuiItemDrawTest, TheColourBarAndTheIconShowInTheWindowsPixels)
{
    OfObject* item = app().get_factory().add_object("a", "SceneItem");
    ASSERT_NE(item, nullptr);
    GuiItemDraw::create_colortag("green", "", RUzuzVec3<unsigned char>(0, 200, 0), 1.0);
    item->set_colortag("green");
    GuiItemDraw::ItemDrawInfo info;
    info.m_item = item;
    info.m_x = 20;
    info.m_y = 10;
    info.m_width = 200;
    info.m_height = 20;
    info.m_color[0] = info.m_color[1] = info.m_color[2] = 255;
    // Mode 2 is the counter-check: the same item and tag must leave the bar's pixels black while
    // the icon is still there.
    for (const int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        app().set_objects_uicolor_mode(mode);
        DrawnWidget* widget =
            new DrawnWidget(*window, 0, 0, 400, 100, [&](GuiWidgetDc& dc) { GuiItemDraw::draw_item(dc, info); });
        window->show();
        widget->show();
        // The capture needs a native window, and fl_xid() is zero until FLTK has created one.
        ASSERT_TRUE(pump_until([&] { return widget->draws > 0 && fl_xid(window->fl_window()); }));
        // The draw count rises inside the draw pass itself, so the loop runs on a little before
        // the pixels are read.
        ASSERT_TRUE(pump_ticks(2));
        const GuiTestCapture shot = gui_test_capture(*window->fl_window());
        // The bar fills x 16 to 18 over the row.
        EXPECT_EQ(shot.at(17, 20), mode == 0 ? 0x00C800u : 0u);
        // Row 29 is the last of the item, 10 + 20 - 1, so a bar that ends too early shows up here.
        EXPECT_EQ(shot.at(17, 29), mode == 0 ? 0x00C800u : 0u);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        EXPECT_TRUE(lit_bounds(shot, 20, 10, 16, 20, x0, y0, x1, y1));  // the icon
        widget->destroy();
    }
}

TEST_F(GuiItemDrawTest, IconsOfDeletedAndLockedItemsAndNameFonts)
{
    OfObjectFactory& factory = app().get_factory();
    OfObject* item = factory.add_object("a", "SceneItem");
    ASSERT_NE(item, nullptr);
    const ImageIcon::ImageIconSize size = ImageIcon::IMAGE_ICON_SIZE_16;

    CoreVector<const GuiImage*> images;
    // Starts as the opposite of the expected answer, so that the getter has to write it.
    bool enabled_look = true;
    item->set_state(2);
    // State 2 marks the item as deleted: its class icon gives way to the unknown icon, and the
    // look is disabled although the last argument asks for enabled.
    GuiItemDraw::get_of_item_icon(item, images, enabled_look, size, true);
    EXPECT_FALSE(enabled_look);
    ASSERT_EQ(images.get_count(), 1u);
    EXPECT_EQ(images[0], GuiResource::unknown_iconrc().get_image(size));
    // A deleted item gives the default name even when the full name is asked for.
    EXPECT_EQ(GuiItemDraw::get_of_item_name(item, GuiItemDraw::NAME_DISPLAY_FULL_NAME, nullptr, "gone"),
              CoreString("gone"));
    item->set_state(1);

    // Emptied first, so that the count that follows is about this call alone.
    images.clear();
    GuiItemDraw::get_of_item_icon(item, images, enabled_look, size, true);
    EXPECT_TRUE(enabled_look);
    ASSERT_EQ(images.get_count(), 1u);
    // The same live item with the last argument false: the caller can switch the look off,
    // whatever the state of the item.
    GuiItemDraw::get_of_item_icon(item, images, enabled_look, size, false);
    EXPECT_FALSE(enabled_look);

    // The user lock wins over the content lock; each adds one badge after the icon.
    struct Locks {
        bool user, content;
    };
    // The order counts: the checks after the loop take badge 0 as the user lock, 1 as the content
    // lock and 2 as both.
    const Locks lock_sets[] = {{true, false}, {false, true}, {true, true}};
    std::vector<const GuiImage*> badges;
    for (const Locks& locks : lock_sets) {
        item->set_user_locked(locks.user);
        item->set_content_locked(locks.content);
        images.clear();
        GuiItemDraw::get_of_item_icon(item, images, enabled_look, size, true);
        // Two images in the third row as well: the locks share one place, so both together do not
        // give three.
        ASSERT_EQ(images.get_count(), 2u) << locks.user << locks.content;
        EXPECT_NE(images[1], nullptr);
        badges.push_back(images[1]);
    }
    item->set_user_locked(false);
    item->set_content_locked(false);
    EXPECT_NE(badges[0], badges[1]);
    // With both locks set the badge is the one of the user lock alone.
    EXPECT_EQ(badges[0], badges[2]);

    // Values outside the expected ones, so that an output left unwritten is noticed.
    int weight = -1, style = -1;
    GuiItemDraw::get_of_item_name_font(item, weight, style);
    EXPECT_EQ(weight, GuiFont::WEIGHT_NORMAL);
    EXPECT_EQ(style, GuiFont::STYLE_NORMAL);
    // The cast picks the overload for items, as a bare null would fit the one for attributes too.
    // A missing item gets the normal weight.
    GuiItemDraw::get_of_item_name_font(static_cast<const OfItem*>(nullptr), weight, style);
    EXPECT_EQ(weight, GuiFont::WEIGHT_NORMAL);
}

// Pending and external items come from the framework's own routes: the
// placeholders of objects a scene names before they load, and the objects
// under the external root.
TEST_F(GuiItemDrawTest, PendingExternalAndRemoteItemsGetOneBadgeEachAndPlaceholdersLookEnabled)
{
    OfObjectFactory& factory = app().get_factory();
    OfContext& root = factory.get_root();
    const ImageIcon::ImageIconSize size = ImageIcon::IMAGE_ICON_SIZE_16;
    OfObject* plain = factory.add_object("plain", "SceneItem");
    OfObject* pending = root.add_pending_object("later", "SceneItem");
    // The name has to begin with the external root's name for the object to land below that root.
    OfObject* external = root.get_external_object(factory.get_external_root().get_name() + "/lib/ext", "SceneItem");
    OfObject* remote = factory.add_object("remote", "SceneItem");
    OfObject* both = root.add_pending_object("both", "SceneItem");
    OfContext* pending_context = root.add_pending_context("waiting");
    ASSERT_TRUE(plain && pending && external && remote && both && pending_context);
    ASSERT_TRUE(pending->is_pending() && pending->is_static());
    // External objects are static and read only, yet the table below expects them to look enabled.
    ASSERT_TRUE(external->is_external() && external->is_static() && external->is_read_only());
    OfContext* external_context = external->get_context();
    ASSERT_TRUE(external_context->is_external());
    remote->set_remote(true);
    // Makes a pending placeholder external as well, to see which of the two badges comes first.
    both->set_external(true);

    // Every badge this test sees, by item.
    auto badge_of = [&](const OfItem* item, bool& enabled_look) {
        CoreVector<const GuiImage*> images;
        enabled_look = false;
        GuiItemDraw::get_of_item_icon(item, images, enabled_look, size, true);
        return images;
    };
    bool look = false;
    // The baseline: an ordinary object has its icon alone, so a second image below is a badge.
    ASSERT_EQ(badge_of(plain, look).get_count(), 1u);
    EXPECT_TRUE(look);

    struct Case {
        const char* what;
        const OfItem* item;
        const OfItem* same_badge_as;  // null: a badge of its own
        bool enabled_look;
    };
    // The order matters twice: rows with a badge of their own are collected in seen, and index 2
    // is taken as the remote object afterwards, so a new row of that kind goes after it. The
    // external context is the one placeholder that looks disabled.
    const Case cases[] = {
        {"pending object", pending, nullptr, true},
        {"external object", external, nullptr, true},
        {"remote object", remote, nullptr, true},
        {"external wins over pending", both, external, true},
        {"pending context", pending_context, pending, true},
        {"external context", external_context, external, false},
    };
    std::vector<const GuiImage*> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CoreVector<const GuiImage*> images = badge_of(c.item, look);
        ASSERT_EQ(images.get_count(), 2u);
        EXPECT_NE(images[1], nullptr);
        // Checked before the comparison below, which passes the same variable to badge_of() again
        // and overwrites it.
        EXPECT_EQ(look, c.enabled_look);
        if (c.same_badge_as) {
            EXPECT_EQ(images[1], badge_of(c.same_badge_as, look)[1]);
        } else {
            // A badge of its own must differ from those found so far, which keeps pending,
            // external and remote apart in pairs.
            for (const GuiImage* other : seen) EXPECT_NE(images[1], other);
            seen.push_back(images[1]);
        }
    }
    EXPECT_EQ(seen[2], GuiResource::flag_reference_iconrc().get_image(size));
}

TEST_F(GuiItemDrawTest, InstancesAreItalicBoldWithLocalValuesAndTheirSourceGetsABadge)
{
    OfObjectFactory& factory = app().get_factory();
    factory.get_classes().add_from_cid("class \"Thing\"");
    ASSERT_NE(factory.get_classes().get("Thing"), nullptr);
    // The attribute belongs to the class, so that the instance has a "size" of its own to override
    // further down.
    factory.get_classes().get("Thing")->add_attribute("size", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
                                                      OfAttr::VISUAL_HINT_DEFAULT, "General");
    OfObject* source = factory.add_object("source", "Thing");
    ASSERT_NE(source, nullptr);
    OfObject* instance = factory.add_instance(*source, "copy");
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->is_instance());
    const ImageIcon::ImageIconSize size = ImageIcon::IMAGE_ICON_SIZE_16;

    int weight = -1, style = -1;
    GuiItemDraw::get_of_item_name_font(instance, weight, style);
    EXPECT_EQ(weight, GuiFont::WEIGHT_NORMAL);
    // Italic is the mark of an instance that has no local values yet.
    EXPECT_EQ(style, GuiFont::STYLE_ITALIC);
    GuiItemDraw::get_of_item_name_font(source, weight, style);
    EXPECT_EQ(weight, GuiFont::WEIGHT_NORMAL);
    EXPECT_EQ(style, GuiFont::STYLE_NORMAL);

    // The source shows one badge more than a plain object; the instance its instance flag.
    CoreVector<const GuiImage*> images;
    bool enabled_look = false;
    GuiItemDraw::get_of_item_icon(source, images, enabled_look, size, true);
    ASSERT_TRUE(source->is_source());
    // The icon and one badge. The object became a source when the instance was made from it;
    // nothing else was set on it.
    EXPECT_EQ(images.get_count(), 2u);
    images.clear();
    GuiItemDraw::get_of_item_icon(instance, images, enabled_look, size, true);
    ASSERT_GE(images.get_count(), 2u);
    // The instance flag is looked for at the end, since other badges may stand between it and the
    // icon.
    EXPECT_EQ(images[images.get_count() - 1], GuiResource::flag_instance_iconrc().get_image(size));

    ASSERT_NE(instance->get_attribute("size"), nullptr);
    // Writing the inherited attribute gives the instance a local value, which is what switches the
    // font.
    instance->get_attribute("size")->set_double(3.0);
    ASSERT_TRUE(instance->has_public_local_attrs());
    GuiItemDraw::get_of_item_name_font(instance, weight, style);
    // Bold takes the place of italic instead of adding to it: the style is back to normal in the
    // next check.
    EXPECT_EQ(weight, GuiFont::WEIGHT_BOLD);
    EXPECT_EQ(style, GuiFont::STYLE_NORMAL);
}

TEST_F(GuiItemDrawTest, AttributesDrawOneIconAndATitleNameOverTheWholeWidthWithoutBar)
{
    OfObject* object = app().get_factory().add_object("owner", "SceneItem");
    ASSERT_NE(object, nullptr);
    OfAttr* plain = object->add_attribute("my_value", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE,
                                          OfAttr::VisualHint(0), "General");
    OfAttr* link = object->add_attribute("target_link", OfAttr::TYPE_OBJECT, OfAttr::CONTAINER_SINGLE,
                                         OfAttr::VisualHint(0), "General");
    ASSERT_TRUE(plain && link);
    const ImageIcon::ImageIconSize size = ImageIcon::IMAGE_ICON_SIZE_16;
    GuiItemDraw::create_colortag("red", "", RUzuzVec3<unsigned char>(200, 0, 0), 1.0);
    // The owner has a tag with a colour, so the missing bar in the rows below is not for want of
    // one.
    object->set_colortag("red");

    struct Case {
        const char* what;
        const OfAttr* attr;
        GuiItemDraw::NameDisplay display;
        std::string name;
    };
    // The short display uses the title of the name, "My Value" for "my_value", while the full
    // display keeps the full name as it is.
    const Case cases[] = {
        {"title", plain, GuiItemDraw::NAME_DISPLAY_NAME, plain->get_name().get_title().get_data()},
        {"full", plain, GuiItemDraw::NAME_DISPLAY_FULL_NAME, plain->get_full_name().get_data()},
        {"object link", link, GuiItemDraw::NAME_DISPLAY_NAME, link->get_name().get_title().get_data()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CoreVector<const GuiImage*> images;
        bool enabled_look = false;
        GuiItemDraw::get_of_item_icon(c.attr, images, enabled_look, size, true);
        EXPECT_TRUE(enabled_look);
        ASSERT_EQ(images.get_count(), 1u);
        EXPECT_NE(images[0], nullptr);

        GuiItemDraw::ItemDrawInfo info;
        info.m_item = c.attr;
        info.m_x = 20;
        info.m_y = 10;
        info.m_width = 150;
        info.m_height = 20;
        info.m_name_display = c.display;
        NameRecordingDc* dc = nullptr;
        draw(info, dc);
        ASSERT_NE(dc, nullptr);
        ASSERT_EQ(dc->names.size(), 1u);
        EXPECT_EQ(dc->names[0].text, c.name);
        // The whole 150 although the mode is 0 and a name is displayed; an object in this place
        // would give up 8 plus the indicator's image width.
        EXPECT_EQ(dc->names[0].w, 150);
        EXPECT_EQ(dc->names[0].keep_end, c.display == GuiItemDraw::NAME_DISPLAY_FULL_NAME);
        EXPECT_TRUE(dc->rectfs().empty());
    }
    EXPECT_EQ(GuiItemDraw::get_of_item_name(plain, GuiItemDraw::NAME_DISPLAY_NAME, nullptr, "x"),
              CoreString("My Value"));
    // The cast picks the attribute overload. A null attribute falls back to the default name, as a
    // deleted item does.
    EXPECT_EQ(GuiItemDraw::get_of_item_name(static_cast<const OfAttr*>(nullptr), GuiItemDraw::NAME_DISPLAY_NAME,
                                            nullptr, "gone"),
              CoreString("gone"));
    CoreVector<const GuiImage*> images;
    bool enabled_look = true;
    // The null attribute gets the same unknown icon and disabled look as a deleted item.
    GuiItemDraw::get_of_item_icon(static_cast<const OfAttr*>(nullptr), images, enabled_look, size, true);
    EXPECT_FALSE(enabled_look);
    ASSERT_EQ(images.get_count(), 1u);
    EXPECT_EQ(images[0], GuiResource::unknown_iconrc().get_image(size));
    // A link attribute of a plain object is drawn in the normal font.
    int weight = -1, style = -1;
    GuiItemDraw::get_of_item_name_font(link, weight, style);
    EXPECT_EQ(weight, GuiFont::WEIGHT_NORMAL);
    EXPECT_EQ(style, GuiFont::STYLE_NORMAL);
}

TEST_F(GuiItemDrawTest, TagWeightsNanAndInfiniteAndColourModes)
{
    OfObjectFactory& factory = app().get_factory();
    OfObject* a = factory.add_object("a", "SceneItem");
    OfObject* b = factory.add_object("b", "SceneItem");
    ASSERT_TRUE(a && b);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // The weights are chosen to break a plain comparison of doubles: NaN is neither below nor
    // above another number, and the infinities lie outside all finite weights.
    GuiItemDraw::create_colortag("nan", "", RUzuzVec3<unsigned char>(1, 2, 3), nan);
    GuiItemDraw::create_colortag("inf", "", RUzuzVec3<unsigned char>(4, 5, 6), inf);
    GuiItemDraw::create_colortag("ninf", "", RUzuzVec3<unsigned char>(7, 8, 9), -inf);
    GuiItemDraw::create_colortag("one", "", RUzuzVec3<unsigned char>(10, 11, 12), 1.0);
    GuiItemDraw::create_colortag("uno", "", RUzuzVec3<unsigned char>(13, 14, 15), 1.0);
    GuiItemDraw::create_colortag("one", "", RUzuzVec3<unsigned char>(99, 99, 99), 50.0);  // look-ups take the first

    struct Case {
        const char* ta;
        const char* tb;
        int expected;
    };
    // An undefined tag sorts above minus infinity and below 1, and NaN falls in the same place:
    // "ninf" < "nan" < "one". The pair "one" and "uno" ties at 1.0 only because the first "one"
    // counts; the duplicate's 50.0 would give 1.
    const Case cases[] = {
        {"nan", "nosuch", 0},  // NaN is stored as the weight of an undefined tag
        {"nan", "one", -1},    {"inf", "one", 1},   {"ninf", "nan", -1}, {"one", "uno", 0},
        {"", "one", -1},       {"one", "", 1},      {"", "", 0},         {"one", "one", 0},
    };
    for (const Case& c : cases) {
        a->set_colortag(c.ta);
        b->set_colortag(c.tb);
        EXPECT_EQ(GuiItemDraw::compare_of_item_uicolor(*a, *b), c.expected) << c.ta << " " << c.tb;
        // The swapped call has to give the exact opposite, so each row tests both orders and 0
        // stays 0.
        EXPECT_EQ(GuiItemDraw::compare_of_item_uicolor(*b, *a), -c.expected) << c.ta << " " << c.tb;
    }

    // A colour that no tag has, to tell an output left alone from one that was written.
    RUzuzVec3<unsigned char> color(42, 42, 42);
    a->set_colortag("one");
    EXPECT_TRUE(GuiItemDraw::get_of_item_uicolor(*a, color));
    // 10 is the red of the first "one"; the duplicate would give 99.
    EXPECT_EQ(int(color.x), 10);
    a->set_colortag("nosuch");
    color = RUzuzVec3<unsigned char>(42, 42, 42);
    // The tag has a name but no definition: the answer is false and the colour stays at 42.
    EXPECT_FALSE(GuiItemDraw::get_of_item_uicolor(*a, color));
    EXPECT_EQ(int(color.x), 42);
    a->set_colortag("");
    EXPECT_FALSE(GuiItemDraw::get_of_item_uicolor(*a, color));
    // An empty tag also gives false but sets the colour to 0, so after a false result the caller
    // can't count on its old value.
    EXPECT_EQ(int(color.x), 0);

    // Class colours: always found and kept; mode 2 shows nothing and sorts nothing.
    app().set_objects_uicolor_mode(1);
    RUzuzVec3<unsigned char> first, again;
    EXPECT_TRUE(GuiItemDraw::get_of_item_uicolor(*a, first));
    EXPECT_TRUE(GuiItemDraw::get_of_item_uicolor(*b, again));
    // In mode 1 the tags play no part: both objects are of one class, so they share a colour and
    // compare as equal.
    EXPECT_EQ((std::vector<int>{first.x, first.y, first.z}), (std::vector<int>{again.x, again.y, again.z}));
    EXPECT_EQ(GuiItemDraw::compare_of_item_uicolor(*a, *b), 0);
    app().set_objects_uicolor_mode(2);
    // In mode 0 these two would compare as 1, so the 0 that follows is due to the mode and not to
    // the tags.
    a->set_colortag("inf");
    b->set_colortag("one");
    EXPECT_EQ(GuiItemDraw::compare_of_item_uicolor(*a, *b), 0);
    EXPECT_FALSE(GuiItemDraw::get_of_item_uicolor(*a, color));
    EXPECT_EQ(GuiItemDraw::get_color_indicator_width(*window), 0);

    // Tags cleared while items still name them: the items just lose their bar.
    app().set_objects_uicolor_mode(0);
    GuiItemDraw::clear_colortags();
    // The items still name "inf" and "one", which are now undefined like "nosuch", so there is no
    // colour and the two tie.
    EXPECT_FALSE(GuiItemDraw::get_of_item_uicolor(*a, color));
    EXPECT_EQ(GuiItemDraw::compare_of_item_uicolor(*a, *b), 0);
}

TEST_F(GuiItemDrawTest, SortingByColourIsAStrictWeakOrderOverRandomTagTables)
{
    OfObjectFactory& factory = app().get_factory();
    std::vector<OfObject*> items;
    for (int i = 0; i < 10; ++i) items.push_back(factory.add_object(CoreString("i") + CoreString(std::to_string(i).c_str()), "SceneItem"));
    for (OfObject* item : items) ASSERT_NE(item, nullptr);
    // Tags are created from the first five names while the items choose among all six, so "t5" is
    // undefined in each round.
    const char* names[] = {"t0", "t1", "t2", "t3", "t4", "t5"};
    // The value 2.0 is there twice to make ties between different tags more frequent.
    const double weights[] = {std::numeric_limits<double>::quiet_NaN(), -1.0, 0.0, 2.0, 2.0,
                              std::numeric_limits<double>::infinity()};
    // A fixed seed: a round that fails, named by the trace, fails again in the next run.
    std::mt19937 random(142);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        GuiItemDraw::clear_colortags();
        // Names repeat (duplicates) and some stay undefined.
        const int count = int(random() % 7);
        for (int t = 0; t < count; ++t)
            GuiItemDraw::create_colortag(names[random() % 5], "", RUzuzVec3<unsigned char>(1, 1, 1),
                                         weights[random() % 6]);
        // About one item in four has no tag at all, which is a case apart from an undefined one.
        for (OfObject* item : items) item->set_colortag(random() % 4 == 0 ? "" : names[random() % 6]);
        auto cmp = [](const OfObject* x, const OfObject* y) { return GuiItemDraw::compare_of_item_uicolor(*x, *y); };
        for (const OfObject* x : items) {
            ASSERT_EQ(cmp(x, x), 0);
            for (const OfObject* y : items) {
                // Compares the values and not just the signs, so the two results must be exact
                // opposites.
                ASSERT_EQ(cmp(x, y), -cmp(y, x));
                for (const OfObject* z : items) {
                    // Each round goes through 10 x 10 x 10 triples. Here "before" must carry over:
                    // x before y and y before z put x before z.
                    if (cmp(x, y) < 0 && cmp(y, z) < 0) {
                        ASSERT_LT(cmp(x, z), 0);
                    }
                    // Ties must carry over as well. This is where a raw NaN comparison would fail:
                    // NaN would tie with -1 and with 2, yet -1 and 2 do not tie, and a sort given
                    // such an order has no defined result.
                    if (cmp(x, y) == 0 && cmp(y, z) == 0) {
                        ASSERT_EQ(cmp(x, z), 0);
                    }
                }
            }
        }
    }
}

}  // namespace
