/*
 * Loads a render cache back from its series of numbered files and reports on what it holds.
 * read_cache picks the files of the series, opens them and runs them in index order through
 * read_cache_file, which passes tagged records one by one to the parser for their kind. Settings
 * gather in the Object of the innermost open section, and the section's end turns them into the
 * canvas, the header or an object in the cache's context. Bucket records then go through those
 * objects' deserialize and onto the canvas. Sessions, time stamps and byte totals collected on the
 * way feed the printing methods.
 */
#include "qd_tile_cache/image_cache_reader.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include <OpenEXR/ImfThreading.h>

#include "qd_base/core_log.h"
#include "qd_system/sys_filesystem.h"
#include "qd_system/sys_timer.h"

namespace {

// A series of more files than this would hold petabytes; a larger number in
// a name is no index of ours (it would size the slot table).
constexpr unsigned int MAX_FILE_INDEX = 65535;

CoreString size_text(const uint64_t& bytes)
{
    char text[64];
    // Sizes stay in whole bytes up to 2047, so 1536 prints as {1536b} while 2048 prints as
    // {2.00kb}; megabytes start at 1048576.
    if (bytes < 2048) std::snprintf(text, sizeof(text), "{%db}", int(bytes));
    else if (bytes < 1048576) std::snprintf(text, sizeof(text), "{%0.2fkb}", double(bytes) / 1024.0);
    else std::snprintf(text, sizeof(text), "{%0.2fmb}", double(bytes) / 1048576.0);
    return CoreString(text);
}

CoreString hex_text(const uint32_t& value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%x", value);
    return CoreString(text);
}

// Times come from the file: sums and differences saturate instead of overflowing.
int64_t saturated_sub(const int64_t a, const int64_t b)
{
    int64_t r;
    // A difference can only overflow upwards when b is negative and downwards when it is not, so
    // the sign of b picks the limit: INT64_MAX - (-1) stays INT64_MAX.
    if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? INT64_MAX : INT64_MIN;
    return r;
}

int64_t saturated_add(const int64_t a, const int64_t b)
{
    int64_t r;
    // The mirror case of the subtraction: adding a negative b can only run off the low end.
    if (__builtin_add_overflow(a, b, &r)) return b < 0 ? INT64_MIN : INT64_MAX;
    return r;
}

// Hours are not wrapped into days, so 90061 seconds print as 25:01:01. A negative span, possible
// when the times in a file run backwards, prints as 00:00:00.
CoreString clock_text(const int64_t& seconds)
{
    const int64_t s = seconds < 0 ? 0 : seconds;
    char text[64];
    std::snprintf(text, sizeof(text), "%02lld:%02d:%02d", static_cast<long long>(s / 3600), int((s / 60) % 60),
                  int(s % 60));
    return CoreString(text);
}

CoreString time_text(const uint64_t& ms)
{
    char text[64];
    // 999 prints as {999ms} and 1500 as {1.50s}.
    if (ms > 999) std::snprintf(text, sizeof(text), "{%0.2fs}", double(ms) / 1000.0);
    else std::snprintf(text, sizeof(text), "{%llums}", static_cast<unsigned long long>(ms));
    return CoreString(text);
}

// Pads with dots to 80 characters before the line end; a title of 78 characters or more fills the
// line by itself and gets no dots, and an empty one gives a plain dotted rule. print relies on the
// line end being the last character when it adds a size.
CoreString heading_line(const CoreString& title)
{
    CoreString line;
    if (!title.is_empty()) {
        line += ".";
        line += title;
        line += " ";
    }
    while (line.get_length() < 80) line += '.';
    line += "\n";
    return line;
}

// Fields in a payload follow texts of any length and so may sit at any address; memcpy reads them
// without needing alignment, in the byte order of the machine.
uint32_t u32_at(const unsigned char* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The length of a zero-terminated text starting at p inside n bytes, or -1.
long long text_length(const unsigned char* p, const uint64_t& n)
{
    // The search stops at n, so a text whose closing zero is lacking gives -1 instead of running
    // past the payload.
    const void* zero = n ? std::memchr(p, 0, static_cast<size_t>(n)) : nullptr;
    return zero ? static_cast<const unsigned char*>(zero) - p : -1;
}

}  // namespace

ImageCacheReaderCallbacks::~ImageCacheReaderCallbacks() = default;

// The root has id 0 and collects settings that arrive while no section is open.
ImageCacheReader::ImageCacheReader(ImageCacheDisk& cache, bool live, ImageCacheReaderCallbacks* callbacks)
    : m_cache(cache), m_root(0, "global"), m_verbosity(3), m_live(live), m_callbacks(callbacks)
{
    // A live reader leaves the cache as it is, since load_object has to compare the settings in
    // the files with the objects already held.
    if (!m_live) m_cache.clear();
}

// m_objects and m_open_sections are not copied: the first owns its Objects through unique_ptr and
// the second points into them. The copy therefore has the history and the root's settings, but
// get_object_settings finds nothing in it until it reads for itself.
ImageCacheReader::ImageCacheReader(const ImageCacheReader& other)
    : m_cache(other.m_cache),
      m_history(other.m_history),
      m_root(other.m_root),
      m_verbosity(other.m_verbosity),
      m_live(other.m_live),
      m_callbacks(other.m_callbacks)
{
    // The copy keeps the root's settings without sharing a pointer to a made object.
    m_root.object = nullptr;
}

ImageCacheReader::~ImageCacheReader() = default;

// The count holds for the whole process, not for one reader. Zero, which negative counts become,
// makes OpenEXR work without worker threads.
void ImageCacheReader::set_thread_count(int count) { Imf::setGlobalThreadCount(count < 0 ? 0 : count); }

const char* ImageCacheReader::get_error_string(const Error& error)
{
    // Indexed by the enum value, so the order here has to follow Error from FILE_COMPLETE to
    // DESERIALIZE_FAIL.
    static const char* const s_names[] = {"FILE_COMPLETE",      "FILE_EOF",          "CACHE_INITIALIZE_FAIL",
                                          "MALFORMED_SECTION",  "BAD_HEADER_MAGIC",  "BUCKET_DATA_UNDERFLOW",
                                          "BUCKET_DATA_OVERFLOW", "DESERIALIZE_FAIL"};
    return error >= FILE_COMPLETE && error <= DESERIALIZE_FAIL ? s_names[error] : "UNKNOWN";
}

// Accepts names made of file_name, the identifier, decimal digits, a dot and the extension, and
// answers the number; other names give -1. Leading zeros are allowed, so 7 and 07 both give 7 and
// the caller has to settle the tie.
int ImageCacheReader::get_file_index(const CoreString& name, const CoreString& file_name, const char* extension)
{
    const char* const text = name.get_data();
    const char* const id = std::strstr(text, ImageCacheFile::get_identifier());
    if (!id) return -1;
    // The text before the identifier must be file_name and nothing more, which keeps out another
    // cache whose name merely begins the same way.
    if (size_t(id - text) != file_name.get_length() || std::strncmp(text, file_name.get_data(), file_name.get_length()) != 0)
        return -1;
    const size_t length = name.get_length();
    const size_t ext = std::strlen(extension);
    const char* const digits = id + std::strlen(ImageCacheFile::get_identifier());
    const char* const end = text + length - ext - 1;  // the "." before the extension
    if (length < ext + 1 || end < digits || *end != '.' || std::strcmp(end + 1, extension) != 0) return -1;
    // A name without digits is refused here; otherwise the loop below would not run and it would
    // pass as index 0.
    if (end == digits) return -1;
    unsigned long value = 0;
    for (const char* p = digits; p < end; ++p) {
        if (*p < '0' || *p > '9') return -1;
        value = value * 10 + unsigned(*p - '0');
        // Testing after each digit also keeps value from overflowing: it is at most 65535 before a
        // step and so at most 655359 after it, however many digits follow.
        if (value > MAX_FILE_INDEX) return -1;
    }
    return static_cast<int>(value);
}

CoreString ImageCacheReader::get_cache_file_names() const
{
    CoreString names;
    for (unsigned int i = 0; i < m_cache.m_files.get_count(); ++i) {
        // A slot is null where the series has a gap or where read_cache dropped the file.
        if (!m_cache.m_files[i]) continue;
        if (!names.is_empty()) names += " ";
        names += m_cache.m_files[i]->get_name();
    }
    return names;
}

// ---------------------------------------------------------------------------
// Object contexts

ImageCacheReader::Object* ImageCacheReader::get_object_context(const unsigned int& id)
{
    // m_root is not in this list, so a section with id 0 gets an Object of its own.
    for (const std::unique_ptr<Object>& object : m_objects)
        if (object->settings.get_id() == id) return object.get();
    return nullptr;
}

// The files of a series can repeat the same sections, so an id met before gets its existing Object
// back, under its first name and with its byte total still counting. The stack may hold plain
// pointers because the Objects are allocated singly and stay put when m_objects grows.
ImageCacheReader::Object* ImageCacheReader::begin_object_context(const CoreString& name, const unsigned int& id)
{
    Object* object = get_object_context(id);
    if (!object) {
        m_objects.emplace_back(new Object(id, name));
        object = m_objects.back().get();
    }
    m_open_sections.push_back(object);
    return object;
}

bool ImageCacheReader::end_object_context(const unsigned int& id)
{
    // Sections close innermost first. After begin 5 and begin 7, an end for 5 is refused and the
    // stack is left as it was.
    if (m_open_sections.empty() || m_open_sections.back()->settings.get_id() != id) return false;
    m_open_sections.pop_back();
    return true;
}

ImageCacheReader::Object* ImageCacheReader::get_current_object_context()
{
    // Never null: outside any section the root stands in.
    return m_open_sections.empty() ? &m_root : m_open_sections.back();
}

ImageCacheObjectSettings* ImageCacheReader::get_object_settings(unsigned int id)
{
    // The pointer leads into the Object this reader owns, so it must not outlive the reader; it is
    // null when no section with the id has been read.
    Object* object = get_object_context(id);
    return object ? &object->settings : nullptr;
}

// ---------------------------------------------------------------------------
// Reading

ImageCacheReader::Status ImageCacheReader::read_cache()
{
    // Works in three passes: open the files that belong to the series, place them in slots by
    // index, then read them. STATUS_FAILED means that no file could be opened; files dropped in
    // the last pass do not change the result.
    const CoreString& name = m_cache.get_name();
    const CoreString folder = SysFilesystem::get_folder(name);
    const CoreString file_name = SysFilesystem::get_filename(name);
    if (m_verbosity > 0) CORE_LOG(3, "Scanning for cache {'" << name << "'}\n");
    const CoreVector<CoreString> entries =
        SysFilesystem::get_files(folder.is_empty() ? CoreString(".") : folder, true, nullptr);
    ImageCacheFile::set_verbose(false);

    std::vector<std::unique_ptr<ImageCacheFile>> kept;
    int largest = -1;
    for (const CoreString& entry : entries) {
        const int index = get_file_index(entry, file_name, ImageCacheDisk::get_extension());
        if (index < 0) continue;
        CoreString path(folder);
        if (!path.is_empty()) path += "/";
        path += entry;
        std::unique_ptr<ImageCacheFile> file(new ImageCacheFile(ImageCacheFile::MAGIC, ImageCacheFile::VERSION, index));
        const ImageCacheFile::Status status = file->open_read(path, m_live);
        if (status != ImageCacheFile::OPENED) {
            CORE_LOG(1, "'" << path << "': " << ImageCacheFile::get_error_str(status) << "\n");
            // Deleting is left to a live reader, and here to a file too short to hold its own
            // header. Files that fail to open for another reason stay on disk and are passed over.
            if (status == ImageCacheFile::HEADER_EOF && m_live) file->delete_from_filesystem();
            continue;
        }
        // Files that did not open have been skipped by now, so they do not widen the slot table.
        if (index > largest) largest = index;
        kept.push_back(std::move(file));
    }
    if (kept.empty()) {
        CORE_LOG(3, "No cache files found.\n");
        return STATUS_FAILED;
    }
    if (m_verbosity > 0 && kept.size() > 1) CORE_LOG(3, "Found [" << int(kept.size()) << "] cache files.\n");

    // The cache's slots by index; a second name of the same index (shot.qd.7
    // and shot.qd.07) is not read.
    for (unsigned int i = 0; i < m_cache.m_files.get_count(); ++i) delete m_cache.m_files[i];
    // The files behind the old slots are deleted by now, so the slots must go, and m_current_file
    // with them, as it can point at one of those files.
    m_cache.m_files.remove_all();
    m_cache.m_current_file = nullptr;
    // One slot for each index up to the largest. Files 0 and 3 give four slots with 1 and 2 null,
    // which is why loops over the slots test for null.
    for (int i = 0; i <= largest; ++i) m_cache.m_files.add(nullptr);
    for (std::unique_ptr<ImageCacheFile>& file : kept) {
        ImageCacheFile*& slot = m_cache.m_files[static_cast<unsigned int>(file->get_index())];
        // The first file to claim an index wins and its ownership passes to the slot; a later one
        // stays in kept.
        if (!slot) slot = file.release();
    }
    // Deletes the files that found their slot taken.
    kept.clear();

    for (unsigned int i = 0; i < m_cache.m_files.get_count(); ++i) {
        ImageCacheFile* file = m_cache.m_files[i];
        if (!file) continue;
        // Marks how far the canvas and the history had come before this file, so that what it adds
        // can be taken back if it is dropped.
        const unsigned int buckets_before = m_cache.m_canvas.get_bucket_count();
        const size_t sessions_before = m_history.size();
        const ReadStatus status = read_cache_file(*file);
        // A corrupted file is removed from disk by a live reader, while one that is merely ignored
        // leaves the cache but stays on disk.
        if (status == READ_CORRUPTED && m_live) file->delete_from_filesystem();
        if (status != READ_OK) {
            // Buckets of a file that is not kept would be taken as rendered.
            m_cache.m_canvas.remove_buckets_from(buckets_before);
            // Sessions of the dropped file go as well. The progress count needs no such step,
            // because read_cache_file sets it just before answering READ_OK.
            if (m_history.size() > sessions_before)
                m_history.erase(m_history.begin() + static_cast<std::ptrdiff_t>(sessions_before), m_history.end());
            file->close();
            delete file;
            m_cache.m_files[i] = nullptr;
        }
    }
    // An unfinished live cache goes on in the file of the highest index. The pointer is null if
    // that file was dropped above, and stays null when no pixels remain.
    if (m_live && m_cache.m_canvas.get_progress_count() < m_cache.m_canvas.get_progress_max())
        m_cache.m_current_file = m_cache.m_files[m_cache.m_files.get_count() - 1];
    return STATUS_OK;
}

ImageCacheReader::Status ImageCacheReader::read_cache_content()
{
    // Goes through the files that read_cache left in the slots a second time, opened as not live,
    // with the same record parsers. A file that fails to reopen is logged and skipped but keeps
    // its slot.
    for (unsigned int i = 0; i < m_cache.m_files.get_count(); ++i) {
        ImageCacheFile* file = m_cache.m_files[i];
        if (!file) continue;
        // The path is copied first because the file is closed before it is opened again under the
        // same name.
        const CoreString path = file->get_name();
        file->close();
        const ImageCacheFile::Status status = file->open_read(path, false);
        if (status != ImageCacheFile::OPENED) {
            CORE_LOG(1, "'" << path << "': " << ImageCacheFile::get_error_str(status) << "\n");
            continue;
        }
        read_cache_file(*file);
    }
    return STATUS_OK;
}

// What the read of one cache file keeps from record to record.
struct ImageCacheReader::FileRead {
    // running continues from the canvas's count, so the progress noted for sessions and time
    // stamps covers the whole cache and not just this file.
    FileRead(ImageCacheFile& cache_file, ImageCacheCanvas& cache_canvas)
        : file(cache_file), canvas(cache_canvas), running(cache_canvas.get_progress_count())
    {
    }

