/*
 * Turns a batch of linked items into chains of columns and moves each item to its place. layout
 * sorts the batch with get_root_nodes, layout_node walks the links from each root and fills
 * columns to the left and right, and locate_nodes then measures the chains, sets the positions and
 * calls the graph's apply_layout. A working copy of the batch shrinks as items are placed, which
 * keeps an item from being placed twice and ends the walk on cycles. m_owned keeps the columns
 * alive, while m_grids lists one column per chain, not necessarily the leftmost.
 */
#include "qd_gui/node_graph/gui_nodal_layouter.h"

#include <algorithm>
#include <cmath>

#include "qd_gui/node_graph/gui_nodal.h"
#include "qd_gui/node_graph/gui_nodal_link.h"
#include "qd_gui/node_graph/gui_nodal_node.h"

CORE_IMPLEMENT_CLASS(GuiNodalLayoutGrid, CoreBaseObject)
CORE_IMPLEMENT_CLASS(GuiNodalLayouter, CoreBaseObject)

// ---- Columns -------------------------------------------------------------------------------------

GuiNodalLayoutGrid::GuiNodalLayoutGrid(GuiNodalLayouter& layouter, GuiNodalLayoutGrid* previous, GuiNodalLayoutGrid* next)
    : m_layouter(&layouter), m_next(next), m_previous(previous)
{
}

// Links both sides: the new column points back here and m_next points to it. A column already in
// m_next would be cut off, so layout_node calls this only when get_next gives null.
GuiNodalLayoutGrid* GuiNodalLayoutGrid::create_next()
{
    m_next = m_layouter->make_grid(this, nullptr);
    return m_next;
}

// The new column becomes the left end of the chain, so a column kept in m_grids may stop being the
// root. That is why locate_nodes asks for get_root again.
GuiNodalLayoutGrid* GuiNodalLayoutGrid::create_previous()
{
    m_previous = m_layouter->make_grid(nullptr, this);
    return m_previous;
}

// Gaps are not counted: items of 100 by 40 and 160 by 60 give 160 by 100. locate_nodes adds the
// spacing itself.
void GuiNodalLayoutGrid::get_bounding(int& width, int& height) const
{
    width = 0;
    height = 0;
    for (GuiNodalNodeBase* node : m_nodes) {
        width = std::max(width, node->get_computed_width());
        height += node->get_computed_height();
    }
    if (height <= 0) height = 0;
}

// Any column of the chain gives the same answer, since the walk starts at the root. A null grid
// gives zeros.
void GuiNodalLayoutGrid::get_bounding(GuiNodalLayoutGrid* grid, int& total_width, int& max_height)
{
    total_width = 0;
    max_height = 0;
    if (!grid) return;
    CoreSet<GuiNodalLayoutGrid*> seen;
    for (GuiNodalLayoutGrid* g = grid->get_root(); g && seen.add(g); g = g->m_next) {
        int w = 0, h = 0;
        g->get_bounding(w, h);
        total_width += w;
        max_height = std::max(max_height, h);
    }
}

// On a ring the walk stops before the first repeat: if two columns each name the other as
// previous, the one asked returns the other.
GuiNodalLayoutGrid* GuiNodalLayoutGrid::get_root()
{
    CoreSet<GuiNodalLayoutGrid*> seen;
    GuiNodalLayoutGrid* g = this;
    seen.add(g);
    while (g->m_previous && seen.add(g->m_previous)) g = g->m_previous;
    return g;
}

// Counts from grid and not from the root: the middle one of three columns gives 2. The loop has no
// body because its condition already collects the columns in seen.
int GuiNodalLayoutGrid::get_depth(GuiNodalLayoutGrid* grid)
{
    if (!grid) return 0;
    CoreSet<GuiNodalLayoutGrid*> seen;
    seen.add(grid);
    for (GuiNodalLayoutGrid* g = grid->m_next; g && seen.add(g); g = g->m_next) {
    }
    return int(seen.get_count());
}

int GuiNodalLayoutGrid::get_width(GuiNodalLayoutGrid* grid)
{
    int width = 0;
    CoreSet<GuiNodalLayoutGrid*> seen;
    for (GuiNodalLayoutGrid* g = grid; g && seen.add(g); g = g->m_next) width = std::max(width, int(g->m_nodes.get_count()));
    return width;
}

