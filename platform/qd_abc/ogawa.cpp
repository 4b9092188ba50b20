#include "qd_abc/ogawa.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace qd_abc {
namespace Ogawa {

namespace {

constexpr char MAGIC[5] = {'O', 'g', 'a', 'w', 'a'};
constexpr unsigned char FROZEN = 0xFF;
// Data blocks of up to this many bytes are read with their size word.
constexpr size_t SMALL_BLOCK = 120;
constexpr unsigned char HDF5_SIGNATURE[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1A, '\n'};

// Stored words are little-endian: on such a machine one load (the byte loop
// was a third of reading a group's children).
uint64_t get_u64(const unsigned char* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    } else {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
        return v;
    }
}

void put_u64(unsigned char* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::string errno_text(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

}  // namespace

// An open archive file and its size, read only through pread.
class IFile {
public:
    IFile(int fd, uint64_t size) : m_fd(fd), m_size(size), m_id(next_id()) {}
    ~IFile() { ::close(m_fd); }
    IFile(const IFile&) = delete;
    IFile& operator=(const IFile&) = delete;

    uint64_t size() const { return m_size; }
    // True when [pos, pos + length) lies in the file.
    bool holds(uint64_t pos, uint64_t length) const { return pos <= m_size && length <= m_size - pos; }
    bool read(uint64_t pos, void* out, uint64_t length) const {
        if (!holds(pos, length)) return false;
        if (length <= SMALL_READ) return read_small(pos, out, length);
        return read_direct(pos, out, length);
    }

    bool read_direct(uint64_t pos, void* out, uint64_t length) const {
        unsigned char* p = static_cast<unsigned char*>(out);
        while (length > 0) {
            const size_t chunk = length > (1u << 30) ? (1u << 30) : size_t(length);
            const ssize_t n = ::pread(m_fd, p, chunk, off_t(pos));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;  // error, or the file shrank
            p += n;
            pos += uint64_t(n);
            length -= uint64_t(n);
        }
        return true;
    }

    // Headers, group records and small blocks lie close together: small
    // reads are served from a few windows of the file kept per thread, so a
    // walk of many small parts costs few calls. The file never changes
    // while open (writers replace it by a rename). A miss right after the
    // last window filled reads a wide window (a walk in file order); any
    // other miss only the pages around it, as lookups in no order would
    // otherwise copy 64 KiB for every few bytes they read.
    static constexpr uint64_t SMALL_READ = 4096;
    static constexpr uint64_t WINDOW = 64 * 1024;
    static constexpr uint64_t NEAR_WINDOW = 2 * SMALL_READ;
    static constexpr size_t WINDOWS = 4;
    struct Window {
        uint64_t file = 0;  // 0: empty
        uint64_t start = 0;
        uint64_t size = 0;
        std::vector<unsigned char> bytes;
    };
    struct Windows {
        Window windows[WINDOWS];
        size_t next = 0;  // the one replaced next
        // Where the last window filled ended, in which file.
        uint64_t last_file = 0;
        uint64_t last_end = 0;
    };
    static Windows& windows() {
        // Initial-exec: see core_ogawa.cpp's per-thread state. A plain
        // pointer: an owner with a destructor has a guard word that each
        // access reached through a __tls_get_addr call.
        Windows*& w = windows_pointer();
        if (!w) w = make_windows();
        return *w;
    }
    static Windows*& windows_pointer() {
        __attribute__((tls_model("initial-exec"))) static thread_local Windows* w = nullptr;
        return w;
    }
    // The thread's windows, owned for its life (once a thread).
    static Windows* make_windows() {
        struct Owner {
            std::unique_ptr<Windows> windows = std::make_unique<Windows>();
            ~Owner() { windows_pointer() = nullptr; }
        };
        static thread_local Owner owner;
        return owner.windows.get();
    }
    bool read_small(uint64_t pos, void* out, uint64_t length) const {
        Windows& w = windows();
        for (const Window& window : w.windows)
            if (window.file == m_id && pos >= window.start && pos + length <= window.start + window.size) {
                std::memcpy(out, window.bytes.data() + (pos - window.start), size_t(length));
                return true;
            }
        Window& window = w.windows[w.next];
        w.next = (w.next + 1) % WINDOWS;
        window.file = 0;
        window.start = pos & ~(SMALL_READ - 1);
        // An aligned near window holds any small read that starts in its
        // first page.
        const bool onward = w.last_file == m_id && pos >= w.last_end && pos - w.last_end < WINDOW;
        window.size = std::min(onward ? WINDOW : NEAR_WINDOW, m_size - window.start);
        if (window.bytes.size() < size_t(WINDOW)) window.bytes.resize(size_t(WINDOW));
        if (!read_direct(window.start, window.bytes.data(), window.size)) return false;
        window.file = m_id;
        w.last_file = m_id;
        w.last_end = window.start + window.size;
        std::memcpy(out, window.bytes.data() + (pos - window.start), size_t(length));
        return true;
    }

    // Reads [pos, pos + length) and, in the same call, the 8 bytes after it
    // when the file has them: blocks are mostly read in file order, so the
    // next block's size word comes free. Returns false on a failed read;
    // *next_read tells whether the word was read.
    bool read_with_next(uint64_t pos, void* out, uint64_t length, unsigned char (&next)[8], bool* next_read) const {
        *next_read = false;
        if (length > (1u << 30) || !holds(pos, length + 8)) return read(pos, out, length);
        iovec parts[2] = {{out, size_t(length)}, {next, 8}};
        ssize_t n;
        do {
            n = ::preadv(m_fd, parts, 2, off_t(pos));
        } while (n < 0 && errno == EINTR);
        if (n == ssize_t(length + 8)) {
            *next_read = true;
            return true;
        }
        return read(pos, out, length);
    }

    // The size word last read ahead on this thread: (file, position) ->
    // word. Files are told apart by an id never reused (an address may be).
    struct Ahead {
        uint64_t file = 0;
        uint64_t pos = 0;
        uint64_t word = 0;
    };
    static Ahead& ahead() {
        __attribute__((tls_model("initial-exec"))) static thread_local Ahead a;
        return a;
    }
    // The 64-bit word at pos, from the read-ahead when it holds it.
    bool read_word(uint64_t pos, uint64_t& word) const {
        Ahead& a = ahead();
        if (a.file == m_id && a.pos == pos) {
            word = a.word;
            return true;
        }
        unsigned char bytes[8];
        if (!read(pos, bytes, 8)) return false;
        word = get_u64(bytes);
        return true;
    }

    uint64_t id() const { return m_id; }

private:
    static uint64_t next_id() {
        static std::atomic<uint64_t> last{0};
        return ++last;
    }

    int m_fd;
    uint64_t m_size;
    uint64_t m_id;
};

IArchive::IArchive(const std::string& fileName, size_t) {
    // Non-blocking so that a FIFO cannot hold the open; only a regular file
    // is read.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        m_error = errno_text(("cannot open \"" + fileName + "\"").c_str(), errno);
        return;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        m_error = "\"" + fileName + "\" is not a regular file";
        return;
    }
    m_file = std::make_shared<IFile>(fd, uint64_t(st.st_size));
    unsigned char header[HEADER_SIZE] = {};
    const bool whole = m_file->read(0, header, HEADER_SIZE);
    // HDF5 puts its signature at 0 or at 512 << k; a file that starts with
    // our magic is ours, whatever its data holds at those places.
    const bool ours = whole && std::memcmp(header, MAGIC, sizeof MAGIC) == 0;
    unsigned char signature[8];
    for (uint64_t at = 0; !ours && at + 8 <= m_file->size(); at = at == 0 ? 512 : at * 2) {
        if (m_file->read(at, signature, 8) && std::memcmp(signature, HDF5_SIGNATURE, 8) == 0) {
            m_hdf5 = true;
            m_error = "HDF5 archives are not supported";
            return;
        }
        if (at >= (uint64_t(1) << 40)) break;
    }
    if (!whole || std::memcmp(header, MAGIC, sizeof MAGIC) != 0) {
        m_error = "not an Ogawa archive";
        return;
    }
    m_version = uint16_t((header[6] << 8) | header[7]);
    if (header[5] != FROZEN) {
        m_error = "incomplete archive";
        return;
    }
    m_frozen = true;
    const uint64_t root = get_u64(header + 8);
    if (root & DATA_BIT) {
        m_error = "the root is not a group";
        return;
    }
    std::string error;
    m_group = IGroup::read(m_file, root, 0, error);
    if (!m_group) m_error = "damaged root group: " + error;
}

IArchive::~IArchive() = default;

uint64_t IArchive::getSize() const { return m_file ? m_file->size() : 0; }

IGroup::IGroup(std::shared_ptr<IFile> file, uint64_t pos, size_t depth, std::vector<uint64_t> children)
    : m_file(std::move(file)), m_pos(pos), m_depth(depth), m_count(children.size()) {
    if (m_count <= INLINE_CHILDREN) {
        std::copy(children.begin(), children.end(), m_inline);
    } else {
        m_more = std::move(children);
        m_children = m_more.data();
    }
}

IGroupPtr IGroup::read(const std::shared_ptr<IFile>& file, uint64_t pos, size_t depth, std::string& error) {
    std::shared_ptr<IGroup> group;
    try {
        group = std::make_shared<IGroup>();
    } catch (const std::bad_alloc&) {
        error = "out of memory reading the group at " + std::to_string(pos);
        return nullptr;
    }
    if (!group->load(file, pos, depth, error)) return nullptr;
    return group;
}

bool IGroup::load(const std::shared_ptr<IFile>& file, uint64_t pos, size_t depth, std::string& error) {
    if (depth > MAX_DEPTH) {
        error = "groups nested deeper than " + std::to_string(MAX_DEPTH);
        return false;
    }
    m_file = file;
    m_pos = pos;
    m_depth = depth;
    if (pos == EMPTY_GROUP) return true;
    // The count word and, for a small group, its children in one read.
    unsigned char words[8 * (1 + INLINE_CHILDREN)];
    if (pos < HEADER_SIZE || !file->holds(pos, 8)) {
        error = "group at " + std::to_string(pos) + " lies outside the file";
        return false;
    }
    const uint64_t ahead = std::min<uint64_t>(sizeof words, file->size() - pos);
    if (!file->read(pos, words, ahead)) {
        error = "group at " + std::to_string(pos) + " lies outside the file";
        return false;
    }
    const uint64_t count = get_u64(words);
    // Every child takes 8 bytes of what follows: the count cannot ask
    // for more than the file holds.
    if (count > (file->size() - pos - 8) / 8) {
        error = "group at " + std::to_string(pos) + " claims " + std::to_string(count) +
                " children, more than the file holds";
        return false;
    }
    if (count > INLINE_CHILDREN) {
        try {
            m_more.resize(size_t(count));
        } catch (const std::bad_alloc&) {
            error = "out of memory reading the group at " + std::to_string(pos);
            return false;
        }
        m_children = m_more.data();
    }
    uint64_t* children = count > INLINE_CHILDREN ? m_more.data() : m_inline;
    if (count <= INLINE_CHILDREN) {
        // The count lies within the file, so the words read hold them all.
        std::memcpy(children, words + 8, size_t(count) * 8);
    } else if (!file->read(pos + 8, children, count * 8)) {
        error = "cannot read the group at " + std::to_string(pos);
        return false;
    }
    // The stored words are little-endian: elsewhere each is turned in place.
    if constexpr (std::endian::native != std::endian::little) {
        const unsigned char* raw = reinterpret_cast<const unsigned char*>(children);
        for (size_t i = 0; i < count; ++i) children[i] = get_u64(raw + 8 * i);
    }
    m_count = size_t(count);
    return true;
}

bool IGroup::childGroupPos(size_t i, uint64_t& pos, std::string& text) const {
    if (i >= m_count) {
        text = "child " + std::to_string(i) + " out of range";
        return false;
    }
    if (m_children[i] & DATA_BIT) {
        text = "child " + std::to_string(i) + " is data";
        return false;
    }
    pos = m_children[i];
    return true;
}

IGroupPtr IGroup::getGroup(size_t i, bool, size_t, std::string* error) const {
    std::string text;
    uint64_t pos = 0;
    IGroupPtr group;
    if (childGroupPos(i, pos, text)) group = read(m_file, pos, m_depth + 1, text);
    if (!group && error) *error = text;
    return group;
}

bool IGroup::getChildGroupCount(size_t i, uint64_t& count) const {
    // The checks of load, on the count word alone.
    if (i >= m_count || (m_children[i] & DATA_BIT) || m_depth + 1 > MAX_DEPTH) return false;
    const uint64_t pos = m_children[i];
    if (pos == EMPTY_GROUP) {
        count = 0;
        return true;
    }
    if (pos < HEADER_SIZE || !m_file->holds(pos, 8)) return false;
    unsigned char word[8];
    if (!m_file->read(pos, word, 8)) return false;
    const uint64_t n = get_u64(word);
    if (n > (m_file->size() - pos - 8) / 8) return false;
    count = n;
    return true;
}

bool IGroup::getGroupInto(size_t i, IGroup& into, std::string* error) const {
    std::string text;
    uint64_t pos = 0;
    if (childGroupPos(i, pos, text) && into.load(m_file, pos, m_depth + 1, text)) return true;
    if (error) *error = text;
    return false;
}

namespace {

// Reads size bytes at offset of the block whose size word is at pos; a read
// to the block's end takes the next block's size word with it.
bool read_in_block(const IFile& file, uint64_t pos, uint64_t block_size, uint64_t size, void* data, uint64_t offset) {
    if (offset > block_size || size > block_size - offset) return false;
    if (size == 0) return true;
    const uint64_t at = pos + 8 + offset;
    if (offset + size != block_size || size <= IFile::SMALL_READ) return file.read(at, data, size);
    unsigned char next[8];
    bool next_read = false;
    if (!file.read_with_next(at, data, size, next, &next_read)) return false;
    if (next_read) IFile::ahead() = {file.id(), at + size, get_u64(next)};
    return true;
}

}  // namespace

bool IGroup::locateData(size_t i, uint64_t& pos, uint64_t& size, std::string& text) const {
    if (i >= m_count) {
        text = "child " + std::to_string(i) + " out of range";
        return false;
    }
    if (!(m_children[i] & DATA_BIT)) {
        text = "child " + std::to_string(i) + " is a group";
        return false;
    }
    pos = m_children[i] & ~DATA_BIT;
    size = 0;
    if (pos == 0) return true;
    if (pos < HEADER_SIZE || !m_file->read_word(pos, size)) {
        text = "data at " + std::to_string(pos) + " lies outside the file";
        return false;
    }
    if (!m_file->holds(pos + 8, size)) {
        text = "data at " + std::to_string(pos) + " of " + std::to_string(size) + " bytes runs past the file's end";
        return false;
    }
    return true;
}

IDataPtr IGroup::getData(size_t i, size_t, std::string* error) const {
    std::string text;
    uint64_t pos = 0, size = 0;
    if (locateData(i, pos, size, text)) return std::make_shared<IData>(m_file, pos, size);
    if (error) *error = text;
    return nullptr;
}

IGroup::DataRead IGroup::readData(size_t i, std::vector<unsigned char>& bytes, std::string* error) const {
    // A small block (most header blocks of a walk are a few dozen bytes) is
    // read with its size word in one read; any other goes the general way.
    if (i < m_count && (m_children[i] & DATA_BIT)) {
        const uint64_t at = m_children[i] & ~DATA_BIT;
        const IFile::Ahead& ahead = IFile::ahead();
        if (at >= HEADER_SIZE && m_file->holds(at, 8) && !(ahead.file == m_file->id() && ahead.pos == at)) {
            unsigned char words[8 + SMALL_BLOCK];
            const uint64_t got = std::min<uint64_t>(sizeof words, m_file->size() - at);
            if (m_file->read(at, words, got)) {
                const uint64_t size = get_u64(words);
                if (size <= got - 8) {
                    try {
                        bytes.resize(size_t(size));
                    } catch (const std::bad_alloc&) {
                        return DataRead::kNoMemory;
                    }
                    if (size > 0) std::memcpy(bytes.data(), words + 8, size_t(size));
                    return DataRead::kRead;
                }
            }
        }
    }
    std::string text;
    uint64_t pos = 0, size = 0;
    if (!locateData(i, pos, size, text)) {
        if (error) *error = text;
        return DataRead::kBadChild;
    }
    try {
        bytes.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        return DataRead::kNoMemory;
    }
    return read_in_block(*m_file, pos, size, size, bytes.data(), 0) ? DataRead::kRead : DataRead::kFailed;
}

bool IData::read(uint64_t size, void* data, uint64_t offset, size_t) const {
    return read_in_block(*m_file, m_pos, m_size, size, data, offset);
}

// "." + the target's name + ".XXXXXX" beside it, the borrowed name cut
// (never inside a UTF-8 sequence) so that the whole stays within the 255
// bytes of a file name: the rule of SysFileTools::get_temporary_name, kept
// here since this library links none of the project's.
namespace {

std::string temporary_name(const std::string& target) {
    static const size_t s_name_max = 255;
    static const char s_suffix[] = ".XXXXXX";
    const size_t slash = target.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t length = target.size() - start;
    size_t borrowed = std::min(length, s_name_max - 1 - (sizeof(s_suffix) - 1));
    if (borrowed < length)
        while (borrowed > 0 && (static_cast<unsigned char>(target[start + borrowed]) & 0xC0) == 0x80) --borrowed;
    return target.substr(0, start) + "." + target.substr(start, borrowed) + s_suffix;
}

// What a chain of symbolic links at path ends in (path itself when it is no
// link), relative targets taken from their link's folder: a save writes
// through links to their target, as every other save of the system does.
// Empty for a chain past 40 links or one that cannot be read.
std::string resolve_link(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop <= 40; ++hop) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::string target(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n <= 0 || size_t(n) >= target.size()) return std::string();
        target.resize(size_t(n));
        const size_t slash = current.rfind('/');
        current = target[0] == '/' || slash == std::string::npos ? target : current.substr(0, slash + 1) + target;
    }
    return std::string();
}

