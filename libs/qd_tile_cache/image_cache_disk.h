#pragma once
// The render cache: finished buckets are copied from the render threads into
// memory pages and the pages appended, whole, to a numbered series of
// size-limited cache files, so that a stopped render can resume.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_system/sys_lock.h"
#include "qd_system/sys_timer.h"
#include "qd_tile_cache/image_cache_canvas.h"
#include "qd_tile_cache/image_cache_file.h"
#include "qd_tile_cache/image_cache_object.h"

class OfObject;

class ImageCacheDisk : public ImageCache {
public:
    static constexpr int PAGE_COUNT = 16;
    static constexpr uint32_t PAGE_UNIT = 1048576u;
    static constexpr uint32_t SECTION_BUFFER_SIZE = 16777216u;

    // The cache metadata as a section of its own.
    class Header : public ImageCacheObjectBase {
    public:
        Header() : ImageCacheObjectBase("header", ID_HEADER) {}
        void store_settings(ImageCacheObjectSettings& settings) override;
        void fetch_settings(const ImageCacheObjectSettings& settings) override;
        ImageCacheMetadata& get_metadata() { return m_metadata; }
        const ImageCacheMetadata& get_metadata() const { return m_metadata; }

    private:
        ImageCacheMetadata m_metadata;
    };

    ImageCacheDisk(const CoreString& path, bool delete_files_on_destruction, int flush_threshold);
    // The pages, files and objects belong to one cache.
    ImageCacheDisk(const ImageCacheDisk&) = delete;
    ImageCacheDisk& operator=(const ImageCacheDisk&) = delete;
    ~ImageCacheDisk() override;

    bool set_definition(const ImageCacheCanvasDef& definition);
    void create_objects(OfObject& scene_object);
    void attach_object(ImageCacheObject* object) override;
    void destroy_objects();
    ImageCacheObject* get_object(unsigned int id) override;

    const ImageCacheCanvas& get_canvas() const override { return m_canvas; }
    ImageCacheContext& get_context() override { return m_context; }
    ImageCacheMetadata& get_metadata() { return m_header.get_metadata(); }
    const CoreString& get_name() const { return m_name; }
    const CoreString& get_name_seed() const { return m_name_seed; }
    bool has_objects() const { return m_context.get_object_count() > 0; }
    bool is_empty() const { return m_files.get_count() == 0; }
    bool is_null() const { return !m_canvas.is_init(); }
    bool is_complete() const { return m_canvas.is_complete(); }
    bool is_fail() const { return m_fail.load(); }
    bool is_aborted() const { return m_aborted.load(); }

    unsigned int get_file_count() const;
    ImageCacheFile* get_file(const unsigned int& index) const;
    unsigned int get_file_slot_count() const { return m_files.get_count(); }
    CoreString get_cache_file_name(const int& index) const;
    static const char* get_extension() { return "dat"; }

    bool start(int thread_count);
    void store_bucket(const RUzuzVec4<int>& rect, int thread_index, bool skip_objects) override;
    bool has_bucket(const RUzuzVec4<int>& rect) override;
    bool flush_to_disk();
    bool finish();

private:
    friend class ImageCacheReader;
    friend class ImageCacheDiskAccess;  // test seam

    struct Page {
        std::unique_ptr<unsigned char[]> storage;
        char* buffer = nullptr;  // 16-byte aligned, capacity + 256 bytes
        uint32_t capacity = 0;
        uint32_t used = 0;
        std::atomic<uint32_t> pixel_count{0};
        std::atomic<uint32_t> bucket_count{0};
        std::atomic<int32_t> holders{0};
    };
    struct PagePool {
        Page pages[PAGE_COUNT];
        int free_stack[PAGE_COUNT] = {};
        int free_count = 0;
        int page_count = 0;
        int current = -1;
        uint32_t unit = PAGE_UNIT;
        int thread_count = 1;
    };
    // Use count guard of the guarded operations.
    bool enter();
    void leave() { m_use_count.fetch_sub(1); }

    ImageCacheFile* begin_cache_file();
    bool end_cache_file();
    void clear();
    // A window of n bytes in a page, or null (a failed flush, no memory).
    char* reserve(const uint32_t& n, int& page_index);
    bool size_page(const int& index, const uint32_t& n);
    // The flush itself; the caller holds the flush lock. Forced, it writes
    // even after the canvas is complete (a full pool must be emptied).
    bool flush_locked(const bool& forced = false);
    void fail(const char* line);
    void close_files();

    CoreString m_name_seed;
    CoreString m_name;
    CoreVector<ImageCacheFile*> m_files;  // owned, by index; a slot may be null
    ImageCacheFile* m_current_file;
    ImageCacheContext m_context;
    std::unique_ptr<unsigned char[]> m_section_storage;
    char* m_section_buffer;
    uint64_t m_section_buffer_size;
    ImageCacheCanvas m_canvas;
    Header m_header;
    std::unique_ptr<PagePool> m_pool;
    SysThreadLock m_page_lock;
    std::atomic<bool> m_stop;
    std::atomic<int32_t> m_use_count;
    SysThreadLock m_flush_lock;
    std::atomic<int32_t> m_pending_buckets;
    int m_flush_threshold;
    std::atomic<bool> m_aborted;
    bool m_delete_files;
    std::atomic<bool> m_fail;
    SysTimer m_flush_timer;  // never reset: read from every storing thread
    std::atomic<uint64_t> m_last_flush_ms;

    // Test seam: when set, answers whether a page write may go ahead.
    static std::function<bool()> s_write_hook;
};
