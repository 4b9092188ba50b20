#pragma once
// Grids made through OpenVDB's grid registry: the calling file instantiates
// none of the grid's virtual functions, which keeps its compile small.

#include "volume_test_grids.h"

template <class GridT>
typename GridT::Ptr make_registered_grid(const typename GridT::ValueType& background, const char* name = "grid")
{
    init_openvdb_once();
    typename GridT::Ptr grid = openvdb::gridPtrCast<GridT>(openvdb::GridBase::createGrid(GridT::gridType()));
    grid->tree().root().setBackground(background, false);
    grid->setName(name);
    return grid;
}
