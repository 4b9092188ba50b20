#pragma once
// The object model of the render cache: cache objects and their per-thread
// bucket writers, the record of a stored bucket, byte windows, output targets,
// the objects of one cache (context), the process-wide factory in which object
// kinds register by id, and the abstract cache the renderer talks to.
//
// Objects are reference counted. ImageCache::create_object gives the caller
// one reference and the cache's context holds another; an object is deleted
// when its last reference goes, whichever side gives it back last.

#include <cstdint>
#include <memory>
#include <vector>

#include "qd_base/core_basic_array.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_tile_cache/image_cache_setting.h"

class ImageCacheBucketData;
class ImageCacheCanvas;
class ImageCacheContext;
class ImageCacheFile;
class ImageCacheTarget;
class OfObject;

class ImageCacheObjectBase {
public:
    static constexpr unsigned int ID_CANVAS = 0xD00D4242u;
    static constexpr unsigned int ID_HEADER = 0xD00D6969u;

    ImageCacheObjectBase() : m_id(0) {}
    ImageCacheObjectBase(const CoreString& name, const unsigned int& id) : m_name(name), m_id(id) {}
    ImageCacheObjectBase(const ImageCacheObjectBase&) = default;
    ImageCacheObjectBase(ImageCacheObjectBase&&) noexcept = default;
    ImageCacheObjectBase& operator=(const ImageCacheObjectBase&) = default;
    ImageCacheObjectBase& operator=(ImageCacheObjectBase&&) noexcept = default;
    virtual ~ImageCacheObjectBase();

    virtual void store_settings(ImageCacheObjectSettings& settings);
    virtual void fetch_settings(const ImageCacheObjectSettings& settings);
    virtual bool query();
    virtual bool has_target() const;
    virtual void query_target(ImageCacheTarget& target);
    virtual bool get_target_description(CoreString& description);

    const CoreString& get_name() const { return m_name; }
    void set_name(const CoreString& name) { m_name = name; }
    const unsigned int& get_id() const { return m_id; }
    void set_id(const unsigned int& id) { m_id = id; }

protected:
    CoreString m_name;
    unsigned int m_id;
};

class ImageCacheBucket {
public:
    ImageCacheBucket() : rect(0, 0, 0, 0), index(0xFFFFFFFFu), file_id(0xFFFFFFFFu) {}
    ImageCacheBucket(const RUzuzVec4<int>& r, const unsigned int& i, const unsigned int& f) : rect(r), index(i), file_id(f) {}

    // Width x height (0 for an empty rectangle).
    unsigned int get_pixel_count() const
    {
        if (rect.z <= 0 || rect.w <= 0) return 0;
        return static_cast<unsigned int>(uint64_t(rect.z) * uint64_t(rect.w));
    }

    RUzuzVec4<int> rect;
    unsigned int index;
    unsigned int file_id;
};

// A byte cursor over a caller's buffer.
class ImageCacheDataSerialize {
public:
    ImageCacheDataSerialize(char* begin, const unsigned int& size) : m_position(begin), m_begin(begin), m_end(begin + size) {}

    char* get_position() const { return m_position; }
    char* get_begin() const { return m_begin; }
    char* get_end() const { return m_end; }
    unsigned int get_size() const { return static_cast<unsigned int>(m_end - m_begin); }
    unsigned int get_remaining() const { return static_cast<unsigned int>(m_end - m_position); }
    // Copies n bytes at the cursor and advances it; false (nothing written)
    // when they do not fit.
    bool write(const void* data, const unsigned int& n);
    bool advance(const unsigned int& n);

private:
    char* m_position;
    char* m_begin;
    char* m_end;
};

// A reading window on a cache file: the file (not owned) and a length. A
// stream without a file reads nothing and jumps nowhere.
class ImageCacheDataStream {
public:
    ImageCacheDataStream(ImageCacheFile* file, const unsigned int& length) : m_file(file), m_length(length) {}
    ImageCacheFile* get_file() const { return m_file; }
    const unsigned int& get_length() const { return m_length; }
    // The data size of the file (0 without one).
    unsigned int get_max_length() const;
    int get_id() const;
    CoreString get_name() const;
    unsigned int get_position() const;
    // Whether the read position now equals the request.
    bool jump_to(const unsigned int& position);
    // Whether the position moved by exactly n.
    bool skip(const unsigned int& n);
    // Fills the window from begin to end; whether every byte was read.
    bool read(ImageCacheDataSerialize& data);

private:
    ImageCacheFile* m_file;
    unsigned int m_length;
};

