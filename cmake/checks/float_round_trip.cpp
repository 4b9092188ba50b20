#include "float_round_trip.h"

// 0: no fault; 1: the plain shape loses its rounding but the helpers keep
// theirs; 2: the helpers lose it too.
int main()
{
    if (!qd_float_round_trip_helpers_hold()) return 2;
    return qd_float_round_trip_holds() ? 0 : 1;
}
