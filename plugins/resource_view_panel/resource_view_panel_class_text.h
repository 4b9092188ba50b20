#pragma once
// The class-definition text of the ResourceViewPanel class, enciphered at build time
// with the application's class-definition key, as hexadecimal text.

const char* get_resource_view_panel_class_text();
