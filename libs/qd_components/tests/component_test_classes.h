/*
 * Provides a three-level class chain, an unrelated class, and an implementation that serves two
 * parallel vectors of a shape as components. The chain lets tests find a registration through base
 * classes, while TestOther lies outside it. The implementation casts and indexes without checks,
 * so it relies on getting a TestShape and indices below its component count.
 */
#pragma once
// Small object classes and an implementation shared by the registry tests.

#include <vector>

#include "qd_base/core_base_object.h"
#include "qd_components/component_collection.h"
#include "qd_components/component_factory.h"
#include "qd_components/component_implementation.h"

class TestShape : public CoreBaseObject {
    CORE_DECLARE_CLASS(TestShape, CoreBaseObject)
public:
    // Component i is names[i] together with xs[i]. The count comes from names alone, so a test
    // must fill both to the same length.
    std::vector<CoreString> names;
    std::vector<double> xs;
};

class TestCircle : public TestShape {
    CORE_DECLARE_CLASS(TestCircle, TestShape)
};

class TestRing : public TestCircle {
    CORE_DECLARE_CLASS(TestRing, TestCircle)
};

class TestOther : public CoreBaseObject {
    CORE_DECLARE_CLASS(TestOther, CoreBaseObject)
};

// Components "name" and "x" of a TestShape; remembers the indices it was asked for.
class TestShapeImplementation : public ComponentImplementation {
public:
    // The tag tells instances apart in lookups. A destroyed counter must outlive the object, whose
    // destructor increments it.
    explicit TestShapeImplementation(int tag = 0, ComponentFactory* factory = nullptr, int* destroyed = nullptr)
        : ComponentImplementation(factory), m_tag(tag), m_destroyed(destroyed)
    {
    }
    ~TestShapeImplementation() override
    {
        if (m_destroyed) ++*m_destroyed;
    }

    bool get_components(const CoreBaseObject& object, const CoreBasicArray<unsigned int>& indices,
                        ComponentCollection& out) const override
    {
        const TestShape& shape = static_cast<const TestShape&>(object);
        // Replaces the list of the previous read; the method is const, hence the mutable member.
        asked.assign(indices.begin(), indices.end());
        for (unsigned int k = 0; k < indices.get_count(); ++k) {
            // The row is k, not the component index: indices {2, 0} put component 2 in row 0.
            out.set_value(k, CoreString("name"), CoreVariant(shape.names[indices[k]]));
            out.set_value(k, CoreString("x"), CoreVariant(shape.xs[indices[k]]));
        }
        return true;
    }
    bool set_components(CoreBaseObject& object, const CoreBasicArray<unsigned int>& indices,
                        const ComponentCollection& in) const override
    {
        TestShape& shape = static_cast<TestShape&>(object);
        for (unsigned int k = 0; k < indices.get_count(); ++k) {
            shape.names[indices[k]] = in.get_value(k, CoreString("name")).get_string();
            shape.xs[indices[k]] = in.get_value(k, CoreString("x")).to_double();
        }
        return true;
    }
    unsigned int get_component_count(const CoreBaseObject& object) const override
    {
        return static_cast<unsigned int>(static_cast<const TestShape&>(object).names.size());
    }

    int m_tag;
    int* m_destroyed;
    mutable std::vector<unsigned int> asked;
};
