#pragma once
// The process-wide register of shading-variable names. Each bare name gets a
// global index, in the order the names were first registered; registering a
// known name again changes nothing. Safe from any thread.
//
// A renderer reads the register while it evaluates, so names that arrive
// then are requested and held back until flush_pending_names, which the
// object framework calls once the evaluation has ended or was interrupted.

#include "qd_base/core_string.h"

class ShadingVariableRegister {
public:
    // Registers the name now. The empty name is ignored.
    static void force_name_registration(const CoreString& name);
    // Holds the name back until the next flush_pending_names. The empty name is ignored.
    static void request_name_registration(const CoreString& name);
    // Registers the held-back names, in the order they were requested.
    static void flush_pending_names();

    static bool is_name_registered(const CoreString& name);
    // The name's global index; -1 when it is not registered.
    static int get_name_index(const CoreString& name);
    static unsigned int get_name_count();
};
