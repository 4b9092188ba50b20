/*
 * Gives the item spreadsheet's tests a fixture, a self-filling sheet and a helper that answers
 * popup menus. ItemSheetTest puts a counting viewport in place of the inherited one, and its
 * sheet() forces a first update, so the rows are already listed when it returns. Each update of a
 * listing sheet drops its rows and refills them before the base class does its own work.
 * ChildMenuAnswer works from the application's timer, so a menu is answered between the test's own
 * calls, provided the object is still alive.
 */
#pragma once
// The item spreadsheet's tests: a sheet that lists the sub-contexts and
// objects of its current context from its pools at each update, as the
// browsers do, inside a viewport that counts its select_items calls.

#include <FL/Fl.H>
#include <FL/x.H>

#include <string>
#include <vector>

#include "gui_item_actions_test_support.h"
#include "gui_menu_test_support.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_gui/item_views/gui_of_item_spreadsheet.h"

// Counts the viewport's select_items through the event each call raises
// on the local slot.
class CountingViewport : public GuiViewportWidget {
public:
    CountingViewport(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h)
        : GuiViewportWidget(parent, x, y, w, h)
    {
        EventObject::connect(*this, GuiViewportWidget::s_event_selection_changed, &CountingViewport::on_select, this);
    }
    int select_calls = 0;

private:
    static void on_select(GuiViewportWidget&, const CoreString&, void* self)
    {
        ++static_cast<CountingViewport*>(self)->select_calls;
    }
};

class ListingSheet : public GuiOfItemSpreadsheet {
public:
    ListingSheet(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h,
                 const CoreVector<const OfClass*>& classes)
        : GuiOfItemSpreadsheet(parent, x, y, w, h, classes)
    {
    }
    using GuiOfItemSpreadsheet::get_last_selected_item;
    using GuiOfItemSpreadsheet::popup_column_menu;
    using GuiOfItemSpreadsheet::get_row_index_under_mouse;
    using GuiOfItemSpreadsheet::refresh_items_to_row_index;
    void widget_update() override
    {
        // The rows are renewed before the base update, so that update works on the current items.
        // With listing off, rows a test added by hand survive an update.
        if (listing) rebuild();
        GuiOfItemSpreadsheet::widget_update();
    }
    void rebuild()
    {
        // Emptying comes before the context check, so a sheet without a context ends up with no
        // rows instead of stale ones.
        remove_all_data(false);
        const OfContext* context = get_current_context();
        if (!context) return;
        CoreArray<OfContext*> contexts;
        context->get_contexts(contexts, OfItem::empty_flags_mask);
        for (OfContext* child : contexts) add_item(*child);
        CoreArray<OfObject*> objects;
        context->get_objects(objects, OfItem::empty_flags_mask);
        // Only objects go through the class filter; sub-contexts are listed whatever their class,
        // and ahead of the objects.
        for (OfObject* object : objects)
            if (is_valid_class_by_filter(object->get_class())) add_item(*object);
    }
    GuiOfItemSpreadsheetRow& add_item(OfItem& item)
    {
        // The pool sets this flag and init receives it, so a recycled row can be told from a new
        // one. The row is initialised before add_row, so the sheet never gets one still tied to
        // its former item.
        bool reused = false;
        GuiOfItemSpreadsheetRow* row = get_new_row_from_pool(reused);
        row->init(*this, item, reused);
        add_row(*row);
        return *row;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        // The downcast relies on the rows having come from the pool through add_item; a plain
        // GuiSpreadsheetRow in this sheet would break it.
        for (GuiSpreadsheetRow* row : get_rows())
            out.push_back(static_cast<GuiOfItemSpreadsheetRow*>(row)->get_item_name().get_data());
        return out;
    }
    bool listing = true;
};

// Reads the entries of the next menu that pops up as a child of the widget
// and chooses the one whose text begins with the choice (none: dismissed).
class ChildMenuAnswer {
public:
    ChildMenuAnswer(GuiApp& app, GuiWidget& owner, std::string choice)
        : m_app(&app), m_owner(owner), m_choice(std::move(choice))
    {
        m_app->add_timer(1, &ChildMenuAnswer::tick, this, true);
    }
    // The pending timer holds a raw pointer to this object, so it must go before the object does.
    ~ChildMenuAnswer() { m_app->remove_timer(&ChildMenuAnswer::tick, this); }
    ChildMenuAnswer(const ChildMenuAnswer&) = delete;
    ChildMenuAnswer& operator=(const ChildMenuAnswer&) = delete;
    // Each entry's name, then " (off)" when disabled, " (on)" when checked, " (bold)".
    std::vector<std::string> entries;

private:
    static void tick(void* p)
    {
        auto& self = *static_cast<ChildMenuAnswer*>(p);
        // The owner is looked up afresh on each tick; a null owner gives an empty list, and the
        // tick just waits again.
        GuiWidget* owner = self.m_owner.get();
        for (GuiWidget* child : owner ? owner->get_children() : CoreVector<GuiWidget*>()) {
            auto* menu = dynamic_cast<GuiMenu*>(child);
            if (!menu || !menu->is_popup_running()) continue;
            GuiMenuItem* chosen = nullptr;
            for (GuiMenuItem* item : menu->get_items()) {
                if (item->is_separator()) continue;
                std::string entry = item->get_name().get_data();
                // Compared before the suffixes are added, so the choice "Sort" still matches an
                // entry recorded as "Sort (off)".
                if (!self.m_choice.empty() && entry == self.m_choice) chosen = item;
                if (!item->is_enabled()) entry += " (off)";
                if (item->is_checked()) entry += " (on)";
                if (item->is_bold()) entry += " (bold)";
                self.entries.push_back(entry);
            }
            // Without a match the menu is hidden, so it doesn't stay open. Returning without a new
            // timer means one object answers one menu.
            if (chosen) GuiMenuTestAccess::choose(*menu, *chosen);
            else menu->hide();
            return;
        }
        // Waiting ends after 3000 ticks without a menu; entries then stays empty, which is how a
        // test can notice it.
        if (++self.m_waited < 3000) self.m_app->add_timer(1, &ChildMenuAnswer::tick, p, true);
    }
    GuiApp* m_app;
    GuiWidgetHandle m_owner;
    std::string m_choice;
    int m_waited = 0;
};

class ItemSheetTest : public ItemActionsTest {
protected:
    void SetUp() override
    {
        ItemActionsTest::SetUp();
        // The inherited viewport is destroyed first, and the pointer is set to the counting one
        // below, so inherited code using viewport reaches the replacement.
        viewport->destroy();
        counting = new CountingViewport(*window, 0, 0, 400, 300);
        counting->change_working_context(*scene);
        counting->set_active_selection_slot(AppSelection::get_local_slot_label());
        viewport = counting;
        classes.add(&cls("ProjectItem"));
    }
    ListingSheet& sheet(GuiWidget* parent = nullptr)
    {
        ListingSheet& s = *new ListingSheet(parent ? *parent : *counting, 0, 0, 400, 300, classes);
        s.set_context(scene, false);
        s.widget_update();
        return s;
    }
    void show()
    {
        window->show();
        // The X window id is awaited as well as shown(), since pointer tests need a real native
        // window. A failing ASSERT leaves only show(), not the test that called it.
        ASSERT_TRUE(pump_until([&] { return window->fl_window()->shown() && fl_xid(window->fl_window()); }));
    }
    bool point(const int& x, const int& y) { return gui_test_warp_pointer(window->get_x() + x, window->get_y() + y); }
    CountingViewport* counting = nullptr;
    CoreVector<const OfClass*> classes;
};