    // Reads n payload bytes into the scratch buffer.
    bool read_payload(const uint32_t& n)
    {
        try {
            // The buffer grows but never shrinks, so it can be longer than the current payload;
            // the parsers must go by the record's size and not by scratch.size().
            if (scratch.size() < n) scratch.resize(n);
        } catch (const std::bad_alloc&) {
            // The size comes from the file, so a failed allocation is reported like a failed read
            // instead of ending the program.
            return false;
        }
        return file.read(scratch.data(), n);
    }

    ImageCacheFile& file;
    ImageCacheCanvas& canvas;
    // Shared by all records of the file: the next read_payload overwrites the last payload.
    std::vector<unsigned char> scratch;
    uint32_t running;          // the progress count, buckets read included
    bool content_met = false;  // a session or a bucket: the sections are whole
    bool ignored = false;      // an object of the cache has no section in the file
};

// READ_OK includes a file damaged after its first session or bucket, as the records before the
// damage are kept. READ_CORRUPTED means damage, or a section left open, before that point.
// READ_IGNORED means the file's objects or settings do not fit the cache.
ImageCacheReader::ReadStatus ImageCacheReader::read_cache_file(ImageCacheFile& file)
{
    if (m_verbosity > 0) CORE_LOG(3, "Reading cache file '" << file.get_name() << "'\n");
    FileRead read(file, m_cache.m_canvas);
    // The end of the last whole record read with no section open: what a
    // damaged tail is cut back to.
    uint32_t whole_end = file.get_position();
    uint32_t last_kind = 0;
    Error error = FILE_COMPLETE;

    while (file.get_position() < file.get_size() && error == FILE_COMPLETE) {
        // Standing still while a section is open makes a cut go back to the start of the outermost
        // one. If a section begins at 100 and the setting at 140 is damaged, the file is cut at
        // 100.
        if (m_open_sections.empty()) whole_end = file.get_position();
        uint32_t header[3];
        if (!file.read(header, 12)) {
            error = FILE_EOF;
            break;
        }
        if (header[0] != ImageCacheRecord::TAG) {
            error = BAD_HEADER_MAGIC;
            break;
        }
        const uint32_t kind = header[1], size = header[2];
        // Kept for the error message. When the damage lies in a header itself, this still names
        // the record before it.
        last_kind = kind;
        if (m_verbosity > 8 && kind != ImageCacheRecord::BUCKET) CORE_LOG_DEBUG("<" << hex_text(kind) << ">" << size_text(size) << "\n");
        // Every record lies inside the file: a size beyond it is a cut tail.
        const uint64_t body = uint64_t(size) + (kind == ImageCacheRecord::BUCKET ? ImageCacheRecord::BUCKET_RECT_SIZE : 0);
        // A bucket's size field counts its chunks but not its rectangle, which body adds; 64 bits
        // keep that sum from wrapping for a size near the 32-bit limit.
        if (body > file.get_bytes_left()) {
            error = FILE_EOF;
            break;
        }
        // Sessions, buckets and time stamps never lie inside a section.
        const bool content = kind == ImageCacheRecord::SESSION || kind == ImageCacheRecord::BUCKET ||
                             kind == ImageCacheRecord::TIME_STAMP;
        if (content && !m_open_sections.empty()) {
            error = MALFORMED_SECTION;
            break;
        }
        error = read_record(read, kind, size, body);
        // The flag comes with FILE_COMPLETE, so the loop would carry on without this test. The
        // stack belongs to the reader and must be empty before the next file.
        if (read.ignored) {
            m_open_sections.clear();
            return READ_IGNORED;
        }
    }
    // The loop notes the position at the start of a record, so the end of the very last one has to
    // be taken here.
    if (error == FILE_COMPLETE && m_open_sections.empty()) whole_end = file.get_position();
    // Sections still open at the end after whole content are a cut tail: the
    // file goes back to the last whole record like any damaged tail.
    if (error == FILE_COMPLETE && !m_open_sections.empty() && read.content_met) error = FILE_EOF;

    // The file is readable but its settings differ from those of the cache, so it is neither cut
    // nor reported as corrupted.
    if (error == CACHE_INITIALIZE_FAIL) {
        m_open_sections.clear();
        CORE_LOG(2, "ImageCacheReader: Ignoring cache file '" << file.get_name() << "'\n");
        return READ_IGNORED;
    }
    if (error != FILE_COMPLETE) {
        char text[128];
        std::snprintf(text, sizeof(text), "%s : magic<%x>", get_error_string(error), last_kind);
        if (error == MALFORMED_SECTION)
            CORE_LOG(1, "ImageCacheReader: Malformed section('" << get_current_object_context()->settings.get_name() << "')\n\n");
        if (error == BAD_HEADER_MAGIC) CORE_LOG(2, "File is corrupted @" << file.get_position() << "\n");
        // What came before the damaged record is whole: a live reader cuts the
        // file there so that the resumed render appends after whole records.
        if (m_live) {
            CORE_LOG(2, "ImageCacheReader: " << text << ": file is truncated. Rewinding to " << whole_end << ".\n");
            file.truncate(whole_end);
        }
        // Damage before the first session or bucket leaves no whole header;
        // after it, sections opened by the damaged tail are dropped with it.
        if (!read.content_met) {
            m_open_sections.clear();
            return READ_CORRUPTED;
        }
        // With content met, the method goes on to READ_OK below even after an error, keeping what
        // was read.
        m_open_sections.clear();
    }
    // The stack is still filled here just in one case: the file ended without an error inside a
    // section and before any session or bucket.
    if (m_open_sections.empty()) {
        // Setting the count this late means that pixels of a rejected file are never counted as
        // progress.
        read.canvas.set_progress_count(read.running);
        return READ_OK;
    }
    CoreString dump("ImageCacheReader: corrupted file. Unterminated attr sections found : stack dump : \n");
    // Innermost section first.
    for (auto it = m_open_sections.rbegin(); it != m_open_sections.rend(); ++it) {
        dump += (*it)->settings.get_name();
        dump += "\n";
    }
    dump += "\n";
    CORE_LOG(2, dump);
    m_open_sections.clear();
    return READ_CORRUPTED;
}

ImageCacheReader::Error ImageCacheReader::read_record(FileRead& read, const uint32_t& kind, const uint32_t& size,
                                                      const uint64_t& body)
{
    // A parser that answers FILE_COMPLETE must leave the position at the record's end, because the
    // next header is read from there.
    switch (kind) {
    case ImageCacheRecord::SECTION_BEGIN: return read_section_begin(read, size);
    case ImageCacheRecord::SETTING: return read_setting(read, size);
    case ImageCacheRecord::SECTION_END: return read_section_end(read, size);
    case ImageCacheRecord::SESSION: return read_session(read, size);
    case ImageCacheRecord::BUCKET: return read_bucket(read, size, body);
    case ImageCacheRecord::TIME_STAMP: return read_time_stamp(read, size);
    default:
        CORE_LOG_WARNING("unknown data<" << hex_text(kind) << "> skipping[" << int(size) << "b]...\n");
        // The size in the header is enough to step over a kind that is not known here, so such a
        // record does not stop the read.
        return read.file.skip(size) ? FILE_COMPLETE : FILE_EOF;
    }
}

// u32 object id, the object's name.
ImageCacheReader::Error ImageCacheReader::read_section_begin(FileRead& read, const uint32_t& size)
{
    // Four bytes of id and at least the closing zero of the name.
    if (size < 5 || !read.read_payload(size)) return size < 5 ? BAD_HEADER_MAGIC : FILE_EOF;
    const long long length = text_length(read.scratch.data() + 4, size - 4);
    if (length < 0) return BAD_HEADER_MAGIC;
    // Bounds how deeply a file can nest its sections; the one beyond the limit is not opened.
    if (m_open_sections.size() >= MAX_OPEN_SECTIONS) return MALFORMED_SECTION;
    begin_object_context(CoreString(reinterpret_cast<const char*>(read.scratch.data() + 4), int(length)),
                         u32_at(read.scratch.data()));
    return FILE_COMPLETE;
}

// The key, type, overridable, doc, [type size], [count] and value of one
// setting of the current object.
ImageCacheReader::Error ImageCacheReader::read_setting(FileRead& read, const uint32_t& size)
{
    if (!read.read_payload(size)) return FILE_EOF;
    const unsigned char* p = read.scratch.data();
    const unsigned char* const end = p + size;
    const long long key_length = text_length(p, size);
    // After the key's closing zero come at least five more bytes: four of type and one for
    // overridable. A 5-letter key, an empty doc and a scalar of 4 bytes make a payload of 6 + 5 +
    // 1 + 4 = 16 bytes.
    if (key_length < 0 || uint64_t(end - p) < uint64_t(key_length) + 1 + 5) return BAD_HEADER_MAGIC;
    const CoreString key(reinterpret_cast<const char*>(p), int(key_length));
    p += key_length + 1;
    const uint32_t type = u32_at(p);
    const bool overridable = p[4] != 0;
    p += 5;
    const long long doc_length = text_length(p, uint64_t(end - p));
    if (doc_length < 0) return BAD_HEADER_MAGIC;
    const CoreString doc(reinterpret_cast<const char*>(p), int(doc_length));
    p += doc_length + 1;
    uint32_t type_size = 0, count = 0;
    // Types below TYPE_STRING carry neither field, a string has just the count, and types above it
    // have the type size followed by the count, 8 bytes together.
    const size_t fields = (type > ImageCacheSetting::TYPE_STRING ? 4u : 0u) + (type >= ImageCacheSetting::TYPE_STRING ? 4u : 0u);
    if (uint64_t(end - p) < fields) return BAD_HEADER_MAGIC;
    if (type > ImageCacheSetting::TYPE_STRING) {
        type_size = u32_at(p);
        p += 4;
    }
    if (type >= ImageCacheSetting::TYPE_STRING) {
        count = u32_at(p);
        p += 4;
    }
    // Where the value's length comes from depends on the type: the type's own size for scalars,
    // the count for a string, the type size field for a whole string array, and count times type
    // size for other arrays. Three elements of 12 bytes give 36. The product is taken in 64 bits
    // so that two large fields cannot wrap to a small length.
    uint64_t value_bytes = 0;
    if (type <= ImageCacheSetting::TYPE_TIME) {
        // For scalars the size is taken from the type and not from the file; a null has no value
        // bytes.
        type_size = type == ImageCacheSetting::TYPE_NULL ? 0 : uint32_t(ImageCacheSetting::get_type_size(type));
        value_bytes = type_size;
    } else if (type == ImageCacheSetting::TYPE_STRING) {
        value_bytes = count;
    } else if (type == ImageCacheSetting::TYPE_STRING_ARRAY) {
        value_bytes = type_size;
    } else {
        value_bytes = uint64_t(count) * type_size;
    }
    ImageCacheSetting setting;
    // The length is tested first, so assign_from_record is not called with a value that reaches
    // past the payload, and the cast to 32 bits loses nothing. Bytes left over after the value are
    // ignored.
    if (value_bytes > uint64_t(end - p) ||
        !setting.assign_from_record(type, overridable, doc, type_size, count, p, static_cast<uint32_t>(value_bytes)))
        return BAD_HEADER_MAGIC;
    get_current_object_context()->settings[key] = setting;
    return FILE_COMPLETE;
}

// u32 object id: the current object is made from its settings and closed.
ImageCacheReader::Error ImageCacheReader::read_section_end(FileRead& read, const uint32_t& size)
{
    // The id is all that is used; a longer payload is still read whole, which keeps the file at
    // the start of the next record.
    if (size < 4 || !read.read_payload(size)) return size < 4 ? BAD_HEADER_MAGIC : FILE_EOF;
    if (m_open_sections.empty()) return MALFORMED_SECTION;
    Object* current = get_current_object_context();
    // Overrides go in before the object is made or compared, so both see the overridden values.
    ImageCacheFactory::get_factory().get_overrides().apply(current->settings);
    bool ok = true;
    ImageCacheObjectBase* object = load_object(current->settings, nullptr, ok);
    // ok is false when the settings clash with those of the cache. A null object with ok still
    // true lets the read go on, and chunks for an id that the cache does not hold are passed over
    // later.
    if (!ok) return CACHE_INITIALIZE_FAIL;
    current->object = object;
    return end_object_context(u32_at(read.scratch.data())) ? FILE_COMPLETE : MALFORMED_SECTION;
}

// The start time and host name of a render session; every object of the
// cache must have had its section by now.
ImageCacheReader::Error ImageCacheReader::read_session(FileRead& read, const uint32_t& size)
{
    for (ImageCacheObject* object : m_cache.m_context.get_objects()) {
        if (!object) continue;
        const Object* context = get_object_context(object->get_id());
        // context->object is null when the section was read but load_object could make nothing of
        // it; that counts as missing too.
        if (!context || !context->object || context->object->get_id() != object->get_id()) {
            CORE_LOG(2, "Cache file is missing object '" << object->get_name() << "'.Ignoring cache file '"
                                                         << read.file.get_name() << "'\n");
            // An object that is not covered is no damage, so this is flagged apart from the error
            // codes, and read_cache_file then leaves the file uncut.
            read.ignored = true;
            return FILE_COMPLETE;
        }
    }
    if (size != ImageCacheRecord::SESSION_SIZE) return BAD_HEADER_MAGIC;
    if (!read.read_payload(size)) return FILE_EOF;
    Session session;
    std::memcpy(&session.start_time, read.scratch.data(), 8);
    // Forces an end on the host name, so that a field filled to its last byte cannot make the
    // string run on past the payload.
    read.scratch[8 + ImageCacheRecord::HOST_NAME_SIZE - 1] = 0;
    session.host_name = CoreString(reinterpret_cast<const char*>(read.scratch.data() + 8));
    // Pixels already done when the session began; print_history tells a resumed render from a new
    // one by this being nonzero.
    session.start_progress = read.running;
    m_history.push_back(std::move(session));
    read.content_met = true;
    return FILE_COMPLETE;
}

// A bucket's rectangle, then its chunks, one per object, handed to the
// objects once they are known to fill the record exactly.
ImageCacheReader::Error ImageCacheReader::read_bucket(FileRead& read, const uint32_t& size, const uint64_t& body)
{
    ImageCacheFile& file = read.file;
    ImageCacheCanvas& canvas = read.canvas;
    // Set before the checks below, so that damage in this very bucket costs the file its tail and
    // not all of its content.
    read.content_met = true;
    // Without a canvas there is nothing to check the rectangle against, so the whole body is
    // stepped over and the bucket is not recorded.
    if (!canvas.is_init()) return file.skip(body) ? FILE_COMPLETE : FILE_EOF;
    int32_t r[4];
    if (!file.read(r, 16)) return FILE_EOF;
    const RUzuzVec4<int> rect(r[0], r[1], r[2], r[3]);
    if (m_verbosity > 8)
        CORE_LOG_DEBUG("<bucket> [" << rect.x << " " << rect.y << " " << rect.z << " " << rect.w << "] "
                                    << size_text(size) << "\n");
    // A bucket of the canvas: 1 to max bucket size pixels a side,
    // inside the data region.
    const RUzuzVec4<int>& data = canvas.get_data_region();
    // Zero or less means no limit on the side.
    const int max_side = canvas.get_max_bucket_size();
    // The sums are taken in 64 bits so that an extreme position cannot wrap into the region. With
    // a region from 0 to 1920, a bucket at x 1900 may be 20 wide, but 32 would end at 1932 and is
    // refused.
    if (rect.z < 1 || rect.w < 1 || (max_side > 0 && (rect.z > max_side || rect.w > max_side)) ||
        rect.x < data.x || rect.y < data.y || int64_t(rect.x) + rect.z > int64_t(data.x) + data.z ||
        int64_t(rect.y) + rect.w > int64_t(data.y) + data.w)
        return BAD_HEADER_MAGIC;
    // The chunks must fill the record exactly before any is handed
    // out. The usual bucket has one chunk: its header alone shows it.
    const uint32_t chunks_start = file.get_position();
    uint32_t first[3] = {0, 0, 0};
    bool first_pending = false;
    // A size of 0 is a bucket without chunks, which is still added to the canvas.
    if (size > 0) {
        if (size < 12 || !file.read(first, 12) || first[0] != ImageCacheRecord::TAG || first[2] > size - 12)
            return BAD_HEADER_MAGIC;
        // In a record of 112 bytes, a first chunk of 100 fills it with its 12-byte header. The
        // file then stands at the chunk's data and the walk below is not needed.
        first_pending = first[2] == size - 12;
        if (!first_pending) {
            // Walks the headers without handing out data. Chunks of 40 and 48 bytes in a record of
            // 112 leave 112 - 12 - 40 = 60 after the first and 60 - 12 - 48 = 0 after the second.
            uint64_t left = size - 12 - uint64_t(first[2]);
            bool whole = file.skip(first[2]);
            while (whole && left > 0) {
                uint32_t chunk[3];
                // The order matters: left must be known to be at least 12 before 12 is taken from
                // it, or the unsigned difference would wrap.
                whole = left >= 12 && file.read(chunk, 12) && chunk[0] == ImageCacheRecord::TAG &&
                        chunk[2] <= left - 12 && file.skip(chunk[2]);
                if (whole) left -= 12 + uint64_t(chunk[2]);
            }
            // Back to the first chunk header for the pass that hands the data out.
            if (!whole || !file.set_position(chunks_start)) return BAD_HEADER_MAGIC;
        }
    }
    uint64_t left = size;
    while (left > 0) {
        uint32_t chunk[3];
        // The only chunk's header was consumed by the check above, so it is taken from there
        // instead of from the file.
        if (first_pending) {
            std::memcpy(chunk, first, sizeof(chunk));
            first_pending = false;
        } else if (!file.read(chunk, 12)) {
            return FILE_EOF;
        }
        const uint32_t n = chunk[2];
        // Fixed before the object reads, so that one which reads too little or too much of its
        // chunk cannot shift the chunks after it.
        const uint32_t chunk_end = file.get_position() + n;
        left -= 12 + uint64_t(n);
        // Counts the bytes for any section met, even when the cache holds no object for it; the
        // summaries print this total.
        if (Object* context = get_object_context(chunk[1])) context->byte_total += n;
        ImageCacheObject* object = m_cache.get_object(chunk[1]);
        if (object) {
            if (m_verbosity > 8) CORE_LOG_DEBUG("  <" << object->get_name() << "> " << size_text(n) << "\n");
            // The bucket joins the canvas after its chunks are handed out, so the present count
            // serves as its index.
            const ImageCacheBucket bucket(rect, canvas.get_bucket_count(), static_cast<unsigned int>(file.get_index()));
            ImageCacheDataStream stream(&file, n);
            // Returning here skips add_bucket, so a bucket that an object could not take is not
            // counted as rendered.
            if (!object->deserialize(bucket, stream)) return DESERIALIZE_FAIL;
        }
        // Chunks of objects the cache does not hold are passed over.
        if (file.get_position() != chunk_end && !file.set_position(chunk_end)) return FILE_EOF;
    }
    canvas.add_bucket(rect, static_cast<unsigned int>(file.get_index()));
    // A bucket of 64 by 64 adds 4096.
    read.running += static_cast<uint32_t>(uint64_t(rect.z) * uint64_t(rect.w));
    return FILE_COMPLETE;
}

// i64 time, for the last session.
ImageCacheReader::Error ImageCacheReader::read_time_stamp(FileRead& read, const uint32_t& size)
{
    int64_t time = 0;
    if (size != 8) return BAD_HEADER_MAGIC;
    if (!read.file.read(&time, 8)) return FILE_EOF;
    // A stamp before any session has nothing to belong to and is dropped after being read. The
    // progress stored with it is the count at this point in the file.
    if (!m_history.empty()) m_history.back().time_stamps.push_back(TimeStamp{time, read.running});
    return FILE_COMPLETE;
}

// The caller does not own the result: the canvas and header are members of the cache, and other
// objects belong to its context. Null with ok true means that no object could be made; ok false
// means that the settings contradict the cache.
ImageCacheObjectBase* ImageCacheReader::load_object(ImageCacheObjectSettings& settings, OfObject* scene_object, bool& ok)
{
    ok = true;
    ImageCacheCanvas& canvas = m_cache.m_canvas;
    const unsigned int id = settings.get_id();
    if (id == ImageCacheObjectBase::ID_CANVAS) {
        // The first canvas section sets the canvas up; after that, sections must match it, which
        // keeps files of differing canvases out of one cache.
        if (canvas.is_init()) {
            ImageCacheObjectSettings current(canvas);
            if (!current.is_match(settings)) {
                CORE_LOG(2, "ImageCacheDisk: Canvas settings mismatch.\n");
                ok = false;
            }
        } else {
            canvas.fetch_settings(settings);
            canvas.init();
        }
        return &canvas;
    }
    if (id == ImageCacheObjectBase::ID_HEADER) {
        // Headers are not compared, so with several files the one read last stands, and the
        // callback runs for each header section.
        m_cache.m_header.fetch_settings(settings);
        if (m_callbacks) m_callbacks->on_header_settings(settings);
        return &m_cache.m_header;
    }
    ImageCacheFactory& factory = ImageCacheFactory::get_factory();
    if (ImageCacheObject* held = m_cache.m_context.find_object(id)) {
        ImageCacheObjectSettings current(*held);
        // The object made for the comparison goes into a context of its own, so it never joins the
        // objects of the cache.
        ImageCacheContext scratch;
        // A copy, because the factory takes settings it may change, and those of the section are
        // to stay as read.
        ImageCacheObjectSettings from_file(settings);
        ImageCacheObject* check = factory.create_object(&canvas, nullptr, id, &scratch, &from_file);
        // The section then has no object, and read_session will ignore the file because the held
        // object is not covered.
        if (!check) return nullptr;
        // Both sides of the comparison are taken from an object of this kind, rather than one of
        // them straight from the file.
        ImageCacheObjectSettings checked(*check);
        if (!current.is_match(checked)) {
            CORE_LOG(2, "ImageCacheDisk: '" << held->get_name() << "' settings mismatch.\n");
            ok = false;
            return nullptr;
        }
        // Has to come before the file's buckets reach the object through deserialize.
        held->pre_deserialize();
        return held;
    }
    // A kind the cache does not hold yet is made in the cache's own context, where later files
    // find it as held and are checked against it.
    ImageCacheObject* object = factory.create_object(&canvas, scene_object, id, &m_cache.m_context, &settings);
    if (!object) return nullptr;
    object->fetch_settings(settings);
    object->pre_deserialize();
    return object;
}

void ImageCacheReader::apply_factory_overrides()
{
    ImageCacheFactory& factory = ImageCacheFactory::get_factory();
    for (ImageCacheObject* object : m_cache.m_context.get_objects()) {
        if (!object) continue;
        Object* context = get_object_context(object->get_id());
        if (!context) continue;
        // The overrides are written into the section's settings first and the object then fetches
        // the result. Objects for which no section was read keep what they have.
        factory.get_overrides().apply(context->settings);
        object->fetch_settings(context->settings);
    }
}

// ---------------------------------------------------------------------------
// Targets

ImageCacheTarget ImageCacheReader::verify_targets()
{
    // Stops at the first target that is not complete and returns that one. If all are complete the
    // last is returned, and without any target the status stays TARGET_UNKNOWN.
    ImageCacheTarget target;
    for (ImageCacheObject* object : m_cache.m_context.get_objects()) {
        if (!object || !object->has_target()) continue;
        object->query_target(target);
        // The test saves building the description when the log would drop it.
        if (core_log_admits(3)) CORE_LOG(3, target.get_description(m_cache.m_canvas.get_progress_max()) << "\n");
        if (target != ImageCacheTarget::TARGET_COMPLETE) break;
    }
    return target;
}

ImageCacheReader::Status ImageCacheReader::write_targets(ImageCacheTarget* target, bool skip_existing)
{
    int failures = 0;
    const ImageCacheCanvas& canvas = m_cache.m_canvas;
    for (ImageCacheObject* object : m_cache.m_context.get_objects()) {
        if (!object || !object->has_target()) continue;
        ImageCacheTarget own;
        if (!target) object->query_target(own);
        // A target given by the caller stands for all objects; otherwise each one is asked for its
        // own state.
        const ImageCacheTarget& state = target ? *target : own;
        if (skip_existing) {
            if (state == ImageCacheTarget::TARGET_COMPLETE) {
                CORE_LOG(3, "Skipping write : file target '" << state.get_name() << "' exists.\n");
                continue;
            }
            // An unfinished target is up to date when it lacks as many pixels as the cache does:
            // with 600 of 1000 pixels cached, one that still lacks 400 is left alone.
            if (state == ImageCacheTarget::TARGET_INCOMPLETE &&
                state.get_remaining_pixel_count() == canvas.get_progress_max() - canvas.get_progress_count()) {
                CORE_LOG(3, "Skipping write : file target '" << state.get_name() << "' is synchronized with cache.\n");
                continue;
            }
        }
        if (state == ImageCacheTarget::TARGET_INCOMPLETE || state == ImageCacheTarget::TARGET_COMPLETE)
            CORE_LOG(3, "Overwriting target file...\n");
        SysTimer timer;
        if (!object->write_target()) {
            CORE_LOG(1, "Failure to write target for object('" << object->get_name() << "')\n");
            // One failure does not stop the others from being written, but it makes the result
            // STATUS_FAILED.
            ++failures;
        } else {
            CORE_LOG(3, "Written in " << time_text(timer.get_elapsed_time()) << "\n");
        }
    }
    return failures ? STATUS_FAILED : STATUS_OK;
}

ImageCacheReader::Status ImageCacheReader::write_to(OfObject* scene_object)
{
    for (ImageCacheObject* object : m_cache.m_context.get_objects()) {
        if (!object) continue;
        // The scene object's type lives outside this library: only its address is known here.
        CORE_LOG(3, "Writing '" << object->get_name() << "' to '" << static_cast<const void*>(scene_object) << "'...\n");
        SysTimer timer;
        // A failure is logged and the next object still gets its turn; the result does not show
        // it.
        if (object->write_to(scene_object)) CORE_LOG(3, "Written in " << time_text(timer.get_elapsed_time()) << "\n");
        else CORE_LOG(2, "Failed\n");
    }
    return STATUS_OK;
}

// ---------------------------------------------------------------------------
// History and prints

bool ImageCacheReader::get_progress_stats(ProgressStats& stats) const
{
    // Two sessions running from 100 to 160 and from 200 to 250 give 60 + 50 = 110 seconds of
    // rendering, a job of 250 - 100 = 150, and so 40 of down time.
    if (m_history.empty()) return false;
    stats = ProgressStats();
    // A session's last stamp serves as its end; one without stamps adds no render time.
    for (const Session& session : m_history)
        if (!session.time_stamps.empty())
            stats.total_render_time = saturated_add(stats.total_render_time,
                                                    saturated_sub(session.time_stamps.back().time, session.start_time));
    const Session& last = m_history.back();
    const int64_t end_time = last.time_stamps.empty() ? last.start_time : last.time_stamps.back().time;
    const uint32_t end_progress = last.time_stamps.empty() ? last.start_progress : last.time_stamps.back().progress;
    stats.job_duration = saturated_sub(end_time, m_history.front().start_time);
    // While a live cache is unfinished the job is still running, so its duration is measured up to
    // now and not to the last stamp.
    if (m_live && !m_cache.m_canvas.is_complete())
        stats.job_duration = saturated_sub(static_cast<int64_t>(std::time(nullptr)), m_history.front().start_time);
    stats.down_time = saturated_sub(stats.job_duration, stats.total_render_time);
    stats.progress = m_cache.m_canvas.get_progress_percent(end_progress);
    stats.session_count = static_cast<uint32_t>(m_history.size());
    return true;
}

CoreString ImageCacheReader::progress_text(const uint32_t& pixels) const
{
    char text[64];
    // get_progress_percent answers a fraction, hence the factor of 100: 0.25 prints as 25.00%.
    std::snprintf(text, sizeof(text), "progress %0.2f%%", double(m_cache.m_canvas.get_progress_percent(pixels)) * 100.0);
    return CoreString(text);
}

void ImageCacheReader::print_history()
{
    for (const Session& session : m_history) {
        // Stays in place when the stored time cannot be turned into a calendar date.
        char when[64] = "BAD TIMESTAMP\n";
        const time_t start = static_cast<time_t>(session.start_time);
        struct tm local;
        char buffer[64];
        if (localtime_r(&start, &local) && asctime_r(&local, buffer)) {
            // asctime_r ends its text with a four-digit year and a line end; dropping these 5
            // characters leaves the weekday, date and time.
            const size_t length = std::strlen(buffer);
            std::snprintf(when, sizeof(when), "%.*s", int(length > 5 ? length - 5 : 0), buffer);
        }
        char line[512];
        std::snprintf(line, sizeof(line), "%s : %s [%s] : %s", when,
                      session.start_progress ? "Render resumed" : "Render started", session.host_name.get_data(),
                      progress_text(session.start_progress).get_data());
        CORE_LOG(3, "History : " << line << "\n");
        for (const TimeStamp& stamp : session.time_stamps) {
            // Stamps print as the time since their session began, not as clock times.
            std::snprintf(line, sizeof(line), "%s : %s",
                          clock_text(saturated_sub(stamp.time, session.start_time)).get_data(),
                          progress_text(stamp.progress).get_data());
            CORE_LOG(3, "History : " << line << "\n");
        }
    }
}

void ImageCacheReader::print_history_summary()
{
    ProgressStats stats;
    if (!get_progress_stats(stats)) return;
    char line[512];
    std::snprintf(line, sizeof(line), "Render sessions[%d] Total render time [%s] Job duration[%s] Down time[%s]: progress %0.2f%%",
                  int(stats.session_count), clock_text(stats.total_render_time).get_data(),
                  clock_text(stats.job_duration).get_data(), clock_text(stats.down_time).get_data(),
                  double(stats.progress) * 100.0);
    CORE_LOG(3, "History : " << line << "\n");
}

void ImageCacheReader::print_summary()
{
    const ImageCacheCanvas& canvas = m_cache.m_canvas;
    char line[1024];
    std::snprintf(line, sizeof(line), "Cache ('%s') files[%d] [%s] :\n", m_cache.get_name().get_data(),
                  int(m_cache.get_file_count()), progress_text(canvas.get_progress_count()).get_data());
    CORE_LOG(3, line);
    for (const std::unique_ptr<Object>& object : m_objects) {
        CoreString text = object->settings.get_name();
        if (object->byte_total) {
            text += " : ";
            text += size_text(object->byte_total);
        }
        CORE_LOG(3, text << "\n");
        const ImageCacheObject* cache_object = m_cache.m_context.find_object(object->settings.get_id());
        // The name printed here is the one that the filter of print accepts for the object's
        // target.
        if (cache_object && cache_object->has_target()) CORE_LOG(3, object->settings.get_name() << ".target\n");
    }
}

void ImageCacheReader::print(const CoreString& filter, bool settings_only)
{
    std::vector<CoreString> names;
    const char* text = filter.get_data();
    while (text && *text) {
        // Names are split at a comma followed by a space, so "a, b" gives two names but "a,b" just
        // one. An empty filter gives no names, which selects everything.
        const char* comma = std::strstr(text, ", ");
        const size_t length = comma ? size_t(comma - text) : std::strlen(text);
        names.emplace_back(text, int(length));
        text = comma ? comma + 2 : nullptr;
    }
    auto selected = [&](const CoreString& name) {
        if (names.empty()) return true;
        for (const CoreString& n : names)
            if (n == name) return true;
        return false;
    };
    const ImageCacheCanvas& canvas = m_cache.m_canvas;
    if (!canvas.is_init()) CORE_LOG_INFO("Cache is null.\n");
    for (const std::unique_ptr<Object>& object : m_objects) {
        const CoreString& name = object->settings.get_name();
        if (selected(name)) {
            if (core_log_admits(3)) {
                CoreString line = heading_line(name);
                if (object->byte_total) {
                    line = line.sub_string(0, line.get_length() - 1);  // before the line end
                    line += size_text(object->byte_total);
                    line += "\n";
                }
                CORE_LOG(3, line);
            }
            if (m_verbosity > 0) object->settings.print(settings_only);
        }
        // Targets are left out when only settings are asked for.
        if (settings_only) continue;
        CoreString target_name(name);
        target_name += ".target";
        ImageCacheObject* cache_object = m_cache.m_context.find_object(object->settings.get_id());
        // A target is chosen by its own name, so "x.target" prints the target of x without its
        // settings, and "x" alone does the reverse.
        if ((names.empty() || selected(target_name)) && cache_object && cache_object->has_target()) {
            CORE_LOG(3, heading_line(target_name));
            CoreString description;
            if (cache_object->get_target_description(description)) CORE_LOG(3, description);
        }
    }
    if (canvas.is_init()) {
        // The history is chosen through the same filter, under the fixed name "history".
        if (!settings_only && selected("history")) {
            CORE_LOG(3, heading_line("history"));
            print_history();
            print_history_summary();
        }
        // Printed whatever the filter says, as long as the canvas is set up.
        ImageCacheFactory::get_factory().get_overrides().print();
    }
}
