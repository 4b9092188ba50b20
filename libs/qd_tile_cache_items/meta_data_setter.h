#pragma once
// What an output kind hands its metadata to: a name and a text at a time.
// MetaDataSetterImageCanvas adds each to an image canvas's metadata table
// (the EXR header form lives with the EXR writers).

#include "qd_base/core_variant.h"
#include "qd_base/core_vector.h"

class ImageCanvas;

class MetaDataSetter {
public:
    virtual void set_value(const char* name, const char* value) = 0;

protected:
    // Lives on its user's stack; never deleted through this interface.
    ~MetaDataSetter() = default;
};

class MetaDataSetterImageCanvas final : public MetaDataSetter {
public:
    explicit MetaDataSetterImageCanvas(ImageCanvas* canvas) : m_canvas(canvas), m_values(1) {}
    void set_value(const char* name, const char* value) override;

private:
    ImageCanvas* m_canvas;
    CoreVector<CoreVariant> m_values;
};
