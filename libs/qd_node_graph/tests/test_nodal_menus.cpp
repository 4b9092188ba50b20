// Creation from the view: names chosen in the class creation window
// (contexts, references, backdrops and subnets around the selection,
// auto-insert), the popup menu's "Create Input" plug entry and what it
// makes, and the rename window. Every creation path leaves no batch open.
#include <functional>
#include <string>
#include <vector>

#include "nodal_test_support.h"
#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_object.h"
#include "qd_application/testing/app_nodal_item_classes.h"
#include "qd_gui/browsers/gui_class_creation_window.h"
#include "qd_gui/browsers/gui_item_rename_window.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/item_views/gui_list_view.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_gui/menu/gui_of_item_menu.h"
#include "qd_gui/node_graph/gui_nodal_backdrop.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"
#include "qd_gui/tests/gui_modal_script_test_support.h"
#include "qd_node_graph/nodal_base_context.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_command.h"

// The graph's item under the mouse, set as the picking would.
struct GuiNodalAccess {
    static void set_under_mouse(GuiNodal& graph, GuiNodalItem* item) { graph.set_object_under_mouse(item); }
};

namespace {

// Opens the view's creation paths to the tests; auto-insert connects by setting the first empty
// reference of the new object, as one command.
class MenuView : public NodalTestView {
public:
    using NodalTestView::NodalTestView;
    using NodalBase::add_to_popup_menu;
    using NodalBase::fill_popup_menu;
    using NodalBase::on_create_item_shortcut;
    using NodalBase::on_creation_menu_validate;
    using NodalBase::on_menu_create_input;
    using NodalBase::on_menu_rename;
    using NodalBase::set_filter_classes;
    using GuiNodal::set_node_autoinsert_allowed;
    using GuiNodal::set_selection;
    using NodalBase::set_selection;
    void set_object_under_mouse(GuiNodalItem* item) { GuiNodalAccess::set_under_mouse(*this, item); }
    // An object linked into an attribute zone is connected by the view's rules.
    bool can_connect_nodes(GuiNodalNodeBase* from, GuiNodalNodeBase* to, bool apply) override
    {
        auto* object = dynamic_cast<NodalBaseObject*>(from);
        auto* zone = dynamic_cast<NodalBaseAttr*>(to);
        return object && zone && object->get_object() && zone->get_attr() &&
               is_connection_possible(*zone->get_attr(), *object->get_object(), apply, true);
    }
    bool can_autoconnect(OfClass& cls) const override { return autoconnect && cls.get_name() == "Mix"; }
    bool quick_connect_nodes(NodalBaseObject& source, NodalBaseObject& target, short mode) override
    {
        connected.push_back(std::string(source.get_object()->get_name().get_data()) + ">" +
                            target.get_object()->get_name().get_data() + ":" + std::to_string(mode));
        OfObject& object = *target.get_object();
        for (const char* name : {"a", "b"}) {
            OfAttr* attr = object.get_attribute(name);
            if (attr && !attr->get_object()) {
                CoreArray<CoreString> paths(1);
                paths[0] = attr->get_full_name();
                return get_application().get_builtin_commands().set_value(paths, source.get_object()->get_full_name(),
                                                                          nullptr);
            }
        }
        return false;
    }
    bool autoconnect = false;
    std::vector<std::string> connected;
};

}  // namespace

