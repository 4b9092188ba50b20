/*
 * Collects rendered buckets from several threads in memory pages and writes the pages in bulk to a
 * numbered series of cache files. Definition and objects come first, then start() opens or
 * continues a file, store_bucket() copies each thread's data into a window of the current page,
 * and finish() flushes and closes. A flush takes over the filled pages, stamps and writes them,
 * and puts them back on the free stack. m_flush_lock admits one flush at a time and is taken
 * before m_page_lock, which guards the page pool. enter() and leave() keep the destructor waiting
 * for running calls, and m_fail stops storing after a failure.
 */
#include "qd_tile_cache/image_cache_disk.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_system/sys_socket.h"
#include "qd_system/sys_thread.h"

// Called before each page write when set. A false result takes the same path as a failed file
// write.
std::function<bool()> ImageCacheDisk::s_write_hook;

namespace {

// Added to a page's holder count by the flush that takes it over. Writers count in ones and must
// stay below this value, so the two kinds of holder cannot be confused.
constexpr int32_t FLUSH_OWNS = 10000;
constexpr uint32_t TIME_STAMP_SIZE = ImageCacheRecord::HEADER_SIZE + 8;
// Half a minute: a stored bucket triggers a flush after this time even if fewer than
// m_flush_threshold buckets are pending.
constexpr uint64_t FLUSH_PERIOD_MS = 30000;

// Picks the unit by size: 2047 gives {2047b}, 2048 gives {2.00kb} and 1572864 gives {1.50mb}.
CoreString size_text(const uint64_t& bytes)
{
    char text[64];
    if (bytes < 2048) std::snprintf(text, sizeof(text), "{%db}", int(bytes));
    else if (bytes < 1048576) std::snprintf(text, sizeof(text), "{%0.2fkb}", double(bytes) / 1024.0);
    else std::snprintf(text, sizeof(text), "{%0.2fmb}", double(bytes) / 1048576.0);
    return CoreString(text);
}

// Rounds up to the next multiple of 16: 0x1003 becomes 0x1010, and 0x1010 stays. The result can
// lie up to 15 bytes further on, so callers allocate 16 bytes more than they use.
char* align16(unsigned char* p)
{
    const uintptr_t v = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<char*>((v + 15) & ~uintptr_t(15));
}

// One object's part in a bucket record.
struct Part {
    ImageCacheBucketData* data;
    uint32_t id;
    // Payload bytes as announced by pre_serialize, without the record header in front of them.
    uint32_t size;
};

}  // namespace

// ---------------------------------------------------------------------------
// Header

void ImageCacheDisk::Header::store_settings(ImageCacheObjectSettings& settings)
{
    for (auto it = m_metadata.get_table().begin(); it != m_metadata.get_table().end(); ++it)
        settings.store(it.get_key(), it.get_value());
}

void ImageCacheDisk::Header::fetch_settings(const ImageCacheObjectSettings& settings)
{
    // The entries are added to the present table, which is not emptied first.
    for (auto it = settings.begin(); it != settings.end(); ++it) m_metadata.get_table().add(it.get_key(), it.get_value());
}

// ---------------------------------------------------------------------------
// Construction

ImageCacheDisk::ImageCacheDisk(const CoreString& path, bool delete_files_on_destruction, int flush_threshold)
    : m_name_seed(path),
      m_name(ImageCacheFile::get_cache_name(path)),
      m_current_file(nullptr),
      m_section_buffer(nullptr),
      m_section_buffer_size(0),
      m_canvas(this),
      m_stop(false),
      m_use_count(0),
      m_pending_buckets(0),
      m_flush_threshold(flush_threshold),
      m_aborted(false),
      m_delete_files(delete_files_on_destruction),
      m_fail(false),
      m_last_flush_ms(0)
{
}

