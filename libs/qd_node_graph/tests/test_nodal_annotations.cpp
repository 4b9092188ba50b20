// Backdrops, notes and subnets shown from their scene objects: the scene
// followed both ways (interactive drags without undo, commits as one step),
// refits, a subnet's stored content through a project reload, undo of a
// creation, positions per view slot and refused creations.
#include <cmath>
#include <string>
#include <vector>

#include "nodal_test_support.h"
#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_object.h"
#include "qd_application/app_selection.h"
#include "qd_application/testing/app_nodal_item_classes.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/node_graph/gui_nodal_backdrop.h"
#include "qd_node_graph/nodal_base_annotations.h"
#include "qd_node_graph/nodal_base_context.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_command.h"
#include "qd_of/of_serial_options.h"
#include "qd_sdk_support/sdk_helpers.h"

namespace {
// Opens the creation path of the class creation window to the tests.
class AnnotationView : public NodalTestView {
public:
    using NodalTestView::NodalTestView;
    using NodalBase::on_creation_menu_validate;
    using GuiNodal::set_selection;
};
}  // namespace

class NodalAnnotationsTest : public NodalTest {
protected:
    void SetUp() override
    {
        NodalTest::SetUp();
        // Project items, so that the project files keep them.
        ASSERT_TRUE(read("class \"ProjectItem\" { }"));
        ASSERT_TRUE(read("class \"Shape\" \"ProjectItem\" { reference \"input\" }"));
        for (const char* name : {"NodalItemBackdrop", "NodalItemNote", "NodalItemSubnet"}) {
            std::string text = get_nodal_item_class_cid(name);
            const std::string head = std::string("class \"") + name + "\"";
            text.replace(0, head.size(), head + " \"ProjectItem\"");
            ASSERT_TRUE(read(text.c_str())) << text;
        }
        ASSERT_TRUE(add_nodal_item_classes(factory().get_classes()));
        aview = new AnnotationView(*window, 0, 0, 800, 600);  // a child of the window
        view = aview;
        view->set_position_slot("graph");
        view->show();
        pump_ticks(3);
        builtin().clear_calls();
    }
    AppBuiltinCommands& builtin() { return app().get_builtin_commands(); }
    OfCommandManager& commands() { return app().get_command_manager(); }
    unsigned history() { return commands().get_history().get_count(); }
    // The recorded commands as "name(arguments)[batch]...", cleared.
    std::vector<std::string> calls()
    {
        std::vector<std::string> out;
        for (const AppBuiltinCommands::Call& call : builtin().get_calls()) {
            std::string line = std::string(call.name.get_data()) + "(" + call.arguments.get_data() + ")";
            for (unsigned i = 0; i < call.batches.get_count(); ++i)
                line += std::string("[") + call.batches[i].get_data() + "]";
            out.push_back(line);
        }
        builtin().clear_calls();
        return out;
    }
    static OfAttr& attr(OfObject& object, const char* name) { return *object.get_attribute(name); }
    static int size_of(OfObject& object, const char* name) { return int(attr(object, name).get_long()); }
    template <class Item>
    Item& made(GuiNodalNodeBase* item)
    {
        auto* ours = dynamic_cast<Item*>(item);
        EXPECT_NE(ours, nullptr);
        return *ours;
    }
    NodalBaseBackdrop& new_backdrop(const CoreSet<GuiNodalNodeBase*>& content)
    {
        GuiNodalBackdrop* backdrop = view->instantiate_backdrop("frame", 0, 0, content);
        EXPECT_NE(backdrop, nullptr);
        view->add_backdrop(*backdrop);
        return made<NodalBaseBackdrop>(backdrop);
    }
    NodalBaseNote& new_note(const char* text, int x, int y)
    {
        GuiNodalNote* note = view->instantiate_note(text, x, y);
        EXPECT_NE(note, nullptr);
        view->add_note(*note);
        return made<NodalBaseNote>(note);
    }
    AnnotationView* aview = nullptr;
};

