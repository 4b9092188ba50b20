#pragma once
// Path text of the file browser.

#include "qd_base/core_string.h"

// The path in the system's form ("/" separators, "//" made one, "/./"
// gone). A path that names an existing folder as it is stays as it is: on
// this system a backslash is a character of a name, and turning it into a
// separator would lead a crafted folder name ("..\..") out of its folder.
CoreString file_browser_format_folder(const CoreString& path);
// The same without making "//" one (a share keeps its two separators).
CoreString file_browser_format(const CoreString& path);
// The path without its closing separators (the root stays "/").
CoreString file_browser_without_separator(const CoreString& path);
// True for a symbolic link (read without following it).
bool file_browser_is_link(const CoreString& path);
// True when the name is one entry of a folder: not empty, ".", ".." and
// without a separator or a NUL.
bool file_browser_is_plain_name(const CoreString& name);
// The name a place shows without a label: the last component of its
// expanded path.
CoreString file_browser_place_name(const CoreString& expanded);
