#include "qd_img/image_map_tile_tree.h"

#include <algorithm>

#include "qd_img/image_map_tile.h"
#include "qd_img/image_pixel.h"

namespace {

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

void ImageMapTileTree::replace(std::unique_ptr<Nodes> next)
{
    m_published.store(next.get(), std::memory_order_seq_cst);
    if (m_current) m_retired.push_back(std::move(m_current));
    m_current = std::move(next);
    // A lookup that starts from now on sees the new array; when none is
    // running, none holds an old one.
    if (m_readers.load(std::memory_order_seq_cst) == 0) m_retired.clear();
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
    m_readers.fetch_add(1, std::memory_order_seq_cst);
    const Nodes* nodes = m_published.load(std::memory_order_seq_cst);
    uint32_t found = NONE;
    if (nodes && nodes->count != 0) {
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
    m_readers.fetch_sub(1, std::memory_order_release);
    return found;
}

uint32_t ImageMapTileTree::get_node_count() const
{
    m_readers.fetch_add(1, std::memory_order_seq_cst);
    const Nodes* nodes = m_published.load(std::memory_order_seq_cst);
    const uint32_t count = nodes ? nodes->count : 0;
    m_readers.fetch_sub(1, std::memory_order_release);
    return count;
}
