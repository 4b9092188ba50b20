/*
 * Lays out the cache's records and moves them to and from one file of the series. The record
 * writers fill a memory window and work out sizes ahead, so each record's header can state its
 * payload before the payload is written; the window then goes to disk through ImageCacheFile. A
 * file begins with eight bytes, magic and version, which open_write puts there and open_read
 * checks. The file methods share m_size: writes grow it, truncate and close set it, and skip takes
 * it as the end of the data, so code that changes the file's length must keep it in step.
 */
#include "qd_tile_cache/image_cache_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "qd_base/core_log.h"
#include "qd_system/sys_file_tools.h"
#include "qd_system/sys_filesystem.h"

// The largest unsigned 32-bit value, the same ceiling at which open_read caps the size it records.
std::atomic<unsigned int> ImageCacheFile::s_max_file_sz_bytes{4294967295u};
std::atomic<bool> ImageCacheFile::s_verbose{true};

namespace {

// Rounds up to a multiple of 4: 14 becomes 16, and 16 stays 16. The sum is 64-bit, so a payload
// past 4 GiB keeps its true size and write_setting can refuse it.
uint64_t round4(const uint64_t& n) { return (n + 3) & ~uint64_t(3); }

bool put_u32(ImageCacheDataSerialize& out, const uint32_t& value) { return out.write(&value, 4); }

bool put_text(ImageCacheDataSerialize& out, const CoreString& text)
{
    // The terminating null goes out too: no length is stored for a key, doc or section name, so
    // the null is what ends it.
    return out.write(text.get_data(), text.get_length() + 1u);
}

// The value bytes of a setting record and their count.
const void* value_bytes(const ImageCacheSetting& setting, uint64_t& count)
{
    const uint32_t type = setting.get_raw_type();
    // The branches rely on the order of the type values: those up to TYPE_TIME keep the value in
    // the setting itself, the others in a block.
    if (type <= ImageCacheSetting::TYPE_TIME) {
        count = setting.get_type_size();
        return setting.get_value_bytes();
    }
    if (type == ImageCacheSetting::TYPE_STRING) {
        count = setting.get_element_count();
        return setting.get_block();
    }
    if (type == ImageCacheSetting::TYPE_STRING_ARRAY) {
        count = setting.get_type_size();
        // The text of a string array lies behind a table of 4 bytes per element, so with 3 strings
        // it starts at byte 12. Here the type size is the byte count of all the text, not of one
        // element.
        return setting.get_block() ? setting.get_block() + 4ull * setting.get_element_count() : nullptr;
    }
    count = uint64_t(setting.get_element_count()) * setting.get_type_size();
    return setting.get_block();
}

// Must match write_setting field by field. The 7 is the key's null, the type (4), the overridable
// byte and the doc's null; a string adds its element count (4) for 11, and array types add a type
// size as well for 15. Key "fov", no doc and a 4-byte value give 3 + 4 + 7 = 14, rounded to 16.
uint64_t setting_payload(const CoreString& key, const ImageCacheSetting& setting)
{
    const uint64_t base = uint64_t(key.get_length()) + setting.get_doc().get_length();
    const uint32_t type = setting.get_raw_type();
    uint64_t value = 0;
    value_bytes(setting, value);
    if (type <= ImageCacheSetting::TYPE_TIME) return round4(base + value + 7);
    if (type == ImageCacheSetting::TYPE_STRING) return round4(base + value + 11);
    return round4(base + value + 15);
}

}  // namespace

// ---------------------------------------------------------------------------
// Records

bool ImageCacheRecord::write_header(ImageCacheDataSerialize& out, const uint32_t& kind, const uint32_t& size)
{
    // Tested for all 12 bytes at once, so a full window is left without part of a header.
    if (out.get_remaining() < HEADER_SIZE) return false;
    return put_u32(out, TAG) && put_u32(out, kind) && put_u32(out, size);
}