// Stops new calls, waits for the running ones, then releases everything. Pages that no flush has
// written are dropped with the pool, so finish() has to run before this if they are to be kept.
ImageCacheDisk::~ImageCacheDisk()
{
    // The flag must be set before the wait: from here on enter() turns callers away, so the use
    // count can only settle at zero.
    m_stop.store(true);
    while (m_use_count.load() != 0) sys_thread_yield();
    if (m_aborted.load()) CORE_LOG(2, "Disk cache aborted...\n");
    m_pool.reset();
    if (m_delete_files && m_files.get_count() > 0) {
        CORE_LOG(3, "Cleaning disk cache...\n");
        for (unsigned int i = 0; i < m_files.get_count(); ++i)
            if (m_files[i]) m_files[i]->delete_from_filesystem();
    }
    // m_files holds owning raw pointers, so each file object is deleted here, and slots may be
    // null.
    for (unsigned int i = 0; i < m_files.get_count(); ++i) {
        if (!m_files[i]) continue;
        m_files[i]->close();
        delete m_files[i];
    }
    m_files.remove_all();
    m_current_file = nullptr;
    m_context.destroy();
}

// Takes over the layout of the render and computes the tile grid from it. In the regions z is the
// width and w the height. The check runs before the first assignment, so a refused definition
// leaves the canvas as it was.
bool ImageCacheDisk::set_definition(const ImageCacheCanvasDef& definition)
{
    if (definition.data_region.z <= 0 || definition.data_region.w <= 0 || definition.display_region.z <= 0 ||
        definition.display_region.w <= 0 || definition.tile_size <= 0)
        return false;
    m_canvas.m_display_region = definition.display_region;
    m_canvas.m_data_region = definition.data_region;
    m_canvas.m_tile_size = definition.tile_size;
    m_canvas.m_max_bucket_size = definition.max_bucket_size;
    m_canvas.m_pixel_aspect_ratio = definition.pixel_aspect_ratio;
    m_canvas.m_metadata = definition.metadata;
    m_canvas.init();
    return true;
}

void ImageCacheDisk::create_objects(OfObject& scene_object)
{
    m_context.destroy();
    ImageCacheFactory::get_factory().create_all_objects(&m_canvas, &scene_object, m_context);
}

void ImageCacheDisk::attach_object(ImageCacheObject* object)
{
    if (!object) return;
    // The context gets a reference of its own, so the caller keeps the one it holds.
    object->inc_ref();
    m_context.add(object);
}

void ImageCacheDisk::destroy_objects() { m_context.destroy(); }

// Registers a running call, or refuses it and marks the cache aborted once destruction has begun.
// Each successful call needs a matching leave(), or the destructor waits forever.
bool ImageCacheDisk::enter()
{
    if (m_stop.load()) {
        m_aborted.store(true);
        return false;
    }
    m_use_count.fetch_add(1);
    // The second check closes the gap between the first one and the increment. If the destructor
    // set the flag in between, the call backs out here; if it sets the flag later, it already sees
    // the raised count and waits.
    if (m_stop.load()) {
        m_use_count.fetch_sub(1);
        m_aborted.store(true);
        return false;
    }
    return true;
}

ImageCacheObject* ImageCacheDisk::get_object(unsigned int id)
{
    if (!enter()) return nullptr;
    ImageCacheObject* object = m_context.find_object(id);
    leave();
    return object;
}

// Counts the slots in use. This can be less than the index range of get_file(), since null slots
// are skipped.
unsigned int ImageCacheDisk::get_file_count() const
{
    unsigned int count = 0;
    for (unsigned int i = 0; i < m_files.get_count(); ++i)
        if (m_files[i]) ++count;
    return count;
}

ImageCacheFile* ImageCacheDisk::get_file(const unsigned int& index) const
{
    return index < m_files.get_count() ? m_files[index] : nullptr;
}

CoreString ImageCacheDisk::get_cache_file_name(const int& index) const
{
    return ImageCacheFile::get_cache_file_name(m_name, index, get_extension());
}

// ---------------------------------------------------------------------------
// Files