class NodalMenusTest : public NodalTest {
protected:
    void SetUp() override
    {
        NodalTest::SetUp();
        ASSERT_TRUE(read("class \"Sub\" \"Node\" { }"));
        ASSERT_TRUE(read("class \"Hidden\" \"Node\" { }"));
        ASSERT_TRUE(read("class \"Mix\" { reference \"a\" { filter \"Node\" } reference \"b\" { filter \"Node\" } }"));
        ASSERT_TRUE(read("class \"Texture\" { }"));
        ASSERT_TRUE(read("class \"Checker\" \"Texture\" { }"));
        ASSERT_TRUE(read("class \"Holder\" { reference \"input\" { filter \"Node\" } double \"tex\" { texturable yes } "
                         "double \"plain\" }"));
        ASSERT_TRUE(add_nodal_item_classes(factory().get_classes()));
        mview = new MenuView(*window, 0, 0, 800, 600);  // a child of the window
        view = mview;
        view->set_position_slot("graph");
        view->show();
        ASSERT_TRUE(pump_until([&] { return Fl::first_window() != nullptr; }));
        pump_ticks(5);
        builtin().clear_calls();
    }
    AppBuiltinCommands& builtin() { return app().get_builtin_commands(); }
    OfCommandManager& commands() { return app().get_command_manager(); }
    std::vector<std::string> calls()
    {
        std::vector<std::string> out;
        for (const AppBuiltinCommands::Call& call : builtin().get_calls()) {
            std::string line = std::string(call.name.get_data()) + "(" + call.arguments.get_data() + ")";
            for (unsigned i = 0; i < call.batches.get_count(); ++i) line += std::string("[") + call.batches[i].get_data() + "]";
            out.push_back(line);
        }
        builtin().clear_calls();
        return out;
    }
    // The graph mouse as the view stores it: (x, -y).
    RUzuzVec2<int> stored_mouse() const
    {
        return RUzuzVec2<int>(view->get_graph_mouse_pos().x, -view->get_graph_mouse_pos().y);
    }
    unsigned object_count() { return factory().get_root().get_all_objects_count(OfItem::empty_flags_mask); }
    // Shows the class creation window through `run`, choosing `name` (empty: cancel), and gives the names offered.
    std::vector<std::string> choose(const char* name, const std::function<void()>& run)
    {
        GuiClassCreationWindow& w = *view->get_class_creation_window();
        std::vector<std::string> offered;
        ModalScript script(app(), [&w] { w.hide(); });
        script.then([&] {
            if (!w.is_shown()) return false;
            GuiListView& list = w.get_creation_widget()->get_list();
            for (unsigned i = 0; i < list.get_item_count(); ++i) offered.push_back(list.get_item_name(i).get_data());
            batches_while_shown = commands().get_batch_level();
            if (*name) {
                for (unsigned i = 0; i < list.get_item_count(); ++i)
                    if (list.get_item_name(i) == name) list.set_selected_index(int(i));
                w.validate();
            } else {
                send_key(w, FL_Escape);
            }
            return true;
        });
        script.start();
        run();
        return offered;
    }
    std::vector<std::string> list_names() const
    {
        std::vector<std::string> out;
        GuiListView& list = view->get_class_creation_widget()->get_list();
        for (unsigned i = 0; i < list.get_item_count(); ++i) out.push_back(list.get_item_name(i).get_data());
        return out;
    }
    MenuView* mview = nullptr;
    unsigned batches_while_shown = 0;
};

TEST_F(NodalMenusTest, NamesThatCreateNothing)
{
    const unsigned before = object_count();
    for (const char* name : {"", "NoSuchClass"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(mview->on_creation_menu_validate(name), nullptr);
    }
    EXPECT_EQ(object_count(), before);
    EXPECT_TRUE(calls().empty());
}

// "Context" and "Reference" are made at the mouse; an ordinary class too, and a class made in a
// locked context is refused with no batch left open.
TEST_F(NodalMenusTest, ContextsReferencesAndObjectsAtTheMouse)
{
    OfItem* context = mview->on_creation_menu_validate("Context");
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(context->is_context());
    RUzuzVec2<int> at(1, 1);
    ASSERT_TRUE(context->get_position("graph", at));
    EXPECT_EQ(at, stored_mouse());
    std::vector<std::string> made = calls();
    ASSERT_FALSE(made.empty());
    EXPECT_NE(made.front().find("[CreateContextAtPosition]"), std::string::npos) << made.front();

    OfItem* reference = mview->on_creation_menu_validate("Reference");
    ASSERT_NE(reference, nullptr);
    ASSERT_TRUE(reference->get_position("graph", at));
    EXPECT_EQ(at, stored_mouse());
    made = calls();
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.front().rfind("CreateFileReference(", 0), 0u) << made.front();

    OfItem* object = mview->on_creation_menu_validate("Node");
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(object->get_position("graph", at));
    EXPECT_EQ(at, stored_mouse());
    EXPECT_EQ(commands().get_batch_level(), 0u);
}

