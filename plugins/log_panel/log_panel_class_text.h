#pragma once
// The class-definition text of the log panel class, enciphered at build
// time with the application's class-definition key, as hexadecimal text.

const char* get_log_panel_class_text();
