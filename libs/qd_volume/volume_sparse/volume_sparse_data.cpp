/*
 * Keeps the records of the sparse density hierarchy and manages their lifetime. The pools hand out
 * 32-bit ids that stay fixed while a record lives, and primitives and nodes refer to their
 * children by these ids instead of pointers. That is why a whole structure can be copied or moved
 * pool by pool without rewriting a link. Releasing walks the other way: clear goes from the
 * primitive list down through clean_child and clean_node, freeing what lies below a record before
 * the record itself.
 */
#include "qd_volume/volume_sparse/volume_sparse_data.h"

#include <algorithm>
#include <utility>

// ---- Records ---------------------------------------------------------------------------------

bool VolumeSparseTile::is_constant() const
{
    // Bits are compared, not numbers, so a tile mixing +0 and -0 does not count as constant.
    const uint16_t first = values[0];
    for (const uint16_t& value : values)
        if (value != first) return false;
    return true;
}

void VolumeSparseNode::reset()
{
    // CHILD_NO_DATA has both type bits set, which matches neither the leaf nor the node type, so
    // clean_child passes over a freshly reset node's children.
    std::memset(values, 0, sizeof(values));
    std::fill(std::begin(children), std::end(children), VolumeSparseConst::CHILD_NO_DATA);
    child_count = 0;
}

void VolumeSparseNode::copy_child_corners(const unsigned& x, const unsigned& y, const unsigned& z,
                                          const uint16_t* lattice)
{
    // Child x lies between lattice points x and x + 1, so x, y and z run from 0 to 6; child 6
    // writes points 6 and 7. Neighbouring children share points, and the last one copied sets the
    // value.
    for (unsigned c = 0; c < 2; ++c)
        for (unsigned b = 0; b < 2; ++b)
            for (unsigned a = 0; a < 2; ++a)
                values[VolumeSparseConst::VALUE_OFFSET_X[x + a] + VolumeSparseConst::VALUE_OFFSET_Y[y + b] +
                       VolumeSparseConst::VALUE_OFFSET_Z[z + c]] = lattice[VolumeSparseConst::CORNER_INDEX[a + 2 * b + 4 * c]];
}

void VolumeSparseNode::copy_child_corners(const unsigned& x, const unsigned& y, const unsigned& z,
                                          const VolumeSparseTile& tile)
{
    copy_child_corners(x, y, z, tile.values);
}

// ---- Pools -----------------------------------------------------------------------------------

template <class T, size_t A>
typename VolumeSparsePool<T, A>::PagePtr VolumeSparsePool<T, A>::new_page(const int32_t& open_position)
{
    // Records are plain data: the page's storage is not constructed, every
    // caller initialises the record it is handed.
    void* storage = ::operator new(sizeof(Page), std::align_val_t(A), std::nothrow);
    if (!storage) return PagePtr();
    PagePtr page(static_cast<Page*>(storage));
    // No constructor runs, so every header field is set by hand. used_count starts at 1 because
    // allocate gives slot 0 of a new page to its caller at once.
    page->header.free_head = -1;
    page->header.free_count = 0;
    page->header.used_count = 1;
    page->header.open_position = open_position;
    return page;
}

template <class T, size_t A>
bool VolumeSparsePool<T, A>::allocate(uint32_t& id, T*& record, const uint32_t& page_limit)
{
    if (m_open_pages.empty()) {
        const uint32_t index = static_cast<uint32_t>(m_pages.size());
        // The limit bounds the ids: with s_child_page_limit the last page is 2^22 - 1, so the
        // largest id is 2^30 - 1 and leaves the two type bits of a child word free.
        if (index >= page_limit) return false;
        PagePtr page = new_page(static_cast<int32_t>(m_open_pages.size()));
        if (!page) return false;
        if (m_pages.size() == m_pages.capacity()) m_pages.reserve(m_pages.capacity() + 16);
        m_open_pages.push_back(index);
        m_pages.push_back(std::move(page));
        id = index << 8;
        record = &m_pages[index]->records[0];
        return true;
    }
    const uint32_t p = m_open_pages.back();
    // Released entries sit at the front of the open list, so a null page at the back means that no
    // listed page is live. Reviving the last entry keeps the remaining released ones at the front.
    if (!m_pages[p]) {
        // Every listed entry is a released one: reuse the last.
        PagePtr page = new_page(static_cast<int32_t>(m_open_pages.size() - 1));
        if (!page) return false;
        m_pages[p] = std::move(page);
        --m_released_count;
        id = p << 8;
        record = &m_pages[p]->records[0];
        return true;
    }
    Page& page = *m_pages[p];
    Header& header = page.header;
    int32_t slot;
    if (header.free_head != -1) {
        slot = header.free_head;
        // A free slot stores the index of the next free slot in its first four bytes. It must be
        // read here, before the caller overwrites the record.
        std::memcpy(&header.free_head, static_cast<const void*>(&page.records[slot]), sizeof(int32_t));
        --header.free_count;
    } else {
        slot = header.used_count++;
    }
    // A full page leaves the open list. It is the last entry, so popping it leaves the other
    // pages' open_position values correct.
    if (header.free_count == 0 && header.used_count == static_cast<int32_t>(PAGE_RECORDS)) {
        header.open_position = -1;
        m_open_pages.pop_back();
    }
    id = (p << 8) | static_cast<uint32_t>(slot);
    record = &page.records[slot];
    return true;
}

