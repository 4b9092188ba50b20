#include "qd_system/sys_file.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const s_mode_names[] = {"FILE_MODE_READ", "FILE_MODE_WRITE", "FILE_MODE_READWRITE", "FILE_MODE_APPEND",
                                    "FILE_MODE_COUNT"};
const char* const s_mode_letters[] = {"r", "w", "r+", "a"};
const char* const s_type_names[] = {"FILE_TYPE_ASCII", "FILE_TYPE_BINARY", "FILE_TYPE_COUNT"};
const char* const s_type_suffixes[] = {"t", "b"};

}  // namespace

SysFile::SysFile() : m_stream(nullptr) { reset(); }

SysFile::SysFile(const CoreString& path, const Mode& mode, const Type& type) : m_stream(nullptr)
{
    reset();
    open(path, mode, type);
}

SysFile::~SysFile() { close(); }

void SysFile::reset()
{
    m_stream = nullptr;
    m_position = 0;
    m_size = 0;
    m_filename.clear();
    m_type = FILE_TYPE_BINARY;
    m_mode = FILE_MODE_READ;
}

bool SysFile::open(const CoreString& path, const Mode& mode, const Type& type)
{
    close();
    if (mode < FILE_MODE_READ || mode >= FILE_MODE_COUNT || type < FILE_TYPE_ASCII || type >= FILE_TYPE_COUNT)
        return false;
    // The flags of fopen's "r", "w", "r+" and "a"; the file is truncated only
    // once it is known to be a file. Opened without blocking, so that a FIFO
    // without a writer (or reader) cannot hold the program in open().
    static const int s_access[] = {O_RDONLY, O_WRONLY | O_CREAT, O_RDWR, O_WRONLY | O_CREAT | O_APPEND};
    const int fd = ::open(path.get_data(), s_access[mode] | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) return false;
    // What is read is a regular file: a folder, a device, a FIFO or a socket
    // holds no file's bytes. Writes may still go to a device (a log to a
    // terminal), but never to a folder.
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool usable = regular || (mode != FILE_MODE_READ && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode));
    const int flags = usable ? fcntl(fd, F_GETFL) : -1;
    if (!usable || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        (mode == FILE_MODE_WRITE && regular && ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return false;
    }
    CoreString open_mode(s_mode_letters[mode]);
    open_mode += s_type_suffixes[type];
    FILE* stream = fdopen(fd, open_mode.get_data());
    if (!stream) {
        ::close(fd);
        return false;
    }
    adopt(stream, path, mode, type);
    return true;
}

void SysFile::adopt(FILE* stream, const CoreString& path, const Mode& mode, const Type& type)
{
    m_stream = stream;
    m_mode = mode;
    m_type = type;
    m_filename = path;
    const long long start = ftello(m_stream);
    m_position = start < 0 ? 0 : start;
    if (fseeko(m_stream, 0, SEEK_END) == 0) {
        const long long end = ftello(m_stream);
        m_size = end < 0 ? 0 : end;
    }
    fseeko(m_stream, m_position, SEEK_SET);
}

void SysFile::close()
{
    if (m_stream) std::fclose(m_stream);
    reset();
}

bool SysFile::flush()
{
    if (!m_stream) return false;
    if (std::fflush(m_stream) != 0) return false;
    return fsync(fileno(m_stream)) == 0;
}

CoreString SysFile::get_mode_name(const Mode& mode)
{
    const int index = static_cast<int>(mode);
    return CoreString(s_mode_names[index >= 0 && index < FILE_MODE_COUNT ? index : FILE_MODE_COUNT]);
}

CoreString SysFile::get_type_name(const Type& type)
{
    const int index = static_cast<int>(type);
    return CoreString(s_type_names[index >= 0 && index < FILE_TYPE_COUNT ? index : FILE_TYPE_COUNT]);
}

void SysFile::read_back_position() const
{
    if (!m_stream) return;
    const long long position = ftello(m_stream);
    if (position >= 0) m_position = position;
}

bool SysFile::skip(const long long& offset)
{
    if (!m_stream) return false;
    if (fseeko(m_stream, offset, SEEK_CUR) == 0) {
        read_back_position();
        return true;
    }
    if (offset < 1) fseeko(m_stream, 0, SEEK_SET);
    else fseeko(m_stream, 0, SEEK_END);
    read_back_position();
    return false;
}

long long SysFile::read(void* buffer, const long long& element_size, const long long& count) const
{
    if (!m_stream || !buffer || element_size < 1 || count < 1) return 0;
    const size_t elements = std::fread(buffer, static_cast<size_t>(element_size), static_cast<size_t>(count), m_stream);
    read_back_position();
    return static_cast<long long>(elements);
}

long long SysFile::read(char* buffer, const long long& size) const
{
    const long long bytes = read(static_cast<void*>(buffer), 1, size);
    if (bytes > 0) buffer[bytes] = '\0';
    return bytes;
}

long long SysFile::read(CoreString& text, const long long& size) const
{
    text.clear();
    if (!m_stream || size < 1) return 0;
    if (size > 0x7FFFFFFEll) return 0;  // more than a text can hold
    char local[4096];
    std::unique_ptr<char[]> heap;
    char* scratch = local;
    if (size + 1 >= static_cast<long long>(sizeof(local))) {
        heap.reset(new char[static_cast<size_t>(size) + 1]);
        scratch = heap.get();
    }
    const long long bytes = read(scratch, size);
    if (bytes > 0) text.set_data(scratch, static_cast<int>(std::strlen(scratch)));
    return bytes;
}