// The toolkit's drag steps change the scene each time without an undo step; the commit at the
// release stores position, width and height as one ("ResizeBackdrop").
TEST_F(NodalAnnotationsTest, AResizeDragChangesTheSceneWithoutUndoAndTheReleaseAddsOneStep)
{
    NodalBaseBackdrop& backdrop = new_backdrop(CoreSet<GuiNodalNodeBase*>());
    OfObject& object = backdrop.get_object();
    calls();
    const unsigned before = history();
    const int width_before = size_of(object, "width"), height_before = size_of(object, "height");
    for (const int step : {10, 20, 30}) {
        backdrop.set_geometry(backdrop.get_local_pos(), 400 + step, 200 + step, false);
        EXPECT_EQ(size_of(object, "width"), 400 + step);
        EXPECT_EQ(size_of(object, "height"), 200 + step);
        // The item follows the notices.
        EXPECT_EQ(backdrop.get_width(), 400 + step);
        EXPECT_EQ(backdrop.get_height(), 200 + step);
    }
    EXPECT_EQ(history(), before);
    EXPECT_TRUE(calls().empty());

    backdrop.set_geometry(RUzuzVec2<int>(-15, 25), 480, 260, true);
    EXPECT_EQ(history(), before + 1);
    EXPECT_EQ(commands().get_batch_level(), 0u);
    const std::string name = object.get_full_name().get_data();
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "SetItemsPositions(" + name + " (-15,25) graph)[ResizeBackdrop]",
                           "SetValue(" + name + ".width " + name + ".height [480 260])[ResizeBackdrop]"}));
    RUzuzVec2<int> stored(0, 0);
    ASSERT_TRUE(object.get_position("graph", stored));
    EXPECT_EQ(stored, RUzuzVec2<int>(-15, 25));
    EXPECT_EQ(size_of(object, "width"), 480);
    EXPECT_EQ(size_of(object, "height"), 260);
    EXPECT_EQ(backdrop.get_local_pos(), RUzuzVec2<int>(-15, 25));
    EXPECT_EQ(backdrop.get_width(), 480);

    // One undo takes position and size back together, to what they were before the drag.
    commands().undo();
    EXPECT_EQ(size_of(object, "width"), width_before);
    EXPECT_EQ(size_of(object, "height"), height_before);
    EXPECT_EQ(backdrop.get_width(), width_before);
}

// Turning "autofit" on refits the frame around its content at once (origin and size), the size
// reaching the scene without a step of its own; turning it off keeps the geometry.
TEST_F(NodalAnnotationsTest, AutofitOnRefitsABackdropAtOnceAndOffKeepsItsGeometry)
{
    OfObject* a = add("a", "Shape");
    NodalBaseObject* node = view->create_node(*a, nullptr);
    ASSERT_NE(node, nullptr);
    node->set_local_pos(100, 100);
    node->compute_world_pos();
    CoreSet<GuiNodalNodeBase*> content;
    content.add(node);
    NodalBaseBackdrop& backdrop = new_backdrop(content);
    OfObject& object = backdrop.get_object();
    // Moved away from its content by hand.
    backdrop.set_geometry(RUzuzVec2<int>(-500, -500), 900, 900, true);
    ASSERT_EQ(backdrop.get_width(), 900);
    const unsigned before = history();

    attr(object, "autofit").set_bool(true);
    EXPECT_TRUE(backdrop.get_autofit());
    EXPECT_NE(backdrop.get_local_pos(), RUzuzVec2<int>(-500, -500));
    EXPECT_LT(backdrop.get_width(), 900);
    EXPECT_EQ(size_of(object, "width"), backdrop.get_width());
    EXPECT_EQ(size_of(object, "height"), backdrop.get_height());
    EXPECT_EQ(history(), before);

    const RUzuzVec2<int> origin = backdrop.get_local_pos();
    const int width = backdrop.get_width(), height = backdrop.get_height();
    attr(object, "autofit").set_bool(false);
    EXPECT_FALSE(backdrop.get_autofit());
    EXPECT_EQ(backdrop.get_local_pos(), origin);
    EXPECT_EQ(backdrop.get_width(), width);
    EXPECT_EQ(backdrop.get_height(), height);
}