// The mode open() gives a new file: 0666 less the creation mask, read rather
// than set and restored (umask() would change it for every thread).
mode_t new_file_mode() {
    unsigned long mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof(line), status)) {
            if (std::strncmp(line, "Umask:", 6) == 0) {
                mask = std::strtoul(line + 6, nullptr, 8) & 0777u;
                break;
            }
        }
        std::fclose(status);
    }
    return mode_t(0666u & ~mask);
}

}  // namespace

// The file being written: its descriptor, the next write position and the
// first error.
class OStream {
public:
    explicit OStream(const std::string& target) : m_target(target), m_written(resolve_link(target)) {
        if (m_written.empty()) {
            fail("cannot follow the links at \"" + target + "\"");
            return;
        }
        struct stat st;
        // Only a regular file (or a link to one) is ever replaced; a link
        // stays, and its target gets the new file.
        const bool exists = ::stat(m_written.c_str(), &st) == 0;
        if (exists && !S_ISREG(st.st_mode)) {
            fail("\"" + target + "\" exists and is not a regular file");
            return;
        }
        // A replaced file keeps its mode; a new one gets what open() would give.
        const mode_t mode = exists ? mode_t(st.st_mode & 07777) : new_file_mode();
        m_temporary = temporary_name(m_written);
        std::vector<char> name(m_temporary.begin(), m_temporary.end());
        name.push_back('\0');
        m_fd = ::mkstemp(name.data());
        if (m_fd < 0) {
            fail(errno_text(("cannot create a file beside \"" + target + "\"").c_str(), errno));
            m_temporary.clear();
            return;
        }
        m_temporary = name.data();
        if (::fchmod(m_fd, mode) != 0) fail(errno_text(("cannot create a file beside \"" + target + "\"").c_str(), errno));
        unsigned char header[HEADER_SIZE] = {'O', 'g', 'a', 'w', 'a', 0x00, uint8_t(VERSION >> 8), uint8_t(VERSION & 0xFF)};
        write(header, HEADER_SIZE);
    }
    ~OStream() { abandon(); }
    OStream(const OStream&) = delete;
    OStream& operator=(const OStream&) = delete;