// ---- Layouter --------------------------------------------------------------------------------------

GuiNodalLayouter::GuiNodalLayouter(GuiNodal& graph) : m_graph(graph) {}

GuiNodalLayouter::~GuiNodalLayouter() = default;

unsigned long long GuiNodalLayouter::get_memory_size() const
{
    return sizeof(*this) + m_grids.get_memory_size() + m_owned.size() * sizeof(GuiNodalLayoutGrid);
}

// Each column sits in its own allocation, so the raw pointers handed out survive the growth of
// m_owned. Only the new column's links are set; the neighbour's side is left to create_next and
// create_previous.
GuiNodalLayoutGrid* GuiNodalLayouter::make_grid(GuiNodalLayoutGrid* previous, GuiNodalLayoutGrid* next)
{
    m_owned.push_back(std::make_unique<GuiNodalLayoutGrid>(*this, previous, next));
    return m_owned.back().get();
}

// Records the pair in the lookup tables only. The column's own item list is filled by add_node, so
// a caller that places an item needs both calls.
void GuiNodalLayouter::add_grid_node(GuiNodalLayoutGrid* grid, GuiNodalNodeBase* node)
{
    m_node_to_grid.set(node, grid);
    m_grid_to_node.set(grid, node);
}

void GuiNodalLayouter::remove_node_grid(GuiNodalNodeBase* node)
{
    GuiNodalLayoutGrid** grid = m_node_to_grid.find(node);
    if (!grid) return;
    // Must come before the next line: grid points into m_node_to_grid, at the very entry that line
    // removes.
    m_grid_to_node.remove(*grid);
    m_node_to_grid.remove(node);
}

GuiNodalLayoutGrid* GuiNodalLayouter::get_grid_for_node(GuiNodalNodeBase* node) const
{
    GuiNodalLayoutGrid* const* grid = m_node_to_grid.find(node);
    return grid ? *grid : nullptr;
}

GuiNodalNodeBase* GuiNodalLayouter::get_node_for_grid(GuiNodalLayoutGrid* grid) const
{
    GuiNodalNodeBase* const* node = m_grid_to_node.find(grid);
    return node ? *node : nullptr;
}

// Ancestors that are hidden or not a GuiNodalNode are passed over without ending the climb, even
// if the batch holds them. A link end whose parent is a node of the batch thus resolves to that
// node, and the nearest match wins.
GuiNodalNodeBase* GuiNodalLayouter::get_top_parent_node_in_batch(const CoreSet<GuiNodalNodeBase*>& batch,
                                                                  GuiNodalNodeBase* node)
{
    for (GuiNodalNodeBase* p = node; p; p = p->get_parent()) {
        if (p->get_is_hidden() || !dynamic_cast<GuiNodalNode*>(p)) continue;
        if (batch.contains(p)) return p;
    }
    return nullptr;
}

// Unlike get_top_parent_node_in_batch, neither type nor visibility matters, and nearness does not
// either: with the parent at position 4 of the batch and the grandparent at 1, the grandparent is
// returned.
GuiNodalNodeBase* GuiNodalLayouter::deep_search(GuiNodalNodeBase* node, const CoreSet<GuiNodalNodeBase*>& batch)
{
    // The batch item holding node is one of its ancestors (or itself): the
    // one first in batch order answers, as a walk of the batch would.
    GuiNodalNodeBase* best = nullptr;
    uint32_t best_position = 0;
    for (GuiNodalNodeBase* p = node; p; p = p->get_parent()) {
        const uint32_t position = batch.find(p);
        if (position == CoreSet<GuiNodalNodeBase*>::npos) continue;
        if (!best || position < best_position) {
            best = p;
            best_position = position;
        }
    }
    return best;
}