template <class T, size_t A>
void VolumeSparsePool<T, A>::free(const uint32_t& id)
{
    // The id must name a slot that is in use; this is not checked. Freeing overwrites the first
    // four bytes of the record with the free-list link, so anything needed from it has to be read
    // beforehand.
    const uint32_t p = id >> 8;
    const int32_t slot = static_cast<int32_t>(id & 0xFF);
    Page& page = *m_pages[p];
    Header& header = page.header;
    std::memcpy(static_cast<void*>(&page.records[slot]), &header.free_head, sizeof(int32_t));
    header.free_head = slot;
    ++header.free_count;
    if (header.open_position == -1) {
        header.open_position = static_cast<int32_t>(m_open_pages.size());
        m_open_pages.push_back(p);
    }
    if (header.free_count != header.used_count) return;
    // Every slot the page handed out is free: release it, its entry moving to
    // the front of the open list among the released ones.
    const uint32_t q = m_released_count;
    // Swaps the page with the first live entry of the list. With the list 7, 3, 5, where 7 is
    // released already, releasing 5 gives q = 1 and position = 2: the list becomes 7, 5, 3, and
    // page 3 records position 2.
    const uint32_t position = static_cast<uint32_t>(header.open_position);
    if (q < position) {
        const uint32_t moved = m_open_pages[q];
        m_open_pages[position] = moved;
        if (m_pages[moved]) m_pages[moved]->header.open_position = static_cast<int32_t>(position);
        m_open_pages[q] = p;
    }
    ++m_released_count;
    // Comes last because page and header refer into the memory this frees.
    m_pages[p].reset();
}

template <class T, size_t A>
void VolumeSparsePool<T, A>::release()
{
    m_pages.clear();
    m_pages.shrink_to_fit();
    m_open_pages.clear();
    m_open_pages.shrink_to_fit();
    m_released_count = 0;
}

template <class T, size_t A>
void VolumeSparsePool<T, A>::copy_from(const VolumeSparsePool& other)
{
    // Appends, so this pool must be empty on entry. Released pages are copied as null entries to
    // keep the page indices, and with them every id, the same in both pools.
    m_pages.reserve(other.m_pages.capacity());
    for (const PagePtr& page : other.m_pages) {
        PagePtr copy;
        if (page) {
            copy = new_page(page->header.open_position);
            if (!copy) throw std::bad_alloc();
            // Replaces the header that new_page set up as well, so the free list and counts carry
            // over.
            std::memcpy(static_cast<void*>(copy.get()), page.get(), sizeof(Page));
        }
        m_pages.push_back(std::move(copy));
    }
    m_open_pages = other.m_open_pages;
    m_released_count = other.m_released_count;
}

template <class T, size_t A>
void VolumeSparsePool<T, A>::take(VolumeSparsePool& other)
{
    m_pages = std::move(other.m_pages);
    m_open_pages = std::move(other.m_open_pages);
    m_released_count = other.m_released_count;
    // Leaves the source a valid empty pool that can allocate again.
    other.m_pages.clear();
    other.m_open_pages.clear();
    other.m_released_count = 0;
}

template <class T, size_t A>
uint64_t VolumeSparsePool<T, A>::get_memory_size() const
{
    uint64_t size = sizeof(*this) + uint64_t(m_pages.capacity()) * sizeof(PagePtr);
    for (const PagePtr& page : m_pages)
        if (page) size += sizeof(Page);
    return size;
}

// The member bodies are in this file, so each record type must be instantiated here for other
// files to link; a new one needs its own line.
template class VolumeSparsePool<VolumeSparseTile, 128>;
template class VolumeSparsePool<VolumeSparseNode, 8>;
template class VolumeSparsePool<VolumeSparsePrimitive, 8>;

// ---- Data ------------------------------------------------------------------------------------

VolumeSparseData::VolumeSparseData(const float& primitive_size)
    : m_bbox(RUzuzVec3<float>(0.0f), RUzuzVec3<float>(0.0f)), m_primitive_size(primitive_size),
      m_inv_primitive_size(1.0f / primitive_size)
{
}

