// GuiNumberField: the number field. So far only its tidy-step helper, which
// attribute editors call to derive a field's increment from a value range.
#pragma once

class GuiNumberField {
public:
    // A tidy step (1, 2, 2.5, 5 or 7.5 times a power of ten, at most 1) for
    // |range / divisor|; a divisor of 0 counts as 1. A range of 0 or a
    // quotient that is not finite gives 1.
    static double get_smart_increment(double range, double divisor);
};
