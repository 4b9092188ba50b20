/*
 * Answers questions about paths and changes the files and folders behind them, partly by text work
 * on the path and partly by POSIX calls. Two small stat helpers carry the existence, time and size
 * queries: one follows links and the other describes the link itself, and the choice decides how a
 * method sees links. Files, folders and folder sizes come from one directory reader, while tree
 * removal goes through open folder descriptors. Answers describe the moment of the call, since
 * other processes may change the disk between a test and its use.
 */
#include "qd_system/sys_filesystem.h"
#include "qd_system/sys_file_stamp.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "qd_base/core_log.h"
#include "qd_system/sys_uuid.h"

namespace {

// Both kinds count when a path is taken apart, although the system itself accepts "\\" as part of
// a name.
bool is_separator(const char& c) { return c == '/' || c == '\\'; }

// Index of the last "/" or "\", or npos.
unsigned int last_separator(const CoreBasicString& path)
{
    // i stays one above the index it looks at, so the unsigned counter stops at 0 without wrapping
    // and an empty path gives npos.
    for (unsigned int i = path.get_length(); i > 0; --i)
        if (is_separator(path[i - 1])) return i - 1;
    return CoreBasicString::npos;
}

bool is_blank(const CoreBasicString& text) { return text.get_trim().is_empty(); }

// Follows links, so a link whose target is missing fails like a missing file. st is meaningful
// only after true.
bool stat_path(const CoreBasicString& path, struct stat& st)
{
    return !path.is_empty() && ::stat(path.get_data(), &st) == 0;
}

// Describes the entry itself, so a link succeeds here even when its target is missing.
bool lstat_path(const CoreBasicString& path, struct stat& st)
{
    return !path.is_empty() && ::lstat(path.get_data(), &st) == 0;
}

// The UTC calendar fields are read back as local time: the value is
// consistent between calls and only compared, never shown.
bool utc_fields_as_local(const time_t& utc, long long& time)
{
    struct tm fields;
    if (!gmtime_r(&utc, &fields)) return false;
    // With tm_isdst at 0 the fields are read as standard time, so no daylight shift enters. In a
    // zone two hours ahead of UTC, 7200 becomes 02:00 on the first day of 1970, and reading that
    // as local time gives 0.
    fields.tm_wday = 0;
    fields.tm_isdst = 0;
    // mktime rereads the time zone each call (with TZ unset glibc frees and
    // copies its name again) under a lock of its own that the thread
    // sanitizer cannot see: threads taking file times at once take ours.
    static std::mutex zone_mutex;
    time_t value;
    {
        std::lock_guard<std::mutex> zone(zone_mutex);
        value = mktime(&fields);
    }
    // mktime reports failure as -1, so a time that converts to exactly -1 is refused as well; the
    // caller's variable then keeps its value.
    if (value == static_cast<time_t>(-1)) return false;
    time = static_cast<long long>(value);
    return true;
}

long long birth_time(const CoreBasicString& path, const struct stat& st)
{
#ifdef STATX_BTIME
    struct statx sx;
    // statx can succeed without knowing the birth time, so the returned mask has to be checked
    // too.
    if (::statx(AT_FDCWD, path.get_data(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        return static_cast<long long>(sx.stx_btime.tv_sec);
#else
    (void)path;
#endif
    // No birth time on this file system: the last status change is the
    // closest the system keeps.
    return static_cast<long long>(st.st_ctime);
}

// The times stored here are plain seconds since 1970 in UTC. The get_file_..._time methods pass
// theirs through utc_fields_as_local, so outside UTC the two kinds must not be compared with each
// other.
void fill_information(const CoreBasicString& path, const struct stat& st, const char* name,
                      SysFilesystem::FileInformations& info)
{
    info.creation_time = birth_time(path, st);
    info.modification_time = static_cast<long long>(st.st_mtime);
    info.size = S_ISDIR(st.st_mode) ? 0ull : static_cast<unsigned long long>(st.st_size);
    info.name = name;
}

// Lists the entries of folder; files or folders, as asked.
CoreVector<CoreString> list_entries(const CoreString& folder, const bool& include_hidden,
                                    CoreVector<SysFilesystem::FileInformations>* details, const bool& want_folders)
{
    CoreVector<CoreString> names;
    // Emptied before the early returns, so details never keeps entries of an earlier listing.
    if (details) details->remove_all();
    if (is_blank(folder) || !SysFilesystem::folder_exists(folder)) return names;
    DIR* dir = opendir(folder.get_data());
    if (!dir) return names;
    CoreString base(folder);
    if (!is_separator(base[base.get_length() - 1])) base += '/';
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (name[0] == '.' && !include_hidden) continue;
        struct stat st;
        // A link is listed as what it points at, as a shortcut would be.
        if (fstatat(dirfd(dir), name, &st, 0) != 0 && fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // A link with a missing target arrives here with its own status and is therefore listed
        // among the files.
        if (S_ISDIR(st.st_mode) != want_folders) continue;
        // A name and its details are added in the same pass, so equal indexes belong together. The
        // order is the one readdir delivers, not a sorted one.
        names.add(CoreString(name));
        if (details) {
            SysFilesystem::FileInformations info;
            const CoreString full = base + name;
            fill_information(full, st, name, info);
            details->add(info);
        }
    }
    closedir(dir);
    return names;
}

// Removes what dir_fd holds; sub-folders too when recursive. Links are
// removed as links and never followed. What cannot be removed stays, and the
// caller's removal of the folder itself then fails.
void remove_tree_content(const int& dir_fd, const bool& recursive)
{
    // On success the directory stream owns dir_fd and closedir closes it; on failure it is closed
    // by hand. Either way the caller must not use or close the descriptor afterwards.
    DIR* dir = fdopendir(dir_fd);
    if (!dir) {
        close(dir_fd);
        return;
    }
    // Collect first: removing while reading a directory stream may skip entries.
    CoreVector<CoreString> files, folders;
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st;
        if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) folders.add(CoreString(name));
        else files.add(CoreString(name));
    }
    if (recursive) {
        for (const CoreString& name : folders) {
            // Opened relative to the parent's descriptor and without following links, so a folder
            // replaced by a link since the listing is refused, not emptied. One directory stream
            // stays open for each level of depth.
            const int child = openat(dirfd(dir), name.get_data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) continue;
            // The call consumes child, so there is no close here.
            remove_tree_content(child, true);
            unlinkat(dirfd(dir), name.get_data(), AT_REMOVEDIR);
        }
    }
    // Files are removed in both modes. Without recursive, a folder that has sub-folders loses its
    // files even though its own removal then fails.
    for (const CoreString& name : files) unlinkat(dirfd(dir), name.get_data(), 0);
    closedir(dir);
}

// The path with its "." components and doubled or trailing "/" dropped, and
// each ".." taking away the component before it, as text only (no link is
// read). Leading ".." of a relative path stay; "" gives ".".
CoreString resolve_dot_components(const CoreString& path)
{
    // "a/./b//../c" gives "a/c", "/.." gives "/", and "../../x" stays as it is.
    const bool absolute = !path.is_empty() && path[0] == '/';
    CoreVector<CoreString> parts;
    unsigned int start = 0;
    // The test includes the length itself, so an empty path and the empty piece after a trailing
    // "/" each take a pass and are skipped as empty components.
    while (start <= path.get_length()) {
        unsigned int end = path.find('/', start);
        if (end == CoreBasicString::npos) end = path.get_length();
        const CoreString part = path.sub_string(start, end - start);
        start = end + 1;
        if (part.is_empty() || part == ".") continue;
        if (part == "..") {
            // A ".." kept from before must not be taken away by the next one, or "../.." would
            // shrink to nothing. At the root there is nothing above, so an absolute path just
            // drops it.
            if (!parts.is_empty() && !(parts.get_last() == "..")) parts.pop();
            else if (!absolute) parts.add(part);
            continue;
        }
        parts.add(part);
    }
    CoreString out(absolute ? "/" : "");
    for (unsigned int i = 0; i < parts.get_count(); ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    // "a/.." ends with no components and names the current folder.
    return out.is_empty() ? CoreString(".") : out;
}

}  // namespace

void SysFilesystem::format_path(CoreString& path)
{
    const unsigned int length = path.get_length();
    char* data = path.get_data_ptr();
    // A leading pair of backslashes, the start of a network path, is kept: "\\\\srv\\a\\.\\b"
    // becomes "\\\\srv/a/b".
    const unsigned int first = (length >= 2 && data[0] == '\\' && data[1] == '\\') ? 2 : 0;
    for (unsigned int i = first; i < length; ++i)
        if (data[i] == '\\') data[i] = '/';
    // Removing two characters leaves one "/" in place, and the search restarts from the front, so
    // "a/././b" shrinks to "a/./b" and then "a/b". A leading "./" and any ".." are not touched.
    unsigned int at;
    while ((at = path.find("/./")) != CoreBasicString::npos) path.remove(at, 2);
}

// Unlike format_path, this also turns a leading pair of backslashes.
void SysFilesystem::windows_path_to_unix(CoreString& path) { path.replace('\\', '/'); }

void SysFilesystem::make_windows_path(CoreString& path) { path.replace('/', '\\'); }

CoreString SysFilesystem::get_folder_separator() { return CoreString("/"); }

// The separator is not part of the result. "b" and "/b" both give an empty text, so a caller that
// must tell them apart has to look at the first character of the path.
CoreString SysFilesystem::get_folder(const CoreString& path)
{
    const unsigned int at = last_separator(path);
    return at == CoreBasicString::npos ? CoreString() : path.sub_string(0, at);
}

// A path that ends in a separator gives an empty name.
CoreString SysFilesystem::get_filename(const CoreString& path)
{
    const unsigned int at = last_separator(path);
    return at == CoreBasicString::npos ? path : path.sub_string(at + 1);
}

CoreString SysFilesystem::get_filename_without_extension(const CoreString& path)
{
    const CoreString name = get_filename(path);
    // The last dot decides: "a.tar.gz" gives "a.tar" and ".profile" gives an empty text.
    const unsigned int dot = name.rev_find('.');
    return dot == CoreBasicString::npos ? name : name.sub_string(0, dot);
}

CoreString SysFilesystem::get_file_extension(const CoreString& path)
{
    for (unsigned int i = path.get_length(); i > 0; --i) {
        const char c = path[i - 1];
        // Stops at the folder part, so the dot in "dir.x/file" is not taken for an extension.
        if (is_separator(c)) break;
        if (c == '.') return path.sub_string(i);
    }
    return CoreString();
}

// A ":" anywhere makes the path count as absolute, which covers drive letters such as "C:/x". An
// empty path is relative.
bool SysFilesystem::is_relative(const CoreString& path)
{
    if (path.is_empty()) return true;
    if (is_separator(path[0])) return false;
    return path.find(':') == CoreBasicString::npos;
}

// Looks at the text only, never at the disk: the empty text and folders that do not exist pass.
bool SysFilesystem::is_valid_folder(const CoreString& folder) { return !(folder == ".") && !(folder == ".."); }

bool SysFilesystem::check_file_extension(const CoreString& path, const CoreString& extension, bool case_sensitive)
{
    // Compared where it stands in the path: the extension and two lower-case
    // copies made three strings a check (each archive request checks its
    // files twice).
    unsigned int start = path.get_length();
    for (unsigned int i = path.get_length(); i > 0; --i) {
        const char c = path[i - 1];
        if (is_separator(c)) break;
        if (c == '.') {
            start = i;
            break;
        }
    }
    // Without a dot in the name, start is still the path's length, so the extension is empty and
    // matches only an empty wanted one. The wanted extension is written without its dot: "png"
    // matches "a.PNG" when case is ignored.
    const unsigned int length = path.get_length() - start;
    if (length != extension.get_length()) return false;
    const char* actual = path.get_data() + start;
    const char* wanted = extension.get_data();
    if (case_sensitive) return length == 0 || std::memcmp(actual, wanted, length) == 0;
    // Lowers the ASCII letters only, whatever the locale; other bytes must be equal.
    auto lower = [](const char& c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (unsigned int k = 0; k < length; ++k)
        if (lower(actual[k]) != lower(wanted[k])) return false;
    return true;
}

bool SysFilesystem::check_file_extension(const CoreString& path, const CoreBasicArray<CoreString>& extensions,
                                         bool case_sensitive)
{
    for (const CoreString& extension : extensions)
        if (check_file_extension(path, extension, case_sensitive)) return true;
    return false;
}

bool SysFilesystem::check_files_extension(const CoreBasicArray<CoreString>& paths, const CoreString& extension,
                                          bool case_sensitive)
{
    // An empty list is an answer of false, not a condition met by default.
    if (paths.is_empty()) return false;
    for (const CoreString& path : paths)
        if (!check_file_extension(path, extension, case_sensitive)) return false;
    return true;
}

bool SysFilesystem::check_files_extension(const CoreBasicArray<CoreString>& paths,
                                          const CoreBasicArray<CoreString>& extensions, bool case_sensitive)
{
    // No accepted extensions means no accepted file.
    if (paths.is_empty() || extensions.is_empty()) return false;
    for (const CoreString& path : paths)
        if (!check_file_extension(path, extensions, case_sensitive)) return false;
    return true;
}

// Anything that is not a folder counts, devices and pipes included; is_regular_file is the
// narrower test.
bool SysFilesystem::file_exists(const CoreString& path)
{
    struct stat st;
    return stat_path(path, st) && !S_ISDIR(st.st_mode);
}

bool SysFilesystem::is_regular_file(const CoreString& path)
{
    struct stat st;
    return stat_path(path, st) && S_ISREG(st.st_mode);
}

bool SysFilesystem::folder_exists(const CoreString& path)
{
    struct stat st;
    return stat_path(path, st) && S_ISDIR(st.st_mode);
}

bool SysFilesystem::files_exist(const CoreBasicArray<CoreString>& paths)
{
    if (paths.is_empty()) return false;
    for (const CoreString& path : paths)
        if (!file_exists(path)) return false;
    return true;
}

// True for a link with a missing target too, where file_exists says false: the name is taken
// either way.
bool SysFilesystem::entry_exists(const CoreString& path)
{
    struct stat st;
    return lstat_path(path, st);
}

bool SysFilesystem::is_symbolic_link(const CoreString& path)
{
    struct stat st;
    return lstat_path(path, st) && S_ISLNK(st.st_mode);
}

bool SysFilesystem::get_file_access_time(CoreBasicString path, long long& time)
{
    struct stat st;
    return stat_path(path, st) && utc_fields_as_local(st.st_atime, time);
}

bool SysFilesystem::get_file_creation_time(const CoreString& path, long long& time)
{
    struct stat st;
    return stat_path(path, st) && utc_fields_as_local(static_cast<time_t>(birth_time(path, st)), time);
}

bool SysFilesystem::get_file_modification_time(const CoreString& path, long long& time)
{
    // Files only: a folder has no modification time here.
    struct stat st;
    return stat_path(path, st) && !S_ISDIR(st.st_mode) && utc_fields_as_local(st.st_mtime, time);
}

bool SysFileStamp::get_modification(const CoreString& path, SysFileStamp& stamp)
{
    struct stat st;
    if (!stat_path(path, st) || S_ISDIR(st.st_mode)) return false;
    // Both parts are kept as the system gives them, so two changes within one second can still
    // differ in the nanoseconds where the file system records them.
    stamp.seconds = static_cast<long long>(st.st_mtim.tv_sec);
    stamp.nanoseconds = static_cast<long long>(st.st_mtim.tv_nsec);
    return true;
}

unsigned long long SysFilesystem::get_file_size(const CoreString& path)
{
    struct stat st;
    // A missing file, a folder and an empty file all give 0, so this cannot serve as a test of
    // existence.
    if (!stat_path(path, st) || S_ISDIR(st.st_mode)) return 0;
    return static_cast<unsigned long long>(st.st_size);
}

bool SysFilesystem::get_file_information(const CoreString& path, FileInformations* info)
{
    if (!info || is_blank(path) || !file_exists(path)) return false;
    // Cleared before the second look at the disk: if the file disappears in between, the result is
    // false with zeros instead of old numbers.
    info->creation_time = 0;
    info->modification_time = 0;
    info->size = 0;
    struct stat st;
    if (!stat_path(path, st)) return false;
    fill_information(path, st, get_filename(path).get_data(), *info);
    return true;
}

CoreString SysFilesystem::get_file_owner(const CoreString& path)
{
    struct stat st;
    // "-" means the path could not be examined, while an empty text below means that no account
    // name was found for the owner.
    if (!stat_path(path, st)) return CoreString("-");
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system states no limit, so a fixed size stands in.
    if (size <= 0) size = 16384;
    std::string buffer(static_cast<size_t>(size), '\0');
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwuid_r(st.st_uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return CoreString();
    // pw_name points into buffer, so the text is copied before buffer goes away.
    return CoreString(found->pw_name);
}

CoreString SysFilesystem::get_full_file_path(const CoreString& path)
{
    if (path.is_empty()) return path;
    char* resolved = realpath(path.get_data(), nullptr);
    if (!resolved) return path;
    CoreString result;
    // A resolved path above 2048 bytes is treated like one that could not be resolved: the input
    // comes back unchanged.
    if (std::strlen(resolved) <= 2048) result = resolved;
    std::free(resolved);
    if (result.is_empty()) return path;
    // A path that resolves to a folder gives an empty text.
    return file_exists(result) ? result : CoreString();
}

CoreString SysFilesystem::get_current_folder()
{
    CoreString result;
    // With a null buffer and size 0 the C library allocates the text itself, and it has to be
    // freed here.
    if (char* folder = getcwd(nullptr, 0)) {
        result = folder;
        std::free(folder);
    }
    return result;
}

CoreVector<CoreString> SysFilesystem::get_files(const CoreString& folder, const bool& include_hidden,
                                                CoreVector<FileInformations>* details)
{
    return list_entries(folder, include_hidden, details, false);
}

CoreVector<CoreString> SysFilesystem::get_folders(const CoreString& folder, const bool& include_hidden,
                                                  CoreVector<FileInformations>* details)
{
    return list_entries(folder, include_hidden, details, true);
}

unsigned long long SysFilesystem::get_folder_size(const CoreString& folder)
{
    if (!folder_exists(folder)) return 0;
    CoreVector<FileInformations> details;
    // Hidden files count, but sub-folders are not entered. A link to a file adds the size of its
    // target.
    list_entries(folder, true, &details, false);
    unsigned long long total = 0;
    for (const FileInformations& info : details) total += info.size;
    return total;
}

CoreVector<CoreString> SysFilesystem::get_volumes()
{
    // One tree: the root, then every mounted block device under it.
    CoreVector<CoreString> roots;
    roots.add(CoreString("/"));
    FILE* mounts = std::fopen("/proc/self/mounts", "re");
    if (!mounts) return roots;
    char line[4096];
    while (std::fgets(line, sizeof(line), mounts)) {
        char source[2048], target[2048];
        // The widths leave room for the closing zero in the 2048-byte arrays; a line with fewer
        // than two fields is skipped.
        if (std::sscanf(line, "%2047s %2047s", source, target) != 2) continue;
        if (std::strncmp(source, "/dev/", 5) != 0 || std::strcmp(target, "/") == 0) continue;
        // Blanks in mount points are written as \040.
        CoreString root(target);
        // "/mnt/my\\040disk" becomes "/mnt/my disk/" once the closing separator is added.
        root.replace("\\040", " ");
        root += '/';
        // One mount point can appear on several lines when something is mounted over it, so
        // repeats are dropped.
        roots.add_unique(root);
    }
    std::fclose(mounts);
    return roots;
}

bool SysFilesystem::get_volume_name(const CoreString& root, CoreString& name)
{
    // The label of the file system that holds root, found by device among
    // the labelled ones.
    struct stat root_st;
    if (!stat_path(root, root_st)) return false;
    const char* labels = "/dev/disk/by-label";
    DIR* dir = opendir(labels);
    if (!dir) return false;
    bool found = false;
    while (struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        struct stat device;
        // The label entries are links to device nodes, so they are followed to reach the block
        // device.
        if (fstatat(dirfd(dir), entry->d_name, &device, 0) != 0 || !S_ISBLK(device.st_mode)) continue;
        // st_rdev is the device a node stands for, and st_dev is the device a file lives on; when
        // they match, this label belongs to the file system that holds root.
        if (device.st_rdev != root_st.st_dev) continue;
        CoreString label(entry->d_name);
        label.replace("\\x20", " ");
        name = label;
        found = true;
        break;
    }
    closedir(dir);
    return found;
}

bool SysFilesystem::create_folder(const CoreString& path, const bool& recursive)
{
    // This branch fails when the folder already exists, while the recursive one accepts it.
    if (!recursive) {
        if (::mkdir(path.get_data(), 0777) == 0) return true;
        const int error = errno;
        CORE_LOG_ERROR("Unable to create the folder '" << path << "'. Error Code: " << std::strerror(error) << "\n");
        return false;
    }
    CoreString full(path);
    format_path(full);
    // The added separator lets the loop find the last component like the ones before it. "/a/b" is
    // tried as "/", "/a" and "/a/b"; folders made before a failure stay.
    full += '/';
    unsigned int start = 0;
    while (start < full.get_length()) {
        const unsigned int at = full.find('/', start);
        if (at == CoreBasicString::npos) break;
        const CoreString prefix = at == 0 ? CoreString("/") : full.sub_string(0, at);
        if (!folder_exists(prefix)) {
            create_folder(prefix, false);
            // The disk decides, not the result of the call above: if another process made the
            // folder first, mkdir fails but the folder is there.
            if (!folder_exists(prefix)) return false;
        }
        start = at == 0 ? at + 2 : at + 1;
    }
    return true;
}

bool SysFilesystem::create_unique_folder(CoreString& result, CoreBasicString folder, CoreBasicString prefix,
                                         bool recursive)
{
    // Without a folder there is nowhere to put it (and no separator to add).
    if (folder.is_empty()) return false;
    CoreString path(folder);
    windows_path_to_unix(path);
    if (path[path.get_length() - 1] != '/') path += '/';
    path += prefix;
    path += sys_create_uuid_v4();
    if (!create_folder(path, recursive)) return false;
    // Assigned only after the folder exists, so result keeps its value on failure.
    result = path;
    return true;
}

bool SysFilesystem::remove_folder(const CoreString& path, const bool& recursive)
{
    // "." and ".." are resolved in the text first: "link/." or "link/sub/.."
    // must name the link itself, which O_NOFOLLOW then refuses (a link to a
    // folder is not a tree of ours to empty). A trailing "/" goes the same way.
    const CoreString own = resolve_dot_components(path);
    // The current folder, a parent of it or the root cannot be removed: they
    // would only be emptied.
    if (own == "." || own == "/" || own == ".." || own.ends_with("/..")) return false;
    if (!folder_exists(own)) return false;
    // folder_exists follows links, so a link to a folder gets this far; O_NOFOLLOW refuses it at
    // the last component. Links earlier in the path are still followed.
    const int fd = ::open(own.get_data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // fd belongs to the call from here on. Only the rmdir decides the result, so false may come
    // back after part of the content is gone.
    remove_tree_content(fd, recursive);
    return ::rmdir(own.get_data()) == 0;
}

// The C remove also deletes an empty folder, and it takes a link itself, not its target.
bool SysFilesystem::remove_file(const CoreString& path) { return std::remove(path.get_data()) == 0; }

// Replaces an existing file at the new name, and fails when the two paths are on different file
// systems.
bool SysFilesystem::rename_file(const CoreString& from, const CoreString& to)
{
    return std::rename(from.get_data(), to.get_data()) == 0;
}

bool SysFilesystem::is_file_writable(const CoreString& path)
{
    if (path.is_empty()) return false;
    struct stat st;
    if (::stat(path.get_data(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return false;
        // AT_EACCESS tests with the effective user and group, the ones an open would use; without
        // it the real ones are tested.
        return faccessat(AT_FDCWD, path.get_data(), W_OK, AT_EACCESS) == 0;
    }
    // Only a missing name may go on to the folder test. Other errors, such as a folder that may
    // not be searched, mean no.
    if (errno != ENOENT) return false;
    // A missing file is writable when its folder lets us create it.
    CoreString folder = get_folder(path);
    if (folder.is_empty()) folder = path[0] == '/' ? "/" : ".";
    // Creating an entry needs both write and search permission on the folder.
    return faccessat(AT_FDCWD, folder.get_data(), W_OK | X_OK, AT_EACCESS) == 0 && folder_exists(folder);
}

bool SysFilesystem::is_folder_writable(const CoreString& path)
{
    return folder_exists(path) && faccessat(AT_FDCWD, path.get_data(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool SysFilesystem::get_file_permissions(const CoreString& path, unsigned int& mode)
{
    struct stat st;
    if (path.is_empty() || ::stat(path.get_data(), &st) != 0) return false;
    // Drops the file type bits, so the value can be passed to set_file_permissions as it is.
    mode = static_cast<unsigned int>(st.st_mode) & 07777u;
    return true;
}

bool SysFilesystem::set_file_permissions(const CoreString& path, const unsigned int& mode)
{
    return !path.is_empty() && ::chmod(path.get_data(), static_cast<mode_t>(mode & 07777u)) == 0;
}

unsigned int SysFilesystem::get_new_file_permissions()
{
    // Read, not set and restored: umask() would change it for every thread.
    unsigned int mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof(line), status)) {
            if (std::strncmp(line, "Umask:", 6) == 0) {
                // The value is written in octal. If the file or the line cannot be read, mask
                // stays 022 and the result is 0644; a mask of 077 gives 0600.
                mask = static_cast<unsigned int>(std::strtoul(line + 6, nullptr, 8)) & 0777u;
                break;
            }
        }
        std::fclose(status);
    }
    return 0666u & ~mask;
}

CoreString SysFilesystem::resolve_link(const CoreString& path)
{
    CoreString current(path);
    // A chain of 40 links still resolves, as the last pass confirms the end. A longer chain or a
    // loop of links gives an empty text.
    for (int hop = 0; hop <= 40; ++hop) {
        struct stat st;
        // A name that does not exist is returned too, so a link with a missing target resolves to
        // the place it points at.
        if (::lstat(current.get_data(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        // Some links report a size of 0, and PATH_MAX stands in for those. The extra byte exposes
        // a target that has grown since the lstat: readlink then fills the whole buffer and the
        // result is refused.
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        const ssize_t n = ::readlink(current.get_data(), target.data(), target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size()) return CoreString();
        target.resize(static_cast<size_t>(n));
        if (target.empty()) return CoreString();
        if (target[0] == '/') {
            current = CoreString(target.c_str());
        } else {
            // A relative target starts from the folder of the link, not from the current folder:
            // "/a/l" pointing at "b/c" leads to "/a/b/c".
            const unsigned int slash = current.rev_find('/');
            CoreString next = slash == CoreBasicString::npos ? CoreString() : current.sub_string(0, slash + 1);
            next += target.c_str();
            current = next;
        }
    }
    return CoreString();
}
