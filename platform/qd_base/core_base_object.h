#pragma once
// Run-time class information. Every class has a static class_info(), a
// virtual get_class_info() and a static ___class_destructor__ that deletes
// one object or an array made with new[] (its element count is the 64-bit
// word before the first element). In a class body:
//     CORE_DECLARE_CLASS(MyClass, CoreBaseObject)
// and in one .cpp:
//     CORE_IMPLEMENT_CLASS(MyClass, CoreBaseObject)

#include <cstdint>

#include "qd_base/core_string.h"

class CoreClassInfo;
typedef void (*CoreClassDestructor)(void* object, const bool& is_array);
typedef void (*CoreClassInitializer)(CoreClassInfo& info);

class CoreClassInfo {
public:
    // A descriptor kept until the process ends; init (may be null) runs on
    // it once. The base is null above the root.
    static const CoreClassInfo* new_class(const char* name, CoreClassDestructor destructor, const CoreClassInfo* base,
                                          CoreClassInitializer init = nullptr);
    static const CoreClassInfo* new_class(const char* name, CoreClassDestructor destructor, const CoreClassInfo& base,
                                          CoreClassInitializer init = nullptr)
    {
        return new_class(name, destructor, &base, init);
    }
    // The descriptor registered under a name, or null.
    static const CoreClassInfo* get_class(const CoreBasicString& name);

    const CoreString& get_name() const { return m_name; }
    const CoreClassInfo* get_base() const { return m_base; }
    CoreClassDestructor get_destructor() const { return m_destructor; }
    // True for this class and every class it derives from.
    bool is_kindof(const CoreClassInfo& other) const;
    // Deletes one object (is_array false) or a new[] array through the class destructor.
    void destroy(void* object, const bool& is_array = false) const;

    CoreClassInfo(const CoreClassInfo&) = delete;
    CoreClassInfo& operator=(const CoreClassInfo&) = delete;

private:
    CoreClassInfo(const char* name, CoreClassDestructor destructor, const CoreClassInfo* base)
        : m_name(name), m_destructor(destructor), m_base(base)
    {
    }
    CoreString m_name;
    CoreClassDestructor m_destructor;
    const CoreClassInfo* m_base;
};

// Declares class_info, get_class_info and ___class_destructor__ (public).
#define CORE_DECLARE_CLASS(Class, Base)                                                   \
public:                                                                                   \
    static const CoreClassInfo& class_info();                                             \
    const CoreClassInfo& get_class_info() const override { return Class::class_info(); } \
    static void ___class_destructor__(void* object, const bool& is_array);

// The class destructor body for Class.
#define CORE_IMPLEMENT_CLASS_DESTRUCTOR(Class)                                \
    void Class::___class_destructor__(void* object, const bool& is_array)     \
    {                                                                         \
        if (is_array) delete[] static_cast<Class*>(object);                   \
        else delete static_cast<Class*>(object);                              \
    }

// Defines them, registering the class under its own name.
#define CORE_IMPLEMENT_CLASS(Class, Base) CORE_IMPLEMENT_CLASS_NAMED(Class, Base, #Class)
#define CORE_IMPLEMENT_CLASS_NAMED(Class, Base, name)                                         \
    const CoreClassInfo& Class::class_info()                                                  \
    {                                                                                         \
        static const CoreClassInfo* s_info =                                                  \
            CoreClassInfo::new_class(name, &Class::___class_destructor__, &Base::class_info(), nullptr); \
        return *s_info;                                                                       \
    }                                                                                         \
    CORE_IMPLEMENT_CLASS_DESTRUCTOR(Class)

// The root of every class: no state, no virtual operations.
class CoreBaseType {
public:
    static const CoreClassInfo& class_info();
    static void ___class_destructor__(void* object, const bool& is_array);
};

class CoreBaseObject : public CoreBaseType {
public:
    CoreBaseObject() = default;
    CoreBaseObject(const CoreBaseObject&) = default;
    CoreBaseObject& operator=(const CoreBaseObject&) = default;
    virtual ~CoreBaseObject() = default;

    static const CoreClassInfo& class_info();
    static void ___class_destructor__(void* object, const bool& is_array);
    virtual const CoreClassInfo& get_class_info() const { return class_info(); }
    virtual unsigned long long get_memory_size() const { return sizeof(*this); }

    bool is_kindof(const CoreClassInfo& info) const { return get_class_info().is_kindof(info); }
    const CoreString& get_class_name() const { return get_class_info().get_name(); }
    const CoreString& get_class_info_name() const { return get_class_info().get_name(); }
};
