// Class descriptors of the box and matrix instantiations in use.
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_matrix.h"

#define QD_MATH_VALUE_CLASS(Type, name)                                                                   \
    template <> const CoreClassInfo& Type::class_info()                                                   \
    {                                                                                                     \
        static const CoreClassInfo* s_info =                                                              \
            CoreClassInfo::new_class(name, &Type::___class_destructor__, &CoreBaseType::class_info(), nullptr); \
        return *s_info;                                                                                   \
    }

QD_MATH_VALUE_CLASS(RUzuzBbox2<int>, "RUzuzBbox2<int>")
QD_MATH_VALUE_CLASS(RUzuzBbox2<float>, "RUzuzBbox2<float>")
QD_MATH_VALUE_CLASS(RUzuzBbox2<double>, "RUzuzBbox2<double>")
QD_MATH_VALUE_CLASS(RUzuzBbox3<float>, "RUzuzBbox3<float>")
QD_MATH_VALUE_CLASS(RUzuzBbox3<double>, "RUzuzBbox3<double>")
QD_MATH_VALUE_CLASS(RUzuzMatrix3x3<float>, "RUzuzMatrix3x3<float>")
QD_MATH_VALUE_CLASS(RUzuzMatrix3x3<double>, "RUzuzMatrix3x3<double>")
QD_MATH_VALUE_CLASS(RUzuzMatrix4x4<float>, "RUzuzMatrix4x4<float>")
QD_MATH_VALUE_CLASS(RUzuzMatrix4x4<double>, "RUzuzMatrix4x4<double>")