void SysFile::set_position(const long long& position)
{
    if (!m_stream) return;
    if (fseeko(m_stream, position, SEEK_SET) == 0) read_back_position();
}

bool SysFile::is_eof() const
{
    if (!m_stream) return true;
    return std::feof(m_stream) != 0 || m_position == m_size;
}

bool SysFile::truncate(const long long& length)
{
    if (!can_write() || length < 0) return false;
    if (std::fflush(m_stream) != 0) return false;
    if (ftruncate(fileno(m_stream), static_cast<off_t>(length)) != 0) return false;
    if (fseeko(m_stream, static_cast<off_t>(length), SEEK_SET) != 0) return false;
    read_back_position();
    m_size = length;
    return true;
}

long long SysFile::write(const CoreString& text) const
{
    if (!can_write()) return 0;
    const size_t bytes = std::fwrite(text.get_data(), 1, text.get_length(), m_stream);
    read_back_position();
    std::fflush(m_stream);
    return static_cast<long long>(bytes);
}

long long SysFile::write(void* data, const long long& element_size, const long long& count) const
{
    if (!can_write() || !data || element_size < 1 || count < 1) return 0;
    const size_t elements = std::fwrite(data, static_cast<size_t>(element_size), static_cast<size_t>(count), m_stream);
    read_back_position();
    return static_cast<long long>(elements);
}

long long SysFile::write(const char* data, const long long& size) const
{
    if (!can_write() || !data || size < 1) return 0;
    const size_t bytes = std::fwrite(data, 1, static_cast<size_t>(size), m_stream);
    read_back_position();
    return static_cast<long long>(bytes);
}

long long SysFile::write_fmt(const char* format, ...) const
{
    if (!can_write() || !format) return 0;
    va_list arguments;
    va_start(arguments, format);
    const int count = std::vfprintf(m_stream, format, arguments);
    va_end(arguments);
    read_back_position();
    return count;
}

long long SysFile::write_line(const CoreString& line) { return write_line(line.get_data(), line.get_length()); }

long long SysFile::write_line(const char* data, const long long& size)
{
    if (!can_write() || m_type != FILE_TYPE_ASCII) return 0;
    long long bytes = 0;
    if (data && size > 0) bytes = static_cast<long long>(std::fwrite(data, 1, static_cast<size_t>(size), m_stream));
    std::fputc('\n', m_stream);
    read_back_position();
    return bytes;
}

SysFileBuffer::SysFileBuffer(const long long& capacity)
    : SysFile(), m_buffer(nullptr), m_capacity(capacity > 0 ? capacity : 0), m_filled(0), m_cursor(0)
{
    if (m_capacity > 0) m_buffer = static_cast<char*>(std::malloc(static_cast<size_t>(m_capacity)));
    if (!m_buffer) m_capacity = 0;
    m_cursor = m_capacity;
}

SysFileBuffer::SysFileBuffer(const CoreString& path, const SysFile::Mode& mode, const SysFile::Type& type,
                             const long long& capacity)
    : SysFileBuffer(capacity)
{
    open(path, mode, type);
}

SysFileBuffer::~SysFileBuffer() { std::free(m_buffer); }

long long SysFileBuffer::read(void* buffer, const long long& element_size, const long long& count) const
{
    FILE* stream = get_stream();
    long long wanted = 0;
    if (!stream || !buffer || element_size < 1 || count < 1) return 0;
    if (__builtin_mul_overflow(element_size, count, &wanted)) return 0;  // no buffer is that large
    char* out = static_cast<char*>(buffer);
    long long copied = 0;
    while (wanted > 0) {
        if (block_empty()) {
            // A request of a block or more goes straight to the caller's
            // buffer in one call: no copy, and the block need not grow.
            if (wanted >= m_capacity) {
                drop_block();
                const long long got = static_cast<long long>(std::fread(out, 1, static_cast<size_t>(wanted), stream));
                read_back_position();
                copied += got;
                break;
            }
            m_cursor = 0;
            m_filled = static_cast<long long>(std::fread(m_buffer, 1, static_cast<size_t>(m_capacity), stream));
            // The stream position, ahead of the caller by the bytes still in
            // the block: the end of the file is then known at once.
            read_back_position();
            if (m_filled == 0) break;
        }
        const long long available = m_filled - m_cursor;
        const long long take = wanted < available ? wanted : available;
        std::memcpy(out, m_buffer + m_cursor, static_cast<size_t>(take));
        m_cursor += take;
        out += take;
        copied += take;
        wanted -= take;
    }
    return copied;
}

bool SysFileBuffer::skip(const long long& offset)
{
    if (!is_opened()) return false;
    // While the block holds bytes the stream stands at its end; a target
    // outside the block is reached from there.
    if (!block_empty()) {
        const long long target = m_cursor + offset;
        if (target >= 0 && target <= m_filled) {
            m_cursor = target;
            return true;
        }
        const long long from_stream = target - m_filled;
        drop_block();
        return SysFile::skip(from_stream);
    }
    drop_block();
    return SysFile::skip(offset);
}

void SysFileBuffer::set_position(const long long& position)
{
    drop_block();
    SysFile::set_position(position);
}

bool SysFileBuffer::is_eof() const { return SysFile::is_eof() && block_empty(); }
