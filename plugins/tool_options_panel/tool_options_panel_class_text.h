#pragma once
// The class-definition text of the tool options panel class, enciphered at
// build time with the application's class-definition key, as hexadecimal
// text.

const char* get_tool_options_panel_class_text();
