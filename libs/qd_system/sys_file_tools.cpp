/*
 * Copies, moves and opens whole files and makes names for new ones, working on descriptors beneath
 * the C stream. A copy is written to a temporary in the destination's folder and takes the final
 * name as its last step; a move is that copy followed by the removal of the source. The no-follow
 * openers check what the descriptor refers to before SysFile receives the stream through adopt,
 * and temporary files are created through the exclusive one of them. The state shared between
 * calls is a counter and a lock, both used for temporary files.
 */
#include "qd_system/sys_file_tools.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qd_base/core_log.h"
#include "qd_random/g_random_mt.h"
#include "qd_system/sys_environment.h"
#include "qd_system/sys_filesystem.h"
#include "qd_system/sys_lock.h"
#include "qd_system/sys_process.h"
#include "qd_system/sys_timer.h"

namespace {

// Mixed into each seed, so calls in this process differ even if the random device repeats a value.
std::atomic<uint32_t> s_tmp_file_counter{0};
SysThreadLock s_tmp_file_lock;  // one test-and-create at a time in this process

const char s_tmp_alphabet[] = "123456789abcdefghijklmnopqrstuvwxyzqrst_-";

// write() may take fewer bytes than asked, so the loop advances by what was accepted and repeats
// an interrupted call. On false, errno still tells why and part of the data may be written.
bool write_all(const int& fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Copies source into a new file beside destination, then moves it into
// place. Returns 0 or the error number.
int copy_through_temporary(const CoreString& source, const CoreString& destination, const bool& overwrite)
{
    const int in = ::open(source.get_data(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    struct stat st;
    // A folder opens for reading without error, so it has to be refused here, before a temporary
    // exists that would need removing.
    int refused = fstat(in, &st) != 0 ? errno : 0;
    if (!refused && S_ISDIR(st.st_mode)) refused = EISDIR;
    if (refused) {
        ::close(in);
        return refused;
    }
    // For "/data/a.txt" this gives "/data/.a.txt.copy_XXXXXX". mkostemp needs the six X at the
    // very end and overwrites them in place, so from then on temporary holds the real name.
    CoreString temporary = SysFileTools::get_temporary_name(destination, ".", ".copy_XXXXXX");
    const int out = mkostemp(temporary.get_data_ptr(), O_CLOEXEC);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return error;
    }
    int error = 0;
    static const size_t s_chunk = 1 << 20;
    std::unique_ptr<char[]> buffer = std::make_unique<char[]>(s_chunk);
    char* chunk = buffer.get();
    for (;;) {
        const ssize_t got = ::read(in, chunk, s_chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        if (got == 0) break;
        if (!write_all(out, chunk, static_cast<size_t>(got))) {
            // Read at once, before another call can change errno.
            error = errno;
            break;
        }
    }
    buffer.reset();
    ::close(in);
    // mkostemp creates the file for its owner alone, so the source's permission bits are set here,
    // before the final name appears. The creation mask does not apply to fchmod.
    if (!error && fchmod(out, st.st_mode & 07777) != 0) error = errno;
    // The data reaches the disk before the rename; otherwise a crash could leave the final name on
    // an incomplete file.
    if (!error && fsync(out) != 0) error = errno;
    // close() can be the first call to report a failed write, so its error counts, but it does not
    // hide an earlier one.
    if (::close(out) != 0 && !error) error = errno;
    if (!error) {
        if (overwrite) {
            // The rename replaces an existing destination in one step: others see the old file or
            // the new one, never a partial one.
            if (std::rename(temporary.get_data(), destination.get_data()) != 0) error = errno;
        } else if (renameat2(AT_FDCWD, temporary.get_data(), AT_FDCWD, destination.get_data(), RENAME_NOREPLACE) != 0) {
            // The hard link fallback leaves two names on one file, and the unlink below then drops
            // the temporary one.
            error = errno;
            // File systems without the no-replace rename still refuse a
            // hard link over an existing name.
            if (error == EINVAL || error == ENOSYS) error = ::link(temporary.get_data(), destination.get_data()) == 0 ? 0 : errno;
        }
    }
    ::unlink(temporary.get_data());  // gone already after a rename
    return error;
}

// The entry path names: its folder resolved, its own name kept (a link is
// not followed). Empty when the folder cannot be resolved.
CoreString entry_path(const CoreString& path)
{
    CoreString folder = SysFilesystem::get_folder(path);
    // get_folder returns an empty text both for "x" and for "/x"; the first character tells the
    // current folder from the root.
    if (folder.is_empty()) folder = path.get_length() && path[0] == '/' ? "/" : ".";
    char* resolved = realpath(folder.get_data(), nullptr);
    if (!resolved) return CoreString();
    CoreString entry(resolved);
    std::free(resolved);
    // The root resolves to "/" and already ends in the separator, so "/x" does not become "//x".
    if (entry.get_length() == 0 || entry[entry.get_length() - 1] != '/') entry += '/';
    entry += SysFilesystem::get_filename(path);
    return entry;
}

// The frame zero-padded to width characters, the sign counted in them
// ("%0*d"); any width, so a long run of "#" still holds the number.
void append_padded(CoreString& text, const int32_t& frame, const int& width)
{
    char digits[16];
    // Widened to 64 bits first, since the magnitude of the lowest int32_t, 2147483648, does not
    // fit in 32 signed bits. With width 4, frame -7 gives "-007" and frame 123456 gives "123456".
    const int length = std::snprintf(digits, sizeof(digits), "%lld", std::llabs(static_cast<long long>(frame)));
    int used = length;
    if (frame < 0) {
        text += '-';
        ++used;
    }
    for (; used < width; ++used) text += '0';
    text += digits;
}

}  // namespace

bool SysFileTools::copy_file(const CoreString& source, const CoreString& destination, const bool& overwrite)
{
    // Answers the ordinary case early and without a log entry. A destination that appears after
    // this test is still refused by the no-replace rename.
    if (SysFilesystem::file_exists(destination) && !overwrite) return false;
    // The test is on the text alone: "./a" is refused because its folder is ".", while a bare "a"
    // has an empty folder and passes.
    if (!SysFilesystem::is_valid_folder(SysFilesystem::get_folder(destination)) ||
        !SysFilesystem::is_valid_folder(SysFilesystem::get_folder(source)))
        return false;
    const int error = copy_through_temporary(source, destination, overwrite);
    if (error == 0) return true;
    CORE_LOG_ERROR("Unable to create the destination file '" << destination << "', error: " << std::strerror(error)
                                                              << "\n");
    return false;
}

bool SysFileTools::move_file(const CoreString& source, const CoreString& destination, const bool& overwrite)
{
    // Onto itself: the copy would replace the file and the removal then
    // delete the only copy left.
    if (overwrite) {
        // Whole entries are compared, not texts, so "a" and "./a" are the same file here. Links
        // are not followed at the last component, so a link and its target count as different
        // entries.
        const CoreString entry = entry_path(source);
        if (!entry.is_empty() && entry == entry_path(destination)) return SysFilesystem::file_exists(source);
    }
    if (!copy_file(source, destination, overwrite)) return false;
    // When the removal fails, the finished copy stays and both files exist. If source is a link,
    // the copy holds the content of its target and the removal takes the link alone.
    return SysFilesystem::remove_file(source);
}

CoreString SysFileTools::get_temporary_name(const CoreString& target, const CoreString& prefix,
                                            const CoreString& suffix)
{
    static const unsigned int s_name_max = 255;
    const unsigned int slash = target.rev_find('/');
    const unsigned int start = slash == CoreBasicString::npos ? 0 : slash + 1;
    CoreString temporary = target.sub_string(0, start);
    temporary += prefix;
    const unsigned int length = target.get_length() - start;
    const unsigned int fixed = prefix.get_length() + suffix.get_length();
    // The first test keeps the unsigned subtraction from wrapping. With "." and ".copy_XXXXXX"
    // around it, fixed is 13, so a 250-byte name lends 242 bytes; the loop below then steps back
    // over UTF-8 continuation bytes (binary 10xxxxxx).
    unsigned int borrowed = fixed >= s_name_max ? 0 : std::min(length, s_name_max - fixed);
    // A cut lands on the first byte of a character, not inside one.
    if (borrowed < length)
        while (borrowed > 0 && (static_cast<unsigned char>(target[start + borrowed]) & 0xC0) == 0x80) --borrowed;
    temporary += target.sub_string(start, borrowed);
    temporary += suffix;
    return temporary;
}

// Composes a name and creates nothing. Two calls of one process within the same millisecond give
// the same text, so uniqueness is left to whoever creates the file.
CoreString SysFileTools::generate_random_filename(const CoreString& prefix, const CoreString& suffix)
{
    uint32_t second_of_day = 0, millisecond = 0;
    sys_time(second_of_day, millisecond);
    CoreString name(prefix);
    name += static_cast<unsigned long long>(sys_time());
    name += '_';
    name += millisecond;
    name += '_';
    name += sys_get_current_process_id();
    name += suffix;
    return name;
}

bool SysFileTools::open_no_follow(SysFile& file, const CoreString& path, const SysFile::Mode& mode,
                                  const SysFile::Type& type, const bool& create_new, const unsigned int& permissions)
{
    // Closed before any check, so each false return leaves the object closed.
    file.close();
    // mode indexes the two tables below, so it must be in range first.
    if (mode < SysFile::FILE_MODE_READ || mode >= SysFile::FILE_MODE_COUNT || type < SysFile::FILE_TYPE_ASCII ||
        type >= SysFile::FILE_TYPE_COUNT) {
        errno = EINVAL;
        return false;
    }
    // The flags of fopen's "r", "w", "r+" and "a".
    static const int s_access[] = {O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC, O_RDWR, O_WRONLY | O_CREAT | O_APPEND};
    static const char* const s_letters[] = {"r", "w", "r+", "a"};
    int flags = s_access[mode] | O_NOFOLLOW | O_CLOEXEC;
    // O_EXCL makes the open fail on an existing name, and O_CREAT is added because the read and
    // read-write modes lack it. A file just created is empty, so O_TRUNC has no work left.
    if (create_new) flags = (flags & ~O_TRUNC) | O_CREAT | O_EXCL;
    const int fd = ::open(path.get_data(), flags, static_cast<mode_t>(permissions & 07777u));
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return false;
    }
    // The letters must agree with the access the descriptor was opened with. fdopen does not
    // truncate for "w"; the open above has done that.
    CoreString open_mode(s_letters[mode]);
    open_mode += type == SysFile::FILE_TYPE_ASCII ? "t" : "b";
    FILE* stream = fdopen(fd, open_mode.get_data());
    if (!stream) {
        const int error = errno;
        ::close(fd);
        // Only a file this call created is removed; one that was there before stays.
        if (create_new) ::unlink(path.get_data());
        errno = error;
        return false;
    }
    file.adopt(stream, path, mode, type);
    return true;
}

bool SysFileTools::open_regular_no_follow(SysFile& file, const CoreString& path, const SysFile::Mode& mode,
                                          const SysFile::Type& type)
{
    file.close();
    if (mode < SysFile::FILE_MODE_READ || mode >= SysFile::FILE_MODE_COUNT || type < SysFile::FILE_TYPE_ASCII ||
        type >= SysFile::FILE_TYPE_COUNT) {
        errno = EINVAL;
        return false;
    }
    // Looked at first, so that a device is never opened (opening one may act);
    // checked again once open, for a name replaced in between.
    struct stat st;
    if (::lstat(path.get_data(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISLNK(st.st_mode) ? ELOOP : EINVAL;
        return false;
    }
    // Write mode carries no O_TRUNC here: the cut waits until the descriptor is known to be a
    // regular file.
    static const int s_access[] = {O_RDONLY, O_WRONLY, O_RDWR, O_WRONLY | O_APPEND};
    static const char* const s_letters[] = {"r", "w", "r+", "a"};
    // O_NONBLOCK keeps the open from waiting on a FIFO put in place since the lstat, and O_NOCTTY
    // keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.get_data(), s_access[mode] | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const int flags = regular ? fcntl(fd, F_GETFL) : -1;
    // The non-blocking flag is taken off again before the stream is made. Emptying the file comes
    // last, so a refusal at an earlier step leaves its content alone.
    if (!regular || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        (mode == SysFile::FILE_MODE_WRITE && ftruncate(fd, 0) != 0)) {
        // When fstat succeeds on something that is not regular, errno holds nothing useful, so
        // EINVAL is given.
        const int error = regular ? errno : EINVAL;
        ::close(fd);
        errno = error;
        return false;
    }
    CoreString open_mode(s_letters[mode]);
    open_mode += type == SysFile::FILE_TYPE_ASCII ? "t" : "b";
    FILE* stream = fdopen(fd, open_mode.get_data());
    if (!stream) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    file.adopt(stream, path, mode, type);
    return true;
}

bool SysFileTools::generate_tmp_file(SysFile& file, const CoreString& folder, const CoreString& extension,
                                     const SysFile::Mode& mode, const SysFile::Type& type)
{
    file.close();
    if (mode < SysFile::FILE_MODE_READ || mode >= SysFile::FILE_MODE_COUNT || type < SysFile::FILE_TYPE_ASCII ||
        type >= SysFile::FILE_TYPE_COUNT)
        return false;
    // A random seed per call: names differ between processes and between calls.
    std::random_device device;
    GRandomMt random;
    // The sum and product wrap at 32 bits. The multiplier is odd, so different counter values give
    // different products.
    random.seed(device() ^ (s_tmp_file_counter.fetch_add(1, std::memory_order_relaxed) + 1) * 2654435761u);
    // Any failure uses up one attempt, and the next draws a new name from the same random
    // sequence.
    for (unsigned int attempt = 0; attempt < 100; ++attempt) {
        CoreString path(folder);
        for (int i = 0; i < 30; ++i) {
            const uint32_t r = random.genrand_int32();
            // Scales the 32-bit number to an index from 0 to 40, the bounds of the 41-character
            // alphabet: 2147483648 gives 20, the letter "l", and index 40 needs the largest value,
            // 4294967295.
            path += s_tmp_alphabet[static_cast<uint32_t>(static_cast<unsigned long long>(r) * 40ull / 4294967295ull)];
        }
        path += '.';
        path += extension;
        s_tmp_file_lock.lock(SysThreadLockBase::DURATION_MEDIUM);
        // Private until its owner gives it other bits (a save gives the final ones).
        const bool opened = open_no_follow(file, path, mode, type, true, 0600);
        // Saved before the unlock, which may change errno.
        const int error = errno;
        s_tmp_file_lock.unlock();
        if (opened) return true;
        if (error == EEXIST) {
            CORE_LOG_WARNING("generate_tmp_file : name collision detected " << path << " is already used (attempt = "
                                                                            << attempt << ").\n");
        } else {
            CORE_LOG_ERROR("Unable to open file: " << path << "\n");
        }
    }
    CORE_LOG_ERROR("Unable to generate a valid tmp filename in directory: " << folder << "\n");
    return false;
}

CoreString SysFileTools::get_fullpath(const CoreString& pattern, const CoreString& extension, const int32_t& frame)
{
    CoreString result(pattern);
    unsigned int at = result.find('#');
    if (at == CoreBasicString::npos) {
        append_padded(result, frame, 5);
    } else {
        // "a_###_#" with frame 12 becomes "a_012_#" and then "a_012_12". The number is at least as
        // long as the run it replaces, so at + run stays within the text, and it contains no "#"
        // to be found again.
        while (at != CoreBasicString::npos) {
            unsigned int run = 0;
            while (at + run < result.get_length() && result[at + run] == '#') ++run;
            CoreString number;
            append_padded(number, frame, static_cast<int>(run));
            result.remove(at, run);
            result.insert(at, number);
            at = result.find('#', at + run);
        }
    }
    const CoreString ending = CoreString(".") + extension;
    // An ending already in the pattern is not doubled: "a_##.png" with "png" and frame 3 gives
    // "a_03.png".
    if (!result.ends_with(ending)) result += ending;
    if (SysFilesystem::is_relative(result)) {
        // Separators are made uniform in this branch only; an absolute pattern comes back with the
        // ones it had.
        CoreString full = SysFilesystem::get_folder(sys_get_executable_full_path()) + "/" + result;
        SysFilesystem::format_path(full);
        SysFilesystem::windows_path_to_unix(full);
        return full;
    }
    return result;
}
