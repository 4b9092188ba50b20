/*
 * Creates cache objects by registered id, counts the references to them and carries their settings
 * and per-thread data. ImageCache::create_object either shares the object a cache already holds or
 * has the factory build one, which is then attached to the cache. The context holds a reference
 * for each object in its list, and release_reference deletes an object when the last holder lets
 * go. An object needs its id before its thread data, because the data creator is looked up by that
 * id. The window and stream classes give the objects bounded access to memory and file bytes, and
 * ImageCacheTarget puts a target's status into words.
 */
#include "qd_tile_cache/image_cache_object.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "qd_base/core_log.h"
#include "qd_tile_cache/image_cache_file.h"

ImageCacheFactory ImageCacheFactory::s_factory;

namespace {

// Pads to 80 characters with dots and ends the line: "factory" becomes ".factory " and 71 dots. A
// null or empty title gives 80 dots, and a title that is too long is not cut.
CoreString heading_line(const char* title)
{
    CoreString line(".");
    if (title && *title) {
        line += title;
        line += " ";
    } else {
        line.clear();
    }
    while (line.get_length() < 80) line += '.';
    line += "\n";
    return line;
}

CoreString format_double(const char* fmt, const char* name, const double& value)
{
    // The first call only measures. The second gets n + 1 bytes because snprintf also writes a
    // null, so set_length has to leave room for one byte past the length. An error or an empty
    // result gives an empty string.
    const int n = std::snprintf(nullptr, 0, fmt, name, value);
    if (n <= 0) return CoreString();
    CoreString out;
    out.set_length(static_cast<unsigned int>(n));
    std::snprintf(out.get_data_ptr(), static_cast<size_t>(n) + 1, fmt, name, value);
    return out;
}

// The same two passes for formats whose one argument is the name.
CoreString format_name(const char* fmt, const char* name)
{
    const int n = std::snprintf(nullptr, 0, fmt, name);
    if (n <= 0) return CoreString();
    CoreString out;
    out.set_length(static_cast<unsigned int>(n));
    std::snprintf(out.get_data_ptr(), static_cast<size_t>(n) + 1, fmt, name);
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------

ImageCacheObjectSettings::ImageCacheObjectSettings(ImageCacheObjectBase& object)
    : m_id(object.get_id()), m_name(object.get_name())
{
    // Runs after the id and name are set, so the object's override can already read them from the
    // table it fills.
    object.store_settings(*this);
}

ImageCacheObjectBase::~ImageCacheObjectBase() = default;
// These defaults suit an object without settings or a target: nothing is stored or fetched, and
// the target questions are answered with false. A subclass overrides what applies to it.
void ImageCacheObjectBase::store_settings(ImageCacheObjectSettings&) {}
void ImageCacheObjectBase::fetch_settings(const ImageCacheObjectSettings&) {}
bool ImageCacheObjectBase::query() { return false; }
bool ImageCacheObjectBase::has_target() const { return false; }
void ImageCacheObjectBase::query_target(ImageCacheTarget&) {}
bool ImageCacheObjectBase::get_target_description(CoreString&) { return false; }

// ---------------------------------------------------------------------------

bool ImageCacheDataSerialize::write(const void* data, const unsigned int& n)
{
    // All or nothing: data that does not fit leaves the window and its position untouched, so the
    // caller can still use what was written before.
    if (n > get_remaining()) return false;
    // A zero count may come with a null pointer, which memcpy must not be given.
    if (n) std::memcpy(m_position, data, n);
    m_position += n;
    return true;
}

// Moves past n bytes without setting them; they keep whatever the buffer held.
bool ImageCacheDataSerialize::advance(const unsigned int& n)
{
    if (n > get_remaining()) return false;
    m_position += n;
    return true;
}

// ---------------------------------------------------------------------------

unsigned int ImageCacheDataStream::get_max_length() const { return m_file ? m_file->get_size() : 0u; }
// A stream without a file answers -1 here and 0 for length and position, and its jump, skip and
// read all fail.
int ImageCacheDataStream::get_id() const { return m_file ? m_file->get_index() : -1; }
CoreString ImageCacheDataStream::get_name() const { return m_file ? m_file->get_name() : CoreString(); }
unsigned int ImageCacheDataStream::get_position() const { return m_file ? m_file->get_position() : 0u; }

bool ImageCacheDataStream::jump_to(const unsigned int& position)
{
    if (!m_file) return false;
    // Saves a seek when the file already stands there, as in a front-to-back read.
    if (m_file->get_position() == position) return true;
    return m_file->set_position(position);
}

bool ImageCacheDataStream::skip(const unsigned int& n) { return m_file && m_file->skip(n); }

bool ImageCacheDataStream::read(ImageCacheDataSerialize& data) { return m_file && m_file->read(data); }

// ---------------------------------------------------------------------------

void ImageCacheTarget::set_status(const Status& status, const CoreString& error, const int& remaining_pixel_count)
{
    m_status = status;
    m_error = error;
    // A negative count wraps to a very large one: -1 becomes 4294967295, which get_description
    // reports as a mismatch for any smaller total.
    m_remaining_pixel_count = static_cast<unsigned int>(remaining_pixel_count);
}

CoreString ImageCacheTarget::get_description(const unsigned int& total_pixel_count) const
{
    // Indexed by status, so the order must follow the enum. The first two take no argument, those
    // from "does not exist" on take the name, and the incomplete one also takes a percentage.
    static const char* const formats[] = {
        "Unknown target.",
        "No target defined.",
        "Target('%s') does not exist.",
        "Target('%s') failed to open.",
        "Target('%s') exists but is corrupt.",
        "Target('%s') does not match requested output.",
        "Target('%s') exists but is only [%0.2f%%] complete.",
        "Target('%s') exists and matches expected output.",
    };
    const char* name = m_name.get_data();
    CoreString text;
    // A status outside the enum's range is treated as unknown, which keeps the table index valid.
    int32_t status = m_status < TARGET_UNKNOWN || m_status > TARGET_COMPLETE ? int32_t(TARGET_UNKNOWN) : m_status;
    if (status == TARGET_INCOMPLETE) {
        // More remaining than the total wraps the unsigned difference past
        // 100%: the output does not match. A total of 0 is 0% complete.
        if (m_remaining_pixel_count > total_pixel_count) {
            // Leaves text empty; the line after this block then fills it in with the mismatch
            // format.
            status = TARGET_MISMATCH;
        } else {
            // With 1000 pixels in all and 250 remaining this is 750 * 100 / 1000 = 75, printed as
            // 75.00%.
            const float completion =
                total_pixel_count == 0
                    ? 0.0f
                    : float(total_pixel_count - m_remaining_pixel_count) * 100.0f / float(total_pixel_count);
            text = format_double(formats[TARGET_INCOMPLETE], name, double(completion > 100.0f ? 100.0f : completion));
        }
    }
    if (status != TARGET_INCOMPLETE) text = status < TARGET_MISSING ? CoreString(formats[status]) : format_name(formats[status], name);
    // The error is appended to whichever sentence was chosen, in brackets.
    if (!m_error.is_empty()) {
        text += " (";
        text += m_error;
        text += ")";
    }
    return text;
}

// ---------------------------------------------------------------------------

ImageCacheObject::ImageCacheObject(const ImageCacheObject& other)
    : ImageCacheObjectBase(other), m_canvas(other.m_canvas), m_ref_count(1)
{
}

ImageCacheObject::~ImageCacheObject() = default;
void ImageCacheObject::pre_deserialize() {}
bool ImageCacheObject::deserialize(const ImageCacheBucket&, ImageCacheDataStream&) { return false; }
bool ImageCacheObject::write_target() { return false; }
bool ImageCacheObject::write_to(OfObject*) { return false; }

// Null is accepted. After the call the caller must not use the pointer unless it holds another
// reference, since the object may be gone.
void ImageCacheObject::release_reference(ImageCacheObject* object)
{
    // The one place where a cache object is deleted: at its last reference.
    if (object && !object->dec_ref()) delete object;
}

ImageCacheBucketData::~ImageCacheBucketData() = default;
void ImageCacheBucketData::post_constructor() {}
// A size of 0 goes with a serialize that writes nothing; a subclass that overrides one has to keep
// the other in agreement.
unsigned int ImageCacheBucketData::pre_serialize(const ImageCacheBucket&) { return 0; }
void ImageCacheBucketData::serialize(const ImageCacheBucket&, ImageCacheDataSerialize&) {}

// ---------------------------------------------------------------------------

ImageCacheContext::~ImageCacheContext() { destroy(); }

// The list takes over the caller's reference: the count is not raised here. Settings are fetched
// before the object is listed, so find_object cannot return it without them.
void ImageCacheContext::add(ImageCacheObject* object, const ImageCacheObjectSettings* settings)
{
    if (!object) return;
    if (settings) object->fetch_settings(*settings);
    m_objects.add(object);
}

// Returns the first match without adding a reference. Code that keeps the object has to call
// inc_ref, as ImageCache::create_object does.
ImageCacheObject* ImageCacheContext::find_object(const unsigned int& id) const
{
    for (ImageCacheObject* object : m_objects)
        if (object->get_id() == id) return object;
    return nullptr;
}

bool ImageCacheContext::release_object(ImageCacheObject* object)
{
    const unsigned int index = m_objects.find(object);
    if (!object || index == CoreBasicArray<ImageCacheObject*>::npos) return false;
    // While others hold the object, one reference is dropped and it stays in the list. True is
    // returned only when this call took it out and released the last reference.
    if (object->get_ref_count() > 1) {
        object->dec_ref();
        return false;
    }
    CORE_LOG_DEBUG("DELETE <" << object->get_name() << ">\n");
    // Taken off the list before the release, so the list does not hold a pointer to a deleted
    // object.
    m_objects.remove(index);
    ImageCacheObject::release_reference(object);
    return true;
}

void ImageCacheContext::destroy()
{
    // The renderer may still hold the reference create_object gave it; its
    // destroy_object then deletes the object.
    CoreVector<ImageCacheObject*> objects;
    // The list is emptied before the first release, so a destructor that looks into this context
    // finds no half-destroyed objects.
    objects.swap(m_objects);
    for (ImageCacheObject* object : objects) ImageCacheObject::release_reference(object);
}

// ---------------------------------------------------------------------------

bool ImageCacheFactory::register_object(ObjectCreator creator, BucketDataCreator data_creator, const unsigned int& id,
                                        const char* name)
{
    // The first registration of an id wins; a second one returns false and changes nothing.
    if (m_entries.contains(id)) return false;
    Entry entry;
    entry.object_creator = creator;
    entry.data_creator = data_creator;
    entry.name = name ? CoreString(name) : CoreString();
    m_entries.add(id, entry);
    return true;
}

ImageCacheObject* ImageCacheFactory::create_object(const unsigned int& id)
{
    const Entry* entry = m_entries.find(id);
    if (!entry || !entry->object_creator) return nullptr;
    ImageCacheObject* object = entry->object_creator();
    if (!object) return nullptr;
    // The id is what create_object_data later uses to find the matching data creator, so it is set
    // before the object is handed out.
    object->set_id(id);
    object->set_name(entry->name);
    return object;
}

ImageCacheObject* ImageCacheFactory::create_object(const ImageCacheCanvas* canvas, OfObject* scene_object,
                                                   const unsigned int& id, ImageCacheContext* context,
                                                   ImageCacheObjectSettings* settings)
{
    ImageCacheObject* object = create_object(id);
    if (!object) return nullptr;
    object->set_canvas(canvas);
    // Without a scene object this step is skipped and the object is kept. If the step fails, the
    // object's reference is released and null is returned.
    if (scene_object && !object->post_constructor(scene_object)) {
        ImageCacheObject::release_reference(object);
        return nullptr;
    }
    // Overrides go in before add, which passes the table to fetch_settings. Without a context the
    // table is changed, but the object does not fetch it here.
    if (settings) m_overrides.apply(*settings);
    if (context) context->add(object, settings);
    return object;
}

void ImageCacheFactory::create_all_objects(const ImageCacheCanvas* canvas, OfObject* scene_object, ImageCacheContext& context)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        ImageCacheObject* object = create_object(it.get_key());
        if (!object) continue;
        object->set_canvas(canvas);
        // Unlike the single-object version, a missing scene object counts as failure here: the
        // object is released and the loop goes on to the next id.
        if (!scene_object || !object->post_constructor(scene_object)) {
            ImageCacheObject::release_reference(object);
            continue;
        }
        // The object writes its current values, the overrides replace some of them, and the object
        // reads the result back. That is why add gets no settings: they have already been fetched.
        ImageCacheObjectSettings settings(0, "global");
        object->store_settings(settings);
        m_overrides.apply(settings);
        object->fetch_settings(settings);
        context.add(object);
    }
}

