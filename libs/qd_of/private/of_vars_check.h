#pragma once
// The check that a project's "variables" group reads whole, made before any
// of it (or of the project around it) is applied.

class ParserGroup;

namespace of_vars {

// False, with one error naming the first variable whose value does not fit
// its type keyword (or a keyword given without a value) and its line.
bool check_group(ParserGroup* group);

}  // namespace of_vars
