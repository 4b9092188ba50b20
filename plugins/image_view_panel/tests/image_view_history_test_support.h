#pragma once
// Test support of the history and the evaluation controls: the view's
// history side reached through its test access, an image module that
// records the requests it is sent, a gate that holds a render before a
// level, and questions answered by key while their modal loop runs.

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "image_view_test_support.h"
#include "qd_gui/browsers/gui_message_box.h"
#include "qd_gui/core/gui_button.h"
#include "qd_gui/core/gui_progress_bar.h"
#include "qd_gui/fields/gui_number_field.h"
#include "qd_gui/menu/gui_list_button.h"
#include "qd_gui/testing/gui_recording_dc.h"
#include "qd_gui/tests/gui_modal_script_test_support.h"

class ImageViewHistoryTestAccess {
public:
    static GuiListButton& history_list(ImageView& v) { return *v.m_history_list; }
    static GuiListButton& min_quality_list(ImageView& v) { return *v.m_min_quality_list; }
    static GuiNumberField& sampling_quality(ImageView& v) { return *v.m_sampling_quality_field; }
    static GuiCheckButton& limited_region_button(ImageView& v) { return *v.m_limited_region_button; }
    static GuiPushButton& snapshot_button(ImageView& v) { return *v.m_snapshot_button; }
    static GuiPushButton& remove_button(ImageView& v) { return *v.m_remove_history_button; }
    static GuiPushButton& clear_button(ImageView& v) { return *v.m_clear_history_button; }
    static CoreVector<int>& ids(ImageView& v) { return v.m_history_ids; }
    static const int& shown_id(const ImageView& v) { return v.m_shown_history_id; }
    static int& snapshot_id(ImageView& v) { return v.m_snapshot_id; }
    static bool& forced(ImageView& v) { return v.m_forced_evaluation; }
    static const bool& list_dirty(const ImageView& v) { return v.m_history_list_dirty; }
    // Whether an update of the render threads or the end of a render waits
    // for its timer (one posted from a render thread is not listed yet).
    static bool timers_pending(ImageView& v)
    {
        if (v.get_application().is_timer_pending(&ImageView::finish_render_timer, &v)) return true;
        SysThreadLockGuard<SysThreadLock> hold(*v.m_update_lock);
        return v.m_pending_update && v.m_pending_update->posted;
    }
};

// Records the requests and stops it is sent, then does them.
class RecordingImage : public ModuleImage {
public:
    struct Request {
        int first;
        int last;
        bool region;
    };
    void compute_image(const Quality& first, const Quality& last, void* requester, const RUzuzVec4<float>* region,
                       const double& time, const bool& flag) override
    {
        requests.push_back({first, last, region && region->z > 0.0f && region->w > 0.0f});
        ModuleImage::compute_image(first, last, requester, region, time, flag);
    }
    void stop_compute_image(void* requester) override
    {
        ++stops;
        ModuleImage::stop_compute_image(requester);
    }
    std::vector<Request> requests;
    int stops = 0;
};

class ImageViewHistoryTest : public ImageViewTest {
protected:
    typedef ImageViewHistoryTestAccess H;
    void SetUp() override
    {
        ImageViewTest::SetUp();
        if (HasFatalFailure()) return;
        m_image_callbacks.create_module = &ModuleObjectCallbacks::create_module_of<RecordingImage>;
        app().get_factory().get_classes().exists("Image")->set_callbacks(m_image_callbacks);
        history().set_max_history_size(10);
        window->show();
        view->show();
        ASSERT_TRUE(pump_until([&] { return view->is_shown(); }));
        image = make_image("render");
        ASSERT_NE(image, nullptr);
    }
    // One worker: a held render posts nothing more.
    RecordingImage* make_image(const char* name)
    {
        OfObject* made = app().get_factory().add_object(name, "Image");
        RecordingImage* module = made ? dynamic_cast<RecordingImage*>(made->get_module()) : nullptr;
        if (!module) return nullptr;
        module->set_size(96, 64);
        module->set_bucket_size(16);
        module->set_render_thread_count(1);
        return module;
    }
    // The history's name of an entry ("<id> - <name>").
    std::string name(const unsigned& id)
    {
        const GuiImageHistoryItem* item = history().get_item(id);
        return item ? item->name.get_data() : "";
    }
    void TearDown() override
    {
        if (view) view->set_image(nullptr);
        ImageViewTest::TearDown();
    }
    GuiImageHistory& history() { return *app().get_image_history(); }
    bool finished() { return finished(*image); }
    bool finished(ModuleImage& rendered)
    {
        return pump_until([&] {
            return !rendered.is_computing(view) && !view->is_rendering() && !H::timers_pending(*view) &&
                   view->get_status_widget().get_state() == ImageViewStatusWidget::STATE_READY;
        });
    }
    // Lets the render's posted updates reach the view.
    bool settled()
    {
        return pump_until([&] { return !H::timers_pending(*view); });
    }
    std::vector<std::string> list_items()
    {
        GuiListButton& list = H::history_list(*view);
        std::vector<std::string> out;
        for (unsigned int i = 0; i < list.get_item_count(); ++i) out.push_back(list.get_item_name(i).get_data());
        return out;
    }
    // The list as the next draw rebuilds it.
    std::vector<std::string> drawn_list()
    {
        GuiRecordingDc dc(*view);
        view->draw(dc);
        return list_items();
    }
    static void click(GuiPushButton& button) { button.raise_event("EVT_ID_PUSH_BUTTON_CLICK"); }
    GuiMessageBox* shown_box()
    {
        for (GuiWindow* top : app().get_top_windows()) {
            if (auto* box = dynamic_cast<GuiMessageBox*>(top); box && box->is_shown()) return box;
            for (GuiWindow* w : top->get_subwindows())
                if (auto* box = dynamic_cast<GuiMessageBox*>(w); box && box->is_shown()) return box;
        }
        return nullptr;
    }
    // Clicks the button and answers its question with the key (Return:
    // yes, Escape: no); returns "title|text", empty when none was asked.
    std::string answer_question(GuiPushButton& button, const int& key)
    {
        std::string question;
        ModalScript script(app(), [this] {
            if (GuiMessageBox* box = shown_box()) box->hide();
        });
        script.then([&] {
            GuiMessageBox* box = shown_box();
            if (!box) return false;
            question = std::string(box->get_title().get_data()) + "|" + box->get_message().get_data();
            send_key(*box, key);
            return true;
        });
        script.start();
        click(button);
        return question;
    }
    // A stored image of its own, listed by the view as a dropped item is.
    unsigned add_listed_entry(const char* name)
    {
        const unsigned id = history().add_image(ImageHandle(8, 4, 4), nullptr, "", name);
        const GuiImageHistoryItem* item = history().get_item(id);
        if (item) view->show_history_item(*item);
        return id;
    }

    RecordingImage* image = nullptr;
};