bool ImageCacheRecord::write_setting(ImageCacheDataSerialize& out, const CoreString& key, const ImageCacheSetting& setting)
{
    if (setting.is_null()) return true;
    const uint64_t payload = setting_payload(key, setting);
    // Checked in 64 bits before the first byte: the size must fit the header's 32-bit field, and a
    // record that does not fit the window leaves it as it was.
    if (payload > 0xFFFFFFFFull || payload + HEADER_SIZE > out.get_remaining()) return false;
    char* const start = out.get_position();
    const uint32_t type = setting.get_raw_type();
    const unsigned char overridable = setting.is_overridable() ? 1 : 0;
    uint64_t count = 0;
    const void* value = value_bytes(setting, count);
    bool ok = write_header(out, SETTING, static_cast<uint32_t>(payload)) && put_text(out, key) && put_u32(out, type) &&
              out.write(&overridable, 1) && put_text(out, setting.get_doc());
    // Fixed-size values carry neither field, a string only its count, arrays the type size and
    // then the count. A reader must take them in this same order.
    if (ok && type > ImageCacheSetting::TYPE_STRING) ok = put_u32(out, setting.get_type_size());
    if (ok && type >= ImageCacheSetting::TYPE_STRING) ok = put_u32(out, setting.get_element_count());
    // A count without a block behind it fails here instead of copying from null.
    if (ok && count) ok = value && out.write(value, static_cast<unsigned int>(count));
    if (!ok) return false;
    const uint64_t written = uint64_t(out.get_position() - start);
    // The "fov" record has 12 + 14 = 26 bytes written and 12 + 16 = 28 announced, so 2 zeros
    // follow. Had more been written than announced, the unsigned difference would wrap to a huge
    // number and the test for at most 3 would fail.
    const uint64_t padding = HEADER_SIZE + payload - written;
    static const unsigned char zeros[4] = {0, 0, 0, 0};
    return padding <= 3 && (padding == 0 || out.write(zeros, static_cast<unsigned int>(padding)));
}

uint32_t ImageCacheRecord::get_section_begin_size(const CoreString& name)
{
    // The 5 is the object id (4) and the name's null: "header" gives 5 + 6 = 11, rounded to 12.
    return static_cast<uint32_t>(round4(5ull + name.get_length()));
}

uint64_t ImageCacheRecord::get_section_size(const ImageCacheObjectSettings& settings)
{
    // The begin record, then the end record with its 4-byte id: a section named "header" without
    // settings takes 12 + 12 + 12 + 4 = 40 bytes. Null settings are left out, just as
    // write_setting skips them.
    uint64_t size = HEADER_SIZE + get_section_begin_size(settings.get_name()) + HEADER_SIZE + 4;
    for (auto it = settings.begin(); it != settings.end(); ++it)
        if (!it.get_value().is_null()) size += HEADER_SIZE + setting_payload(it.get_key(), it.get_value());
    return size;
}

bool ImageCacheRecord::write_section(ImageCacheDataSerialize& out, const ImageCacheObjectSettings& settings)
{
    // The whole section is measured first, so one that is too large is turned away before its
    // begin record is written.
    if (get_section_size(settings) > out.get_remaining()) return false;
    const uint32_t begin_size = get_section_begin_size(settings.get_name());
    char* const start = out.get_position();
    if (!write_header(out, SECTION_BEGIN, begin_size) || !put_u32(out, settings.get_id()) ||
        !put_text(out, settings.get_name()))
        return false;
    static const unsigned char zeros[4] = {0, 0, 0, 0};
    const unsigned int used = static_cast<unsigned int>(out.get_position() - start);
    // Pads the begin record with 0 to 3 zeros: for "header", 12 + 12 - 23 = 1.
    if (!out.write(zeros, HEADER_SIZE + begin_size - used)) return false;
    for (auto it = settings.begin(); it != settings.end(); ++it)
        if (!write_setting(out, it.get_key(), it.get_value())) return false;
    return write_header(out, SECTION_END, 4) && put_u32(out, settings.get_id());
}

