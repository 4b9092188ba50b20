/*
 * Keeps an ordered set of paths together with the extensions accepted for them, and checks both
 * against the disk. Text comes in through split and goes out through join with one separator, and
 * the constructors, assignments and set_files pass through remove_empty_files, so the other
 * methods can take stored paths as trimmed and non-empty. Nothing about the disk is remembered:
 * validity, error reports and times are asked of SysFilesystem again at each call.
 */
#include "qd_system/sys_file_list.h"

#include <utility>

#include "qd_system/sys_filesystem.h"

const char* const SysFileList::list_separator = ";";

// The extensions are stored as given here, while set_extensions lowers them; the checks compare
// without case, so either form accepts the same paths.
SysFileList::SysFileList(const CoreBasicArray<CoreString>& files, const CoreBasicArray<CoreString>& extensions)
    : m_files(files), m_extensions(extensions)
{
    remove_empty_files();
}

SysFileList::SysFileList(const CoreString& text, const CoreBasicArray<CoreString>& extensions)
    : m_files(split(text)), m_extensions(extensions)
{
    remove_empty_files();
}

SysFileList::SysFileList(const SysFileList& other) : m_files(other.m_files), m_extensions(other.m_extensions)
{
    remove_empty_files();
}

SysFileList::SysFileList(SysFileList&& other) noexcept
    : m_files(std::move(other.m_files)), m_extensions(std::move(other.m_extensions))
{
    other.m_files.remove_all();
    other.m_extensions.remove_all();
    remove_empty_files();
}

SysFileList& SysFileList::operator=(const SysFileList& other)
{
    if (this == &other) return *this;
    m_files = other.m_files;
    remove_empty_files();
    m_extensions = other.m_extensions;
    return *this;
}

SysFileList& SysFileList::operator=(SysFileList&& other) noexcept
{
    // Without this test a list moved onto itself would swap with itself and then be emptied below.
    if (this == &other) return *this;
    m_files.swap(other.m_files);
    m_extensions.swap(other.m_extensions);
    other.m_files.remove_all();
    other.m_extensions.remove_all();
    remove_empty_files();
    return *this;
}

void SysFileList::set_files(const CoreBasicArray<CoreString>& files)
{
    m_files = files;
    remove_empty_files();
}

void SysFileList::set_files(const CoreString& text)
{
    m_files = split(text);
    remove_empty_files();
}

void SysFileList::set_extensions(const CoreBasicArray<CoreString>& extensions)
{
    // Built apart from m_extensions, so the argument may be this list's own vector from
    // get_extensions().
    CoreVector<CoreString> lower;
    for (const CoreString& extension : extensions) lower.add(extension.get_lower_case());
    m_extensions = std::move(lower);
}

void SysFileList::clear()
{
    m_files.remove_all();
    m_extensions.remove_all();
}

const CoreString& SysFileList::get_first() const
{
    return m_files.is_empty() ? CoreString::get_null_string() : m_files[0];
}

CoreString SysFileList::to_string() const { return join(m_files); }

bool SysFileList::all_files_exist() const { return SysFilesystem::files_exist(m_files); }

bool SysFileList::all_extensions_valid() const { return SysFilesystem::check_files_extension(m_files, m_extensions, false); }

bool SysFileList::is_valid() const { return !is_empty() && all_extensions_valid() && all_files_exist(); }

// A path gets one report at most: a missing file is not also checked for its extension. With ','
// as separator, a missing "a.txt" and an existing "b.bin" of a wrong kind give two reports with
// one comma between them.
CoreString SysFileList::get_errors(char separator)
{
    if (is_valid()) return CoreString();
    if (is_empty()) return CoreString("empty file list");
    CoreString errors;
    bool first = true;
    for (const CoreString& path : m_files) {
        CoreString report;
        if (!SysFilesystem::file_exists(path)) {
            report = "File not found: \"";
            report += path;
            report += "\".";
        } else if (!SysFilesystem::check_file_extension(path, m_extensions, false)) {
            report = "Invalid file extension: \"";
            report += path;
            report += "\".";
        } else {
            continue;
        }
        if (!first) errors += separator;
        errors += report;
        first = false;
    }
    return errors;
}

CoreArray<long long> SysFileList::current_modification_times() const
{
    CoreArray<long long> times(m_files.get_count());
    for (unsigned int i = 0; i < m_files.get_count(); ++i) {
        long long time = 0;
        // The 0 keeps the result aligned with m_files, and a file that vanishes after its time was
        // taken then compares as changed.
        times[i] = SysFilesystem::get_file_modification_time(m_files[i], time) ? time : 0;
    }
    return times;
}

CoreArray<long long> SysFileList::get_modification_times() { return current_modification_times(); }

bool SysFileList::modification_times_equal_to(const CoreArray<long long>& times) const
{
    const CoreArray<long long> current = current_modification_times();
    if (current.get_count() != times.get_count()) return false;
    for (unsigned int i = 0; i < current.get_count(); ++i)
        if (current[i] != times[i]) return false;
    return true;
}

// Paths are compared in order and by exact text; the extensions take no part.
bool SysFileList::operator==(const SysFileList& other) const
{
    if (this == &other) return true;
    if (m_files.get_count() != other.m_files.get_count()) return false;
    for (unsigned int i = 0; i < m_files.get_count(); ++i)
        if (!(m_files[i] == other.m_files[i])) return false;
    return true;
}

unsigned long long SysFileList::get_memory_size() const
{
    unsigned long long size = sizeof(*this);
    for (const CoreVector<CoreString>* list : {&m_files, &m_extensions}) {
        size += sizeof(*list);
        for (const CoreString& text : *list) size += sizeof(text) + text.get_capacity();
    }
    return size;
}

CoreVector<CoreString> SysFileList::split(const CoreString& text) { return text.split(list_separator, false); }

CoreString SysFileList::join(const CoreBasicArray<CoreString>& files) { return CoreString::join(files, list_separator, false); }

void SysFileList::remove_empty_files()
{
    // Compacts in place: kept never passes i, so a write cannot reach a path still to be read. {"
    // a ", "", "b"} becomes {"a", "b"} with a count of 2; order and duplicates stay.
    unsigned int kept = 0;
    for (unsigned int i = 0; i < m_files.get_count(); ++i) {
        CoreString trimmed = m_files[i].get_trim();
        if (trimmed.is_empty()) continue;
        m_files[kept++] = std::move(trimmed);
    }
    m_files.set_count(kept);
}
