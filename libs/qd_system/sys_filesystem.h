#pragma once
// The one gateway to the file system: path texts and their parts, existence
// tests, entry data, listings, folder creation and removal, permissions.
// No state; every operation is static. Paths in our own form use "/"; the
// text rules below also read Windows-style paths found in files.

#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"

class SysFilesystem {
public:
    // One directory entry.
    struct FileInformations {
        long long creation_time = 0;      // seconds since 1970 (birth time when the system keeps it)
        long long modification_time = 0;  // seconds since 1970
        unsigned long long size = 0;      // bytes
        CoreString name;                  // without its folder
    };

    // Path texts (no file-system access).
    static void format_path(CoreString& path);
    static void windows_path_to_unix(CoreString& path);
    static void make_windows_path(CoreString& path);
    static void format_path_to_platform(CoreString& path) { make_windows_path(path); }
    static CoreString get_folder_separator();
    static CoreString get_folder(const CoreString& path);
    static CoreString get_filename(const CoreString& path);
    static CoreString get_filename_without_extension(const CoreString& path);
    static CoreString get_file_extension(const CoreString& path);
    static bool is_relative(const CoreString& path);
    static bool is_absolute(const CoreString& path) { return !is_relative(path); }
    static bool is_valid_folder(const CoreString& folder);
    static bool check_file_extension(const CoreString& path, const CoreString& extension, bool case_sensitive);
    static bool check_file_extension(const CoreString& path, const CoreBasicArray<CoreString>& extensions,
                                     bool case_sensitive);
    static bool check_files_extension(const CoreBasicArray<CoreString>& paths, const CoreString& extension,
                                      bool case_sensitive);
    static bool check_files_extension(const CoreBasicArray<CoreString>& paths,
                                      const CoreBasicArray<CoreString>& extensions, bool case_sensitive);

    // Existence and type (symbolic links are followed).
    static bool file_exists(const CoreString& path);
    static bool folder_exists(const CoreString& path);
    // A regular file (or a link to one): not a folder, device, FIFO or socket.
    static bool is_regular_file(const CoreString& path);
    static bool files_exist(const CoreBasicArray<CoreString>& paths);
    // What is at path itself, a final symbolic link not followed: anything at
    // all (a link whose target is gone too), and a symbolic link.
    static bool entry_exists(const CoreString& path);
    static bool is_symbolic_link(const CoreString& path);

    // Entry data. The times are compared, not shown; false leaves time unchanged.
    static bool get_file_access_time(CoreBasicString path, long long& time);
    static bool get_file_creation_time(const CoreString& path, long long& time);
    static bool get_file_modification_time(const CoreString& path, long long& time);
    static unsigned long long get_file_size(const CoreString& path);
    static bool get_file_information(const CoreString& path, FileInformations* info);
    static CoreString get_file_owner(const CoreString& path);
    static CoreString get_full_file_path(const CoreString& path);
    // The process's current working folder; empty when it cannot be read
    // (it was removed, or its path is too long).
    static CoreString get_current_folder();

    // Listings of the entries directly in a folder, in the system's order.
    static CoreVector<CoreString> get_files(const CoreString& folder, const bool& include_hidden,
                                            CoreVector<FileInformations>* details);
    static CoreVector<CoreString> get_folders(const CoreString& folder, const bool& include_hidden,
                                              CoreVector<FileInformations>* details);
    static unsigned long long get_folder_size(const CoreString& folder);
    static CoreVector<CoreString> get_volumes();
    static bool get_volume_name(const CoreString& root, CoreString& name);

    // Changes.
    static bool create_folder(const CoreString& path, const bool& recursive);
    static bool create_unique_folder(CoreString& result, CoreBasicString folder, CoreBasicString prefix,
                                     bool recursive);
    static bool remove_folder(const CoreString& path, const bool& recursive);
    static bool remove_file(const CoreString& path);
    static bool rename_file(const CoreString& from, const CoreString& to);
    static bool rename_folder(const CoreString& from, const CoreString& to) { return rename_file(from, to); }

    // Permissions for the effective user; neither creates anything.
    static bool is_file_writable(const CoreString& path);
    static bool is_folder_writable(const CoreString& path);

    // The permission bits (07777) of what path names, links followed.
    static bool get_file_permissions(const CoreString& path, unsigned int& mode);
    static bool set_file_permissions(const CoreString& path, const unsigned int& mode);
    // The bits a new file gets from the process's creation mask (0666 less it).
    static unsigned int get_new_file_permissions();
    // The path that a chain of symbolic links at path ends at (path itself
    // when it is no link; relative targets are taken from the link's folder).
    // Empty when the chain is longer than 40 links.
    static CoreString resolve_link(const CoreString& path);
};
