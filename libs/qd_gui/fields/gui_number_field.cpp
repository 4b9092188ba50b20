#include "qd_gui/fields/gui_number_field.h"

#include <cmath>

double GuiNumberField::get_smart_increment(double range, double divisor)
{
    if (divisor == 0.0) divisor = 1.0;
    const double q = std::fabs(range / divisor);
    // Such a quotient never scales into [1, 10].
    if (!std::isfinite(q) || q == 0.0) return 1.0;
    double m = 1.0;
    if (q < 1.0) {
        while (q * m < 1.0) m *= 10.0;
    } else if (q > 10.0) {
        while (q * m > 10.0) m *= 0.1;
    }
    const double c = q * m;
    double s = 1.0;
    if (c >= 1.5 && c < 2.25) s = 2.0;
    else if (c >= 2.25 && c < 3.75) s = 2.5;
    else if (c >= 3.75 && c < 6.25) s = 5.0;
    else if (c >= 6.25 && c < 8.75) s = 7.5;
    const double step = s / m;
    return step > 1.0 ? 1.0 : step;
}
