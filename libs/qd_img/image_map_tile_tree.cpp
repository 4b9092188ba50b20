#include "qd_img/image_map_tile_tree.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "qd_img/image_map_tile.h"
#include "qd_img/image_pixel.h"

namespace {

// ---- readers ---------------------------------------------------------------
//
// Each thread announces, in a record of its own, the retirement count it
// saw when it began reading trees (0 while it reads none). An array retired
// as count r is freed once every reading thread announced at least r: such
// a thread began after the array was replaced and cannot hold it.

struct alignas(64) ReaderSlot {
    std::atomic<uint64_t> seen{0};
    uint32_t depth = 0;  // nested scopes of the owning thread
    bool in_use = true;
};

// The records and their lock; a thread's owner holds the registry so that
// a thread ending while the process exits gives its record back into live
// memory.
struct ReaderRegistry {
    std::mutex mutex;
    std::vector<std::unique_ptr<ReaderSlot>> slots;
};
const std::shared_ptr<ReaderRegistry> s_reader_registry = std::make_shared<ReaderRegistry>();
std::atomic<uint64_t> s_retirements{1};

struct ReaderOwner {
    ReaderSlot* slot = nullptr;
    std::shared_ptr<ReaderRegistry> registry;
    ~ReaderOwner()
    {
        if (!slot) return;
        const std::lock_guard<std::mutex> hold(registry->mutex);
        slot->in_use = false;
    }
};
thread_local ReaderOwner t_reader_owner;
__attribute__((tls_model("initial-exec"))) thread_local ReaderSlot* t_reader = nullptr;

ReaderSlot* take_reader_slot()
{
    if (t_reader_owner.slot) return t_reader = t_reader_owner.slot;
    const std::lock_guard<std::mutex> hold(s_reader_registry->mutex);
    t_reader_owner.registry = s_reader_registry;
    for (const std::unique_ptr<ReaderSlot>& slot : s_reader_registry->slots)
        if (!slot->in_use) {
            slot->in_use = true;
            slot->depth = 0;
            return t_reader = t_reader_owner.slot = slot.get();
        }
    s_reader_registry->slots.push_back(std::make_unique<ReaderSlot>());
    return t_reader = t_reader_owner.slot = s_reader_registry->slots.back().get();
}

// The lowest count a reading thread announced; all bits when none reads.
uint64_t oldest_reader()
{
    uint64_t oldest = ~uint64_t(0);
    const std::lock_guard<std::mutex> hold(s_reader_registry->mutex);
    for (const std::unique_ptr<ReaderSlot>& slot : s_reader_registry->slots) {
        const uint64_t seen = slot->seen.load(std::memory_order_seq_cst);
        if (seen != 0) oldest = std::min(oldest, seen);
    }
    return oldest;
}

// ---- building --------------------------------------------------------------

// At most this many grid cells per tile (plus a few): sparse sets keep the tree only.
constexpr int64_t GRID_CELLS_PER_TILE = 4;
// Coordinates the tree's float boxes hold exactly.
constexpr int64_t GRID_COORDINATE_LIMIT = 16777216;

struct Builder {
    const CoreVector<ImageMapTile*>& tiles;
    ImageMapTileTree::Node* nodes;
    uint32_t* indices;
    uint32_t next_free = 1;

    float coordinate(const uint32_t& index, const int& axis) const
    {
        return static_cast<float>(axis == 0 ? tiles[index]->get_tile_x() : tiles[index]->get_tile_y());
    }
    bool same_place(const uint32_t& a, const uint32_t& b) const
    {
        return tiles[a]->get_tile_x() == tiles[b]->get_tile_x() && tiles[a]->get_tile_y() == tiles[b]->get_tile_y();
    }

