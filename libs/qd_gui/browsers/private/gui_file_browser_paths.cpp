/*
 * Brings path text into the forms the file browser compares, opens and shows, asking the file
 * system only where the text alone cannot decide.
 */
#include "qd_gui/browsers/private/gui_file_browser_paths.h"

#include "qd_system/sys_filesystem.h"

namespace {

CoreString collapse_separators(CoreString path)
{
    // Each pass drops one separator, so "a///b" becomes "a//b" and then "a/b".
    for (unsigned int at = path.find("//"); at != CoreBasicString::npos; at = path.find("//"))
        path = path.sub_string(0, at) + path.sub_string(at + 1);
    return path;
}

} // namespace

CoreString file_browser_format_folder(const CoreString& path)
{
    const CoreString as_given = collapse_separators(path);
    if (as_given.find('\\') != CoreBasicString::npos && SysFilesystem::folder_exists(as_given)) return as_given;
    CoreString formatted = path;
    SysFilesystem::format_path(formatted);
    // Formatting starts again from the path as given, so its result has to be collapsed too.
    return collapse_separators(formatted);
}

CoreString file_browser_format(const CoreString& path)
{
    if (path.find('\\') != CoreBasicString::npos && SysFilesystem::folder_exists(path)) return path;
    CoreString formatted = path;
    SysFilesystem::format_path(formatted);
    return formatted;
}

CoreString file_browser_without_separator(const CoreString& path)
{
    // The length test keeps the root "/" from becoming empty.
    CoreString own = path;
    while (own.get_length() > 1 && own.ends_with("/")) own = own.sub_string(0, own.get_length() - 1);
    return own;
}

bool file_browser_is_link(const CoreString& path)
{
    // With a closing separator the system would follow the link and report on its target.
    return SysFilesystem::is_symbolic_link(file_browser_without_separator(path));
}

bool file_browser_is_plain_name(const CoreString& name)
{
    return !name.is_empty() && name != "." && name != ".." && name.find('/') == CoreBasicString::npos &&
           name.find('\0') == CoreBasicString::npos;
}

CoreString file_browser_place_name(const CoreString& expanded)
{
    CoreString text = expanded;
    // This text is only for showing, so a backslash counts as a separator without a look at the
    // disk.
    text.replace('\\', '/');
    for (unsigned int at = text.find("//"); at != CoreBasicString::npos; at = text.find("//"))
        text = text.sub_string(0, at) + text.sub_string(at + 1);
    // Runs are already single, so one cut is enough: "/home//docs/" ends up as "docs".
    if (text.ends_with("/")) text = text.sub_string(0, text.get_length() - 1);
    const unsigned int at = text.rev_find('/');
    // The root has become empty by now and is shown as it was given.
    if (at == CoreBasicString::npos) return text.is_empty() ? expanded : text;
    return text.sub_string(at + 1);
}