ImageCacheFile* ImageCacheDisk::begin_cache_file()
{
    // The next free slot is also the number in the file name. The file joins m_files only when its
    // sections are written, so a failed attempt leaves the number unused.
    const int index = static_cast<int>(m_files.get_count());
    std::unique_ptr<ImageCacheFile> file(new (std::nothrow) ImageCacheFile(ImageCacheFile::MAGIC, ImageCacheFile::VERSION, index));
    if (!file || !file->open_write(get_cache_file_name(index))) return nullptr;

    // Header, canvas, then every object in context order.
    std::vector<ImageCacheObjectSettings> sections;
    sections.emplace_back(m_header);
    sections.emplace_back(m_canvas);
    for (ImageCacheObject* object : m_context.get_objects())
        if (object) sections.emplace_back(*object);
    // Sizes are summed up front, so the sections can be checked against the file limit and go out
    // in a single write.
    uint64_t total = 0;
    for (size_t i = 0; i < sections.size(); ++i) total += ImageCacheRecord::get_section_size(sections[i]);
    if (total > ImageCacheFile::s_max_file_sz_bytes.load()) {
        CORE_LOG(1, "ImageCacheDisk: the sections of a cache file need " << total << " bytes\n");
        return nullptr;
    }
    const uint64_t wanted = total > SECTION_BUFFER_SIZE ? total : SECTION_BUFFER_SIZE;
    // The buffer is kept for later files and only replaced when the sections outgrow it. The
    // pointer and size are reset together on a failed allocation, so the next call tries again.
    if (m_section_buffer_size < wanted) {
        m_section_storage.reset(new (std::nothrow) unsigned char[wanted + 16]);
        m_section_buffer = m_section_storage ? align16(m_section_storage.get()) : nullptr;
        m_section_buffer_size = m_section_storage ? wanted : 0;
        if (!m_section_storage) return nullptr;
    }
    ImageCacheDataSerialize out(m_section_buffer, static_cast<unsigned int>(total));
    for (size_t i = 0; i < sections.size(); ++i)
        if (!ImageCacheRecord::write_section(out, sections[i])) return nullptr;
    if (!file->write_flush(out)) return nullptr;
    // Ownership passes to m_files; the unique_ptr lets go only after the add.
    m_files.add(file.get());
    return file.release();
}

bool ImageCacheDisk::end_cache_file()
{
    if (!m_current_file) return false;
    m_current_file->close();
    return true;
}

void ImageCacheDisk::close_files()
{
    for (unsigned int i = 0; i < m_files.get_count(); ++i)
        if (m_files[i]) m_files[i]->close();
}

// Drops the pages, including any not yet flushed, closes the files and empties the canvas. The
// file objects stay in m_files.
void ImageCacheDisk::clear()
{
    m_pool.reset();
    close_files();
    m_canvas.clear();
}

// ---------------------------------------------------------------------------
// Rendering

bool ImageCacheDisk::start(int thread_count)
{
    if (thread_count < 1) thread_count = 1;
    m_pool.reset(new (std::nothrow) PagePool());
    if (!m_pool) return false;
    m_pool->thread_count = thread_count;
    // An existing current file is continued: the others are closed and writing resumes at its end.
    // Otherwise a new file is begun with all its sections.
    if (m_current_file) {
        for (unsigned int i = 0; i < m_files.get_count(); ++i)
            if (m_files[i] && m_files[i] != m_current_file) m_files[i]->close();
        m_current_file->set_position(m_current_file->get_size());
    } else {
        m_current_file = begin_cache_file();
        if (!m_current_file) return false;
    }
    // Each start adds a session record with the time and host name, so a file continued several
    // times holds one for each.
    char record[ImageCacheRecord::HEADER_SIZE + ImageCacheRecord::SESSION_SIZE] = {};
    ImageCacheDataSerialize out(record, sizeof(record));
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    char host[ImageCacheRecord::HOST_NAME_SIZE] = {};
    const CoreString host_name = SysSocketBase::get_hostname();
    // At most 63 bytes are copied into an array that starts zeroed, so a shorter name is padded
    // with zeros when the whole array is written.
    std::memcpy(host, host_name.get_data(), host_name.get_length() < 63 ? host_name.get_length() : 63);
    ImageCacheRecord::write_header(out, ImageCacheRecord::SESSION, ImageCacheRecord::SESSION_SIZE);
    out.write(&now, 8);
    out.write(host, sizeof(host));
    m_current_file->write(out);
    // Creates the per-thread data that store_bucket() looks up by thread_index, so it has to run
    // before the first bucket is stored.
    ImageCacheFactory::get_factory().create_object_data(m_context.get_objects(), thread_count);
    // The flush period counts from the start of the render, not from the creation of the timer.
    m_last_flush_ms.store(m_flush_timer.get_elapsed_time());
    return true;
}