    bool good() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }
    uint64_t position() const { return m_pos; }
    void set_hook(std::function<bool(uint64_t, uint64_t)> hook) { m_hook = std::move(hook); }

    void fail(const std::string& text) {
        if (m_error.empty()) m_error = text;
    }

    // Appends bytes; false (and the stream failed) on any error.
    bool write(const void* data, uint64_t size) {
        if (!write_at(m_pos, data, size)) return false;
        m_pos += size;
        return true;
    }

    bool write_at(uint64_t at, const void* data, uint64_t size) {
        if (!good()) return false;
        if (m_hook && !m_hook(at, size)) {
            fail("cannot write to \"" + m_target + "\": " + std::strerror(ENOSPC));
            return false;
        }
        const unsigned char* p = static_cast<const unsigned char*>(data);
        while (size > 0) {
            const size_t chunk = size > (1u << 30) ? (1u << 30) : size_t(size);
            const ssize_t n = ::pwrite(m_fd, p, chunk, off_t(at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                fail(errno_text(("cannot write to \"" + m_target + "\"").c_str(), n < 0 ? errno : ENOSPC));
                return false;
            }
            p += n;
            at += uint64_t(n);
            size -= uint64_t(n);
        }
        return true;
    }

    // Sets the root, marks the header frozen, and moves the file over the
    // target.
    bool finish(uint64_t root) {
        unsigned char word[8];
        put_u64(word, root);
        const unsigned char frozen = FROZEN;
        if (write_at(8, word, 8) && write_at(5, &frozen, 1)) {
            if (::fsync(m_fd) != 0) fail(errno_text(("cannot write to \"" + m_target + "\"").c_str(), errno));
        }
        if (good()) {
            const int fd = m_fd;
            m_fd = -1;
            if (::close(fd) != 0) fail(errno_text(("cannot write to \"" + m_target + "\"").c_str(), errno));
        }
        if (good() && ::rename(m_temporary.c_str(), m_written.c_str()) != 0)
            fail(errno_text(("cannot replace \"" + m_target + "\"").c_str(), errno));
        if (!good()) {
            abandon();
            return false;
        }
        m_temporary.clear();
        return true;
    }

    void abandon() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }

