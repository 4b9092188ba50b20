#pragma once
// The class-definition text of the tools palette class, enciphered at build
// time with the application's class-definition key, as hexadecimal text.

const char* get_tools_panel_class_text();