// Walks the chain of the tile that holds the rectangle's top-left pixel. All four values must
// match: a stored (0, 0, 64, 64) does not count as (0, 0, 32, 32).
bool ImageCacheDisk::has_bucket(const RUzuzVec4<int>& rect)
{
    if (!m_canvas.is_init()) return false;
    int tx = 0, ty = 0;
    m_canvas.get_tile_coords(rect.x, rect.y, tx, ty);
    if (!m_canvas.is_tile_in_grid(tx, ty)) return false;
    const int tile = m_canvas.get_tile_idx(tx, ty);
    // store_bucket() adds nodes under the same lock, so the chain cannot change during the walk.
    m_canvas.get_lock().lock_short();
    bool found = false;
    for (int32_t node = m_canvas.m_tile_heads[tile]; node >= 0 && !found; node = m_canvas.m_nodes[node].next) {
        const RUzuzVec4<int>& r = m_canvas.m_nodes[node].rect;
        found = r.x == rect.x && r.y == rect.y && r.z == rect.z && r.w == rect.w;
    }
    m_canvas.get_lock().unlock();
    return found;
}

void ImageCacheDisk::fail(const char* line)
{
    CORE_LOG(1, line);
    CORE_LOG(1, "Aborting render...\n");
    m_fail.store(true);
}

// Makes sure the page can take n bytes; called under the page lock. The unit doubles until n fits,
// and a page holds one unit per thread: a unit of 4096 and an n of 10000 give 16384, and with 8
// threads a page of 131072 bytes.
bool ImageCacheDisk::size_page(const int& index, const uint32_t& n)
{
    PagePool& pool = *m_pool;
    while (pool.unit < n) pool.unit = pool.unit > 0x7FFFFFFFu ? 0xFFFFFFFFu : pool.unit * 2;
    const uint64_t needed = uint64_t(pool.unit) * uint64_t(pool.thread_count);
    // The cap stays 255 below the 32-bit maximum, because flush_locked() adds the time stamp to
    // the used bytes and passes the sum as an unsigned int.
    const uint32_t capacity = needed > 0xFFFFFF00ull ? 0xFFFFFF00u : static_cast<uint32_t>(needed);
    Page& page = pool.pages[index];
    if (page.capacity >= capacity && page.capacity >= n) return true;
    // 16 bytes are for the alignment. The other 256 lie behind the capacity, so the time stamp has
    // room even on a page filled to its last byte.
    std::unique_ptr<unsigned char[]> storage(new (std::nothrow) unsigned char[uint64_t(capacity) + 256 + 16]);
    if (!storage) return false;
    page.storage = std::move(storage);
    page.buffer = align16(page.storage.get());
    page.capacity = capacity;
    CORE_LOG(4, "Allocated new disk cache page [" << (index + 1) << "/" << PAGE_COUNT << "] " << size_text(capacity) << "\n");
    return page.capacity >= n;
}

