// A shared library without the module entry point.
extern "C" int no_entry_marker() { return 7; }
