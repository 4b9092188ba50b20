#pragma once
// The object editors under test: a scene of classes that reference one
// another, the row of an attribute and its editors, drags fed to an editor
// as the drag loop would, and answers for the item picker given from the
// application's timer while it runs.
#include "ae_creation_test_support.h"

#include <FL/Fl.H>

#include <functional>
#include <string>
#include <vector>

#include "qd_application/app_selection.h"
#include "qd_editors/framework/ae_attr_edit_field.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_gui/browsers/gui_browser_picker.h"
#include "qd_gui/core/private/gui_dnd.h"

class GuiBrowserPickerTestAccess {
public:
    // What the user picks: the selection of the picker's viewport widget.
    static void select(GuiBrowserPicker& picker, const CoreVector<OfItem*>& items)
    {
        picker.m_widget->get_viewport().select_items(items, AppSelection::get_global_group_label(), false);
    }
};

class AEObjectTest : public AECreationTest {
protected:
    void TearDown() override
    {
        app().remove_timer(&AEObjectTest::answer_tick, this);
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
    template <class Editor>
    Editor* editor(const char* attr, const unsigned int& index = 0)
    {
        AEAttrEditField* field = row(attr).get_edit_widget();
        if (!field || index >= field->get_widgets().get_count()) return nullptr;
        return dynamic_cast<Editor*>(field->get_widgets()[index]);
    }
    static CoreVector<OfItem*> items(std::initializer_list<OfItem*> list)
    {
        CoreVector<OfItem*> out;
        for (OfItem* i : list) out.add(i);
        return out;
    }
    // Drags the items onto the widget: enter, a move, then the release
    // (unless release is false: leave); the answers of enter and release,
    // "-" for one not sent. between runs after the enter.
    std::string drag(GuiWidget& target, const std::vector<CoreBaseObject*>& dragged, const int& state = 0,
                     const bool& release = true, std::function<void()> between = nullptr, GuiWidget* source = nullptr)
    {
        std::string answers;
        gui_dnd_set_loop([&] {
            Fl::e_state = state;
            const int entered = target.process_event("EVT_ID_DND_ENTER");
            answers += std::to_string(entered);
            if (between) between();
            target.process_event("EVT_ID_DND_DRAG");
            if (release && entered) answers += std::to_string(target.process_event("EVT_ID_DND_RELEASE"));
            else answers += "-";
            target.process_event("EVT_ID_DND_LEAVE");
            Fl::e_state = 0;
            return 1;
        });
        CoreVector<CoreBaseObject*> list;
        for (CoreBaseObject* o : dragged) list.add(o);
        (source ? *source : static_cast<GuiWidget&>(*window)).initiate_dnd_event(list);
        gui_dnd_set_loop(nullptr);
        return answers;
    }
    // The next pick is answered with the items (validated, or cancelled).
    void answer(const CoreVector<OfItem*>& chosen, const bool& validate = true)
    {
        m_chosen = chosen;
        m_validate = validate;
        m_waited = 0;
        picks = 0;
        app().add_timer(1, &AEObjectTest::answer_tick, this, true);
    }
    static void answer_tick(void* p)
    {
        auto& self = *static_cast<AEObjectTest*>(p);
        GuiBrowserPicker& picker = *self.m_picker;
        if (picker.is_running() && picker.is_shown()) {
            ++self.picks;
            self.picker_classes.clear();
            for (const OfClass* c : picker.get_filter_classes()) self.picker_classes.push_back(c->get_name().get_data());
            self.picker_mode = picker.get_selection_mode();
            self.picker_start = picker.get_start_context();
            if (self.during_pick) self.during_pick();
            GuiBrowserPickerTestAccess::select(picker, self.m_chosen);
            picker.finish(self.m_validate);
            return;
        }
        if (++self.m_waited < 3000) self.app().add_timer(1, &AEObjectTest::answer_tick, p, true);
    }
    void SetUp() override
    {
        AECreationTest::SetUp();
        m_picker = &app().get_browser_picker();
    }

    int picks = 0;
    // Runs while the picker is open, before the answer.
    std::function<void()> during_pick;
    std::vector<std::string> picker_classes;
    int picker_mode = -1;
    const OfContext* picker_start = nullptr;

private:
    GuiBrowserPicker* m_picker = nullptr;
    CoreVector<OfItem*> m_chosen;
    bool m_validate = true;
    int m_waited = 0;
};
