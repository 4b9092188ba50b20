#pragma once
// One file of a render cache's numbered series, and the record layout that
// the disk cache writes and the reader reads. Integers are little-endian;
// positions and sizes in a file are 32-bit.

#include <atomic>
#include <cstdint>

#include "qd_base/core_string.h"
#include "qd_system/sys_file.h"
#include "qd_tile_cache/image_cache_object.h"
#include "qd_tile_cache/image_cache_setting.h"

class ImageCacheRecord {
public:
    static constexpr uint32_t TAG = 0xD00DF00Du;
    static constexpr uint32_t SECTION_BEGIN = 0xF00D4EADu;
    static constexpr uint32_t SETTING = 0xBEEFDADAu;
    static constexpr uint32_t SECTION_END = 0x4EADF00Du;
    static constexpr uint32_t SESSION = 0xFEEDF00Du;
    static constexpr uint32_t TIME_STAMP = 0xFEEDFEEDu;
    static constexpr uint32_t BUCKET = 0x900DBEEFu;
    static constexpr uint32_t HEADER_SIZE = 12;
    static constexpr uint32_t BUCKET_RECT_SIZE = 16;
    static constexpr uint32_t SESSION_SIZE = 72;
    static constexpr uint32_t HOST_NAME_SIZE = 64;

    // Tag, kind (or object id) and size.
    static bool write_header(ImageCacheDataSerialize& out, const uint32_t& kind, const uint32_t& size);
    // The setting record under key (header included); a null setting writes
    // nothing and answers true.
    static bool write_setting(ImageCacheDataSerialize& out, const CoreString& key, const ImageCacheSetting& setting);
    // Section begin, one setting record per setting in table order, section end.
    static bool write_section(ImageCacheDataSerialize& out, const ImageCacheObjectSettings& settings);
    // The bytes write_section needs (64-bit: a table can pass 4 GiB).
    static uint64_t get_section_size(const ImageCacheObjectSettings& settings);
    static uint32_t get_section_begin_size(const CoreString& name);
    // A bucket record's header and rectangle; size counts the chunks only.
    static bool write_bucket_header(ImageCacheDataSerialize& out, const RUzuzVec4<int>& rect, const uint32_t& size);
};

class ImageCacheFile {
public:
    enum Status : int32_t { OPENED = 0, FAILED_TO_OPEN = 1, BADMAGIC = 2, HEADER_EOF = 3, VERSION_MISMATCH = 4 };

    static constexpr uint32_t MAGIC = 0xC0DEF00Du;
    static constexpr uint32_t VERSION = 1003u;

    ImageCacheFile(const unsigned int& magic, const unsigned int& version, const int& index);
    ImageCacheFile(const ImageCacheFile&) = delete;
    ImageCacheFile& operator=(const ImageCacheFile&) = delete;
    ~ImageCacheFile();

    bool open_write(const CoreString& path);
    Status open_read(const CoreString& path, const bool& writable);
    void close();
    bool delete_from_filesystem();

    // Each adds the bytes written to the size.
    int write(const void* data, const int& n);
    bool write(const ImageCacheDataSerialize& data);
    // The same and a flush; the size grows only when both succeed.
    bool write_flush(const ImageCacheDataSerialize& data);
    // Fills the window from begin to end.
    bool read(ImageCacheDataSerialize& data);
    bool read(void* data, const unsigned int& n);
    bool flush();

    unsigned int get_position() const;
    bool set_position(const unsigned int& position);
    // Never past the size: a skip that would leave the data fails and does
    // not move.
    bool skip(const unsigned long long& n);
    bool truncate(const unsigned int& position);

    bool is_open() const { return m_file.is_opened(); }
    bool is_eof() const { return get_position() == m_size; }
    bool is_complete() const { return m_complete; }
    void set_complete() { m_complete = true; }
    const CoreString& get_name() const { return m_path; }
    const int& get_index() const { return m_index; }
    const int& get_id() const { return m_index; }
    const unsigned int& get_size() const { return m_size; }
    unsigned int get_bytes_left() const { return m_size - get_position(); }

    static const char* get_error_str(const int& status);
    static void set_verbose(const bool& verbose) { s_verbose.store(verbose); }
    static bool is_verbose() { return s_verbose.load(); }
    static CoreString get_cache_file_name(const CoreString& name, const int& index, const char* extension);
    static CoreString get_cache_name(const CoreString& path);
    static const char* get_identifier() { return ".qd."; }

    // 4294967295; tests lower it to reach the rollover.
    static std::atomic<unsigned int> s_max_file_sz_bytes;
    static std::atomic<bool> s_verbose;

private:
    CoreString m_path;
    SysFile m_file;
    unsigned int m_size;
    int m_index;
    bool m_complete;
    unsigned int m_magic;
    unsigned int m_version;
};
