#pragma once
// The resource view: a live list of the application's shared resources with
// their requesting objects, class, tag, size and requester count; filters,
// clear and reload of selected or all resources, counts and a memory-use
// bar. Sizes and selection highlights are filled by passes cut into slices
// of at most 16 ms on the GUI thread. GUI thread only, but for the manager's
// events, which come on the thread that requested.

#include <atomic>
#include <cstdint>
#include <memory>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_of/of_command.h"
#include "qd_system/sys_timer.h"

class GuiCheckButton;
class GuiProgressBar;
class GuiPushButton;
class GuiResourceSpreadsheet;
class GuiToolbar;
class OfItem;
class OfObjectFactory;
class ResourceManager;
class ResourceObject;
class ResourceView;

// The clock a pass reads after each row: a monotonic timer unless a test
// gives another.
class ResourceViewClock {
public:
    virtual ~ResourceViewClock() = default;
    virtual void reset() { m_timer.reset(); }
    virtual uint64_t get_elapsed_time() const { return m_timer.get_elapsed_time(); }

private:
    SysTimer m_timer;
};

// A text box of the toolbar: grey fill, light text.
class ResourceViewLabel : public GuiWidget {
public:
    ResourceViewLabel(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h,
                      const int& alignment);
    CORE_DECLARE_CLASS(ResourceViewLabel, GuiWidget)

    void draw(GuiDc& dc) override;
    void widget_update() override { redraw(); }

    const CoreString& get_text() const { return m_text; }
    // Marks the label dirty.
    void set_text(const CoreString& text);

protected:
    ~ResourceViewLabel() override = default;

private:
    CoreString m_text;
    int m_alignment;
};

// An unload put off until the evaluation stops. The resource is held by its
// manager key and the view by its serial, so a replay after either went away
// does nothing.
class CmdDataUnload : public OfCommandData {
public:
    CmdDataUnload(const ResourceView& view, const ResourceObject& resource);
    CmdDataUnload(const ResourceView& view, const CoreString& key);
    ~CmdDataUnload() override = default;
    // The factory's replay.
    static void replay(OfCommandData* data);

    ResourceView* m_view;
    uint64_t m_view_serial;
    CoreString m_key;
};

class ResourceView : public GuiWidget {
public:
    ResourceView(GuiWidget& parent, const int& x, const int& y, const int& w, const int& h);
    ~ResourceView() override;
    CORE_DECLARE_CLASS(ResourceView, GuiWidget)

    void show() override;
    void draw(GuiDc& dc) override;
    void widget_update() override;

    // A view between the end of its construction's first step and its destructor.
    static bool is_live(const ResourceView* view);
    const uint64_t& get_serial() const { return m_serial; }

    void refresh();
    void rebuild();
    void update_counts();
    void update_memory_bar();
    // The memory pass and the highlight pass: one slice each call.
    void update_memory_information();
    void highlight_selection();
    // The application's selection changed.
    void set_selection(const CoreVector<OfItem*>& items);
    void clear_selected();
    void clear_all();
    void reload_selected();
    void reload_all();
    void unload_resource(ResourceObject& resource);
    // Unloads the resource of the key, if the manager still has it when its
    // turn comes (as unload_resource, found again after the commands run).
    void unload_key(const CoreString& key);
    // A size cell without a value asks for a pass.
    void request_memory_pass();

    // The timer callbacks (data: the view); each does nothing for a view no
    // longer live.
    static void on_refresh_timer(void* view);
    static void on_memory_timer(void* view);
    static void on_highlight_timer(void* view);

