#pragma once
// One command batch held for a scope: opened when the name is not empty,
// closed (or cancelled) on every way out, so a refused step leaves no
// batch open.

#include "qd_base/core_string.h"
#include "qd_of/of_command.h"

class NodalBatch {
public:
    NodalBatch(OfCommandManager& commands, const CoreString& name) : m_commands(commands), m_open(!name.is_empty())
    {
        if (m_open) m_commands.begin_batch(name);
    }
    ~NodalBatch() { close(); }
    NodalBatch(const NodalBatch&) = delete;
    NodalBatch& operator=(const NodalBatch&) = delete;

    bool is_open() const { return m_open; }
    void close()
    {
        if (m_open) m_commands.end_batch();
        m_open = false;
    }
    void cancel()
    {
        if (m_open) m_commands.cancel_batch();
        m_open = false;
    }

private:
    OfCommandManager& m_commands;
    bool m_open;
};