TEST_F(NodalMenusTest, BackdropAndSubnetAroundTheSelectionOrAnOrdinaryObjectWithout)
{
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfObject* c = add("c");
    CoreSet<GuiNodalNodeBase*> three;
    for (OfObject* o : {a, b, c}) three.add(view->create_node(*o, nullptr));
    const unsigned before = object_count();

    // Without a selection both names make an object at the mouse.
    for (const char* name : {"NodalItemBackdrop", "NodalItemSubnet"}) {
        SCOPED_TRACE(name);
        OfItem* made = mview->on_creation_menu_validate(name);
        ASSERT_NE(made, nullptr);
        EXPECT_STREQ(static_cast<OfObject*>(made)->get_class_name().get_data(), name);
    }
    EXPECT_EQ(object_count(), before + 2);
    calls();

    mview->set_selection(three);
    const CoreSet<GuiNodalBackdrop*> backdrops = view->get_backdrops();
    const unsigned steps = commands().get_history().get_count();
    OfItem* backdrop_object = mview->on_creation_menu_validate("NodalItemBackdrop");
    ASSERT_EQ(view->get_backdrops().get_count(), backdrops.get_count() + 1);
    // Backed by a scene object of its own, made and fitted in one undo step.
    ASSERT_NE(backdrop_object, nullptr);
    EXPECT_STREQ(static_cast<OfObject*>(backdrop_object)->get_class_name().get_data(), "NodalItemBackdrop");
    EXPECT_EQ(commands().get_history().get_count(), steps + 1);
    GuiNodalBackdrop* made_backdrop = nullptr;
    for (GuiNodalBackdrop* b : view->get_backdrops())
        if (!backdrops.exists(b)) made_backdrop = b;
    ASSERT_NE(made_backdrop, nullptr);
    GuiNodalBackdrop& backdrop = *made_backdrop;
    EXPECT_EQ(view->get_graph_node_from_object(*backdrop_object), &backdrop);
    // The graph numbers its backdrops' titles.
    EXPECT_EQ(std::string(backdrop.get_title().get_data()).rfind("backdrop selection ", 0), 0u)
        << backdrop.get_title().get_data();
    for (GuiNodalNodeBase* node : three) EXPECT_TRUE(backdrop.get_content().exists(node));

    mview->set_selection(three);
    const CoreSet<GuiNodalSubnet*> subnets = view->get_subnets();
    OfItem* subnet_object = mview->on_creation_menu_validate("NodalItemSubnet");
    ASSERT_EQ(view->get_subnets().get_count(), subnets.get_count() + 1);
    ASSERT_NE(subnet_object, nullptr);
    EXPECT_EQ(static_cast<OfObject*>(subnet_object)->get_attribute("references")->get_value_count(), 3u);
    GuiNodalSubnet* made_subnet = nullptr;
    for (GuiNodalSubnet* n : view->get_subnets())
        if (!subnets.exists(n)) made_subnet = n;
    ASSERT_NE(made_subnet, nullptr);
    GuiNodalSubnet& subnet = *made_subnet;
    EXPECT_EQ(view->get_graph_node_from_object(*subnet_object), &subnet);
    EXPECT_STREQ(subnet.get_title().get_data(), "subnet selection");
    EXPECT_EQ(subnet.get_content().get_count(), 3u);
    ASSERT_EQ(view->get_selection().get_count(), 1u);
    EXPECT_TRUE(view->get_selection().exists(&subnet));
    EXPECT_EQ(commands().get_batch_level(), 0u);
}

// With auto-insert on, the new node takes each selected object node (not the others) under one
// "Autoconnect" step that one undo takes back whole; a refused creation connects nothing and
// leaves no batch open.
TEST_F(NodalMenusTest, AutoInsertConnectsTheSelectionAsOneStep)
{
    OfObject* a = add("a");
    OfObject* b = add("b");
    CoreSet<GuiNodalNodeBase*> selected;
    for (OfObject* o : {a, b}) selected.add(view->create_node(*o, nullptr));
    mview->autoconnect = true;
    mview->set_node_autoinsert_allowed(true);
    mview->set_selection(selected);
    const unsigned before = object_count();

    auto* mix = static_cast<OfObject*>(mview->on_creation_menu_validate("Mix"));
    ASSERT_NE(mix, nullptr);
    EXPECT_EQ(mview->connected, (std::vector<std::string>{"a>" + std::string(mix->get_name().get_data()) + ":2",
                                                           "b>" + std::string(mix->get_name().get_data()) + ":2"}));
    EXPECT_EQ(mix->get_attribute("a")->get_object(), a);
    EXPECT_EQ(mix->get_attribute("b")->get_object(), b);
    EXPECT_EQ(commands().get_batch_level(), 0u);
    auto* step = dynamic_cast<OfCommandManager::Batch*>(commands().get_current_command().get());
    ASSERT_NE(step, nullptr);
    EXPECT_STREQ(step->get_batch_name().get_data(), "Autoconnect");
    commands().undo();
    EXPECT_EQ(object_count(), before);

    mview->connected.clear();
    OfContext& root = factory().get_root();
    root.set_private(true);  // not writable
    mview->set_selection(selected);
    EXPECT_EQ(mview->on_creation_menu_validate("Mix"), nullptr);
    root.set_private(false);
    EXPECT_TRUE(mview->connected.empty());
    EXPECT_EQ(commands().get_batch_level(), 0u);
    EXPECT_EQ(object_count(), before);
}

