#include "qd_text_parser/private/parser_io.h"

#include <cerrno>
#include <random>

#include "qd_base/core_log.h"
#include "qd_system/sys_file.h"
#include "qd_system/sys_file_tools.h"
#include "qd_system/sys_filesystem.h"
#include "qd_system/sys_process.h"

namespace parser_io {

namespace {

// A save's temporary file: ".~" + target name (cut to fit) + "." + process
// id + "." + random letters + ".tmp", beside the target.
const char* const s_prefix = ".~";
const char* const s_suffix = ".tmp";

CoreString temporary_name(const CoreString& filename, std::mt19937& random)
{
    static const char s_letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    CoreString ending(".");
    ending += sys_get_current_process_id();
    ending += '.';
    for (int i = 0; i < 12; ++i) ending += s_letters[random() % (sizeof(s_letters) - 1)];
    ending += s_suffix;
    return SysFileTools::get_temporary_name(filename, s_prefix, ending);
}

// The process id in a name of that form, 0 when the name is not one.
unsigned int temporary_owner(const CoreString& name)
{
    if (!name.begins_with(s_prefix) || !name.ends_with(s_suffix)) return 0;
    const unsigned int end = name.get_length() - 4;  // the suffix
    const unsigned int random_dot = name.rev_find('.', end - 1);
    if (random_dot == CoreBasicString::npos || random_dot < 3 || end - random_dot != 13) return 0;
    const unsigned int pid_dot = name.rev_find('.', random_dot - 1);
    if (pid_dot == CoreBasicString::npos || pid_dot < 2 || random_dot - pid_dot < 2) return 0;
    unsigned long long pid = 0;
    for (unsigned int i = pid_dot + 1; i < random_dot; ++i) {
        if (name[i] < '0' || name[i] > '9' || pid > 0xFFFFFFFFull / 10) return 0;
        pid = pid * 10 + static_cast<unsigned int>(name[i] - '0');
    }
    return pid > 0xFFFFFFFFull ? 0 : static_cast<unsigned int>(pid);
}

// Temporaries of saves whose process died before the rename (killed, power
// cut) are removed by the next save into their folder.
void remove_stale_temporaries(const CoreString& folder)
{
    const unsigned int self = sys_get_current_process_id();
    const CoreString where = folder.is_empty() ? CoreString(".") : folder;
    for (const CoreString& name : SysFilesystem::get_files(where, true, nullptr)) {
        const unsigned int owner = temporary_owner(name);
        if (owner == 0 || owner == self || sys_process_exists(owner)) continue;
        const CoreString path = folder + name;
        if (SysFilesystem::is_regular_file(path)) SysFilesystem::remove_file(path);
    }
}

}  // namespace

Replacement::Replacement(const CoreString& path)
{
    // Through a symbolic link the file it ends at is replaced, not the link.
    m_target = SysFilesystem::resolve_link(path);
    if (m_target.is_empty()) return;
    // Only a regular file is replaced: a device, a FIFO, a socket or a folder
    // in the target's place stays what it is.
    if (SysFilesystem::file_exists(m_target) && !SysFilesystem::is_regular_file(m_target)) {
        CORE_LOG_ERROR("'" << path << "' is not a regular file: it is not replaced.\n");
        return;
    }
    // The replaced file's permission bits stay; a new file gets the usual ones.
    if (!SysFilesystem::get_file_permissions(m_target, m_permissions))
        m_permissions = SysFilesystem::get_new_file_permissions();
    const unsigned int slash = m_target.rev_find('/');
    const CoreString folder = slash == CoreBasicString::npos ? CoreString() : m_target.sub_string(0, slash + 1);
    if (!SysFilesystem::folder_exists(folder.is_empty() ? CoreString(".") : folder)) return;
    remove_stale_temporaries(folder);
    std::random_device device;
    std::mt19937 random(device());
    for (unsigned int attempt = 0; attempt < 100 && !m_open; ++attempt) {
        m_temporary = temporary_name(m_target, random);
        // Private until it gets the final bits; created exclusively, so that
        // an existing name or a planted link is never used.
        m_open = SysFileTools::open_no_follow(m_file, m_temporary, SysFile::FILE_MODE_WRITE,
                                              SysFile::FILE_TYPE_BINARY, true, 0600);
        if (!m_open && errno != EEXIST) break;
    }
    if (!m_open) CORE_LOG_ERROR("Unable to make a temporary file beside '" << m_target << "'.\n");
}

Replacement::~Replacement() { discard(); }

bool Replacement::write(const char* data, const unsigned long long& size)
{
    if (!m_open || m_failed) return false;
    if (size && m_file.write(data, static_cast<long long>(size)) != static_cast<long long>(size)) m_failed = true;
    return !m_failed;
}

bool Replacement::commit()
{
    if (!m_open) return false;
    const bool complete = !m_failed && m_file.flush();
    m_file.close();
    if (!complete || !SysFilesystem::set_file_permissions(m_temporary, m_permissions) ||
        !SysFilesystem::rename_file(m_temporary, m_target)) {
        discard();
        return false;
    }
    m_open = false;
    return true;
}

void Replacement::discard()
{
    if (!m_open) return;
    m_file.close();
    SysFilesystem::remove_file(m_temporary);
    m_open = false;
}

bool write_file(const CoreString& path, const char* data, const unsigned long long& size, bool& written)
{
    written = false;
    Replacement file(path);
    if (!file.is_open()) return false;
    file.write(data, size);
    written = file.commit();
    return true;
}

}  // namespace parser_io