// Null means either an unknown id or an entry registered without a data creator.
ImageCacheFactory::BucketDataCreator ImageCacheFactory::get_data_creator(const unsigned int& id) const
{
    const Entry* entry = m_entries.find(id);
    return entry ? entry->data_creator : nullptr;
}

bool ImageCacheFactory::create_object_data(ImageCacheObject* object, const int& count)
{
    if (!object) return false;
    const BucketDataCreator creator = get_data_creator(object->get_id());
    if (!creator) return false;
    // Built aside and swapped in at the end. If the third of four creators returns null, the two
    // finished items are freed and the object keeps the data it had. A count of 0 or less succeeds
    // with an empty list.
    std::vector<std::unique_ptr<ImageCacheBucketData>> data;
    try {
        data.reserve(count > 0 ? static_cast<size_t>(count) : 0u);
        for (int i = 0; i < count; ++i) {
            std::unique_ptr<ImageCacheBucketData> one(creator());
            if (!one) return false;
            // Set before post_constructor, so that an override can reach the object it belongs to.
            one->m_object = object;
            one->post_constructor();
            data.push_back(std::move(one));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    object->m_thread_data.swap(data);
    return true;
}

void ImageCacheFactory::create_object_data(const CoreBasicArray<ImageCacheObject*>& objects, const int& count)
{
    for (ImageCacheObject* object : objects)
        if (object && get_data_creator(object->get_id())) create_object_data(object, count);
}

void ImageCacheFactory::print() const
{
    // Only the heading depends on the log level; the entries go straight to standard output, with
    // ids in hexadecimal.
    if (CoreLogHandler::s_main_log_handler.get_level() >= 3) CoreLogHandler::s_main_log_handler.log(3, heading_line("factory"));
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        std::printf("%x : '%s'\n", it.get_key(), it.get_value().name.get_data());
}

// ---------------------------------------------------------------------------

ImageCache::~ImageCache() = default;

bool ImageCache::register_object(ImageCacheFactory::ObjectCreator creator, ImageCacheFactory::BucketDataCreator data_creator,
                                 const unsigned int& id, const char* name)
{
    return ImageCacheFactory::get_factory().register_object(creator, data_creator, id, name);
}

ImageCacheObject* ImageCache::create_object(OfObject* scene_object, ImageCache* cache, const unsigned int& id,
                                            const unsigned int& thread_count)
{
    if (cache) {
        // An object the cache already has is shared: it gains a reference for this caller, and the
        // scene object and thread count are not used.
        if (ImageCacheObject* held = cache->get_object(id)) {
            held->inc_ref();
            return held;
        }
    }
    ImageCacheFactory& factory = ImageCacheFactory::get_factory();
    // Built without a canvas, context or settings table, so no overrides are applied on this path.
    ImageCacheObject* object = factory.create_object(nullptr, scene_object, id, nullptr, nullptr);
    if (!object) return nullptr;
    // The result is not checked: an id without a data creator still gives a usable object, just
    // without thread data.
    factory.create_object_data(object, static_cast<int>(thread_count));
    if (cache) cache->attach_object(object);
    return object;
}

// Gives back the reference that create_object handed out; if a cache still holds its own, the
// object lives on.
void ImageCache::destroy_object(ImageCacheObject* object) { ImageCacheObject::release_reference(object); }
