#pragma once
// An ordered list of file paths with the extensions the list accepts, kept
// in one text joined by ";". Paths are trimmed and never empty.

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"

class SysFileList {
public:
    static const char* const list_separator;

    SysFileList() = default;
    SysFileList(const CoreBasicArray<CoreString>& files, const CoreBasicArray<CoreString>& extensions);
    SysFileList(const CoreString& text, const CoreBasicArray<CoreString>& extensions);
    SysFileList(const SysFileList& other);
    SysFileList(SysFileList&& other) noexcept;
    virtual ~SysFileList() = default;
    SysFileList& operator=(const SysFileList& other);
    SysFileList& operator=(SysFileList&& other) noexcept;

    void set_files(const CoreBasicArray<CoreString>& files);
    void set_files(const CoreString& text);
    // Stored in lower case.
    void set_extensions(const CoreBasicArray<CoreString>& extensions);

    virtual void clear();
    void clear_files() { m_files.remove_all(); }
    void clear_extensions() { m_extensions.remove_all(); }

    const CoreVector<CoreString>& get_files() const { return m_files; }
    const CoreVector<CoreString>& get_extensions() const { return m_extensions; }
    unsigned int get_count() const { return m_files.get_count(); }
    bool is_empty() const { return m_files.is_empty(); }
    // The empty text for an empty list.
    const CoreString& get_first() const;
    CoreString to_string() const;

    bool all_files_exist() const;
    bool all_extensions_valid() const;
    bool is_valid() const;
    // What is wrong, one report per bad file, separator between them.
    CoreString get_errors(char separator);
    // One modification time per file (0 when unreadable), at full width.
    CoreArray<long long> get_modification_times();
    bool modification_times_equal_to(const CoreArray<long long>& times) const;

    bool operator==(const SysFileList& other) const;
    bool operator!=(const SysFileList& other) const { return !(*this == other); }

    virtual unsigned long long get_memory_size() const;

private:
    static CoreVector<CoreString> split(const CoreString& text);
    static CoreString join(const CoreBasicArray<CoreString>& files);
    void remove_empty_files();
    CoreArray<long long> current_modification_times() const;

    CoreVector<CoreString> m_files;
    CoreVector<CoreString> m_extensions;
};
