#include "float_round_trip.h"

int main() { return qd_float_round_trip_holds() ? 0 : 1; }