private:
    std::string m_target;
    std::string m_written;  // m_target, or the end of the links there
    std::string m_temporary;
    std::string m_error;
    std::function<bool(uint64_t, uint64_t)> m_hook;
    int m_fd = -1;
    uint64_t m_pos = 0;
};

OArchive::OArchive(const std::string& fileName)
    : m_stream(std::make_shared<OStream>(fileName)), m_group(std::make_shared<OGroup>(m_stream)) {}

OArchive::~OArchive() { close(); }

bool OArchive::isValid() const { return m_stream->good(); }

const std::string& OArchive::getErrorText() const { return m_stream->error(); }

void OArchive::setWriteHook(std::function<bool(uint64_t, uint64_t)> hook) { m_stream->set_hook(std::move(hook)); }

bool OArchive::close() {
    if (m_closed) return m_result;
    m_closed = true;
    m_group->freeze();
    if (!m_stream->good()) {
        m_stream->abandon();
        return m_result = false;
    }
    return m_result = m_stream->finish(m_group->getPos());
}

OGroupPtr OGroup::addGroup() {
    if (m_frozen) return nullptr;
    OGroupPtr group = std::make_shared<OGroup>(m_stream);
    m_children.push_back({false, 0, group});
    return group;
}

bool OGroup::addGroup(const OGroupPtr& group) {
    if (m_frozen || !group || group.get() == this || group->m_stream != m_stream) return false;
    if (group->m_frozen)
        m_children.push_back({false, group->m_pos, nullptr});
    else
        m_children.push_back({false, 0, group});
    return true;
}

