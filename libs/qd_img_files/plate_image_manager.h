#pragma once
// Plate images: background pictures shown behind renders. The manager keeps
// the plate paths users added (as given, each once) and one PlateImage per
// resolved file; a plate holds the file's pixels as RGBA floats in the
// default colour space, loaded on demand and freed when its last view
// leaves. The lists are guarded by the manager's lock (events are raised
// after it is released); a plate's count and loaded flag change atomically.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_events/event_object.h"
#include "qd_system/sys_lock.h"

class AppProgressBar;
class OfApp;

class PlateImage {
public:
    explicit PlateImage(const CoreString& path);
    PlateImage(const PlateImage& other);
    PlateImage& operator=(const PlateImage& other);
    ~PlateImage();

    // Reads the file once; true when the plate is loaded (also when it was already).
    bool load(AppProgressBar* progress);
    bool is_loaded() const { return m_loaded.load(std::memory_order_acquire) != 0; }
    int get_width() const { return m_width; }
    int get_height() const { return m_height; }
    int get_pixel_count() const { return m_width * m_height; }
    // RGBA floats, rows top to bottom; null when none.
    float* get_pixels() { return m_pixels.get_count() ? m_pixels.get_data() : nullptr; }
    const CoreString& get_file_path() const { return m_file_path; }
    CoreString get_file_base_name() const { return CoreString::after_last(m_file_path, '/'); }
    unsigned int get_requester_count() const { return m_requester_count.load(std::memory_order_acquire); }
    unsigned long long get_memory_size() const;
    void add_requester() { m_requester_count.fetch_add(1, std::memory_order_acq_rel); }
    // The last one frees the pixels; the plate loads again on demand.
    void remove_requester();

private:
    void clear_data();

    CoreString m_file_path;
    int m_width = 0;
    int m_height = 0;
    std::atomic<int32_t> m_loaded{0};
    CoreArray<float> m_pixels;
    std::atomic<uint32_t> m_requester_count{0};
};

class PlateImageManager : public EventObject {
public:
    enum ClearMode : int32_t { CLEAR_MODE_SILENT = 0, CLEAR_MODE_NOTIFY = 1 };
    static constexpr int kInvalidIndex = -1;
    static const char* const s_event_path_added;     // "EVT_ID_PLATE_IMAGE_MANAGER_PATH_ADDED", the plate as data
    static const char* const s_event_paths_cleared;  // "EVT_ID_PLATE_IMAGE_MANAGER_PATHS_CLEARED"

    static void create(OfApp& application);
    static void destroy();
    static PlateImageManager& get() { return *s_instance; }

    explicit PlateImageManager(OfApp& application);
    ~PlateImageManager() override;
    PlateImageManager(const PlateImageManager&) = delete;
    PlateImageManager& operator=(const PlateImageManager&) = delete;

    // Null for an empty path or a missing file; owned by the manager.
    PlateImage* get_or_create_plate_image(const CoreString& path);
    const CoreString& get_path(const unsigned int& index) const { return m_paths[index]; }
    int get_path_index(const CoreString& path) const;
    CoreArray<CoreString> get_paths();
    void clear(ClearMode mode);
    void log_statistics() const;
    unsigned long long get_memory_size() const override;

private:
    CoreString resolve_path(const CoreString& path) const;
    int get_plate_image_index(const CoreString& full_path) const;

    static std::unique_ptr<PlateImageManager> s_instance;

    OfApp& m_app;
    std::vector<std::unique_ptr<PlateImage>> m_plate_images;
    CoreVector<CoreString> m_paths;
    mutable SysThreadLock m_lock;
};
