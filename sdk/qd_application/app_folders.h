#pragma once
// Folders the host's application objects hand out, shared by the host
// program and the application object.

#include "qd_base/core_string.h"

class AppBase;

// The sub-folder of the application's temporary folder (TMPDIR or /tmp),
// created when missing, with a trailing "/". A name that climbs out of the
// temporary folder (".."), an empty name or no temporary folder: false.
bool app_request_temp_sub_folder(const AppBase& app, const CoreString& name, CoreString& folder);