    // The parts, for the owner's tests and tools.
    GuiToolbar& get_toolbar() const { return *m_toolbar; }
    GuiResourceSpreadsheet& get_spreadsheet() const { return *m_spreadsheet; }
    GuiProgressBar& get_memory_bar() const { return *m_memory_bar; }
    GuiProgressBar& get_status_bar() const { return *m_status_bar; }
    ResourceViewLabel& get_requester_label() const { return *m_requester_label; }
    ResourceViewLabel& get_resource_label() const { return *m_resource_label; }
    GuiCheckButton& get_hide_empty_button() const { return *m_hide_empty_button; }
    GuiCheckButton& get_files_only_button() const { return *m_files_only_button; }
    GuiCheckButton& get_show_shared_button() const { return *m_show_shared_button; }
    GuiPushButton& get_clear_button() const { return *m_clear_button; }
    GuiPushButton& get_clear_all_button() const { return *m_clear_all_button; }
    GuiPushButton& get_reload_button() const { return *m_reload_button; }
    GuiPushButton& get_reload_all_button() const { return *m_reload_all_button; }
    const bool& is_show_shared() const { return m_show_shared; }
    bool is_rebuild_pending() const { return m_rebuild_pending.load(); }
    const bool& is_memory_pass_pending() const { return m_memory_pass_pending; }
    const bool& is_highlight_pending() const { return m_highlight_pending; }
    const uint32_t& get_memory_cursor() const { return m_memory_cursor; }
    const CoreVector<OfItem*>& get_saved_selection() const { return m_saved_selection; }
    // Replaces the passes' clocks (memory pass, highlight pass).
    void set_clocks(std::unique_ptr<ResourceViewClock> memory, std::unique_ptr<ResourceViewClock> highlight);

    static constexpr uint64_t s_slice_milliseconds = 16;
    static constexpr int s_status_height = 16;

private:
    ResourceManager& get_resources() const;
    void mark_for_rebuild();
    void after_toggle();
    void on_toolbar_size_changed(GuiToolbar& toolbar, const CoreString& event, void*);
    void on_hide_empty(GuiCheckButton& button, const CoreString& event, void*);
    void on_files_only(GuiCheckButton& button, const CoreString& event, void*);
    void on_show_shared(GuiCheckButton& button, const CoreString& event, void*);
    void on_clear_selected(GuiPushButton& button, const CoreString& event, void*);
    void on_clear_all(GuiPushButton& button, const CoreString& event, void*);
    void on_reload_selected(GuiPushButton& button, const CoreString& event, void*);
    void on_reload_all(GuiPushButton& button, const CoreString& event, void*);
    void on_cursor_enter_cell(GuiResourceSpreadsheet& sheet, const CoreString& event, void*);
    void on_sort_changed(GuiResourceSpreadsheet& sheet, const CoreString& event, void*);
    void on_add_resource(ResourceManager& manager, const CoreString& event, void*);
    void on_update_resource(ResourceManager& manager, const CoreString& event, void*);
    void on_remove_resource(ResourceManager& manager, const CoreString& event, void*);
    void on_update_memory(ResourceManager& manager, const CoreString& event, void*);
    void on_item_changed(OfObjectFactory& factory, const CoreString& event, void*);
    void on_remove_object(OfObjectFactory& factory, const CoreString& event, void*);
    // The resources of the selected rows (selection order) or of all rows,
    // read under the manager's lock the caller holds.
    CoreVector<ResourceObject*> get_row_resources(const bool& selected_only) const;
    void clear_resources(const bool& selected_only);
    void reload_resources(const bool& selected_only);
    void set_status(const CoreString& text, const double& progress, const bool& show);

    bool m_hide_empty = true;
    bool m_files_only = false;
    bool m_show_shared = false;
    GuiToolbar* m_toolbar = nullptr;  // children: the widget tree owns them
    GuiCheckButton* m_hide_empty_button = nullptr;
    GuiCheckButton* m_files_only_button = nullptr;
    GuiCheckButton* m_show_shared_button = nullptr;
    GuiPushButton* m_clear_button = nullptr;
    GuiPushButton* m_clear_all_button = nullptr;
    GuiPushButton* m_reload_button = nullptr;
    GuiPushButton* m_reload_all_button = nullptr;
    ResourceViewLabel* m_requester_label = nullptr;
    ResourceViewLabel* m_resource_label = nullptr;
    GuiProgressBar* m_memory_bar = nullptr;
    GuiProgressBar* m_status_bar = nullptr;
    GuiResourceSpreadsheet* m_spreadsheet = nullptr;
    // Set by the manager's events, on any thread.
    std::atomic<bool> m_rebuild_pending{false};
    bool m_memory_pass_pending = false;
    bool m_highlight_pending = false;
    bool m_selection_guard = false;
    std::unique_ptr<ResourceViewClock> m_memory_timer;
    std::unique_ptr<ResourceViewClock> m_highlight_timer;
    uint32_t m_memory_cursor = 0;
    CoreVector<OfItem*> m_saved_selection;
    int32_t m_highlight_cursor = 0;
    // A row index, -1 (the next pass records its first highlighted row) or
    // -2 (it records none).
    int32_t m_first_highlighted = -2;
    uint64_t m_serial = 0;
};
