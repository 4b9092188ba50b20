// Geometry parameter round trips of the unsigned, vector, normal, wide
// string and four-float colour traits.

#include "abc_geom_params_fixture.h"

namespace abc_geom_params {

int round_trip_vectors_strings(const PathOf& path_of, int n) {
    using namespace qd_abc::Abc;
    return round_trip<Uint64TPTraits, Uint8TPTraits, V2dTPTraits, V2fTPTraits, V2iTPTraits, V2sTPTraits,
                      V3dTPTraits, V3fTPTraits, V3iTPTraits, V3sTPTraits, WstringTPTraits, N3fTPTraits,
                      C4fTPTraits>(path_of, n);
}

}  // namespace abc_geom_params
