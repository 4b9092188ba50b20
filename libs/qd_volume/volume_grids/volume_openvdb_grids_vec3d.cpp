// One grid type's classes, instantiated here for every file that uses them
// (one type a file keeps each unit small).
#include "qd_volume/private/volume_openvdb_grids.h"

template class openvdb::Grid<openvdb::Vec3DTree>;
template class openvdb::tree::Tree<openvdb::Vec3DTree::RootNodeType>;