VolumeSparseData::VolumeSparseData(const VolumeSparseData& other)
    : ResourceData(other), m_bbox(other.m_bbox), m_primitive_size(other.m_primitive_size),
      m_inv_primitive_size(other.m_inv_primitive_size), m_primitive_ids(other.m_primitive_ids), m_tiles(other.m_tiles),
      m_nodes(other.m_nodes), m_primitives(other.m_primitives), m_leaf_count(other.m_leaf_count),
      m_node_count(other.m_node_count)
{
}

VolumeSparseData::VolumeSparseData(VolumeSparseData&& other) noexcept
    : ResourceData(other), m_bbox(other.m_bbox), m_primitive_size(other.m_primitive_size),
      m_inv_primitive_size(other.m_inv_primitive_size), m_primitive_ids(std::move(other.m_primitive_ids)),
      m_tiles(std::move(other.m_tiles)), m_nodes(std::move(other.m_nodes)),
      m_primitives(std::move(other.m_primitives)), m_leaf_count(other.m_leaf_count), m_node_count(other.m_node_count)
{
    // The source's pools are empty now, so ids left in its list would lead to pages that no longer
    // exist.
    other.m_primitive_ids.remove_all();
    other.m_leaf_count = 0;
    other.m_node_count = 0;
}

VolumeSparseData& VolumeSparseData::operator=(const VolumeSparseData& other)
{
    if (this == &other) return *this;
    ResourceData::operator=(other);
    m_bbox = other.m_bbox;
    m_primitive_size = other.m_primitive_size;
    m_inv_primitive_size = other.m_inv_primitive_size;
    m_primitive_ids = other.m_primitive_ids;
    m_tiles = other.m_tiles;
    m_nodes = other.m_nodes;
    m_primitives = other.m_primitives;
    m_leaf_count = other.m_leaf_count;
    m_node_count = other.m_node_count;
    return *this;
}

VolumeSparseData& VolumeSparseData::operator=(VolumeSparseData&& other) noexcept
{
    // Without this check, a self-move would empty the primitive list.
    if (this == &other) return *this;
    ResourceData::operator=(other);
    m_bbox = other.m_bbox;
    m_primitive_size = other.m_primitive_size;
    m_inv_primitive_size = other.m_inv_primitive_size;
    m_primitive_ids = std::move(other.m_primitive_ids);
    other.m_primitive_ids.remove_all();
    m_tiles = std::move(other.m_tiles);
    m_nodes = std::move(other.m_nodes);
    m_primitives = std::move(other.m_primitives);
    m_leaf_count = other.m_leaf_count;
    m_node_count = other.m_node_count;
    other.m_leaf_count = 0;
    other.m_node_count = 0;
    return *this;
}

VolumeSparseData::~VolumeSparseData() = default;

void VolumeSparseData::clean_child(const unsigned& child)
{
    // A child word of 0x80000105 is a node with id 0x105, on page 1 in slot 5. Other type bits
    // refer to no record, so nothing is freed for them.
    const uint32_t type = child & VolumeSparseConst::CHILD_TYPE_MASK;
    const uint32_t id = child & VolumeSparseConst::CHILD_INDEX_MASK;
    if (type == VolumeSparseConst::CHILD_LEAF_MASK) {
        m_tiles.free(id);
    } else if (type == VolumeSparseConst::CHILD_NODE_MASK) {
        // The children go first: freeing the node may release the page that holds its child list.
        clean_node(m_nodes.get(id));
        m_nodes.free(id);
    }
}

void VolumeSparseData::clean_node(VolumeSparseNode& node)
{
    for (const uint32_t& child : node.children) clean_child(child);
}

void VolumeSparseData::clear()
{
    for (const unsigned& id : m_primitive_ids) {
        // The child word is read before the primitive is freed, as that may release its page.
        // m_bbox is left alone; compute_bbox zeroes it once the list is empty.
        clean_child(m_primitives.get(id).child);
        m_primitives.free(id);
    }
    m_primitive_ids.remove_all();
    m_leaf_count = 0;
    m_node_count = 0;
}

void VolumeSparseData::compute_bbox()
{
    if (m_primitive_ids.is_empty()) {
        m_bbox.set(RUzuzVec3<float>(0.0f), RUzuzVec3<float>(0.0f));
        return;
    }
    RUzuzBbox3<float> box;
    for (const unsigned& id : m_primitive_ids) box.extend(m_primitives.get(id).origin);
    // All cells have one size, so adding it once to the largest origin is enough: origins 0 and 4
    // with size 2 give 0 to 6.
    box.max = box.max + RUzuzVec3<float>(m_primitive_size);
    m_bbox = box;
}

uint64_t VolumeSparseData::get_meomory_size() const
{
    return sizeof(*this) + m_tiles.get_memory_size() + m_nodes.get_memory_size() + m_primitives.get_memory_size();
}
