#pragma once
// Bounding boxes of contexts: the box around the scene items in a context and
// below it, answered for the context and for its engine through the
// "bounding_box" interface.

#include "qd_components/component_implementation.h"

class ComponentContextBoundingBoxImplementation : public ComponentImplementation {
public:
    explicit ComponentContextBoundingBoxImplementation(ComponentFactory* factory);
    CORE_DECLARE_CLASS(ComponentContextBoundingBoxImplementation, ComponentImplementation)
    bool get_components(const CoreBaseObject& object, const CoreBasicArray<unsigned int>& indices,
                        ComponentCollection& out) const override;
    // The box cannot be set: accepted and ignored.
    bool set_components(CoreBaseObject& object, const CoreBasicArray<unsigned int>& indices,
                        const ComponentCollection& in) const override;
    unsigned int get_component_count(const CoreBaseObject& object) const override;
};

class ComponentContextEngineBoundingBoxImplementation : public ComponentImplementation {
public:
    explicit ComponentContextEngineBoundingBoxImplementation(ComponentFactory* factory);
    CORE_DECLARE_CLASS(ComponentContextEngineBoundingBoxImplementation, ComponentImplementation)
    bool get_components(const CoreBaseObject& object, const CoreBasicArray<unsigned int>& indices,
                        ComponentCollection& out) const override;
    bool set_components(CoreBaseObject& object, const CoreBasicArray<unsigned int>& indices,
                        const ComponentCollection& in) const override;
    unsigned int get_component_count(const CoreBaseObject& object) const override;
};