// Hands out a window of n bytes and raises the page's holder count, which the caller must lower
// once it has finished copying. Returns null after a failure. Windows never overlap, so threads
// copy side by side without a lock.
char* ImageCacheDisk::reserve(const uint32_t& n, int& page_index)
{
    PagePool& pool = *m_pool;
    m_page_lock.lock_short();
    if (pool.current >= 0) {
        Page& page = pool.pages[pool.current];
        if (uint64_t(page.used) + n <= page.capacity) {
            if (page.holders.fetch_add(1) + 1 < FLUSH_OWNS) {
                char* window = page.buffer + page.used;
                page.used += n;
                page_index = pool.current;
                m_page_lock.unlock();
                return window;
            }
            page.holders.fetch_sub(1);
        }
        // The page is only retired: its used count stays above zero, and the next flush finds it
        // by that.
        pool.current = -1;
    }
    for (;;) {
        if (m_fail.load()) {
            m_page_lock.unlock();
            return nullptr;
        }
        int index = -1;
        // Emptied pages are reused before a new one is opened, up to PAGE_COUNT.
        if (pool.free_count > 0) index = pool.free_stack[--pool.free_count];
        else if (pool.page_count < PAGE_COUNT) index = pool.page_count++;
        if (index >= 0) {
            if (!size_page(index, n)) {
                pool.free_stack[pool.free_count++] = index;
                m_page_lock.unlock();
                CORE_LOG(1, "ImageCacheDisk: no memory for a page of " << size_text(n) << "\n");
                m_fail.store(true);
                return nullptr;
            }
            Page& page = pool.pages[index];
            pool.current = index;
            page.holders.fetch_add(1);
            char* window = page.buffer + page.used;
            page.used += n;
            page_index = index;
            m_page_lock.unlock();
            return window;
        }
        CORE_LOG(2, "ImageCacheDisk: Buffer full! Disk write performance is probably poor. Waiting...\n");
        // The page lock has to go first: the flush lock comes before it in the locking order, and
        // a running flush needs it to return its pages.
        m_page_lock.unlock();
        // Every page waits for a flush and only flushes free them: when all
        // render threads store, nobody else would flush. Do it here.
        m_flush_lock.lock_long();
        m_page_lock.lock_short();
        // Another thread's flush may have freed pages while this one waited for the lock; then the
        // loop simply tries again.
        const bool none_free = pool.free_count == 0;
        m_page_lock.unlock();
        // Forced, because an ordinary flush returns at once on a complete canvas. No page would
        // come free and this loop would not end.
        if (none_free) flush_locked(true);
        m_flush_lock.unlock();
        m_page_lock.lock_short();
    }
}

