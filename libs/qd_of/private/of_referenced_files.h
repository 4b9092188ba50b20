#pragma once
// The resolved names that the reference contexts' file records hold, counted
// across the process. A reference's check that no reference above it reads
// its file walks up the references above only when some other record holds
// that name: in a chain of references each file is held once, and the walk
// over every level above made a chain's load grow with its square.

#include "qd_base/core_string.h"
#include "qd_of/of_context_engine.h"

namespace of_referenced_files {

using Record = OfFileReferenceContextEngine::FileRecord;

// A file's two names: symbolic links and relative parts resolved, the
// letter case kept. A file that does not exist keeps its name as written.
CoreString canonical_file(const CoreString& file);

// The record's resolved name in the working folder, worked out again (and
// counted again) when its filename or the folder changed since, or always
// when asked to (the file may have appeared, or be a link now).
CoreString resolve(Record& record, const CoreString& folder, const bool& again = false);

// How many records hold the resolved name, every record resolved in the
// folder first (once a folder: a record's filename change resolves it).
unsigned int holders(const CoreString& canonical, const CoreString& folder);

} // namespace of_referenced_files
