// The application's questions to the user: message boxes (from any
// thread) and the picks of one context or one object.
#include <algorithm>

#include "qd_gui/application/gui_app.h"
#include "qd_gui/browsers/gui_browser_picker.h"
#include "qd_gui/browsers/gui_message_box.h"
#include "qd_gui/core/gui.h"
#include "qd_gui/core/gui_window.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_item.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

// A worker's question; it lives on the worker's stack while it waits.
struct GuiApp::MessageBoxRequest {
    CoreString message;
    CoreString title;
    AppDialog default_answer;
    int style;
    // Points at the caller's own four ints, x, y, width and height, so the place where the box
    // closed is written straight back to the asking thread's array.
    int* geometry;
    CoreVector<CoreString> list;
    AppDialog answer;
    // Set while the request's box is up. The request stays listed during that time, so this flag
    // keeps a second pass over the list from opening it again.
    bool serving = false;
    bool done = false;
};

// Runs in one of two ways. On the application thread it builds the box, shows it and reads the
// answer; on another thread it queues a request, asks a timer to run serve_message_box() and
// sleeps until that has filled in the answer.
AppDialog GuiApp::message_box(const CoreString& message, const CoreString& title, const AppDialog& default_answer,
                              const int& style, int* geometry, const CoreVector<CoreString>& list) const
{
    if (!is_app_thread()) {
        MessageBoxRequest request{message, title, default_answer, style, geometry, list, default_answer};
        std::unique_lock<std::mutex> lock(m_box_lock);
        // Tested under the lock that answer_waiting_message_boxes() holds while it closes the
        // queue. A request is therefore either refused here or seen there; otherwise a worker
        // could wait for an answer that nobody gives.
        if (m_boxes_closed || is_stopping()) return default_answer;
        m_box_requests.push_back(&request);
        // Under the lock, so that a stop cannot remove the timer before it is asked.
        const_cast<GuiApp*>(this)->add_timer(0, &GuiApp::serve_message_box, const_cast<GuiApp*>(this), false);
        // Waiting releases the lock, which the serving side needs. The predicate matters because
        // notify_all() wakes the workers of other requests too.
        m_box_answered.wait(lock, [&request] { return request.done; });
        return request.answer;
    }

    GuiApp& app = const_cast<GuiApp&>(*this);
    GuiMessageBox* box = new GuiMessageBox(app, 1, 1, "", "");
    GuiWidgetHandle handle(*box);
    box->set_title(title);
    box->set_style(style);
    box->set_default_value(default_answer);
    if (!list.is_empty()) box->set_list(list);
    box->set_message(message);
    // A zero width or height means no place is remembered yet, so an array of zeros centres the
    // box the first time and receives its geometry afterwards.
    if (geometry && geometry[2] != 0 && geometry[3] != 0) {
        box->set_size(geometry[0], geometry[1], geometry[2], geometry[3]);
    } else {
        const int w = box->get_width(), h = box->get_height();
        const GuiWindow* top = get_top_window();
        // Centres the box on the top window, doubling first so that only one division rounds. With
        // the window at x 100 and 800 wide and a box 300 wide, (200 + 800 - 300) / 2 = 350, which
        // leaves 250 on both sides.
        if (top && top != box)
            box->set_size((2 * top->get_x() + top->get_width() - w) / 2, (2 * top->get_y() + top->get_height() - h) / 2,
                          w, h);
        else
            box->set_size((Gui::get_screen_width() - w) / 2, (Gui::get_screen_height() - h) / 2, w, h);
    }
    box->show();
    // A box destroyed while it ran answers nothing of its own.
    if (!handle.get()) return default_answer;
    if (geometry) {
        geometry[0] = box->get_x();
        geometry[1] = box->get_y();
        geometry[2] = box->get_width();
        geometry[3] = box->get_height();
    }
    // The value has to be read before destroy(), after which the box must not be touched.
    const AppDialog answer = box->get_value();
    box->destroy();
    return answer;
}