bool ImageCacheRecord::write_bucket_header(ImageCacheDataSerialize& out, const RUzuzVec4<int>& rect, const uint32_t& size)
{
    // Header and rectangle are tested together, so the window does not end up with a bucket header
    // that lacks its rectangle.
    if (out.get_remaining() < HEADER_SIZE + BUCKET_RECT_SIZE) return false;
    const int32_t r[4] = {rect.x, rect.y, rect.z, rect.w};
    return write_header(out, BUCKET, size) && out.write(r, sizeof(r));
}

// ---------------------------------------------------------------------------
// Files

ImageCacheFile::ImageCacheFile(const unsigned int& magic, const unsigned int& version, const int& index)
    : m_size(0), m_index(index), m_complete(false), m_magic(magic), m_version(version)
{
}

// Closes the handle only; the file stays on disk unless delete_from_filesystem was called.
ImageCacheFile::~ImageCacheFile() { m_file.close(); }

bool ImageCacheFile::open_write(const CoreString& path)
{
    if (is_verbose()) CORE_LOG(3, "Opening image cache file for writing '" << path << "'\n");
    // A cache file is written, cut and deleted: only a regular file of its
    // own name is taken or made, never a device, a FIFO or a link in its place.
    const bool exists = SysFilesystem::entry_exists(path);
    const bool opened =
        exists ? SysFileTools::open_regular_no_follow(m_file, path, SysFile::FILE_MODE_WRITE, SysFile::FILE_TYPE_BINARY)
               : SysFileTools::open_no_follow(m_file, path, SysFile::FILE_MODE_WRITE, SysFile::FILE_TYPE_BINARY, true);
    if (!opened) {
        if (exists && (errno == ELOOP || errno == EINVAL))
            CORE_LOG(1, "Image cache file '" << path << "' is not a regular file: it is not written\n");
        return false;
    }
    // Set only after a successful open, so a refused path does not become the one
    // delete_from_filesystem would remove.
    m_path = path;
    // The size restarts at 0 and the header write counts itself in, leaving 8.
    m_size = 0;
    const uint32_t header[2] = {m_magic, m_version};
    return write(header, 8) == 8;
}

ImageCacheFile::Status ImageCacheFile::open_read(const CoreString& path, const bool& writable)
{
    if (is_verbose()) CORE_LOG(3, "Opening image cache file for reading '" << path << "'\n");
    // A live file is written to, cut and deleted: only a regular file of its
    // own name is taken, never a device, a FIFO or a link in its place.
    const bool opened = writable ? SysFileTools::open_regular_no_follow(m_file, path, SysFile::FILE_MODE_READWRITE,
                                                                        SysFile::FILE_TYPE_BINARY)
                                 : m_file.open(path, SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY);
    if (!opened) return FAILED_TO_OPEN;
    m_path = path;
    // Beyond the 32-bit limit nothing is addressable: only the first 4 GiB count.
    const long long size = m_file.get_size();
    m_size = size > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<unsigned int>(size);
    uint32_t header[2] = {0, 0};
    // Fewer than 8 bytes end here, an empty file included. On this and the two failures below the
    // file stays open with its path set, so the caller can still close or delete it. After OPENED
    // the position is 8, at the first record.
    if (!read(header, 8)) return HEADER_EOF;
    if (header[0] != m_magic) return BADMAGIC;
    if (header[1] != m_version) return VERSION_MISMATCH;
    return OPENED;
}

// Leaves m_path in place, because delete_from_filesystem closes first and needs the path
// afterwards. A second call does nothing.
void ImageCacheFile::close()
{
    if (!m_file.is_opened()) return;
    m_file.close();
    m_size = 0;
    if (is_verbose()) CORE_LOG(3, "Closed image cache file '" << m_path << "'\n");
}

bool ImageCacheFile::delete_from_filesystem()
{
    if (m_path.is_empty()) return false;
    close();
    // What is not a regular file of that name (a link, or what replaced the file) is not the cache's.
    if (!SysFilesystem::is_regular_file(m_path) || SysFilesystem::resolve_link(m_path) != m_path) {
        m_path.clear();
        return false;
    }
    CORE_LOG(3, "Deleting '" << m_path << "'... \n");
    const bool removed = SysFilesystem::remove_file(m_path);
    // Cleared whether or not the removal worked, so a repeated call returns false and cannot touch
    // a later file of the same name.
    m_path.clear();
    return removed;
}