// A note's "font" resizes it to its text while "autofit" is on; off, the size stays.
TEST_F(NodalAnnotationsTest, ANotesFontResizesItOnlyWithAutofitOn)
{
    NodalBaseNote& note = new_note("a few words\nand a second line", 0, 0);
    OfObject& object = note.get_object();
    struct Case {
        bool autofit;
        int font;
        bool resized;
    };
    for (const Case& c : {Case{false, 30, false}, Case{true, 40, true}}) {
        SCOPED_TRACE(c.autofit ? "autofit on" : "autofit off");
        attr(object, "autofit").set_bool(c.autofit);
        const int width = note.get_width(), height = note.get_height();
        attr(object, "font").set_long(c.font);
        EXPECT_EQ(note.get_font_size(), c.font);
        EXPECT_EQ(note.get_width() != width || note.get_height() != height, c.resized);
        if (c.resized) {
            EXPECT_EQ(size_of(object, "width"), note.get_width());
            EXPECT_EQ(size_of(object, "height"), note.get_height());
        }
    }
}

// The texts go through commands and reach the items through the notices; the scene's other
// attributes show as the table says.
TEST_F(NodalAnnotationsTest, TextsAreCommandsAndTheObjectsAttributesShowInTheItems)
{
    NodalBaseNote& note = new_note("old", 0, 0);
    OfObject& object = note.get_object();
    calls();
    note.set_text("new text");
    const std::string name = object.get_full_name().get_data();
    EXPECT_EQ(calls(), std::vector<std::string>{"SetValue(" + name + ".text new text)"});
    EXPECT_EQ(attr(object, "text").get_string(), CoreString("new text"));
    EXPECT_EQ(note.get_text(), CoreString("new text"));

    attr(object, "width").set_long(333);
    attr(object, "height").set_long(222);
    attr(object, "background_color").set_vec3d(RUzuzVec3<double>(1.0, 0.0, 0.0));
    EXPECT_EQ(note.get_width(), 333);
    EXPECT_EQ(note.get_height(), 222);
    EXPECT_EQ(note.get_bg_normal_color(), RUzuzVec3<unsigned char>(255, 0, 0));
    // A font of no size keeps the note's own.
    const int font = note.get_font_size();
    ASSERT_GT(font, 0);
    attr(object, "font").set_long(0);
    EXPECT_EQ(note.get_font_size(), font);
}

