#pragma once
// The class-definition text of the base tool class, enciphered at build
// time with the application's class-definition key, as hexadecimal text.

const char* get_tool_class_text();
