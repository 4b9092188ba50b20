/*
 * Passes progress calls on to an AppProgressBar that may be null, so that code reporting progress
 * needs no test of its own: without a bar the calls do nothing, with one they go straight through.
 */
#include "qd_text_parser/private/parser_progress.h"

#include "qd_appcore/app_progress_bar.h"

namespace parser_progress {

void set_value(AppProgressBar* bar, const float& value)
{
    if (bar) bar->set_value(value);
}
void begin_task(AppProgressBar* bar, const float& fraction)
{
    if (bar) bar->begin_task(CoreString(), fraction, false);
}
void begin_rest_task(AppProgressBar* bar)
{
    if (bar) bar->begin_task(false);
}
void end_task(AppProgressBar* bar)
{
    if (bar) bar->end_task();
}
void set_step_count(AppProgressBar* bar, const unsigned int& count)
{
    if (bar) bar->set_step_count(count);
}
void step(AppProgressBar* bar, const unsigned int& index)
{
    if (bar) bar->step(index);
}

}  // namespace parser_progress