// Roots are the ends of the flow: items that feed no other item of the batch but have something
// coming in. For a chain A to B to C only C is a root, and A and B go in neither list. An item
// linked only to itself counts as isolated.
void GuiNodalLayouter::get_root_nodes(const CoreSet<GuiNodalNodeBase*>& batch, CoreVector<GuiNodalNodeBase*>& roots,
                                      CoreVector<GuiNodalNodeBase*>& isolated)
{
    CoreVector<GuiNodalLink*> links;
    for (GuiNodalNodeBase* item : batch) {
        links.remove_all();
        item->get_connexity_from(links);
        bool feeds = false;
        for (GuiNodalLink* link : links) {
            GuiNodalNodeBase* to = link->get_node_to() ? get_top_parent_node_in_batch(batch, link->get_node_to()) : nullptr;
            if (to && to != item) {
                feeds = true;
                break;
            }
        }
        if (feeds) continue;
        links.remove_all();
        item->get_connexity_to(links);
        bool fed = false;
        for (GuiNodalLink* link : links) {
            GuiNodalNodeBase* from = link->get_node_from() ? get_top_parent_node_in_batch(batch, link->get_node_from()) : nullptr;
            if (from != item) {
                fed = true;
                break;
            }
        }
        (fed ? roots : isolated).add(item);
    }
}

void GuiNodalLayouter::layout(const CoreSet<GuiNodalNodeBase*>& batch, const RUzuzVec2<int>& origin)
{
    if (batch.is_empty()) return;
    CoreSet<GuiNodalNodeBase*> copy = batch;
    CoreVector<GuiNodalNodeBase*> roots;
    CoreVector<GuiNodalNodeBase*> isolated;
    get_root_nodes(copy, roots, isolated);
    // Every connected item feeds another (cycles): each of them starts a chain.
    if (isolated.get_count() != batch.get_count() && roots.get_count() == 0) {
        // With A feeding B and B feeding A, neither was listed by get_root_nodes. Both become
        // roots here; the chain started from A takes B, and B then fails the deep_search test
        // below.
        CoreSet<GuiNodalNodeBase*> alone;
        for (GuiNodalNodeBase* item : isolated) alone.add(item);
        for (GuiNodalNodeBase* item : batch)
            if (!alone.contains(item)) roots.add(item);
    }
    while (roots.get_count() > 0) {
        GuiNodalNodeBase* root = roots[0];
        // A root may already stand in an earlier chain. If A feeds both B and C, the walk from B
        // reaches A on its left and from there puts C in B's column, so C starts no chain of its
        // own.
        if (deep_search(root, copy)) {
            GuiNodalLayoutGrid* grid = make_grid(nullptr, nullptr);
            m_grids.add(grid);
            layout_node(root, grid, copy);
        }
        // The last root takes the first one's place.
        roots.remove_fast(0);
    }
    // Twelve isolated items make columns of 5, 5 and 2. Each column is a chain by itself, so
    // locate_nodes can wrap between them.
    for (unsigned i = 0; i < isolated.get_count(); i += 5) {
        GuiNodalLayoutGrid* grid = make_grid(nullptr, nullptr);
        m_grids.add(grid);
        for (unsigned j = i; j < isolated.get_count() && j < i + 5; ++j) {
            grid->add_node(isolated[j]);
            add_grid_node(grid, isolated[j]);
        }
    }
    locate_nodes(origin);
}