class ImageCacheTarget {
public:
    enum Status : int32_t {
        TARGET_UNKNOWN = 0,
        TARGET_UNDEFINED = 1,
        TARGET_MISSING = 2,
        TARGET_OPEN_FAILED = 3,
        TARGET_CORRUPT = 4,
        TARGET_MISMATCH = 5,
        TARGET_INCOMPLETE = 6,
        TARGET_COMPLETE = 7
    };

    ImageCacheTarget() : m_status(TARGET_UNKNOWN), m_remaining_pixel_count(0) {}
    ImageCacheTarget(const ImageCacheTarget&) = default;
    ImageCacheTarget(ImageCacheTarget&&) noexcept = default;
    ImageCacheTarget& operator=(const ImageCacheTarget&) = default;
    ImageCacheTarget& operator=(ImageCacheTarget&&) noexcept = default;

    const CoreString& get_name() const { return m_name; }
    void set_name(const CoreString& name) { m_name = name; }
    const CoreString& get_error() const { return m_error; }
    void set_error(const CoreString& error) { m_error = error; }
    void set_status(const Status& status, const CoreString& error, const int& remaining_pixel_count);
    const int32_t& get_status() const { return m_status; }
    const unsigned int& get_remaining_pixel_count() const { return m_remaining_pixel_count; }
    bool operator==(const Status& status) const { return m_status == status; }
    bool operator!=(const Status& status) const { return m_status != status; }
    CoreString get_description(const unsigned int& total_pixel_count) const;

private:
    CoreString m_name;
    CoreString m_error;
    int32_t m_status;
    unsigned int m_remaining_pixel_count;
};

class ImageCacheObject : public ImageCacheObjectBase {
public:
    ImageCacheObject() : m_canvas(nullptr), m_ref_count(1) {}
    // Name, id and canvas; a copy holds its own single reference and no
    // thread data.
    ImageCacheObject(const ImageCacheObject& other);
    ImageCacheObject& operator=(const ImageCacheObject&) = delete;
    ~ImageCacheObject() override;

    void inc_ref() { ++m_ref_count; }
    // True while references remain; false when the last one went (the
    // caller then deletes the object).
    bool dec_ref() { return --m_ref_count > 0; }
    const int32_t& get_ref_count() const { return m_ref_count; }

    const ImageCacheCanvas* get_canvas() const { return m_canvas; }
    void set_canvas(const ImageCacheCanvas* canvas) { m_canvas = canvas; }
    unsigned int get_thread_data_count() const { return static_cast<unsigned int>(m_thread_data.size()); }
    ImageCacheBucketData* get_thread_data(const unsigned int& index) const
    {
        return index < m_thread_data.size() ? m_thread_data[index].get() : nullptr;
    }

    virtual bool post_constructor(OfObject* scene_object) = 0;
    virtual void pre_deserialize();
    virtual bool deserialize(const ImageCacheBucket& bucket, ImageCacheDataStream& stream);
    virtual bool write_target();
    virtual bool write_to(OfObject* scene_object);

    // Gives one reference back and deletes the object when it was the last.
    static void release_reference(ImageCacheObject* object);

private:
    friend class ImageCacheFactory;
    std::vector<std::unique_ptr<ImageCacheBucketData>> m_thread_data;
    const ImageCacheCanvas* m_canvas;
    int32_t m_ref_count;
};

class ImageCacheBucketData {
public:
    ImageCacheBucketData() : m_object(nullptr) {}
    ImageCacheBucketData(const ImageCacheBucketData&) = delete;
    ImageCacheBucketData& operator=(const ImageCacheBucketData&) = delete;
    virtual ~ImageCacheBucketData();

