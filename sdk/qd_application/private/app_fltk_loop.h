#pragma once
// FLTK's loop as the application object uses it. The calls live in a module
// beside the library, opened when the first application object is built, so
// that a program that never builds one (the terminal host) maps neither
// FLTK nor the X libraries.

// The module's entry point: returns its table.
#define QD_APPLICATION_FLTK_LOOP_ENTRY "qd_application_fltk_loop"

struct AppFltkLoop {
    void (*lock)();
    void (*unlock)();
    // Waits for events up to the seconds; below zero, without a limit.
    void (*wait)(double seconds);
    void (*check)();
    void (*add_timeout)(double seconds, void (*callback)(void*), void* data);
    void (*repeat_timeout)(double seconds, void (*callback)(void*), void* data);
    void (*remove_timeout)(void (*callback)(void*), void* data);
    // 0 once the wake-up is queued, as Fl::awake.
    int (*awake)(void (*callback)(void*), void* data);
};

// The table, the module opened on the first call (from any thread). Throws
// std::runtime_error naming the module when it cannot be opened.
const AppFltkLoop& app_fltk_loop();
