#pragma once
// The OpenVDB grid types a volume may hold, instantiated once in this library
// (volume_openvdb_grids_*.cpp). A grid's constructor would otherwise make each
// file that creates one compile every virtual function of the grid and its
// tree; with these declarations seen first such a file compiles only what it
// calls. Include this header in place of <openvdb/openvdb.h> wherever grids
// are made or read.

#include <openvdb/openvdb.h>

// X(tree type, file suffix) for each grid type.
#define QD_VOLUME_OPENVDB_TREES(X) \
    X(openvdb::BoolTree, bool)     \
    X(openvdb::FloatTree, float)   \
    X(openvdb::DoubleTree, double) \
    X(openvdb::Int32Tree, int32)   \
    X(openvdb::Int64Tree, int64)   \
    X(openvdb::Vec3ITree, vec3i)   \
    X(openvdb::Vec3STree, vec3s)   \
    X(openvdb::Vec3DTree, vec3d)   \
    X(openvdb::MaskTree, mask)

// The grid and tree classes hold the virtual functions; their nodes have none
// (and some node members do not compile for every value type), so the nodes
// stay implicit.
#define QD_VOLUME_OPENVDB_EXTERN(TreeT, suffix) \
    extern template class openvdb::Grid<TreeT>; \
    extern template class openvdb::tree::Tree<TreeT::RootNodeType>;

QD_VOLUME_OPENVDB_TREES(QD_VOLUME_OPENVDB_EXTERN)

#undef QD_VOLUME_OPENVDB_EXTERN
