#pragma once
// Layered archives: several archives read as one. Objects and properties
// are merged by name; a later archive in the list overrides an earlier one:
// its simple properties and metadata win, its objects and compounds merge
// with the earlier ones of the same name, and metadata "prune" = "1" on an
// object or property removes it from what came before, "replace" = "1"
// drops what came before and keeps this one.

#include <vector>

#include "qd_abc/core_abstract.h"

namespace qd_abc {
namespace AbcCoreLayer {

// Null for an empty list; one archive stands as itself.
AbcCoreAbstract::ArchiveReaderPtr ReadArchive(const std::vector<AbcCoreAbstract::ArchiveReaderPtr>& archives);

}  // namespace AbcCoreLayer
}  // namespace qd_abc
