/*
 * Takes write permission from a path by clearing mode bits and, for an effective user id of 0, by
 * setting the immutable flag through an ioctl. The constructor records each step in a member, and
 * the destructor undoes the recorded steps in reverse.
 */
#include "qd_base/testing/core_read_only.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// Sets or clears the immutable mark; the error number, 0 on success.
int set_immutable(const std::string& path, const bool& on)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOFOLLOW makes it fail on a symbolic
    // link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno;
    int flags = 0;
    int error = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        error = errno;
    } else {
        // The flags were read first so that the file's other flags survive the write.
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) error = errno;
    }
    ::close(fd);
    return error;
}

}  // namespace

CoreReadOnly::CoreReadOnly(std::string path) : m_path(std::move(path))
{
    struct stat st;
    if (::lstat(m_path.c_str(), &st) != 0) {
        m_why = m_path + ": " + std::strerror(errno);
        return;
    }
    m_mode = st.st_mode & 07777;
    // Mode 0644 becomes 0444, for example.
    if (::chmod(m_path.c_str(), m_mode & ~0222u) != 0) {
        m_why = m_path + ": " + std::strerror(errno);
        return;
    }
    m_done = true;
    if (::geteuid() != 0) return;
    if (const int error = set_immutable(m_path, true)) {
        m_why = "cannot mark " + m_path + " immutable: " + std::strerror(error);
        m_done = false;
        return;
    }
    m_immutable = true;
}

CoreReadOnly::~CoreReadOnly()
{
    // The immutable mark must go first, since the mode of an immutable file cannot be changed.
    if (m_immutable) set_immutable(m_path, false);
    if (m_mode) ::chmod(m_path.c_str(), m_mode);
}