// Timer callback on the application thread. It takes waiting requests one at a time until none is
// left unserved, and holds the lock only to pick a request and to hand back its answer, not while
// the box is up.
void GuiApp::serve_message_box(void* data)
{
    GuiApp& app = *static_cast<GuiApp*>(data);
    for (;;) {
        MessageBoxRequest* request = nullptr;
        {
            const std::lock_guard<std::mutex> lock(app.m_box_lock);
            for (MessageBoxRequest* waiting : app.m_box_requests)
                if (!waiting->serving) {
                    request = waiting;
                    break;
                }
            if (!request) return;
            request->serving = true;
        }
        // The request stays valid until done is set: its worker waits for that.
        AppDialog answer = request->default_answer;
        if (!app.is_stopping())
            answer = app.message_box(request->message, request->title, request->default_answer, request->style,
                                     request->geometry, request->list);
        const std::lock_guard<std::mutex> lock(app.m_box_lock);
        request->answer = answer;
        request->done = true;
        // Looked up again because the list may have changed while the box was up. The request is
        // still in it, since answer_waiting_message_boxes() keeps the ones being served; it must
        // leave before the lock does, as its worker's stack frame may then go.
        app.m_box_requests.erase(std::find(app.m_box_requests.begin(), app.m_box_requests.end(), request));
        app.m_box_answered.notify_all();
    }
}

// Closes the queue for good: requests not yet on screen get their default answer and later ones
// are refused in message_box().
void GuiApp::answer_waiting_message_boxes()
{
    const std::lock_guard<std::mutex> lock(m_box_lock);
    m_boxes_closed = true;
    remove_timer(&GuiApp::serve_message_box, this);
    // A box on screen answers when it closes.
    std::vector<MessageBoxRequest*> kept;
    for (MessageBoxRequest* request : m_box_requests) {
        if (request->serving) {
            // serve_message_box() still has to find and erase this one when its box closes.
            kept.push_back(request);
            continue;
        }
        request->answer = request->default_answer;
        request->done = true;
    }
    m_box_requests.swap(kept);
    m_box_answered.notify_all();
}

// ---- Picks ---------------------------------------------------------------------------------------

namespace {

// An unknown or mistyped path falls back to the factory's root, so the picker has a place to start
// from.
const OfContext* picker_root(OfObjectFactory& factory, const CoreString& root)
{
    if (OfContext* context = factory.context_exists(root)) return context;
    return &factory.get_root();
}

} // namespace

// Returns true and writes result only when exactly one context was picked; a cancelled or multiple
// pick leaves result as it was.
bool GuiApp::retrieve_context(const CoreString& root, CoreString& result, const CoreString& title)
{
    GuiBrowserPicker& picker = get_browser_picker();
    picker.set_selection_mode(GuiBrowserPicker::SELECTION_MODE_CONTEXTS);
    CoreVector<OfItem*> picked;
    const CoreVector<OfItem*> none;
    const CoreVector<const OfClass*> no_filter;
    const CoreVector<OfItem*> hidden;
    picker.show(none, picked, no_filter, picker_root(get_factory(), root), hidden, false, title);
    if (picked.get_count() != 1 || !picked[0] || !picked[0]->is_context()) return false;
    result = picked[0]->get_full_name();
    return true;
}

bool GuiApp::retrieve_object(const CoreString& root, const CoreString& class_name, CoreString& result,
                             const CoreString& title)
{
    GuiBrowserPicker& picker = get_browser_picker();
    picker.set_selection_mode(GuiBrowserPicker::SELECTION_MODE_OBJECTS);
    CoreVector<const OfClass*> filter;
    // An unknown class name leaves the filter empty, the same as the list retrieve_context()
    // passes when it wants no filter.
    if (const OfClass* cls = get_factory().get_classes().get(class_name)) filter.add(cls);
    CoreVector<OfItem*> picked;
    const CoreVector<OfItem*> none;
    const CoreVector<OfItem*> hidden;
    picker.show(none, picked, filter, picker_root(get_factory(), root), hidden, false, title);
    if (picked.get_count() != 1 || !picked[0] || !picked[0]->is_object()) return false;
    result = picked[0]->get_full_name();
    return true;
}
