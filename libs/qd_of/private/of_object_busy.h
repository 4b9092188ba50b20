#pragma once
// Structural changes while an evaluation reads a protected object stop it
// first and then go ahead.

#include "qd_of/of_app.h"
#include "qd_of/of_object.h"

inline void stop_evaluation_if_busy(const OfObject& object)
{
    // Whether an evaluation runs is cheaper to ask than the protection.
    if (object.get_application().is_evaluating() && object.is_protected()) object.get_application().stop_evaluation(true);
}
