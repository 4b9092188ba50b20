#pragma once
// A pool of default-constructed records allocated in blocks, with a free
// list linked through each record's m_next. The item spreadsheet keeps its
// rows and its name records in two of them, so that a rebuild gives its
// records back and takes them again instead of allocating.
//
// get_new's flag says whether the record was given back before (its data
// is stale and may be reused); a record never handed out comes back with
// the flag false. GUI thread only.

#include <memory>
#include <vector>

template <class T>
class GuiOfItemSpreadsheetPool {
public:
    explicit GuiOfItemSpreadsheetPool(const unsigned& block_size) : m_block_size(block_size ? block_size : 1) {}
    GuiOfItemSpreadsheetPool(const GuiOfItemSpreadsheetPool&) = delete;
    GuiOfItemSpreadsheetPool& operator=(const GuiOfItemSpreadsheetPool&) = delete;
    ~GuiOfItemSpreadsheetPool() { clean(); }

    T* get_new(bool& reused)
    {
        reused = false;
        if (m_free) {
            T* record = m_free;
            m_free = record->m_next;
            record->m_next = nullptr;
            reused = true;
            return record;
        }
        const unsigned block_count = static_cast<unsigned>(m_blocks.size());
        if (m_used < block_count * m_block_size) {
            T* record = &m_blocks.back()[m_used - (block_count - 1) * m_block_size];
            ++m_used;
            return record;
        }
        // The block array grows by 16 entries at a time.
        if (m_blocks.size() == m_blocks.capacity()) m_blocks.reserve(m_blocks.capacity() + 16);
        m_blocks.push_back(std::make_unique<T[]>(m_block_size));
        ++m_used;
        return &m_blocks.back()[0];
    }
    void free_item(T* record)
    {
        if (!record) return;
        record->m_next = m_free;
        m_free = record;
    }
    // Destroys every record; the block array keeps its room.
    void clean()
    {
        m_free = nullptr;
        m_blocks.clear();
        m_used = 0;
    }
    const unsigned& get_used_item_count() const { return m_used; }
    unsigned get_block_count() const { return static_cast<unsigned>(m_blocks.size()); }
    const unsigned& get_block_size() const { return m_block_size; }

private:
    std::vector<std::unique_ptr<T[]>> m_blocks;
    unsigned m_block_size;
    unsigned m_used = 0;
    T* m_free = nullptr;
};