// Enters the bucket in the canvas, asks each object for its size, reserves one window for the
// whole record and serializes into it. With skip_objects or a negative thread_index the record
// holds just the rectangle.
void ImageCacheDisk::store_bucket(const RUzuzVec4<int>& rect, int thread_index, bool skip_objects)
{
    if (!enter()) return;
    if (!m_pool || m_fail.load()) {
        // A failed flush stops the render: nothing more is taken.
        if (m_fail.load()) m_aborted.store(true);
        leave();
        return;
    }
    m_canvas.get_lock().lock_short();
    // The file id 0xFFFFFFFF matches no cache file: the bucket belongs to the running render, and
    // its data cannot be read back yet.
    const ImageCacheBucket bucket = m_canvas.add_bucket(rect, 0xFFFFFFFFu);
    m_canvas.get_lock().unlock();
    if (bucket.index == 0xFFFFFFFFu) {  // outside the grid, logged by the canvas
        leave();
        return;
    }

    CoreVector<Part> parts;
    uint64_t chunks = 0;
    if (!skip_objects && thread_index >= 0) {
        for (ImageCacheObject* object : m_context.get_objects()) {
            if (!object || object->get_thread_data_count() == 0) continue;
            ImageCacheBucketData* data = object->get_thread_data(static_cast<unsigned int>(thread_index));
            if (!data) continue;
            // A size of 0 means the object has nothing for this bucket, and it gets no chunk.
            const uint32_t n = data->pre_serialize(bucket);
            if (n == 0) continue;
            parts.add(Part{data, object->get_id(), n});
            chunks += uint64_t(n) + ImageCacheRecord::HEADER_SIZE;
        }
    }
    // Two parts of 100 and 50 bytes make chunks 150 plus two headers; the total adds the bucket's
    // own header and its rectangle.
    const uint64_t total = chunks + ImageCacheRecord::HEADER_SIZE + ImageCacheRecord::BUCKET_RECT_SIZE;
    // A record is never split over two files, so one that exceeds the limit together with its time
    // stamp ends the render.
    if (total + TIME_STAMP_SIZE + 8 > ImageCacheFile::s_max_file_sz_bytes.load()) {
        CORE_LOG(1, "ImageCacheDisk: bucket (" << rect.x << ", " << rect.y << ", " << rect.z << ", " << rect.w
                                               << ") needs " << total << " bytes, more than a cache file holds\n");
        m_fail.store(true);
        leave();
        return;
    }
    int page_index = -1;
    char* window = reserve(static_cast<uint32_t>(total), page_index);
    if (!window) {
        leave();
        return;
    }
    ImageCacheDataSerialize out(window, static_cast<unsigned int>(total));
    ImageCacheRecord::write_bucket_header(out, rect, static_cast<uint32_t>(chunks));
    for (unsigned int i = 0; i < parts.get_count(); ++i) {
        ImageCacheRecord::write_header(out, parts[i].id, parts[i].size);
        // Exactly n bytes belong to the chunk, whatever serialize does.
        ImageCacheDataSerialize chunk(out.get_position(), parts[i].size);
        parts[i].data->serialize(bucket, chunk);
        // Pages are reused, so bytes that serialize left unwritten could still hold data of an
        // earlier bucket.
        std::memset(chunk.get_position(), 0, chunk.get_remaining());
        // The chunk has its own position over the same memory, so the outer one is moved past it
        // by hand.
        out.advance(parts[i].size);
    }
    Page& page = m_pool->pages[page_index];
    // The counts must be raised before the holder count drops: from then on a flush may read them
    // and reset the page.
    page.pixel_count.fetch_add(bucket.get_pixel_count());
    page.bucket_count.fetch_add(1);
    page.holders.fetch_sub(1);

    const int32_t pending = m_pending_buckets.fetch_add(1) + 1;
    const uint64_t now = m_flush_timer.get_elapsed_time();
    // Only a try: if another thread is already flushing, this one goes back to rendering instead
    // of waiting.
    if ((pending >= m_flush_threshold || now - m_last_flush_ms.load() > FLUSH_PERIOD_MS) && m_flush_lock.try_lock_long()) {
        m_last_flush_ms.store(m_flush_timer.get_elapsed_time());
        flush_locked();
        m_flush_lock.unlock();
    }
    leave();
}

bool ImageCacheDisk::flush_to_disk()
{
    if (!m_pool) return false;
    if (!enter()) return false;
    m_flush_lock.lock_long();
    const bool ok = flush_locked();
    m_flush_lock.unlock();
    leave();
    return ok;
}

