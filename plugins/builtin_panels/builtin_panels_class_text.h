#pragma once
// The class-definition text of the BuiltinPanels class, enciphered at build time
// with the application's class-definition key, as hexadecimal text.

const char* get_builtin_panels_class_text();
