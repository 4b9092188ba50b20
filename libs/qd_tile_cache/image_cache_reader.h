#pragma once
// Reads the cache files of a render cache back into its ImageCacheDisk: the
// series, the object sections (checked against the cache or recreated), the
// stored buckets (entered into the canvas index) and the render history. A
// live reader prepares a resume: a damaged tail is cut back to the last
// whole record and the last file stays open for appending.

#include <cstdint>
#include <memory>
#include <vector>

#include "qd_base/core_string.h"
#include "qd_tile_cache/image_cache_disk.h"
#include "qd_tile_cache/image_cache_file.h"
#include "qd_tile_cache/image_cache_object.h"
#include "qd_tile_cache/image_cache_setting.h"

class OfObject;

class ImageCacheReaderCallbacks {
public:
    virtual ~ImageCacheReaderCallbacks();
    virtual void on_header_settings(ImageCacheObjectSettings& settings) = 0;
};

class ImageCacheReader {
public:
    static constexpr unsigned int MAX_OPEN_SECTIONS = 64;

    enum Error : int32_t {
        FILE_COMPLETE = 0,
        FILE_EOF = 1,
        CACHE_INITIALIZE_FAIL = 2,
        MALFORMED_SECTION = 3,
        BAD_HEADER_MAGIC = 4,
        BUCKET_DATA_UNDERFLOW = 5,
        BUCKET_DATA_OVERFLOW = 6,
        DESERIALIZE_FAIL = 7
    };
    enum ReadStatus : int32_t { READ_OK = 0, READ_CORRUPTED = 1, READ_IGNORED = 2 };
    enum Status : int32_t { STATUS_FAILED = 0, STATUS_OK = 1 };

    struct TimeStamp {
        int64_t time;
        uint32_t progress;
    };
    struct Session {
        CoreString host_name;
        int64_t start_time = 0;
        uint32_t start_progress = 0;
        std::vector<TimeStamp> time_stamps;
    };
    struct ProgressStats {
        int64_t total_render_time = 0;
        int64_t down_time = 0;
        int64_t job_duration = 0;
        float progress = 0.0f;
        uint32_t session_count = 0;
    };
    class Object {
    public:
        Object(const unsigned int& id, const CoreString& name) : settings(id, name), byte_total(0), object(nullptr) {}
        ImageCacheObjectSettings settings;
        uint64_t byte_total;
        ImageCacheObjectBase* object;  // not owned
    };

    ImageCacheReader(ImageCacheDisk& cache, bool live, ImageCacheReaderCallbacks* callbacks);
    // History, root settings, verbosity, live flag and callbacks; each copy
    // owns its own object contexts (none at first).
    ImageCacheReader(const ImageCacheReader& other);
    ImageCacheReader& operator=(const ImageCacheReader&) = delete;
    ~ImageCacheReader();

    Status read_cache();
    Status read_cache_content();
    void apply_factory_overrides();
    ImageCacheObjectSettings* get_object_settings(unsigned int id);
    ImageCacheTarget verify_targets();
    Status write_targets(ImageCacheTarget* target, bool skip_existing);
    Status write_to(OfObject* scene_object);
    bool get_progress_stats(ProgressStats& stats) const;
    void print(const CoreString& filter, bool settings_only);
    void print_summary();
    void print_history();
    void print_history_summary();

    ImageCacheDisk& get_cache() { return m_cache; }
    const CoreString& get_cache_file_name() const { return m_cache.get_name_seed(); }
    CoreString get_cache_file_names() const;
    static const char* get_version_str() { return "1003"; }
    void set_verbosity(int verbosity) { m_verbosity = verbosity; }
    // OpenEXR's global thread count, for the object kinds' image writing.
    void set_thread_count(int count);
    const std::vector<Session>& get_history() const { return m_history; }
    static const char* get_error_string(const Error& error);

private:
    static int get_file_index(const CoreString& name, const CoreString& file_name, const char* extension);
    // The framing of one file's records (header, bounds, where a record may
    // stand) and one reader per record kind (docs/tile-cache-format.md).
    struct FileRead;
    ReadStatus read_cache_file(ImageCacheFile& file);
    Error read_record(FileRead& read, const uint32_t& kind, const uint32_t& size, const uint64_t& body);
    Error read_section_begin(FileRead& read, const uint32_t& size);
    Error read_setting(FileRead& read, const uint32_t& size);
    Error read_section_end(FileRead& read, const uint32_t& size);
    Error read_session(FileRead& read, const uint32_t& size);
    Error read_bucket(FileRead& read, const uint32_t& size, const uint64_t& body);
    Error read_time_stamp(FileRead& read, const uint32_t& size);
    ImageCacheObjectBase* load_object(ImageCacheObjectSettings& settings, OfObject* scene_object, bool& ok);
    Object* begin_object_context(const CoreString& name, const unsigned int& id);
    bool end_object_context(const unsigned int& id);
    Object* get_current_object_context();
    Object* get_object_context(const unsigned int& id);
    CoreString progress_text(const uint32_t& pixels) const;

    ImageCacheDisk& m_cache;
    std::vector<Session> m_history;
    Object m_root;
    std::vector<std::unique_ptr<Object>> m_objects;
    std::vector<Object*> m_open_sections;
    int m_verbosity;
    bool m_live;
    ImageCacheReaderCallbacks* m_callbacks;
};