ODataPtr OGroup::createData(uint64_t size, const void* data) {
    return createData(std::vector<std::pair<const void*, uint64_t>>{{data, size}});
}

ODataPtr OGroup::createData(const std::vector<std::pair<const void*, uint64_t>>& pieces) {
    uint64_t size = 0;
    for (const auto& piece : pieces) size += piece.second;
    if (size == 0) return std::make_shared<OData>(EMPTY_DATA, 0);
    if (!m_stream->good()) return nullptr;
    const uint64_t pos = m_stream->position();
    unsigned char word[8];
    put_u64(word, size);
    if (!m_stream->write(word, 8)) return nullptr;
    for (const auto& piece : pieces)
        if (piece.second && !m_stream->write(piece.first, piece.second)) return nullptr;
    return std::make_shared<OData>(pos | DATA_BIT, size);
}

ODataPtr OGroup::addData(uint64_t size, const void* data) {
    return addData(std::vector<std::pair<const void*, uint64_t>>{{data, size}});
}

ODataPtr OGroup::addData(const std::vector<std::pair<const void*, uint64_t>>& pieces) {
    if (m_frozen) return nullptr;
    ODataPtr data = createData(pieces);
    if (data) m_children.push_back({true, data->getPos(), nullptr});
    return data;
}

bool OGroup::addData(const ODataPtr& data) {
    if (m_frozen || !data) return false;
    m_children.push_back({true, data->getPos(), nullptr});
    return true;
}