// The plug entry: present on any attribute plug of an object node, enabled only for an editable
// reference or texturable attribute in a writable context.
TEST_F(NodalMenusTest, CreateInputEntryOnPlugs)
{
    OfObject* h = add("h", "Holder");
    NodalBaseObject* node = dynamic_cast<NodalBaseObject*>(view->create_node(*h, nullptr));
    ASSERT_NE(node, nullptr);
    struct Case {
        const char* attr;
        bool read_only;
        bool locked_context;
        bool enabled;
    };
    for (const Case& c : {Case{"input", false, false, true}, Case{"tex", false, false, true},
                          Case{"plain", false, false, false}, Case{"input", true, false, false},
                          Case{"input", false, true, false}}) {
        SCOPED_TRACE(std::string(c.attr) + (c.read_only ? " read-only" : "") + (c.locked_context ? " locked" : ""));
        OfAttr* attr = h->get_attribute(c.attr);
        attr->set_read_only(c.read_only);
        app().get_working_context().set_private(c.locked_context);
        auto* zone = dynamic_cast<NodalBaseAttr*>(view->get_graph_node_from_object(*attr));
        ASSERT_NE(zone, nullptr);
        ASSERT_NE(zone->get_left_anchor(), nullptr);
        mview->set_object_under_mouse(zone->get_left_anchor());
        auto* menu = new GuiOfItemMenu(*view);  // a widget of the view: destroyed below
        mview->add_to_popup_menu(*menu);
        GuiMenuItem* entry = menu->get_item("Create Input");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->is_enabled(), c.enabled);
        menu->destroy();
        attr->set_read_only(false);
        app().get_working_context().set_private(false);
    }
    // Repeated popups reuse the one action.
    unsigned actions = 0;
    for (GuiAction* action : view->get_actions()) actions += action->get_name() == "Create Input" ? 1 : 0;
    EXPECT_EQ(actions, 1u);
    mview->set_object_under_mouse(nullptr);
}

// "Create Input" offers the filter class and its subclasses the view accepts, makes the chosen one
// 150 to the left of the plug, linked, as one "CreateObjectAsInput" step; a cancel makes nothing
// and the window gets its usual list back.
TEST_F(NodalMenusTest, CreateInputMakesALinkedNodeLeftOfThePlug)
{
    OfObject* h = add("h", "Holder");
    view->create_node(*h, nullptr);
    view->object_filter = [](const OfObject& o) { return o.get_class_name() != "Hidden"; };
    OfAttr* input = h->get_attribute("input");
    auto* zone = dynamic_cast<NodalBaseAttr*>(view->get_graph_node_from_object(*input));
    ASSERT_NE(zone, nullptr);
    GuiNodalNodeZoneAnchor* plug = zone->get_left_anchor();
    ASSERT_NE(plug, nullptr);
    ASSERT_NE(factory().get_classes().add("ProjectItem", "", OfClass::FLAG_ABSTRACT), nullptr);
    OfClass* tool = read("class \"Tool\" \"ProjectItem\" { }");
    ASSERT_NE(tool, nullptr);
    CoreVector<const OfClass*> usual;
    usual.add(tool);
    mview->set_filter_classes(usual);  // refreshes the window's list
    ASSERT_EQ(list_names(), std::vector<std::string>{"Tool"});
    auto* menu = new GuiOfItemMenu(*view);  // a widget of the view: destroyed below
    mview->set_object_under_mouse(plug);
    mview->add_to_popup_menu(*menu);
    GuiAction* action = view->get_action("Create Input");
    ASSERT_NE(action, nullptr);
    const unsigned before = object_count();

    std::vector<std::string> offered = choose("", [&] { MenuView::on_menu_create_input(*menu, *action, view); });
    EXPECT_EQ(offered, (std::vector<std::string>{"Node", "Sub"}));
    EXPECT_EQ(object_count(), before);
    EXPECT_TRUE(calls().empty());
    // The window's usual list (the view's filter classes) is back.
    EXPECT_EQ(list_names(), std::vector<std::string>{"Tool"});

    offered = choose("Sub", [&] { MenuView::on_menu_create_input(*menu, *action, view); });
    EXPECT_EQ(batches_while_shown, 0u);
    EXPECT_EQ(object_count(), before + 1);
    OfObject* made = input->get_object();
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->get_class_name().get_data(), "Sub");
    GuiNodalNodeBase* made_node = view->get_graph_node_from_object(*made);
    ASSERT_NE(made_node, nullptr);
    // Centred by the graph's set_center on the point 150 to the left of the plug.
    EXPECT_EQ(made_node->get_local_pos(), RUzuzVec2<int>(plug->get_world_x() - 150 - made_node->get_width() / 2,
                                                         plug->get_world_y() - made_node->get_height() / 2));
    RUzuzVec2<int> stored(0, 0);
    ASSERT_TRUE(made->get_position("graph", stored));
    EXPECT_EQ(stored, made_node->get_local_pos());
    const std::vector<std::string> made_calls = calls();
    ASSERT_FALSE(made_calls.empty());
    for (const std::string& call : made_calls) EXPECT_NE(call.find("[CreateObjectAsInput]"), std::string::npos) << call;
    EXPECT_EQ(commands().get_batch_level(), 0u);
    auto* step = dynamic_cast<OfCommandManager::Batch*>(commands().get_current_command().get());
    ASSERT_NE(step, nullptr);
    EXPECT_STREQ(step->get_batch_name().get_data(), "CreateObjectAsInput");
    commands().undo();
    EXPECT_EQ(object_count(), before);
    EXPECT_EQ(input->get_object(), nullptr);

    menu->destroy();
    mview->set_object_under_mouse(nullptr);
}

