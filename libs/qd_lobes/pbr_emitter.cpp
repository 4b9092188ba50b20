/*
 * Declines both sampling and evaluation with false, where the diffuse and hair lobes return true
 * with a cleared record.
 */
#include "qd_lobes/pbr_emitter.h"

bool PbrEmitter::raw_sample(const RUzuzVec3<double>&, const CoreBasicArray<float>&, const PbrScatter*,
                            PbrSample&) const
{
    return false;
}

bool PbrEmitter::raw_evaluate(const RUzuzVec3<double>&, const PbrSample&, const PbrScatter*, PbrEval&) const
{
    return false;
}