    virtual void post_constructor();
    // The bytes serialize will write for the bucket; 0 stores nothing.
    virtual unsigned int pre_serialize(const ImageCacheBucket& bucket);
    virtual void serialize(const ImageCacheBucket& bucket, ImageCacheDataSerialize& out);

    ImageCacheObject* get_object() const { return m_object; }
    unsigned int get_id() const { return m_object ? m_object->get_id() : 0u; }
    CoreString get_name() const { return m_object ? m_object->get_name() : CoreString(); }

private:
    friend class ImageCacheFactory;
    ImageCacheObject* m_object;
};

class ImageCacheContext {
public:
    ImageCacheContext() = default;
    ImageCacheContext(const ImageCacheContext&) = delete;
    ImageCacheContext& operator=(const ImageCacheContext&) = delete;
    ~ImageCacheContext();

    // Fetches the object's settings from settings when given, then appends
    // the object; the context takes over the reference the object came with.
    void add(ImageCacheObject* object, const ImageCacheObjectSettings* settings = nullptr);
    ImageCacheObject* find_object(const unsigned int& id) const;
    CoreBasicArray<ImageCacheObject*> get_objects() const
    {
        return CoreBasicArray<ImageCacheObject*>(const_cast<ImageCacheObject**>(m_objects.get_data()), m_objects.get_count());
    }
    unsigned int get_object_count() const { return m_objects.get_count(); }
    // Gives one reference back; at the last one prints "DELETE <name>",
    // deletes the object, drops it from the list and answers true.
    bool release_object(ImageCacheObject* object);
    // Gives back the context's reference to every object (deleting those
    // whose last reference it was) and empties the list.
    void destroy();

private:
    CoreVector<ImageCacheObject*> m_objects;
};

class ImageCacheFactory {
public:
    typedef ImageCacheObject* (*ObjectCreator)();
    typedef ImageCacheBucketData* (*BucketDataCreator)();
    struct Entry {
        ObjectCreator object_creator = nullptr;
        BucketDataCreator data_creator = nullptr;
        CoreString name;
    };

    ImageCacheFactory() = default;
    ImageCacheFactory(const ImageCacheFactory&) = delete;
    ImageCacheFactory& operator=(const ImageCacheFactory&) = delete;

    static ImageCacheFactory& get_factory() { return s_factory; }

    bool register_object(ObjectCreator creator, BucketDataCreator data_creator, const unsigned int& id, const char* name);
    ImageCacheObject* create_object(const ImageCacheCanvas* canvas, OfObject* scene_object, const unsigned int& id,
                                    ImageCacheContext* context, ImageCacheObjectSettings* settings);
    void create_all_objects(const ImageCacheCanvas* canvas, OfObject* scene_object, ImageCacheContext& context);
    bool create_object_data(ImageCacheObject* object, const int& count);
    void create_object_data(const CoreBasicArray<ImageCacheObject*>& objects, const int& count);
    ImageCacheSettingOverrides& get_overrides() { return m_overrides; }
    void print() const;

    static ImageCacheFactory s_factory;

private:
    ImageCacheObject* create_object(const unsigned int& id);
    BucketDataCreator get_data_creator(const unsigned int& id) const;

    CoreHashTable<uint32_t, Entry> m_entries;
    ImageCacheSettingOverrides m_overrides;
};

class ImageCache {
public:
    virtual ~ImageCache();

    virtual const ImageCacheCanvas& get_canvas() const = 0;
    virtual void attach_object(ImageCacheObject* object) = 0;
    virtual bool has_bucket(const RUzuzVec4<int>& rect) = 0;
    virtual void store_bucket(const RUzuzVec4<int>& rect, int thread_index, bool skip_objects) = 0;
    virtual ImageCacheObject* get_object(unsigned int id) = 0;
    virtual ImageCacheContext& get_context() = 0;

    static bool register_object(ImageCacheFactory::ObjectCreator creator, ImageCacheFactory::BucketDataCreator data_creator,
                                const unsigned int& id, const char* name);
    static ImageCacheObject* create_object(OfObject* scene_object, ImageCache* cache, const unsigned int& id,
                                           const unsigned int& thread_count);
    static void destroy_object(ImageCacheObject* object);
};