// A subnet made from two object nodes and a context stores the two objects; after a save and a
// reload the subnet shows the two object nodes again.
TEST_F(NodalAnnotationsTest, ASubnetStoresItsObjectsOnlyAndShowsThemAgainAfterAReload)
{
    OfObject* a = add("a", "Shape");
    OfObject* b = add("b", "Shape");
    OfContext* place = factory().get_root().add_context("place", nullptr);
    ASSERT_NE(place, nullptr);
    CoreSet<GuiNodalNodeBase*> selected;
    selected.add(view->create_node(*a, nullptr));
    selected.add(view->create_node(*place, nullptr));
    selected.add(view->create_node(*b, nullptr));
    aview->set_selection(selected);
    OfItem* made_item = aview->on_creation_menu_validate("NodalItemSubnet");
    ASSERT_NE(made_item, nullptr);
    auto* object = static_cast<OfObject*>(made_item);
    EXPECT_EQ(commands().get_batch_level(), 0u);
    const OfAttr& references = attr(*object, "references");
    ASSERT_EQ(references.get_value_count(), 2u);
    EXPECT_EQ(references.get_object(0), a);
    EXPECT_EQ(references.get_object(1), b);
    auto* subnet = dynamic_cast<NodalBaseSubnet*>(view->get_graph_node_from_object(*object));
    ASSERT_NE(subnet, nullptr);
    EXPECT_EQ(subnet->get_content().get_count(), 3u);

    CoreTempFolder folder;
    const std::string path = folder.get_file("subnet.project");
    ASSERT_TRUE(factory().save_project(path.c_str()));
    factory().remove_all_objects();
    factory().get_root().remove_all_contexts();
    ASSERT_EQ(view->get_subnets().get_count(), 0u);
    OfSerialOptions options(app(), OfSerialOptions::MODE_DEFAULT);
    unsigned objects = 0, contexts = 0;
    ASSERT_TRUE(factory().load_project(path.c_str(), options, objects, contexts, nullptr));

    OfObject* loaded_a = factory().object_exists("project://a");
    OfObject* loaded_b = factory().object_exists("project://b");
    ASSERT_TRUE(loaded_a && loaded_b);
    NodalBaseSubnet* loaded = nullptr;
    for (GuiNodalSubnet* s : view->get_subnets())
        if (auto* ours = dynamic_cast<NodalBaseSubnet*>(s)) loaded = ours;
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->get_content().get_count(), 2u);
    EXPECT_TRUE(loaded->is_in_content(view->get_graph_node_from_object(*loaded_a)));
    EXPECT_TRUE(loaded->is_in_content(view->get_graph_node_from_object(*loaded_b)));
}

// "references" changed in the scene (undo included) rebuilds the content from this view's nodes;
// listed objects without a node are skipped.
TEST_F(NodalAnnotationsTest, ASubnetsReferencesRebuildItsContentFromTheViewsNodes)
{
    OfObject* a = add("a", "Shape");
    OfObject* b = add("b", "Shape");
    OfObject* unseen = add("unseen", "Shape");
    view->create_node(*a, nullptr);
    view->create_node(*b, nullptr);
    view->remove_node(*view->get_graph_node_from_object(*unseen));
    GuiNodalSubnet* made_subnet = view->instantiate_subnet("group", 0, 0);
    ASSERT_NE(made_subnet, nullptr);
    view->add_subnet(*made_subnet);
    auto& subnet = made<NodalBaseSubnet>(made_subnet);
    OfAttr& references = attr(subnet.get_object(), "references");
    CoreVector<OfObject*> listed;
    for (OfObject* o : {a, unseen, b, a}) listed.add(o);
    references.set_object(listed, nullptr);
    EXPECT_EQ(subnet.get_content().get_count(), 2u);
    EXPECT_TRUE(subnet.is_in_content(view->get_graph_node_from_object(*a)));
    EXPECT_TRUE(subnet.is_in_content(view->get_graph_node_from_object(*b)));
}

// Undoing a backdrop's creation removes its object, and the scene's removal notice its item.
TEST_F(NodalAnnotationsTest, UndoingABackdropsCreationRemovesTheGraphItem)
{
    OfObject* a = add("a", "Shape");
    CoreSet<GuiNodalNodeBase*> content;
    content.add(view->create_node(*a, nullptr));
    const unsigned before = history();
    NodalBaseBackdrop& backdrop = new_backdrop(content);
    const CoreString name = backdrop.get_object().get_full_name();
    EXPECT_EQ(history(), before + 1);
    EXPECT_EQ(view->get_backdrops().get_count(), 1u);
    EXPECT_EQ(commands().get_batch_level(), 0u);

    commands().undo();
    EXPECT_EQ(factory().object_exists(name), nullptr);
    EXPECT_EQ(view->get_backdrops().get_count(), 0u);
}