    void split(const uint32_t& node, uint32_t* first, const uint32_t& k)
    {
        if (k < 2) {
            nodes[node].first = ImageMapTileTree::NONE;
            nodes[node].second = first[0];
            return;
        }
        const uint32_t a = next_free, b = next_free + 1;
        next_free += 2;
        nodes[node].first = a;
        nodes[node].second = b;
        if (k == 2) {
            // Tiles at one place: the earlier one in the list is found.
            if (same_place(first[0], first[1]) && first[1] < first[0]) std::swap(first[0], first[1]);
            split(a, first, 1);
            split(b, first + 1, 1);
            return;
        }
        RUzuzBbox2<float> box;
        for (uint32_t i = 0; i < k; ++i) box.extend(RUzuzVec2<float>(coordinate(first[i], 0), coordinate(first[i], 1)));
        const int axis = box.max.y - box.min.y > box.max.x - box.min.x ? 1 : 0;
        uint32_t front = 0;
        if (box.max[axis] - box.min[axis] >= ImagePixel::DEFAULT_COLOR_MIN_DELTA()) {
            const float middle = (box.min[axis] + box.max[axis]) / 2;
            int64_t f = 0, back = int64_t(k) - 1;
            while (f <= back) {
                if (coordinate(first[f], axis) < middle)
                    ++f;
                else
                    std::swap(first[f], first[back--]);
            }
            front = static_cast<uint32_t>(f);
        } else {
            // Every tile at one place: list order decides which one is found.
            std::sort(first, first + k);
            front = k / 2;
        }
        split(a, first, front);
        split(b, first + front, k - front);
    }
};

} // namespace

ImageMapTileTree::~ImageMapTileTree()
{
    m_build_lock.lock(SysThreadLockBase::DURATION_MEDIUM);
    m_published.store(nullptr, std::memory_order_seq_cst);
    m_current.reset();
    m_retired.clear();
    m_build_lock.unlock();
}

ImageMapTileTree::ReadScope::ReadScope()
{
    ReaderSlot* slot = t_reader;
    if (!slot) slot = take_reader_slot();
    if (slot->depth++ > 0) return;
    // Announced, then checked unchanged: a retirement counted meanwhile
    // might not have seen the announcement.
    for (;;) {
        const uint64_t seen = s_retirements.load(std::memory_order_seq_cst);
        slot->seen.store(seen, std::memory_order_seq_cst);
        if (s_retirements.load(std::memory_order_seq_cst) == seen) return;
    }
}

ImageMapTileTree::ReadScope::~ReadScope()
{
    ReaderSlot* slot = t_reader;
    if (--slot->depth == 0) slot->seen.store(0, std::memory_order_release);
}

void ImageMapTileTree::replace(std::unique_ptr<Nodes> next)
{
    m_published.store(next.get(), std::memory_order_seq_cst);
    if (m_current) {
        // Lookups that start from now on see the new array.
        m_current->retired_at = s_retirements.fetch_add(1, std::memory_order_seq_cst) + 1;
        m_retired.push_back(std::move(m_current));
    }
    m_current = std::move(next);
    if (m_retired.empty()) return;
    const uint64_t oldest = oldest_reader();
    std::erase_if(m_retired, [&](const std::unique_ptr<Nodes>& nodes) { return nodes->retired_at <= oldest; });
}

