// Geometry parameter round trips of the box, colour and float traits.

#include "abc_geom_params_fixture.h"

namespace abc_geom_params {

int round_trip_boxes_colours_floats(const PathOf& path_of, int n) {
    using namespace qd_abc::Abc;
    return round_trip<Box2iTPTraits, Box2sTPTraits, Box3dTPTraits, Box3fTPTraits, Box3iTPTraits, Box3sTPTraits,
                      C3cTPTraits, C3hTPTraits, C4cTPTraits, C4hTPTraits, Float16TPTraits, Float32TPTraits,
                      Float64TPTraits>(path_of, n);
}

}  // namespace abc_geom_params