// A note is stored at (x, y) under the creating view's slot; another view shows it where its
// own slot says, or places it itself.
TEST_F(NodalAnnotationsTest, ANoteSitsWhereEachViewsSlotSays)
{
    NodalBaseNote& note = new_note("here", 120, -40);
    OfObject& object = note.get_object();
    RUzuzVec2<int> stored(0, 0);
    ASSERT_TRUE(object.get_position("graph", stored));
    EXPECT_EQ(stored, RUzuzVec2<int>(120, -40));
    EXPECT_EQ(view->get_graph_node_from_object(object), &note);

    object.set_position("other", RUzuzVec2<int>(7, 8));
    NodalTestView& other = *new NodalTestView(*window, 0, 0, 400, 300);  // a child of the window
    other.set_position_slot("other");
    NodalTestView& third = *new NodalTestView(*window, 0, 0, 400, 300);
    third.set_position_slot("third");
    ASSERT_TRUE(other.add_annotation(object));
    ASSERT_TRUE(third.add_annotation(object));
    auto* seen = dynamic_cast<NodalBaseNote*>(other.get_graph_node_from_object(object));
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->get_local_pos(), RUzuzVec2<int>(7, 8));
    EXPECT_EQ(seen->get_text(), CoreString("here"));
    EXPECT_NE(third.get_graph_node_from_object(object), nullptr);
    EXPECT_FALSE(object.get_position("third", stored));

    // A move in one view's slot moves only that view's item.
    object.set_position("other", RUzuzVec2<int>(70, 80));
    EXPECT_EQ(seen->get_local_pos(), RUzuzVec2<int>(70, 80));
    EXPECT_EQ(note.get_local_pos(), RUzuzVec2<int>(120, -40));
}

