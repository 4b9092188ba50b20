#pragma once
// The calls of the readers and writers into a progress bar, in one place.
// Every function does nothing for a null bar.

class AppProgressBar;

namespace parser_progress {
void set_value(AppProgressBar* bar, const float& value);
void begin_task(AppProgressBar* bar, const float& fraction);
void begin_rest_task(AppProgressBar* bar);
void end_task(AppProgressBar* bar);
void set_step_count(AppProgressBar* bar, const unsigned int& count);
void step(AppProgressBar* bar, const unsigned int& index);
}  // namespace parser_progress