void GuiNodalLayouter::layout_node(GuiNodalNodeBase* node, GuiNodalLayoutGrid* grid, CoreSet<GuiNodalNodeBase*>& copy)
{
    // Depth first over the links as a recursion would go, on a stack of our
    // own: a long chain would otherwise exhaust the thread's stack.
    struct Frame {
        GuiNodalNodeBase* node;
        GuiNodalLayoutGrid* grid;
        CoreVector<GuiNodalLink*> links;
        unsigned next;  // links left to visit, from the last
        bool outgoing;
    };
    std::vector<Frame> stack;
    auto enter = [&](GuiNodalNodeBase* item, GuiNodalLayoutGrid* column) {
        // Only the starting item can fail this test, since the later ones are looked up in copy
        // just before they enter.
        if (copy.contains(item)) {
            column->add_node(item);
            add_grid_node(column, item);
            copy.remove(item);
        }
        Frame frame{item, column, {}, 0, false};
        item->get_connexity_to(frame.links);
        frame.next = frame.links.get_count();
        stack.push_back(std::move(frame));
    };
    enter(node, grid);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == 0) {
            if (top.outgoing) {
                stack.pop_back();
                continue;
            }
            // The first time the links run out, the frame turns from incoming to outgoing ones;
            // the second time it is popped.
            top.outgoing = true;
            top.links.remove_all();
            top.node->get_connexity_from(top.links);
            top.next = top.links.get_count();
            continue;
        }
        GuiNodalLink* link = top.links[--top.next];
        GuiNodalNodeBase* end = top.outgoing ? link->get_node_to() : link->get_node_from();
        // The lookup is in copy, so a placed item is no longer found and a cycle ends here.
        GuiNodalNodeBase* item = end ? get_top_parent_node_in_batch(copy, end) : nullptr;
        if (!item) continue;
        // enter may reallocate the stack and leave top dangling, so nothing may read top after
        // that call.
        GuiNodalLayoutGrid* column = top.grid;
        GuiNodalLayoutGrid* neighbour;
        // An existing neighbour is reused, so items the same number of steps away share a column.
        if (top.outgoing) neighbour = column->get_next() ? column->get_next() : column->create_next();
        else neighbour = column->get_previous() ? column->get_previous() : column->create_previous();
        // The item leaves copy as it enters its column.
        enter(item, neighbour);
    }
}

namespace {
// The width past which the chains go on in a new row below: far beyond
// any graph a view shows whole, so that small graphs keep one row, and near
// the side of a square for large ones (thousands of chains in one row were
// wider than the farthest zoom shows).
int row_width(const CoreVector<GuiNodalLayoutGrid*>& grids)
{
    double area = 0.0;
    for (GuiNodalLayoutGrid* first : grids) {
        int total_width = 0, max_height = 0;
        GuiNodalLayoutGrid::get_bounding(first->get_root(), total_width, max_height);
        area += double(total_width + 100) * double(max_height + 60);
    }
    // The factor makes the whole about one and a half times as wide as high. 10000 chains of 1000
    // by 240 cover 3.3e9 with their margins and wrap at 70356; 100 of them stay at the floor of
    // 20000. The upper limit keeps the cast within int.
    return int(std::min(1.0e9, std::max(20000.0, std::sqrt(area * 1.5))));
}
}  // namespace

void GuiNodalLayouter::locate_nodes(const RUzuzVec2<int>& origin)
{
    int x = origin.x;
    int row_y = origin.y, row_height = 0;
    const int wrap = row_width(m_grids);
    CoreVector<GuiNodalNodeBase*> moved;
    for (GuiNodalLayoutGrid* first : m_grids) {
        GuiNodalLayoutGrid* root = first->get_root();
        int total_width = 0, max_height = 0;
        GuiNodalLayoutGrid::get_bounding(root, total_width, max_height);
        // The first test keeps a chain wider than the limit from wrapping at the start of a row,
        // which would gain no room.
        if (x > origin.x && x - origin.x + total_width > wrap) {
            x = origin.x;
            row_y += row_height;
            row_height = 0;
        }
        CoreSet<GuiNodalLayoutGrid*> seen;
        for (GuiNodalLayoutGrid* g = root; g && seen.add(g); g = g->get_next()) {
            int w = 0, h = 0;
            g->get_bounding(w, h);
            // Shorter columns start lower: with a tallest column of 300, one of 100 starts 125
            // below the top of the row, and the tallest starts at the top.
            int y = int(((max_height - h) / 2) * 1.25) + row_y;
            const CoreVector<GuiNodalNodeBase*>& nodes = g->get_nodes();
            for (unsigned i = nodes.get_count(); i-- > 0;) {
                nodes[i]->move_to(x, y);
                moved.add(nodes[i]);
                y += nodes[i]->get_computed_height() + 30;
            }
            // y is already 30 past the last item, so the next row starts at least 130 below it.
            row_height = std::max(row_height, y - row_y + 100);
            x += w + 50;
        }
        // Together with the 50 after each column this leaves 100 between chains, the same margin
        // row_width counts.
        x += 50;
    }
    m_graph.apply_layout(moved, m_silent_layout);
}
