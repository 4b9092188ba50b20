#pragma once
// The automatic layout of a batch of node-graph items: the items are put in
// columns following their links (what feeds a column stands in the column
// on its left, what it feeds on its right), the unconnected ones five to a
// column after the chains; then the items are moved and handed to the
// graph's apply_layout. One layouter serves one layout; it owns the
// columns it makes, never the items. GUI thread only.

#include <memory>
#include <vector>

#include "qd_base/core_base_object.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_set.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_vec.h"

class GuiNodal;
class GuiNodalNodeBase;
class GuiNodalLayouter;

// One column of a layout, linked both ways to its neighbours.
class GuiNodalLayoutGrid : public CoreBaseObject {
public:
    GuiNodalLayoutGrid(GuiNodalLayouter& layouter, GuiNodalLayoutGrid* previous, GuiNodalLayoutGrid* next);
    GuiNodalLayoutGrid(const GuiNodalLayoutGrid&) = default;
    GuiNodalLayoutGrid(GuiNodalLayoutGrid&&) = default;
    GuiNodalLayoutGrid& operator=(const GuiNodalLayoutGrid&) = default;
    GuiNodalLayoutGrid& operator=(GuiNodalLayoutGrid&&) = default;
    ~GuiNodalLayoutGrid() override = default;
    CORE_DECLARE_CLASS(GuiNodalLayoutGrid, CoreBaseObject)

    GuiNodalLayouter& get_layouter() const { return *m_layouter; }
    GuiNodalLayoutGrid* get_next() const { return m_next; }
    GuiNodalLayoutGrid* get_previous() const { return m_previous; }
    void set_next(GuiNodalLayoutGrid* next) { m_next = next; }
    void set_previous(GuiNodalLayoutGrid* previous) { m_previous = previous; }
    const CoreVector<GuiNodalNodeBase*>& get_nodes() const { return m_nodes; }
    void add_node(GuiNodalNodeBase* node) { m_nodes.add(node); }
    // New columns belong to the layouter.
    GuiNodalLayoutGrid* create_next();
    GuiNodalLayoutGrid* create_previous();

    // Widest computed width and the sum of the computed heights (0 when not positive).
    void get_bounding(int& width, int& height) const;
    // Over the whole chain of grid: summed widths and tallest column.
    static void get_bounding(GuiNodalLayoutGrid* grid, int& total_width, int& max_height);
    // The first column of the chain; a column met twice ends the walk.
    GuiNodalLayoutGrid* get_root();
    // 1 plus the distinct columns after grid.
    static int get_depth(GuiNodalLayoutGrid* grid);
    // The most items in a column, over grid and the columns after it.
    static int get_width(GuiNodalLayoutGrid* grid);

private:
    GuiNodalLayouter* m_layouter;
    GuiNodalLayoutGrid* m_next;
    GuiNodalLayoutGrid* m_previous;
    CoreVector<GuiNodalNodeBase*> m_nodes;
};

class GuiNodalLayouter : public CoreBaseObject {
public:
    explicit GuiNodalLayouter(GuiNodal& graph);
    // Copies would share the columns they own.
    GuiNodalLayouter(const GuiNodalLayouter&) = delete;
    GuiNodalLayouter& operator=(const GuiNodalLayouter&) = delete;
    ~GuiNodalLayouter() override;
    CORE_DECLARE_CLASS(GuiNodalLayouter, CoreBaseObject)

    unsigned long long get_memory_size() const override;
    // Arranges the batch from origin (graph coordinates, y down); nothing for an empty batch.
    virtual void layout(const CoreSet<GuiNodalNodeBase*>& batch, const RUzuzVec2<int>& origin);

    void set_silent_layout(const bool& on) { m_silent_layout = on; }
    const bool& is_silent_layout() const { return m_silent_layout; }
    GuiNodal& get_graph() const { return m_graph; }
    const CoreVector<GuiNodalLayoutGrid*>& get_grids() const { return m_grids; }
    // The number of columns made (chained ones included).
    unsigned get_grid_count() const { return unsigned(m_owned.size()); }

    void add_grid_node(GuiNodalLayoutGrid* grid, GuiNodalNodeBase* node);
    void remove_node_grid(GuiNodalNodeBase* node);
    GuiNodalLayoutGrid* get_grid_for_node(GuiNodalNodeBase* node) const;
    GuiNodalNodeBase* get_node_for_grid(GuiNodalLayoutGrid* grid) const;

    // The first visible GuiNodalNode from node up through its parents that is in batch; null when none.
    static GuiNodalNodeBase* get_top_parent_node_in_batch(const CoreSet<GuiNodalNodeBase*>& batch,
                                                          GuiNodalNodeBase* node);
    // The first batch item that is node or holds it; null when none.
    static GuiNodalNodeBase* deep_search(GuiNodalNodeBase* node, const CoreSet<GuiNodalNodeBase*>& batch);
    static void get_root_nodes(const CoreSet<GuiNodalNodeBase*>& batch, CoreVector<GuiNodalNodeBase*>& roots,
                               CoreVector<GuiNodalNodeBase*>& isolated);

    // A column owned by this layouter.
    GuiNodalLayoutGrid* make_grid(GuiNodalLayoutGrid* previous, GuiNodalLayoutGrid* next);

private:
    void layout_node(GuiNodalNodeBase* node, GuiNodalLayoutGrid* grid, CoreSet<GuiNodalNodeBase*>& copy);
    void locate_nodes(const RUzuzVec2<int>& origin);

    CoreVector<GuiNodalLayoutGrid*> m_grids;
    GuiNodal& m_graph;
    CoreHashTable<GuiNodalNodeBase*, GuiNodalLayoutGrid*> m_node_to_grid;
    CoreHashTable<GuiNodalLayoutGrid*, GuiNodalNodeBase*> m_grid_to_node;
    bool m_silent_layout = false;
    std::vector<std::unique_ptr<GuiNodalLayoutGrid>> m_owned;
};