// The rename window opens centred on the view for object and context nodes, and for nothing else.
TEST_F(NodalMenusTest, RenameWindowOnlyForObjectAndContextNodes)
{
    OfObject* a = add("a");
    GuiNodalNodeBase* object_node = view->create_node(*a, nullptr);
    OfContext* context = factory().get_root().add_context("ctx", nullptr);
    ASSERT_NE(context, nullptr);
    GuiNodalNodeBase* context_node = view->create_node(*context, nullptr);
    ASSERT_NE(context_node, nullptr);
    auto* zone = dynamic_cast<NodalBaseAttr*>(view->get_graph_node_from_object(*a->get_attribute("size")));
    ASSERT_NE(zone, nullptr);
    struct Case {
        const char* what;
        GuiNodalItem* under;
        bool opens;
    };
    for (const Case& c : {Case{"object", object_node, true}, Case{"context", context_node, true},
                          Case{"zone", zone, false}, Case{"nothing", nullptr, false}}) {
        SCOPED_TRACE(c.what);
        mview->set_object_under_mouse(c.under);
        auto* menu = new GuiOfItemMenu(*view);  // a widget of the view: destroyed below
        mview->on_menu_rename(*menu, GuiOfItemMenu::s_event_rename_item, nullptr);
        menu->destroy();
        std::vector<GuiItemRenameWindow*> opened;
        for (GuiWindow* w : app().get_top_windows())
            if (auto* rename = dynamic_cast<GuiItemRenameWindow*>(w); rename && rename->is_shown()) opened.push_back(rename);
        ASSERT_EQ(opened.size(), c.opens ? 1u : 0u);
        if (!c.opens) continue;
        GuiItemRenameWindow& w = *opened[0];
        EXPECT_EQ(w.get_x(), view->get_x() + (view->get_width() - w.get_width()) / 2);
        EXPECT_EQ(w.get_y(), view->get_y() + (view->get_height() - w.get_height()) / 2);
        w.destroy();
    }
    mview->set_object_under_mouse(nullptr);
}

namespace {

// The entry of the menu (or of its sub-menus) whose action creates the class.
GuiMenuItem* find_create_entry(GuiMenu& menu, const OfClass& cls, GuiMenu*& holder)
{
    for (GuiMenuItem* item : menu.get_items()) {
        if (item->get_action() && GuiItemActions::get_create_class(*item->get_action()) == &cls) {
            holder = &menu;
            return item;
        }
        if (GuiMenu* sub = item->get_menu())
            if (GuiMenuItem* found = find_create_entry(*sub, cls, holder)) return found;
    }
    return nullptr;
}

}  // namespace