int ImageCacheFile::write(const void* data, const int& n)
{
    if (n <= 0) return 0;
    const long long written = m_file.write(static_cast<const char*>(data), n);
    // Grows by what was written rather than by n. The caller compares the returned count with n to
    // notice a short write, as open_write does with 8.
    m_size += static_cast<unsigned int>(written);
    return static_cast<int>(written);
}

bool ImageCacheFile::write(const ImageCacheDataSerialize& data)
{
    // Only the part up to the window's current position is filled and goes out, not its whole
    // capacity. An empty window counts as success.
    const long long n = data.get_position() - data.get_begin();
    if (n <= 0) return true;
    const long long written = m_file.write(data.get_begin(), n);
    m_size += static_cast<unsigned int>(written);
    return written == n;
}

bool ImageCacheFile::write_flush(const ImageCacheDataSerialize& data)
{
    const long long n = data.get_position() - data.get_begin();
    const long long written = n > 0 ? m_file.write(data.get_begin(), n) : 0;
    // The flush runs even for an empty window. On failure m_size keeps the length from before this
    // block, although some bytes may have reached the file.
    if (written != n || !m_file.flush()) return false;
    m_size += static_cast<unsigned int>(n);
    return true;
}

bool ImageCacheFile::read(ImageCacheDataSerialize& data) { return read(data.get_begin(), data.get_size()); }

bool ImageCacheFile::read(void* data, const unsigned int& n)
{
    if (n == 0) return true;
    // Items of one byte make the result a byte count, so a read that stops early at the end of the
    // file is a failure.
    return m_file.read(data, 1, n) == static_cast<long long>(n);
}

bool ImageCacheFile::flush() { return m_file.flush(); }

unsigned int ImageCacheFile::get_position() const
{
    const long long position = m_file.get_position();
    return position > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<unsigned int>(position);
}

bool ImageCacheFile::set_position(const unsigned int& position)
{
    m_file.set_position(position);
    // The position is read back to learn whether the seek worked.
    return m_file.get_position() == static_cast<long long>(position);
}

bool ImageCacheFile::skip(const unsigned long long& n)
{
    const unsigned long long position = get_position();
    // The sum is 64-bit on purpose: position 4294967000 plus 1000 would wrap to 704 in 32 bits and
    // pass the test. Landing exactly on m_size is allowed and makes is_eof true.
    if (position + n > m_size) return false;
    return set_position(static_cast<unsigned int>(position + n));
}

bool ImageCacheFile::truncate(const unsigned int& position)
{
    if (!m_file.truncate(position)) return false;
    m_size = position;
    return true;
}

const char* ImageCacheFile::get_error_str(const int& status)
{
    // Indexed by Status, so the names must follow the enum's order; a status added after
    // VERSION_MISMATCH also needs the bound below moved.
    static const char* const s_names[] = {"OPENED", "FAILED_TO_OPEN", "BADMAGIC", "HEADER_EOF", "VERSION_MISMATCH"};
    return status >= 0 && status <= VERSION_MISMATCH ? s_names[status] : "UNKNOWN";
}

// Name "shot", index 3 and extension "dat" give "shot.qd.03.dat". Two digits are a minimum, so
// index 100 is written in full; a null extension leaves the name ending in a dot.
CoreString ImageCacheFile::get_cache_file_name(const CoreString& name, const int& index, const char* extension)
{
    char number[16];
    std::snprintf(number, sizeof(number), "%02d", index);
    CoreString result(name);
    result += get_identifier();
    result += number;
    result += ".";
    result += extension ? extension : "";
    return result;
}

// Cuts at the first ".qd.", turning "shot.qd.03.dat" back into "shot". A path without it is
// returned whole.
CoreString ImageCacheFile::get_cache_name(const CoreString& path)
{
    const char* const data = path.get_data();
    const char* const found = std::strstr(data, get_identifier());
    if (!found) return path;
    return CoreString(data, static_cast<int>(found - data));
}