void OGroup::addEmptyGroup() {
    if (!m_frozen) m_children.push_back({false, EMPTY_GROUP, nullptr});
}

void OGroup::addEmptyData() {
    if (!m_frozen) m_children.push_back({true, EMPTY_DATA, nullptr});
}

void OGroup::freeze() { freeze(0); }

void OGroup::freeze(size_t depth) {
    if (m_frozen) return;
    if (m_freezing) {
        m_stream->fail("a group contains itself");
        return;
    }
    if (depth > MAX_DEPTH) {
        m_stream->fail("groups nested deeper than " + std::to_string(MAX_DEPTH));
        return;
    }
    m_freezing = true;
    for (Child& child : m_children) {
        if (!child.group) continue;
        child.group->freeze(depth + 1);
        child.pos = child.group->m_pos;
        child.group.reset();
    }
    m_freezing = false;
    m_frozen = true;
    if (m_children.empty() || !m_stream->good()) {
        m_pos = EMPTY_GROUP;
        return;
    }
    std::vector<unsigned char> bytes((m_children.size() + 1) * 8);
    put_u64(bytes.data(), m_children.size());
    for (size_t i = 0; i < m_children.size(); ++i)
        put_u64(bytes.data() + 8 * (i + 1), m_children[i].is_data ? (m_children[i].pos | DATA_BIT) : m_children[i].pos);
    m_pos = m_stream->position();
    m_stream->write(bytes.data(), bytes.size());
}

}  // namespace Ogawa
}  // namespace qd_abc
