#pragma once
// The root of objects made in scratch memory for one piece of work (lobes,
// kernels, their per-sample data). Make them with
// CoreScratchpadMemory::new_object: the scratchpad destroys each once, last
// made first, at its next reset or its destruction; never delete one.

class CoreScratchpadObject {
public:
    CoreScratchpadObject() = default;
    virtual ~CoreScratchpadObject() = default;
    CoreScratchpadObject(const CoreScratchpadObject&) = default;
    CoreScratchpadObject& operator=(const CoreScratchpadObject&) = default;
};