void ImageMapTileTree::make_grid(const CoreVector<ImageMapTile*>& tiles, Nodes& nodes)
{
    const uint32_t n = tiles.get_count();
    int64_t x0 = tiles[0]->get_tile_x(), y0 = tiles[0]->get_tile_y(), x1 = x0, y1 = y0;
    for (uint32_t i = 1; i < n; ++i) {
        x0 = std::min<int64_t>(x0, tiles[i]->get_tile_x());
        x1 = std::max<int64_t>(x1, tiles[i]->get_tile_x());
        y0 = std::min<int64_t>(y0, tiles[i]->get_tile_y());
        y1 = std::max<int64_t>(y1, tiles[i]->get_tile_y());
    }
    if (x0 < -GRID_COORDINATE_LIMIT || y0 < -GRID_COORDINATE_LIMIT || x1 > GRID_COORDINATE_LIMIT ||
        y1 > GRID_COORDINATE_LIMIT)
        return;
    const int64_t width = x1 - x0 + 1, height = y1 - y0 + 1;
    if (width * height > GRID_CELLS_PER_TILE * int64_t(n) + 64) return;
    std::unique_ptr<uint32_t[]> grid(new (std::nothrow) uint32_t[size_t(width * height)]);
    if (!grid) return;  // the tree alone answers
    std::fill(grid.get(), grid.get() + width * height, NONE);
    // The first tile of the list at each place, as the tree finds it.
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t& cell = grid[size_t((tiles[i]->get_tile_y() - y0) * width + (tiles[i]->get_tile_x() - x0))];
        if (cell == NONE) cell = i;
    }
    nodes.grid = std::move(grid);
    nodes.grid_x = x0, nodes.grid_y = y0, nodes.grid_width = width, nodes.grid_height = height;
}

void ImageMapTileTree::build(CoreVector<ImageMapTile*> tiles)
{
    m_build_lock.lock(SysThreadLockBase::DURATION_MEDIUM);
    const uint32_t n = tiles.get_count();
    if (n == 0) {
        replace(nullptr);
        m_build_lock.unlock();
        return;
    }
    std::unique_ptr<uint32_t[]> indices = std::make_unique<uint32_t[]>(n);
    for (uint32_t i = 0; i < n; ++i) indices[i] = i;
    std::unique_ptr<Nodes> next = std::make_unique<Nodes>();
    next->nodes = std::make_unique<Node[]>(size_t(2) * n);
    Builder builder{tiles, next->nodes.get(), indices.get()};
    builder.split(0, indices.get(), n);
    next->count = builder.next_free;
    for (uint32_t i = next->count; i-- > 0;) {
        Node& node = next->nodes[i];
        if (node.first == NONE) {
            const ImageMapTile* tile = tiles[node.second];
            node.box = RUzuzBbox2<float>(
                RUzuzVec2<float>(static_cast<float>(tile->get_tile_x()), static_cast<float>(tile->get_tile_y())));
        } else {
            node.box = next->nodes[node.first].box;
            node.box.extend_by_box(next->nodes[node.second].box);
        }
    }
    make_grid(tiles, *next);
    replace(std::move(next));
    m_build_lock.unlock();
}

void ImageMapTileTree::clear()
{
    m_build_lock.lock(SysThreadLockBase::DURATION_MEDIUM);
    replace(nullptr);
    m_build_lock.unlock();
}

uint32_t ImageMapTileTree::find_tile_index(const int& tile_x, const int& tile_y) const
{
    const ReadScope scope;
    const Nodes* nodes = m_published.load(std::memory_order_seq_cst);
    uint32_t found = NONE;
    if (nodes && nodes->grid) {
        const int64_t gx = int64_t(tile_x) - nodes->grid_x, gy = int64_t(tile_y) - nodes->grid_y;
        if (gx >= 0 && gy >= 0 && gx < nodes->grid_width && gy < nodes->grid_height)
            found = nodes->grid[size_t(gy * nodes->grid_width + gx)];
    } else if (nodes && nodes->count != 0) {
        const RUzuzVec2<float> point(static_cast<float>(tile_x), static_cast<float>(tile_y));
        const Node* node = &nodes->nodes[0];
        for (;;) {
            if (node->first == NONE) {
                if (node->box.contains(point)) found = node->second;
                break;
            }
            const Node& a = nodes->nodes[node->first];
            if (a.box.contains(point)) {
                node = &a;
                continue;
            }
            const Node& b = nodes->nodes[node->second];
            if (!b.box.contains(point)) break;
            node = &b;
        }
    }
    return found;
}

uint32_t ImageMapTileTree::get_node_count() const
{
    const ReadScope scope;
    const Nodes* nodes = m_published.load(std::memory_order_seq_cst);
    return nodes ? nodes->count : 0;
}
