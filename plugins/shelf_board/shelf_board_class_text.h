#pragma once
// The class-definition text of the ShelfBoard class, enciphered at build time
// with the application's class-definition key, as hexadecimal text.

const char* get_shelf_board_class_text();
