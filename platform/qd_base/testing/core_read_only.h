#pragma once
// Test support: a file or folder that refuses writes, the superuser's too,
// while the owner lives. Its write bits go; for the superuser, whom
// permissions do not bind, it is also marked immutable: a folder then takes
// no new entry (a file already in it can still be written in place) and a
// file takes no write. Undone when the owner goes, so that the temporary
// folder holding it can be removed.

#include <string>

class CoreReadOnly {
public:
    explicit CoreReadOnly(std::string path);
    ~CoreReadOnly();
    CoreReadOnly(const CoreReadOnly&) = delete;
    CoreReadOnly& operator=(const CoreReadOnly&) = delete;

    // False when the path could not be made read-only here (a file system
    // without the immutable mark, or no right to set it); why() says why.
    bool is_read_only() const { return m_done; }
    const std::string& why() const { return m_why; }

private:
    std::string m_path;
    unsigned int m_mode = 0;
    bool m_immutable = false;
    bool m_done = false;
    std::string m_why;
};