// The popup's "New" sub-menu offers "Context" and the view's filter classes; an entry creates its
// class where the menu was opened, by the record the menu holds, and the view's plug classes
// follow the plug: a texturable one offers the texture classes.
TEST_F(NodalMenusTest, PopupNewEntriesCreateWhereTheMenuWasOpened)
{
    ASSERT_NE(factory().get_classes().add("ProjectItem", "", OfClass::FLAG_ABSTRACT), nullptr);
    OfClass* tool = read("class \"Tool\" \"ProjectItem\" { }");
    ASSERT_NE(tool, nullptr);
    CoreVector<const OfClass*> usual;
    usual.add(tool);
    mview->set_filter_classes(usual);
    auto* menu = new GuiOfItemMenu(*view);  // a widget of the view: destroyed below
    mview->fill_popup_menu(*menu);
    const GuiItemActions::CreateItemNodalPosition* record = GuiItemActions::has_nodal_preferred_position(*menu);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->position, stored_mouse());
    EXPECT_STREQ(record->position_slot.get_data(), "graph");
    ASSERT_NE(menu->get_item("Content"), nullptr);
    GuiMenuItem* new_entry = menu->get_item("New");
    ASSERT_NE(new_entry, nullptr);
    ASSERT_NE(new_entry->get_menu(), nullptr);
    EXPECT_NE(new_entry->get_menu()->get_item("Context"), nullptr);
    GuiMenu* holder = nullptr;
    GuiMenuItem* entry = find_create_entry(*new_entry->get_menu(), *tool, holder);
    ASSERT_NE(entry, nullptr);
    const unsigned before = object_count();
    entry->get_action()->call(*holder);
    ASSERT_EQ(object_count(), before + 1);
    std::vector<std::string> made = calls();
    ASSERT_FALSE(made.empty());
    EXPECT_NE(made.front().find("[CreateObjectAtPosition]"), std::string::npos) << made.front();
    CoreArray<OfObject*> found;
    factory().get_root().get_objects("Tool", found, OfItem::empty_flags_mask);
    ASSERT_EQ(found.get_count(), 1u);
    OfObject* tool_object = found[0];
    RUzuzVec2<int> at(1, 1);
    ASSERT_TRUE(tool_object->get_position("graph", at));
    EXPECT_EQ(at, record->position);
    menu->destroy();
    EXPECT_EQ(commands().get_batch_level(), 0u);
}

TEST_F(NodalMenusTest, ShortcutCreatesAtTheMouseAndDetachesItsRecord)
{
    ASSERT_NE(read("class \"Image\" { }"), nullptr);
    GuiAction* action = view->register_action("shortcut image", &MenuView::on_create_item_shortcut, "ctrl+shift+i",
                                              "", view, nullptr);
    ASSERT_NE(action, nullptr);
    const unsigned before = object_count();
    action->call(*view);
    EXPECT_EQ(object_count(), before + 1);
    EXPECT_EQ(GuiItemActions::has_nodal_preferred_position(*view), nullptr);
    CoreArray<OfObject*> found;
    factory().get_root().get_objects("Image", found, OfItem::empty_flags_mask);
    ASSERT_EQ(found.get_count(), 1u);
    OfObject* image = found[0];
    RUzuzVec2<int> at(1, 1);
    ASSERT_TRUE(image->get_position("graph", at));
    EXPECT_EQ(at, stored_mouse());
}

// A texturable plug offers the texture classes; a creation the context refuses makes nothing and
// leaves no batch open.
TEST_F(NodalMenusTest, CreateInputOnATexturablePlugAndARefusedCreation)
{
    OfObject* h = add("h", "Holder");
    view->create_node(*h, nullptr);
    auto* zone = dynamic_cast<NodalBaseAttr*>(view->get_graph_node_from_object(*h->get_attribute("tex")));
    ASSERT_NE(zone, nullptr);
    auto* menu = new GuiOfItemMenu(*view);  // a widget of the view: destroyed below
    mview->set_object_under_mouse(zone->get_left_anchor());
    mview->add_to_popup_menu(*menu);
    GuiAction* action = view->get_action("Create Input");
    ASSERT_NE(action, nullptr);
    std::vector<std::string> offered = choose("", [&] { MenuView::on_menu_create_input(*menu, *action, view); });
    EXPECT_EQ(offered, (std::vector<std::string>{"Texture", "Checker"}));

    const unsigned before = object_count();
    OfContext& root = factory().get_root();
    root.set_private(true);  // not writable
    choose("Checker", [&] { MenuView::on_menu_create_input(*menu, *action, view); });
    root.set_private(false);
    EXPECT_EQ(object_count(), before);
    EXPECT_EQ(commands().get_batch_level(), 0u);
    menu->destroy();
    mview->set_object_under_mouse(nullptr);
}
