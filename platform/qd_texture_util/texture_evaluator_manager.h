#pragma once
// The texture evaluators' manager: made ready for an application when the
// GUI starts and released when it quits. The stand-in evaluates nothing; it
// keeps whether it is ready and for which application. A second
// initialize moves it to the new application; destroy releases it, and a
// second destroy does nothing. Thread-safe.

class OfApp;

class TextureEvaluatorManager {
public:
    static void initialize(OfApp& app);
    static void destroy();
    static bool is_initialized();
    // Null when not initialized.
    static OfApp* get_application();
};