// In a locked or read-only context nothing is made: no object, no item, no batch left open, the
// view's creation flag cleared, and the creation names return none.
TEST_F(NodalAnnotationsTest, CreationInALockedOrReadOnlyContextMakesNothing)
{
    OfObject* a = add("a", "Shape");
    CoreSet<GuiNodalNodeBase*> content;
    content.add(view->create_node(*a, nullptr));
    OfContext& root = factory().get_root();
    struct Case {
        const char* name;
        void (*set)(OfContext&, bool);
    };
    const Case cases[] = {
        {"read-only", [](OfContext& c, bool on) { c.set_read_only(on); }},
        {"locked", [](OfContext& c, bool on) { c.set_content_locked(on); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned objects = factory().get_object_count();
        const unsigned before = history();
        c.set(root, true);
        CoreLogCapture log;
        EXPECT_EQ(view->instantiate_backdrop("frame", 0, 0, content), nullptr);
        EXPECT_EQ(view->instantiate_note("text", 0, 0), nullptr);
        EXPECT_EQ(view->instantiate_subnet("group", 0, 0), nullptr);
        aview->set_selection(content);
        EXPECT_EQ(aview->on_creation_menu_validate("NodalItemBackdrop"), nullptr);
        EXPECT_EQ(aview->on_creation_menu_validate("NodalItemSubnet"), nullptr);
        c.set(root, false);

        const std::string text = log.get_all_text().get_data();
        EXPECT_NE(text.find("locked or a read only context"), std::string::npos) << text;
        EXPECT_EQ(factory().get_object_count(), objects);
        EXPECT_EQ(commands().get_batch_level(), 0u);
        EXPECT_FALSE(view->get_is_selection_change_issuer());
        EXPECT_EQ(view->get_backdrops().get_count(), 0u);
        EXPECT_EQ(view->get_notes().get_count(), 0u);
        EXPECT_EQ(view->get_subnets().get_count(), 0u);
        EXPECT_EQ(history(), before);
        // The content was left as it was.
        EXPECT_FALSE(view->get_graph_node_from_object(*a)->get_is_hidden());
    }
}

// Deleting an item in the graph hands its object alone to the delete action; the item goes with
// the scene's removal notice (the subnet's own delete button included).
TEST_F(NodalAnnotationsTest, DeletingAnItemInTheGraphDeletesItsObjectAndTheNoticeTakesTheItem)
{
    auto* viewport = new GuiViewportWidget(*window, 0, 0, 850, 650);  // a child of the window
    auto& v = *new NodalTestView(*viewport, 0, 0, 800, 600);          // a child of the viewport
    v.set_position_slot("graph");
    viewport->set_active_selection_slot(AppSelection::get_local_slot_label());
    struct Case {
        const char* kind;
        GuiNodalNodeBase* (*make)(NodalTestView&);
        void (*remove)(NodalTestView&, GuiNodalNodeBase&);
        unsigned (*count)(const NodalTestView&);
    };
    const Case cases[] = {
        {"backdrop",
         [](NodalTestView& w) -> GuiNodalNodeBase* {
             GuiNodalBackdrop* b = w.instantiate_backdrop("b", 0, 0, CoreSet<GuiNodalNodeBase*>());
             if (b) w.add_backdrop(*b);
             return b;
         },
         [](NodalTestView& w, GuiNodalNodeBase& item) { w.remove_backdrop(static_cast<GuiNodalBackdrop&>(item), true); },
         [](const NodalTestView& w) { return w.get_backdrops().get_count(); }},
        {"note",
         [](NodalTestView& w) -> GuiNodalNodeBase* {
             GuiNodalNote* n = w.instantiate_note("n", 0, 0);
             if (n) w.add_note(*n);
             return n;
         },
         [](NodalTestView& w, GuiNodalNodeBase& item) { w.remove_note(static_cast<GuiNodalNote&>(item), true); },
         [](const NodalTestView& w) { return w.get_notes().get_count(); }},
        {"subnet",
         [](NodalTestView& w) -> GuiNodalNodeBase* {
             GuiNodalSubnet* s = w.instantiate_subnet("s", 0, 0);
             if (s) w.add_subnet(*s);
             return s;
         },
         [](NodalTestView&, GuiNodalNodeBase& item) {
             auto& subnet = static_cast<GuiNodalSubnet&>(item);
             subnet.on_delete_button_click(*subnet.get_delete_button(), "", nullptr);
         },
         [](const NodalTestView& w) { return w.get_subnets().get_count(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        GuiNodalNodeBase* item = c.make(v);
        ASSERT_NE(item, nullptr);
        OfItem* object = v.get_node_item(*item);
        ASSERT_NE(object, nullptr);
        ASSERT_EQ(c.count(v), 1u);
        SdkHelpers::reset();
        c.remove(v, *item);
        const std::vector<SdkHelpers::Call> deleted = SdkHelpers::get_calls();
        ASSERT_EQ(deleted.size(), 1u);
        EXPECT_EQ(deleted[0].name, CoreString("delete_items"));
        ASSERT_EQ(deleted[0].items.get_count(), 1u);
        EXPECT_EQ(deleted[0].items[0], object);
        EXPECT_EQ(c.count(v), 1u);
        factory().remove_object(*static_cast<OfObject*>(object));
        EXPECT_EQ(c.count(v), 0u);
        EXPECT_EQ(v.get_registered_count(), 0u);
    }
}

// A font size from the scene is drawn as it is: a huge one froze the view while its glyphs were
// made, and above what the font layer can open it ended the program.
TEST_F(NodalAnnotationsTest, ANoteDrawsAHugeOrMissingFontSizeWithinWhatCanBeDrawn)
{
    NodalBaseNote& note = new_note("a few words\nand a second line", 0, 0);
    OfObject& object = note.get_object();
    attr(object, "autofit").set_bool(true);
    const int own = note.get_font_size();
    struct Case {
        int font;
        int shown;
    };
    for (const Case& c : {Case{0, own}, Case{-5, own}, Case{48, 48}, Case{100000, 128}, Case{2147483647, 128}}) {
        SCOPED_TRACE(c.font);
        attr(object, "font").set_long(c.font);
        EXPECT_EQ(note.get_font_size(), c.shown);
        view->redraw();
        pump_ticks(2);
    }
    // Read from a loaded scene the same way.
    OfObject* loaded = add("memo", "NodalItemNote");
    attr(*loaded, "font").set_long(70000);
    ASSERT_TRUE(view->add_annotation(*loaded));
    auto* shown = dynamic_cast<NodalBaseNote*>(view->get_graph_node_from_object(*loaded));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->get_font_size(), 128);
    view->redraw();
    pump_ticks(2);
}

// Sizes from the scene are summed with positions when the items are drawn: out-of-range ones are
// held to what those sums can take, both when an item is made and when a size changes.
TEST_F(NodalAnnotationsTest, SizesFromTheSceneOutsideWhatCanBeDrawnAreHeldWithinIt)
{
    struct Case {
        int32_t stored;
        int shown;
    };
    const Case cases[] = {{2147483647, 1 << 20}, {-2147483647 - 1, 0}, {-50, 0}, {640, 640}};
    unsigned made = 0;
    for (const char* cls : {"NodalItemBackdrop", "NodalItemNote", "NodalItemSubnet"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(cls) + " " + std::to_string(c.stored));
            OfObject* object = add(("item" + std::to_string(made++)).c_str(), cls);
            attr(*object, "width").set_long(c.stored);
            attr(*object, "height").set_long(c.stored);
            object->set_position("graph", RUzuzVec2<int>(100, -100));
            ASSERT_TRUE(view->add_annotation(*object));
            GuiNodalNodeBase* item = view->get_graph_node_from_object(*object);
            ASSERT_NE(item, nullptr);
            const auto width = [item] {
                if (auto* backdrop = dynamic_cast<GuiNodalBackdrop*>(item)) return backdrop->get_width();
                if (auto* note = dynamic_cast<GuiNodalNote*>(item)) return note->get_width();
                return dynamic_cast<GuiNodalSubnet&>(*item).get_width();
            };
            EXPECT_EQ(width(), c.shown);
            view->redraw();
            pump_ticks(2);
            attr(*object, "width").set_long(7);
            attr(*object, "width").set_long(c.stored);
            EXPECT_EQ(width(), c.shown);
            view->redraw();
            pump_ticks(2);
        }
    }
}

// Colours become bytes in the items: components past 0 .. 1 (an over-bright colour, a
// negative one) are held to it, when an item is made and when the colour changes; a colour
// holding NaN never reaches them (the attribute refuses it and keeps its colour).
TEST_F(NodalAnnotationsTest, ColoursFromTheSceneOutsideZeroToOneAreHeldWithinIt)
{
    struct Case {
        const char* cls;
        const char* attr;
    };
    const Case cases[] = {{"NodalItemBackdrop", "color"},
                          {"NodalItemNote", "background_color"},
                          {"NodalItemNote", "foreground_color"},
                          {"NodalItemSubnet", "color"}};
    const RUzuzVec3<double> stored(1.5, -0.5, -2.0);
    const RUzuzVec3<unsigned char> shown(255, 0, 0);
    unsigned made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cls) + " " + c.attr);
        OfObject* object = add(("tinted" + std::to_string(made++)).c_str(), c.cls);
        attr(*object, c.attr).set_vec3d(stored);
        ASSERT_TRUE(view->add_annotation(*object));
        GuiNodalNodeBase* item = view->get_graph_node_from_object(*object);
        ASSERT_NE(item, nullptr);
        const auto color = [&] {
            if (std::string(c.attr) == "foreground_color")
                return dynamic_cast<GuiNodalNote&>(*item).get_text_zone()->get_text_normal_color();
            return item->get_bg_normal_color();
        };
        EXPECT_EQ(color(), shown);
        attr(*object, c.attr).set_vec3d(RUzuzVec3<double>(0.2, 0.2, 0.2));
        attr(*object, c.attr).set_vec3d(stored);
        EXPECT_EQ(color(), shown);
        {
            CoreLogCapture refused;
            attr(*object, c.attr).set_vec3d(RUzuzVec3<double>(0.2, std::nan(""), 0.2));
            EXPECT_EQ(refused.get_texts(1).size(), 1u);
        }
        EXPECT_EQ(color(), shown);
    }
}
