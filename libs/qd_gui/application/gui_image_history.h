#pragma once
// The image history: snapshots of rendered images taken in the image view,
// newest first, named by id. Items that are auto-removable count towards
// the maximum size and are evicted oldest first; listeners hear every
// change through the "EVT_ID_IMAGE_HISTORY_" events.
//
// The item list is guarded by a recursive lock. The removal event is raised
// while it is held (a listener may call back in); the other events after it
// is released. get_item_by_index, get_item_count and get_last_image_index
// read without it and belong to the application thread.
//
// Autosave: with it on, items are handed to a background writer that saves
// each as an OpenEXR file into the cache folder (one sub-folder per run).
// An item waits pinned (not auto-removable) from its hand-over until its
// save is done. The writer only writes files: it works on a copy of what
// the save needs (the image shared by handle) and never touches the items;
// the results come back through a 0 ms application timer, so the saved-file
// list, the flags, evictions and every event stay on the application thread.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "qd_base/core_vector.h"

#include "qd_base/core_base_object.h"
#include "qd_base/core_string.h"
#include "qd_events/event_object.h"
#include "qd_img/image_handle.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_system/sys_lock.h"

class GuiApp;
class GuiImageHistoryAutosave;
class ModuleImage;
class OfObjectFactory;

class GuiImageHistoryItem : public CoreBaseObject {
public:
    GuiImageHistoryItem() = default;
    ~GuiImageHistoryItem() override = default;

    unsigned long long get_memory_size() const override;

    ImageHandle image = ImageHandle::get_empty_handle();
    ModuleImage* module_image = nullptr;  // not owned
    CoreString source_name;
    unsigned id = 0;
    CoreString name;
    CoreString comment;
    RUzuzMatrix4x4<float> world_to_camera;
    RUzuzMatrix4x4<float> world_to_ndc;
    // Scene object name -> its "metadata" text.
    std::map<CoreString, CoreString> metadata;
    double module_value = 0.0;
    int module_index = -1;
    uint64_t time = 0;
    int width = 0;
    int height = 0;
    CoreString color_space;
    bool has_aovs = false;
    bool auto_removable = true;
    bool restore_auto_removable = true;
    // The file its saves write, chosen at its first hand-over.
    CoreString saved_path;
    // Never reused in the history's life, unlike ids.
    uint64_t serial = 0;
    // Handed to the autosave and not yet back.
    bool autosave_pinned = false;
    // Its removal is being announced: a listener's removal of it again is
    // the one under way, told once.
    bool removal_announced = false;
};

class GuiImageHistory : public EventObject {
public:
    static constexpr unsigned NO_ITEM = 4294967295u;
    // Kinds of change carried by "EVT_ID_IMAGE_HISTORY_IMAGE_CHANGED" with the id.
    enum ChangeKind : uint32_t { CHANGE_AUTO_REMOVABLE = 0, CHANGE_IMAGE = 1, CHANGE_NAME = 2, CHANGE_COMMENT = 3 };
    struct ChangeInfo {
        uint32_t id;
        uint32_t kind;
    };

    explicit GuiImageHistory(GuiApp* application);
    ~GuiImageHistory() override;
    GuiImageHistory(const GuiImageHistory&) = delete;
    GuiImageHistory& operator=(const GuiImageHistory&) = delete;

    unsigned long long get_memory_size() const override;

    // ---- Items -----------------------------------------------------------------
    // The id of the new item, or of the item already holding the canvas;
    // NO_ITEM for an empty handle or a disabled history.
    unsigned add_image(ImageHandle image, ModuleImage* module_image, const CoreString& color_space,
                       const CoreString& name);
    bool remove_image(const unsigned& id);
    void clear();
    const GuiImageHistoryItem* get_item(unsigned id);
    const GuiImageHistoryItem* get_item_by_index(unsigned index) const { return m_items[index].get(); }
    unsigned get_item_count() const { return static_cast<unsigned>(m_items.size()); }
    unsigned get_last_image_index() const { return get_item_count() - 1u; }
    ImageHandle get_image_handle(unsigned id);
    ModuleImage* get_image_module(unsigned id);
    const CoreString& get_item_name(const unsigned& id);
    const CoreString& get_item_comment(const unsigned& id);
    void set_item_name(const unsigned& id, const CoreString& name);
    void set_item_comment(const unsigned& id, const CoreString& comment);
    void set_item_image(const unsigned& id, const ImageHandle& image);
    void set_is_auto_removable(const unsigned& id, const bool& value);
    unsigned is_item_name_already_exists(const CoreString& name) const;

