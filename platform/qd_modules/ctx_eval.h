#pragma once
// The evaluation context that geometry, shading and acceleration queries
// hand on unchanged to the modules they call. It carries nothing yet.

class CtxEval {
public:
    CtxEval() = default;
};
