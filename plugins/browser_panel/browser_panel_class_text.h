#pragma once
// The class-definition text of the browser panel class, enciphered at build
// time with the application's class-definition key, as hexadecimal text.

const char* get_browser_panel_class_text();