    // ---- Settings --------------------------------------------------------------
    const unsigned& get_max_history_size() const { return m_max_history_size; }
    void set_max_history_size(const unsigned& size);
    bool is_enabled() const { return m_max_history_size > 0; }
    void suspend(const bool& value) { m_suspended = value; }
    bool is_suspended() const { return m_suspended; }
    const unsigned& get_snapshot_mode() const { return m_snapshot_mode; }
    void set_snapshot_mode(const unsigned& mode) { m_snapshot_mode = mode; }
    const bool& get_empty_on_new_project() const { return m_empty_on_new_project; }
    void set_empty_on_new_project(const bool& value) { m_empty_on_new_project = value; }
    const bool& get_empty_cache_on_exit() const { return m_empty_cache_on_exit; }
    void set_empty_cache_on_exit(const bool& value) { m_empty_cache_on_exit = value; }
    const bool& get_empty_cache_on_new_project() const { return m_empty_cache_on_new_project; }
    void set_empty_cache_on_new_project(const bool& value) { m_empty_cache_on_new_project = value; }

    // ---- Autosave and cache folder ----------------------------------------------
    const bool& is_autosave() const { return m_autosave; }
    // On: the newest items (at most the maximum count) are handed over and
    // a run is started. Off: what waits is dropped and given back its flag.
    void set_autosave(const bool& on);
    // Starts a run for what set_item_comment handed over.
    void save_images_changed();
    // Backslashes become slashes; an existing folder gets this run's
    // sub-folder appended. Anything else is stored as it is.
    void set_history_cache_path(const CoreString& path);
    const CoreString& get_history_cache_path() const { return m_history_cache_path; }
    // Without a path, the application's temporary "autosave_image_history/".
    bool create_history_cache_folder();
    // Both trim the saved files at once.
    void set_history_cache_max_count(const unsigned& count);
    const unsigned& get_history_cache_max_count() const { return m_history_cache_max_count; }
    void set_history_cache_max_size(const unsigned& mebibytes);
    const unsigned& get_history_cache_max_size() const { return m_history_cache_max_size; }
    unsigned get_image_list_saved_count() const { return m_saved_files.get_count(); }
    // Oldest first.
    const CoreVector<CoreString>& get_saved_files() const { return m_saved_files; }
    void add_image_to_save(CoreString path);
    // Drops entries whose files went while the folder holds fewer files than the list.
    void check_cache_folder_files();
    // Deletes the files of the oldest entry in the folder; drops the entry when any was found.
    void remove_older_autosave_image_history(CoreString folder);
    // Deletes the listed files; the folder too when asked and left empty.
    void clear_history_cache(bool remove_folder);
    void check_clear_history_cache();
    // Test seam: called on the writer's thread before each file is written.
    typedef void (*WriteSeam)(void* data);
    static void set_autosave_write_seam(WriteSeam seam, void* data);

    // ---- Project changes -------------------------------------------------------
    // With force or the new-project flag, clear; else the items lose their renders.
    void check_clear_history(const bool& force);
    void on_remove_object_from_factory(OfObjectFactory& factory, const CoreString& name, void* data);

private:
    friend class GuiImageHistoryAutosave;
    GuiImageHistoryItem* find(const unsigned& id) const;  // lock held
    // Removes the oldest auto-removable item; its id, or NO_ITEM. Lock held.
    unsigned remove_last_item_from_list();
    void remove_at(const size_t& index);  // lock held
    static void release_memory();
    void raise_change(const unsigned& id, const ChangeKind& kind) const;
    GuiImageHistoryItem* find_serial(const uint64_t& serial) const;  // lock held
    // Pins the item and queues its save; false without a cache folder. Lock held.
    bool hand_over(GuiImageHistoryItem& item);
    CoreString new_save_path(const GuiImageHistoryItem& item) const;  // lock held
    void request_run();
    // The writer's results, on the application thread.
    static void on_autosave_results(void* history);
    void take_autosave_results();
    // Removes the oldest entry's files and the entry; false when the list is empty.
    bool drop_oldest_saved();
    double get_cache_size_mebibytes() const;

    std::shared_ptr<GuiImageHistoryAutosave> m_autosave_task;

    GuiApp* m_application;
    CoreString m_start_stamp;
    std::vector<std::unique_ptr<GuiImageHistoryItem>> m_items;  // newest first
    uint64_t m_id_counter = 0;
    uint64_t m_serial_counter = 0;
    unsigned m_auto_removable_count = 0;
    unsigned m_max_history_size = 10;
    bool m_suspended = false;
    unsigned m_snapshot_mode = 0;
    bool m_empty_on_new_project = false;
    bool m_empty_cache_on_exit = true;
    bool m_empty_cache_on_new_project = false;
    bool m_autosave = false;
    CoreString m_history_cache_path;
    // No limit until the application sets its preferences.
    unsigned m_history_cache_max_count = 4294967295u;
    unsigned m_history_cache_max_size = 4294967295u;
    CoreVector<CoreString> m_saved_files;  // oldest first
    // New pixels for an item whose file is being written, copied in once it is done.
    std::map<uint64_t, ImageHandle> m_deferred_images;
    bool m_factory_connected = false;
    mutable SysThreadLockRecursive m_lock;
};
