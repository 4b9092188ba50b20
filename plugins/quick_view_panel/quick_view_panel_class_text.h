#pragma once
// The class-definition text of the QuickViewPanel class, enciphered at build time
// with the application's class-definition key, as hexadecimal text.

const char* get_quick_view_panel_class_text();
