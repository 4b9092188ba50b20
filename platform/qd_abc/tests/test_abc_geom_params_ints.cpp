// Geometry parameter round trips of the integer, matrix, quaternion and
// string traits.

#include "abc_geom_params_fixture.h"

namespace abc_geom_params {

int round_trip_ints_matrices_quats(const PathOf& path_of, int n) {
    using namespace qd_abc::Abc;
    return round_trip<Int16TPTraits, Int32TPTraits, Int64TPTraits, Int8TPTraits, M33dTPTraits, M33fTPTraits,
                      M44dTPTraits, M44fTPTraits, QuatdTPTraits, QuatfTPTraits, StringTPTraits, Uint16TPTraits,
                      Uint32TPTraits>(path_of, n);
}

}  // namespace abc_geom_params