// Writes all filled pages and adds their pixels to the progress. The caller must hold
// m_flush_lock. Returns true as well when there was nothing to write.
bool ImageCacheDisk::flush_locked(const bool& forced)
{
    if (m_fail.load()) return false;
    if (m_canvas.is_complete() && !forced) return true;
    PagePool& pool = *m_pool;
    int owned[PAGE_COUNT];
    int owned_count = 0;
    // Held while waiting for the writers, so no new window can be handed out. Writers leave
    // through the atomic count alone and do not need this lock, so the wait cannot block them.
    m_page_lock.lock_short();
    // Later buckets start on another page, as the current one is about to be taken over.
    pool.current = -1;
    for (int i = 0; i < pool.page_count; ++i) {
        Page& page = pool.pages[i];
        if (page.used == 0) continue;
        // Writers still copying hold the page; wait for them to leave.
        while (page.holders.fetch_add(FLUSH_OWNS) != 0) {
            // The claim is withdrawn before each retry. With three writers left the add returns 3,
            // so the 10000 are taken back; it succeeds when the add returns 0.
            page.holders.fetch_sub(FLUSH_OWNS);
            sys_thread_yield();
        }
        owned[owned_count++] = i;
    }
    m_page_lock.unlock();
    if (owned_count == 0) return true;

    SysTimer timer;
    uint64_t bytes = 0;
    uint32_t pixels = 0, buckets = 0;
    int written = 0;
    bool ok = true;
    for (int k = 0; k < owned_count && ok; ++k) {
        Page& page = pool.pages[owned[k]];
        const uint64_t n = uint64_t(page.used) + TIME_STAMP_SIZE;
        // Pages are not split either: one that does not fit with its stamp goes to the next file.
        // The old file is flushed before it is closed, since the flush at the end reaches just the
        // current one.
        if (!m_current_file || n + m_current_file->get_size() > ImageCacheFile::s_max_file_sz_bytes.load()) {
            if (m_current_file && m_current_file->is_open() && !m_current_file->flush()) {
                fail("Failed to write to file.\n");
                ok = false;
                break;
            }
            end_cache_file();
            m_current_file = begin_cache_file();
            if (!m_current_file) {
                fail("Failed to open new file.\n");
                ok = false;
                break;
            }
        }
        ImageCacheDataSerialize stamp(page.buffer + page.used, TIME_STAMP_SIZE);
        const int64_t now = static_cast<int64_t>(std::time(nullptr));
        ImageCacheRecord::write_header(stamp, ImageCacheRecord::TIME_STAMP, 8);
        stamp.write(&now, 8);
        ImageCacheDataSerialize data(page.buffer, static_cast<unsigned int>(n));
        // Moves the position to the end, so the buffer counts as filled, like one that was written
        // through.
        data.advance(static_cast<unsigned int>(n));
        // One write a page; the file is committed to disk once a flush.
        if ((s_write_hook && !s_write_hook()) || !m_current_file->write(data)) {
            fail("Failed to write to file.\n");
            ok = false;
            break;
        }
        const uint32_t page_buckets = page.bucket_count.load();
        // A store adds its bucket to this count after releasing the page, so the count can briefly
        // fall below zero.
        m_pending_buckets.fetch_sub(static_cast<int32_t>(page_buckets));
        pixels += page.pixel_count.load();
        buckets += page_buckets;
        bytes += n;
        ++written;
        // The page is reset, released and put on the free stack under one lock, so reserve() can
        // only pick it up empty and without holders.
        m_page_lock.lock_short();
        page.used = 0;
        page.pixel_count.store(0);
        page.bucket_count.store(0);
        page.holders.fetch_sub(FLUSH_OWNS);
        pool.free_stack[pool.free_count++] = owned[k];
        m_page_lock.unlock();
    }
    if (ok && written > 0 && !m_current_file->flush()) {
        fail("Failed to write to file.\n");
        ok = false;
        // The pages are written but not known to be on disk: they do not count.
        pixels = 0;
    }
    // Progress counts written pixels, not stored ones, so the canvas becomes complete only when
    // its last page has been flushed.
    m_canvas.add_progress(pixels);
    if (core_log_admits(4)) {
        uint64_t ms = timer.get_elapsed_time();
        if (ms < 1) ms = 1;
        const double seconds = double(ms) / 1000.0;
        char line[256];
        std::snprintf(line, sizeof(line), "Disk cache writes[%d] buckets[%d] %s in %0.2fs {%0.2fmb/s}\n", written,
                      int(buckets), size_text(bytes).get_data(), seconds, double(bytes) / 1048576.0 / seconds);
        CORE_LOG(4, line);
    }
    // Pages a failed flush could not write stay owned: nothing is stored
    // after a failure, and what reached the files stays there.
    if (!ok) return false;
    // Nothing more is expected for a complete canvas, so the current file is closed here without
    // waiting for finish().
    if (m_canvas.is_complete()) end_cache_file();
    return true;
}

bool ImageCacheDisk::finish()
{
    if (!enter()) return false;
    // Under the flush lock: a flush triggered by a late store must not meet
    // a closed current file.
    m_flush_lock.lock_long();
    if (m_pool) flush_locked();
    close_files();
    // A later start() then begins a new file instead of continuing the closed one.
    m_current_file = nullptr;
    m_flush_lock.unlock();
    leave();
    return true;
}
