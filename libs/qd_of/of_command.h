/*
 * Declares the layer through which named actions are called with typed values, run, recorded and
 * undone. Values cross it as OfCommandArgument, a type tag with its data. CommandRegistrar is the
 * static entry to the one command manager; the manager holds a caller for each command name, and a
 * caller holds the signatures, each pairing a list of argument types with the callback that builds
 * a command. A built command offers do_exec and unexec, and the manager keeps commands in a
 * history with a cursor. Commands can be grouped through the manager's open batches or recorded by
 * name in an OfBatchCommand.
 */
#pragma once
// Commands: the base of command-data records, command arguments, signatures
// and their documentation, commands and batches, the command callers, the
// registrar and the command manager with its undo history.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "qd_base/core_array.h"
#include "qd_base/core_base_object.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_shared_pointer.h"
#include "qd_base/core_string.h"
#include "qd_base/core_variant.h"
#include "qd_base/core_vector.h"
#include "qd_events/event_object.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_vec.h"

class OfApp;
class OfCommand;
class OfCommandCaller;
class OfCommandManager;
class OfContext;
class OfItem;
class OfObject;

// The base of every record of command arguments, deleted through its
// virtual destructor.
class OfCommandData {
public:
    OfCommandData() = default;
    virtual ~OfCommandData() = default;
};

// One value crossing the command layer: a type tag and an owned array of
// values of that type (count 1 for a scalar). A default-constructed argument
// has TYPE_NONE and no value.
class OfCommandArgument {
public:
    // The scalar types and the array types are listed in the same order, so that one fixed
    // distance links each scalar to its array. A new type has to go into both halves at the same
    // place, and ARRAY_OFFSET has to grow with it.
    enum Type : int32_t {
        TYPE_NONE = 0,
        TYPE_BOOL,
        TYPE_CHAR,
        TYPE_UCHAR,
        TYPE_SHORT,
        TYPE_USHORT,
        TYPE_INT,
        TYPE_UINT,
        TYPE_FLOAT,
        TYPE_DOUBLE,
        TYPE_STRING,
        TYPE_ITEM,
        TYPE_OBJECT,
        TYPE_CONTEXT,
        TYPE_VEC2I,
        TYPE_VEC2D,
        TYPE_VEC3D,
        TYPE_MATRIX4X4D,
        // The first array type has the value 18, which is TYPE_BOOL plus 17.
        TYPE_ARRAY_BOOL,
        TYPE_ARRAY_CHAR,
        TYPE_ARRAY_UCHAR,
        TYPE_ARRAY_SHORT,
        TYPE_ARRAY_USHORT,
        TYPE_ARRAY_INT,
        TYPE_ARRAY_UINT,
        TYPE_ARRAY_FLOAT,
        TYPE_ARRAY_DOUBLE,
        TYPE_ARRAY_STRING,
        TYPE_ARRAY_ITEM,
        TYPE_ARRAY_OBJECT,
        TYPE_ARRAY_CONTEXT,
        TYPE_ARRAY_VEC2I,
        TYPE_ARRAY_VEC2D,
        TYPE_ARRAY_VEC3D,
        TYPE_ARRAY_MATRIX4X4D,
    };
    // The distance from a scalar type to its array type: TYPE_INT is 6 and TYPE_ARRAY_INT is 23.
    // TYPE_NONE has no array partner; 0 plus 17 is TYPE_MATRIX4X4D, so test for TYPE_NONE before
    // adding the offset.
    static constexpr int32_t ARRAY_OFFSET = 17;

    OfCommandArgument() = default;
    // The constructors are not explicit, so plain values can be passed wherever an argument is
    // expected. A long or an unsigned long matches several of the number constructors equally well
    // and does not compile without a cast.
    OfCommandArgument(const bool& value);
    OfCommandArgument(const char& value);
    OfCommandArgument(const unsigned char& value);
    OfCommandArgument(const short& value);
    OfCommandArgument(const unsigned short& value);
    OfCommandArgument(const int& value);
    OfCommandArgument(const unsigned int& value);
    OfCommandArgument(const float& value);
    OfCommandArgument(const double& value);
    OfCommandArgument(const RUzuzVec2<int>& value);
    OfCommandArgument(const RUzuzVec2<double>& value);
    OfCommandArgument(const RUzuzVec3<double>& value);
    OfCommandArgument(const RUzuzMatrix4x4<double>& value);
    OfCommandArgument(const CoreString& value);
    // Needed beside the CoreString constructor: without it a string literal would become a bool,
    // because the built-in conversion from pointer to bool is preferred to one through a class.
    OfCommandArgument(const char* value);
    // Only the pointer types listed here are carried as pointers. A pointer that converts to none
    // of them, a pointer to const included, ends in the bool constructor without an error.
    OfCommandArgument(OfItem* value);
    OfCommandArgument(OfObject* value);
    OfCommandArgument(OfContext* value);
    // The array constructors take the base array type, and the argument holds its own copy of the
    // values.
    OfCommandArgument(const CoreBasicArray<bool>& values);
    OfCommandArgument(const CoreBasicArray<char>& values);
    OfCommandArgument(const CoreBasicArray<unsigned char>& values);
    OfCommandArgument(const CoreBasicArray<short>& values);
    OfCommandArgument(const CoreBasicArray<unsigned short>& values);
    OfCommandArgument(const CoreBasicArray<int>& values);
    OfCommandArgument(const CoreBasicArray<unsigned int>& values);
    OfCommandArgument(const CoreBasicArray<float>& values);
    OfCommandArgument(const CoreBasicArray<double>& values);
    OfCommandArgument(const CoreBasicArray<CoreString>& values);
    OfCommandArgument(const CoreBasicArray<char*>& values);
    // For arrays of pointers the copy covers the pointers, not the objects behind them.
    OfCommandArgument(const CoreBasicArray<OfItem*>& values);
    OfCommandArgument(const CoreBasicArray<OfObject*>& values);
    OfCommandArgument(const CoreBasicArray<OfContext*>& values);
    OfCommandArgument(const CoreBasicArray<RUzuzVec2<int>>& values);
    OfCommandArgument(const CoreBasicArray<RUzuzVec2<double>>& values);
    OfCommandArgument(const CoreBasicArray<RUzuzVec3<double>>& values);
    OfCommandArgument(const CoreBasicArray<RUzuzMatrix4x4<double>>& values);
    // Copying duplicates the stored values. For items, objects and contexts these are plain
    // pointers, so the copy refers to the same object and neither argument keeps it alive.
    OfCommandArgument(const OfCommandArgument&) = default;
    OfCommandArgument& operator=(const OfCommandArgument&) = default;
    // A move hands over the two vectors but only copies the type and the count. The source still
    // reports its old type without the data behind it, so it must be given a new value before it
    // is read.
    OfCommandArgument(OfCommandArgument&&) noexcept = default;
    OfCommandArgument& operator=(OfCommandArgument&&) noexcept = default;
    ~OfCommandArgument() = default;

    const Type& get_type() const { return m_type; }
    // The number of stored elements: 0 for an empty argument, 1 for a scalar and the length for an
    // array. An array can also have the count 0, so emptiness is told by the type and not by the
    // count.
    const unsigned int& get_count() const { return m_count; }
    // Element index as a scalar argument; TYPE_NONE beyond the count.
    OfCommandArgument operator[](const unsigned int& index) const;
    static CoreString get_type_name(const Type& type);

    // Kept for the callers that only carry a text.
    bool has_value() const { return m_type != TYPE_NONE; }
    CoreString get_string() const { return static_cast<CoreString>(*this); }

    // These conversions are implicit. Writing an argument as a condition therefore picks operator
    // bool, which converts the value; has_value is the test for whether there is one.
    operator bool() const;
    operator char() const;
    operator unsigned char() const;
    operator short() const;
    operator unsigned short() const;
    operator int() const;
    operator unsigned int() const;
    operator float() const;
    operator double() const;
    operator OfItem*() const;
    operator OfObject*() const;
    operator OfContext*() const;
    // The vector and matrix operators forward to the named getters, so both ways of reading give
    // the same result.
    operator RUzuzVec2<int>() const { return get_as_ruzuz_vec2i(); }
    operator RUzuzVec2<double>() const { return get_as_ruzuz_vec2d(); }
    operator RUzuzVec3<double>() const { return get_as_ruzuz_vec3d(); }
    operator RUzuzMatrix4x4<double>() const { return get_as_ruzuz_matrix4x4d(); }
    RUzuzVec2<int> get_as_ruzuz_vec2i() const;
    RUzuzVec2<double> get_as_ruzuz_vec2d() const;
    RUzuzVec3<double> get_as_ruzuz_vec3d() const;
    RUzuzMatrix4x4<double> get_as_ruzuz_matrix4x4d() const;
    // The text form.
    operator CoreString() const;

    // Each array conversion returns a new array by value, so changes to the result do not reach
    // the argument.
    operator CoreArray<bool>() const;
    operator CoreArray<char>() const;
    operator CoreArray<unsigned char>() const;
    operator CoreArray<short>() const;
    operator CoreArray<unsigned short>() const;
    operator CoreArray<int>() const;
    operator CoreArray<unsigned int>() const;
    operator CoreArray<float>() const;
    operator CoreArray<double>() const;
    operator CoreArray<CoreString>() const;
    operator CoreArray<OfItem*>() const;
    operator CoreArray<OfObject*>() const;
    operator CoreArray<OfContext*>() const;
    operator CoreArray<RUzuzVec2<int>>() const;
    operator CoreArray<RUzuzVec2<double>>() const;
    operator CoreArray<RUzuzVec3<double>>() const;
    operator CoreArray<RUzuzMatrix4x4<double>>() const;

    // Element access for the conversions.
    template <class T> T read(const unsigned int& index) const;
    // The index is not checked, and m_strings is filled only for string types. Use it when the
    // type is TYPE_STRING or TYPE_ARRAY_STRING and the index is below the count.
    const CoreString& read_string(const unsigned int& index) const { return m_strings[index]; }

private:
    template <class T> void store(const Type& type, const T* values, const unsigned int& count);
    template <class T> T to_number(const unsigned int& index) const;
    template <class T> CoreArray<T> to_number_array() const;
    template <class T> CoreArray<T> to_same_kind_array(const Type& array_type) const;
    CoreString element_text(const Type& scalar_type, const unsigned int& index) const;

    // The tag decides which of the two stores below holds the data and how it is to be read, so
    // the tag, the stores and the count have to change together.
    Type m_type = TYPE_NONE;
    // Plain values (numbers, pointers, vectors, matrices) as bytes; strings apart.
    std::vector<unsigned char> m_bytes;
    // Strings cannot live in m_bytes: a string manages memory of its own, and copying its raw
    // bytes would leave two owners of the same buffer.
    std::vector<CoreString> m_strings;
    unsigned int m_count = 0;
};

// Builds the command of a call; does not run it.
typedef OfCommand* (*OfCommandCallback)(void* user_data, const CoreArray<OfCommandArgument>& args);

// One typed argument list of a command and the callback that builds it.
class OfCommandSignature {
public:
    // Leaves the caller and the callback null. Such a signature can be filled or assigned to, but
    // get_command must not be used on it.
    OfCommandSignature() = default;
    // The caller is a back pointer and is not owned; ownership runs the other way, from the caller
    // to its signatures.
    OfCommandSignature(OfCommandCaller* caller, OfCommandCallback callback) : m_caller(caller), m_callback(callback) {}
    OfCommandSignature(const OfCommandSignature&) = default;
    OfCommandSignature& operator=(const OfCommandSignature&) = default;
    virtual ~OfCommandSignature() = default;

    // Types and names are added in pairs, so the same index in both lists describes the same
    // argument. The order of the calls is the order of the arguments.
    void add_argument(const OfCommandArgument::Type& type, const CoreString& name)
    {
        m_argument_types.add(type);
        m_argument_names.add(name);
    }
    const CoreVector<OfCommandArgument::Type>& get_argument_types() const { return m_argument_types; }
    const CoreVector<CoreString>& get_argument_names() const { return m_argument_names; }
    // Dereferences the back pointer without a test, so it needs a signature that was built with a
    // caller and a caller that is still alive.
    const OfCommandCaller& get_command() const { return *m_caller; }
    OfCommandCallback get_callback() const { return m_callback; }
    // Returned by reference, so a value bound to it follows later calls of set_script_visibility.
    const bool& get_script_visibility() const { return m_script_visible; }
    void set_script_visibility(const bool& visible) { m_script_visible = visible; }
    // The given types fit this signature.
    bool accepts(const CoreBasicArray<OfCommandArgument>& args) const;

private:
    OfCommandCaller* m_caller = nullptr;
    OfCommandCallback m_callback = nullptr;
    // Signatures are visible to scripts unless their registration says otherwise.
    bool m_script_visible = true;
    CoreVector<CoreString> m_argument_names;
    CoreVector<OfCommandArgument::Type> m_argument_types;
};

// The user documentation of one signature.
class CommandSignatureDoc {
public:
    CommandSignatureDoc() = default;
    CommandSignatureDoc(const CoreString& name, const CoreString& doc) : m_name(name), m_doc(doc) {}
    CommandSignatureDoc(const CommandSignatureDoc&) = default;
    CommandSignatureDoc(CommandSignatureDoc&&) = default;
    CommandSignatureDoc& operator=(const CommandSignatureDoc&) = default;
    CommandSignatureDoc& operator=(CommandSignatureDoc&&) = default;

    // Texts are filed under the argument's name, so they can be added in another order than the
    // signature's arguments, and an argument may go without one.
    void add_arg_doc(const CoreString& argument_name, const CoreString& doc) { m_args_doc.set(argument_name, doc); }
    const CoreString& get_cmd_name() const { return m_name; }
    const CoreString& get_cmd_doc() const { return m_doc; }
    // An argument without documentation has no entry here, so look a name up before relying on its
    // text.
    const CoreHashTable<CoreString, CoreString>& get_cmd_args_doc() const { return m_args_doc; }

private:
    CoreString m_name;
    CoreString m_doc;
    CoreHashTable<CoreString, CoreString> m_args_doc;
};

// A command that can be run and undone. The command caller writes its echo
// texts and its requester.
class OfCommand : public CoreBaseObject {
public:
    // Commands are held and deleted through pointers to this base, which needs the destructor to
    // be virtual.
    ~OfCommand() override = default;
    CORE_DECLARE_CLASS(OfCommand, CoreBaseObject)
    virtual const CoreString& echo() const { return m_echo; }
    // A command without a result keeps this default, which gives an argument of TYPE_NONE;
    // has_value tells the two cases apart.
    virtual OfCommandArgument get_return_value() { return OfCommandArgument(); }
    // Lets code that holds only an OfCommand pointer recognise a history entry that groups other
    // commands. OfBatchCommand does not override it and answers false.
    virtual bool is_batch() const { return false; }
    // Does the work of the command. It is also what redo calls, so it must be able to run again
    // after unexec has taken its effect back.
    virtual bool do_exec() = 0;
    // Takes back what do_exec did. The state needed for that has to be kept in the command itself,
    // since nothing is passed in.
    virtual bool unexec() = 0;
    // Run, undo and redo under their plain names.
    virtual bool execute() { return do_exec(); }
    // The plain names forward to do_exec and unexec, so a command normally overrides only those
    // two. Overriding one of the plain names separates it from the others.
    virtual bool undo() { return unexec(); }
    virtual bool redo() { return do_exec(); }
    // Empty unless a derived command overrides it.
    virtual CoreString get_name() const { return CoreString(); }

    const CoreString& get_scripting_echo() const { return m_scripting_echo; }

protected:
    OfCommand() : m_scripting_echo(CoreString::get_null_string()) {}
    // Copying is protected, so only derived classes can offer it. A copy carries over the echo
    // texts and the requester as well.
    OfCommand(const OfCommand&) = default;
    OfCommand& operator=(const OfCommand&) = default;
    // Derived commands can read who asked for the call but cannot change it; the setter is private
    // and reached through the friends below.
    void* get_requester() const { return m_requester; }

private:
    // The friends are what let the calling code fill in the private echo texts and the requester,
    // which have no public setters.
    friend class OfCommandCaller;
    friend class OfCommandManager;
    void set_requester(void* requester) { m_requester = requester; }

    CoreString m_echo;
    CoreString m_scripting_echo;
    // An opaque pointer that the command does not own. It stays null for a command that was built
    // directly and not given a requester.
    void* m_requester = nullptr;
};

// A command recording calls by name; running it builds and runs one
// sub-command per call.
class OfBatchCommand : public OfCommand {
public:
    ~OfBatchCommand() override;
    // Overridden because the batch carries a text of its own in m_output_text, beside the echo
    // text held by the base class.
    const CoreString& echo() const override;
    bool do_exec() override;
    bool unexec() override;

    // Records a call by name for a later run. There are overloads for up to six arguments; unlike
    // OfCommandCaller::call, they have no default values, so the number of arguments passed is the
    // number recorded.
    void add_command(const CoreString& name);
    void add_command(const CoreString& name, const OfCommandArgument& a1);
    void add_command(const CoreString& name, const OfCommandArgument& a1, const OfCommandArgument& a2);
    void add_command(const CoreString& name, const OfCommandArgument& a1, const OfCommandArgument& a2, const OfCommandArgument& a3);
    void add_command(const CoreString& name, const OfCommandArgument& a1, const OfCommandArgument& a2, const OfCommandArgument& a3, const OfCommandArgument& a4);
    void add_command(const CoreString& name, const OfCommandArgument& a1, const OfCommandArgument& a2, const OfCommandArgument& a3, const OfCommandArgument& a4, const OfCommandArgument& a5);
    void add_command(const CoreString& name, const OfCommandArgument& a1, const OfCommandArgument& a2, const OfCommandArgument& a3, const OfCommandArgument& a4, const OfCommandArgument& a5, const OfCommandArgument& a6);
    void remove_all_commands();
    void set_output_text(const CoreString& text) { m_output_text = text; }
    // Counts the recorded calls, not the sub-commands that have been run, so it can be above zero
    // before the first do_exec.
    unsigned int get_command_count() const { return m_names.get_count(); }

protected:
    friend class OfApp;
    // Protected, so a batch is made by OfApp, which is a friend, or by a derived class. The
    // application is kept as a plain pointer and has to outlive the batch.
    explicit OfBatchCommand(OfApp& app) : m_app(&app) {}

private:
    // Takes pointers because an initializer_list would copy each argument into itself. The
    // pointers are good only during the call, so the values have to be copied into m_args.
    void add_call(const CoreString& name, std::initializer_list<const OfCommandArgument*> args);
    void delete_executed();

    OfApp* m_app;
    // Runs in step with m_args: the entry at one index holds the name and the entry of m_args at
    // the same index holds the arguments of that call.
    CoreVector<CoreString> m_names;
    CoreVector<CoreArray<OfCommandArgument>> m_args;
    // Owns the sub-commands that were built, apart from the recorded calls. The calls can
    // therefore stay in place when the sub-commands are deleted.
    std::vector<std::unique_ptr<OfCommand>> m_executed;
    CoreString m_output_text;
};

// The signatures of one command name; selects, builds, runs and records.
class OfCommandCaller {
public:
    OfCommandCaller(OfCommandManager& manager, const CoreString& id, void* user_data);
    // Not copyable: the signatures are owned through unique_ptr and each points back at its
    // caller, so those of a copy would still name the first caller.
    OfCommandCaller(const OfCommandCaller&) = delete;
    OfCommandCaller& operator=(const OfCommandCaller&) = delete;
    virtual ~OfCommandCaller();

    const CoreString& get_command_id() const { return m_id; }
    OfCommandManager& get_manager() const { return *m_manager; }
    // The pointers stay the property of the caller; do not delete them or keep them beyond its
    // lifetime.
    const CoreVector<OfCommandSignature*>& get_signatures() const { return m_signatures; }
    // Returns the signature so that its arguments can be added one by one with add_argument. There
    // is no limit on their number here, unlike in the overloads of CommandRegistrar.
    OfCommandSignature* add_signature(OfCommandCallback callback);
    // Selection goes by the arguments, since one command name can hold several signatures. The
    // result is a plain pointer to a signature that the caller owns.
    OfCommandSignature* get_signature(const CoreBasicArray<OfCommandArgument>& args) const;
    // The form for a list whose length is known only at run time. It is also the way to call a
    // command without arguments, because the form below requires at least one.
    CoreSharedPointer<OfCommand> call(void* requester, const CoreBasicArray<OfCommandArgument>& args);
    // Places that are not given are filled with TYPE_NONE: a call with three values leaves 37 of
    // the 40 empty. An empty argument passed on purpose looks the same as one left out.
    CoreSharedPointer<OfCommand> call(void* requester, const OfCommandArgument& a1,
                                      const OfCommandArgument& a2 = OfCommandArgument(),
                                      const OfCommandArgument& a3 = OfCommandArgument(),
                                      const OfCommandArgument& a4 = OfCommandArgument(),
                                      const OfCommandArgument& a5 = OfCommandArgument(),
                                      const OfCommandArgument& a6 = OfCommandArgument(),
                                      const OfCommandArgument& a7 = OfCommandArgument(),
                                      const OfCommandArgument& a8 = OfCommandArgument(),
                                      const OfCommandArgument& a9 = OfCommandArgument(),
                                      const OfCommandArgument& a10 = OfCommandArgument(),
                                      const OfCommandArgument& a11 = OfCommandArgument(),
                                      const OfCommandArgument& a12 = OfCommandArgument(),
                                      const OfCommandArgument& a13 = OfCommandArgument(),
                                      const OfCommandArgument& a14 = OfCommandArgument(),
                                      const OfCommandArgument& a15 = OfCommandArgument(),
                                      const OfCommandArgument& a16 = OfCommandArgument(),
                                      const OfCommandArgument& a17 = OfCommandArgument(),
                                      const OfCommandArgument& a18 = OfCommandArgument(),
                                      const OfCommandArgument& a19 = OfCommandArgument(),
                                      const OfCommandArgument& a20 = OfCommandArgument(),
                                      const OfCommandArgument& a21 = OfCommandArgument(),
                                      const OfCommandArgument& a22 = OfCommandArgument(),
                                      const OfCommandArgument& a23 = OfCommandArgument(),
                                      const OfCommandArgument& a24 = OfCommandArgument(),
                                      const OfCommandArgument& a25 = OfCommandArgument(),
                                      const OfCommandArgument& a26 = OfCommandArgument(),
                                      const OfCommandArgument& a27 = OfCommandArgument(),
                                      const OfCommandArgument& a28 = OfCommandArgument(),
                                      const OfCommandArgument& a29 = OfCommandArgument(),
                                      const OfCommandArgument& a30 = OfCommandArgument(),
                                      const OfCommandArgument& a31 = OfCommandArgument(),
                                      const OfCommandArgument& a32 = OfCommandArgument(),
                                      const OfCommandArgument& a33 = OfCommandArgument(),
                                      const OfCommandArgument& a34 = OfCommandArgument(),
                                      const OfCommandArgument& a35 = OfCommandArgument(),
                                      const OfCommandArgument& a36 = OfCommandArgument(),
                                      const OfCommandArgument& a37 = OfCommandArgument(),
                                      const OfCommandArgument& a38 = OfCommandArgument(),
                                      const OfCommandArgument& a39 = OfCommandArgument(),
                                      const OfCommandArgument& a40 = OfCommandArgument());
    // The list is taken by non-const reference, so the call may change it; pass a copy if the
    // values are needed unchanged afterwards.
    OfCommand* create_command(CoreArray<OfCommandArgument>& args);
    void display_signatures() const;
    // The echo text of a top-level call.
    static CoreString build_echo(const CoreString& id, const CoreBasicArray<OfCommandArgument>& args);

private:
    // Registered with the command and not owned. It has the type of the first parameter of
    // OfCommandCallback, so one callback can serve several commands with different data.
    void* m_user_data;
    OfCommandManager* m_manager;
    CoreString m_id;
    // Holds the signatures behind unique_ptr, so their addresses do not change when the vector
    // grows. Pointers handed out by add_signature, and those used as keys for the documentation,
    // rely on that.
    std::vector<std::unique_ptr<OfCommandSignature>> m_owned_signatures;
    // The same signatures as plain pointers, in the form get_signatures returns. Both lists have
    // to be changed together.
    CoreVector<OfCommandSignature*> m_signatures;
};

// The static front through which commands are registered and called by name.
class CommandRegistrar {
public:
    // For a command without arguments. To hide a command from scripts, user_data has to be written
    // out as well, since it comes first: name, callback, nullptr, false.
    static OfCommandCaller* register_command(const CoreString& name, OfCommandCallback callback,
                                             void* user_data = nullptr, const bool& script_visible = true);
    // From here on each overload takes one more pair of type and name, in the order of the
    // command's arguments. An enum value does not convert to void*, so a type cannot be mistaken
    // for user_data.
    static OfCommandCaller* register_command(const CoreString& name, OfCommandCallback callback,
                                          const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                             void* user_data = nullptr, const bool& script_visible = true);
    static OfCommandCaller* register_command(const CoreString& name, OfCommandCallback callback,
                                          const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                          const OfCommandArgument::Type& type_2, const CoreString& name_2,
                                             void* user_data = nullptr, const bool& script_visible = true);
    static OfCommandCaller* register_command(const CoreString& name, OfCommandCallback callback,
                                          const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                          const OfCommandArgument::Type& type_2, const CoreString& name_2,
                                          const OfCommandArgument::Type& type_3, const CoreString& name_3,
                                             void* user_data = nullptr, const bool& script_visible = true);
    static OfCommandCaller* register_command(const CoreString& name, OfCommandCallback callback,
                                          const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                          const OfCommandArgument::Type& type_2, const CoreString& name_2,
                                          const OfCommandArgument::Type& type_3, const CoreString& name_3,
                                          const OfCommandArgument::Type& type_4, const CoreString& name_4,
                                             void* user_data = nullptr, const bool& script_visible = true);
    static OfCommandCaller* register_command(const CoreString& name, OfCommandCallback callback,
                                          const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                          const OfCommandArgument::Type& type_2, const CoreString& name_2,
                                          const OfCommandArgument::Type& type_3, const CoreString& name_3,
                                          const OfCommandArgument::Type& type_4, const CoreString& name_4,
                                          const OfCommandArgument::Type& type_5, const CoreString& name_5,
                                             void* user_data = nullptr, const bool& script_visible = true);
    // The type and the name of an argument stand side by side, as in
    // OfCommandSignature::add_argument. A name without its type does not compile, because a string
    // does not convert to the enum.
    static OfCommandCaller* register_command(const CoreString& name, OfCommandCallback callback,
                                          const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                          const OfCommandArgument::Type& type_2, const CoreString& name_2,
                                          const OfCommandArgument::Type& type_3, const CoreString& name_3,
                                          const OfCommandArgument::Type& type_4, const CoreString& name_4,
                                          const OfCommandArgument::Type& type_5, const CoreString& name_5,
                                          const OfCommandArgument::Type& type_6, const CoreString& name_6,
                                             void* user_data = nullptr, const bool& script_visible = true);
    static OfCommandCaller* register_command(const CoreString& name, OfCommandCallback callback,
                                          const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                          const OfCommandArgument::Type& type_2, const CoreString& name_2,
                                          const OfCommandArgument::Type& type_3, const CoreString& name_3,
                                          const OfCommandArgument::Type& type_4, const CoreString& name_4,
                                          const OfCommandArgument::Type& type_5, const CoreString& name_5,
                                          const OfCommandArgument::Type& type_6, const CoreString& name_6,
                                          const OfCommandArgument::Type& type_7, const CoreString& name_7,
                                             void* user_data = nullptr, const bool& script_visible = true);
    static OfCommandCaller* register_command(const CoreString& name, OfCommandCallback callback,
                                          const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                          const OfCommandArgument::Type& type_2, const CoreString& name_2,
                                          const OfCommandArgument::Type& type_3, const CoreString& name_3,
                                          const OfCommandArgument::Type& type_4, const CoreString& name_4,
                                          const OfCommandArgument::Type& type_5, const CoreString& name_5,
                                          const OfCommandArgument::Type& type_6, const CoreString& name_6,
                                          const OfCommandArgument::Type& type_7, const CoreString& name_7,
                                          const OfCommandArgument::Type& type_8, const CoreString& name_8,
                                             void* user_data = nullptr, const bool& script_visible = true);
    static OfCommandCaller* register_command(const CoreString& name, OfCommandCallback callback,
                                          const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                          const OfCommandArgument::Type& type_2, const CoreString& name_2,
                                          const OfCommandArgument::Type& type_3, const CoreString& name_3,
                                          const OfCommandArgument::Type& type_4, const CoreString& name_4,
                                          const OfCommandArgument::Type& type_5, const CoreString& name_5,
                                          const OfCommandArgument::Type& type_6, const CoreString& name_6,
                                          const OfCommandArgument::Type& type_7, const CoreString& name_7,
                                          const OfCommandArgument::Type& type_8, const CoreString& name_8,
                                          const OfCommandArgument::Type& type_9, const CoreString& name_9,
                                             void* user_data = nullptr, const bool& script_visible = true);
    static OfCommandCaller* register_command(const CoreString& name, OfCommandCallback callback,
                                          const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                          const OfCommandArgument::Type& type_2, const CoreString& name_2,
                                          const OfCommandArgument::Type& type_3, const CoreString& name_3,
                                          const OfCommandArgument::Type& type_4, const CoreString& name_4,
                                          const OfCommandArgument::Type& type_5, const CoreString& name_5,
                                          const OfCommandArgument::Type& type_6, const CoreString& name_6,
                                          const OfCommandArgument::Type& type_7, const CoreString& name_7,
                                          const OfCommandArgument::Type& type_8, const CoreString& name_8,
                                          const OfCommandArgument::Type& type_9, const CoreString& name_9,
                                          const OfCommandArgument::Type& type_10, const CoreString& name_10,
                                             void* user_data = nullptr, const bool& script_visible = true);
    // user_data and script_visible come after the last pair in each overload, so adding an
    // argument to a registration means inserting its pair before them.
    static OfCommandCaller* register_command(const CoreString& name, OfCommandCallback callback,
                                          const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                          const OfCommandArgument::Type& type_2, const CoreString& name_2,
                                          const OfCommandArgument::Type& type_3, const CoreString& name_3,
                                          const OfCommandArgument::Type& type_4, const CoreString& name_4,
                                          const OfCommandArgument::Type& type_5, const CoreString& name_5,
                                          const OfCommandArgument::Type& type_6, const CoreString& name_6,
                                          const OfCommandArgument::Type& type_7, const CoreString& name_7,
                                          const OfCommandArgument::Type& type_8, const CoreString& name_8,
                                          const OfCommandArgument::Type& type_9, const CoreString& name_9,
                                          const OfCommandArgument::Type& type_10, const CoreString& name_10,
                                          const OfCommandArgument::Type& type_11, const CoreString& name_11,
                                             void* user_data = nullptr, const bool& script_visible = true);
    static OfCommandCaller* register_command(const CoreString& name, OfCommandCallback callback,
                                          const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                          const OfCommandArgument::Type& type_2, const CoreString& name_2,
                                          const OfCommandArgument::Type& type_3, const CoreString& name_3,
                                          const OfCommandArgument::Type& type_4, const CoreString& name_4,
                                          const OfCommandArgument::Type& type_5, const CoreString& name_5,
                                          const OfCommandArgument::Type& type_6, const CoreString& name_6,
                                          const OfCommandArgument::Type& type_7, const CoreString& name_7,
                                          const OfCommandArgument::Type& type_8, const CoreString& name_8,
                                          const OfCommandArgument::Type& type_9, const CoreString& name_9,
                                          const OfCommandArgument::Type& type_10, const CoreString& name_10,
                                          const OfCommandArgument::Type& type_11, const CoreString& name_11,
                                          const OfCommandArgument::Type& type_12, const CoreString& name_12,
                                             void* user_data = nullptr, const bool& script_visible = true);
    static OfCommandCaller* register_command(const CoreString& name, OfCommandCallback callback,
                                          const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                          const OfCommandArgument::Type& type_2, const CoreString& name_2,
                                          const OfCommandArgument::Type& type_3, const CoreString& name_3,
                                          const OfCommandArgument::Type& type_4, const CoreString& name_4,
                                          const OfCommandArgument::Type& type_5, const CoreString& name_5,
                                          const OfCommandArgument::Type& type_6, const CoreString& name_6,
                                          const OfCommandArgument::Type& type_7, const CoreString& name_7,
                                          const OfCommandArgument::Type& type_8, const CoreString& name_8,
                                          const OfCommandArgument::Type& type_9, const CoreString& name_9,
                                          const OfCommandArgument::Type& type_10, const CoreString& name_10,
                                          const OfCommandArgument::Type& type_11, const CoreString& name_11,
                                          const OfCommandArgument::Type& type_12, const CoreString& name_12,
                                          const OfCommandArgument::Type& type_13, const CoreString& name_13,
                                             void* user_data = nullptr, const bool& script_visible = true);
    static OfCommandCaller* register_command(const CoreString& name, OfCommandCallback callback,
                                          const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                          const OfCommandArgument::Type& type_2, const CoreString& name_2,
                                          const OfCommandArgument::Type& type_3, const CoreString& name_3,
                                          const OfCommandArgument::Type& type_4, const CoreString& name_4,
                                          const OfCommandArgument::Type& type_5, const CoreString& name_5,
                                          const OfCommandArgument::Type& type_6, const CoreString& name_6,
                                          const OfCommandArgument::Type& type_7, const CoreString& name_7,
                                          const OfCommandArgument::Type& type_8, const CoreString& name_8,
                                          const OfCommandArgument::Type& type_9, const CoreString& name_9,
                                          const OfCommandArgument::Type& type_10, const CoreString& name_10,
                                          const OfCommandArgument::Type& type_11, const CoreString& name_11,
                                          const OfCommandArgument::Type& type_12, const CoreString& name_12,
                                          const OfCommandArgument::Type& type_13, const CoreString& name_13,
                                          const OfCommandArgument::Type& type_14, const CoreString& name_14,
                                             void* user_data = nullptr, const bool& script_visible = true);
    // The longest overload, with fifteen arguments. A longer signature can be built with
    // OfCommandCaller::add_signature and one add_argument call for each argument, although
    // OfCommandCaller::call takes up to forty.
    static OfCommandCaller* register_command(const CoreString& name, OfCommandCallback callback,
                                          const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                          const OfCommandArgument::Type& type_2, const CoreString& name_2,
                                          const OfCommandArgument::Type& type_3, const CoreString& name_3,
                                          const OfCommandArgument::Type& type_4, const CoreString& name_4,
                                          const OfCommandArgument::Type& type_5, const CoreString& name_5,
                                          const OfCommandArgument::Type& type_6, const CoreString& name_6,
                                          const OfCommandArgument::Type& type_7, const CoreString& name_7,
                                          const OfCommandArgument::Type& type_8, const CoreString& name_8,
                                          const OfCommandArgument::Type& type_9, const CoreString& name_9,
                                          const OfCommandArgument::Type& type_10, const CoreString& name_10,
                                          const OfCommandArgument::Type& type_11, const CoreString& name_11,
                                          const OfCommandArgument::Type& type_12, const CoreString& name_12,
                                          const OfCommandArgument::Type& type_13, const CoreString& name_13,
                                          const OfCommandArgument::Type& type_14, const CoreString& name_14,
                                          const OfCommandArgument::Type& type_15, const CoreString& name_15,
                                             void* user_data = nullptr, const bool& script_visible = true);
    static OfCommandCaller* get_command(const CoreString& name);
    // Together with get_commands_count this allows a walk over the registered commands without
    // knowing their names.
    static OfCommandCaller* get_command(const unsigned int& index);
    static unsigned int get_commands_count();
    static int call(const CoreString& name, const CoreBasicArray<OfCommandArgument>& args);
    // The same call for callers that need the command's result, which comes back through the last
    // parameter; the int is a separate return value.
    static int call(const CoreString& name, const CoreBasicArray<OfCommandArgument>& args, OfCommandArgument& result);
    // Ties a command to one attribute of one class, so that setting that attribute can go through
    // the command. All three are given by name, so neither the class nor the command object is
    // needed here.
    static void register_custom_set_value(const CoreString& command_name, const CoreString& class_name,
                                          const CoreString& attribute_name);
    static bool has_custom_set_value_cmd(const CoreString& class_name, const CoreString& attribute_name);
    // The form to use before call_custom_set_value_cmd: it also hands back the name of the
    // command, which that method expects in place of the class and the attribute.
    static bool has_custom_set_value_cmd(const CoreString& class_name, const CoreString& attribute_name,
                                         CoreString& command_name);
    static void call_custom_set_value_cmd(const CoreString& command_name, const CoreBasicArray<OfCommandArgument>& args);
    // The doc object carries the name of the command it describes, which is why no caller or
    // signature is passed along.
    static void add_command_doc(const CommandSignatureDoc& doc);
    // Keyed by the address of the signature, not by the command's name, so two signatures of one
    // command can each have a text.
    static const CoreHashTable<OfCommandSignature*, CommandSignatureDoc>& get_commands_docs();

private:
    friend class OfApp;
    friend class OfCommandManager;
    // Returns a reference to the pointer, so the friends above can set it as well as read it. The
    // registrar has no instances; this and the manager pointer are the state it works on, shared
    // by the whole process.
    static OfApp*& get_app();
    static OfCommandManager*& get_command_manager();
    // Takes the arguments as one list of pairs, so a single function can serve any number of them.
    // The list lives only for the duration of the call.
    static OfCommandCaller* register_with(const CoreString& name, OfCommandCallback callback,
                                          std::initializer_list<std::pair<OfCommandArgument::Type, CoreString>> args,
                                          void* user_data, const bool& script_visible);
};

// The command registry and the undo history.
class OfCommandManager : public EventObject {
public:
    // The history entry of the commands run between begin_batch and end_batch.
    class Batch : public OfCommand {
    public:
        // The name is fixed when the batch is made; there is no setter for it.
        explicit Batch(const CoreString& name) : m_name(name) {}
        // Returns a reference from a const method, so a text put together from several commands
        // needs a place that outlives the call. That is m_echo_cache, which is mutable for this
        // reason.
        const CoreString& echo() const override;
        bool is_batch() const override { return true; }
        bool do_exec() override;
        bool unexec() override;
        const CoreString& get_batch_name() const { return m_name; }
        // The commands are shared, so a holder of one of these pointers keeps that command alive
        // after the batch has gone.
        const CoreVector<CoreSharedPointer<OfCommand>>& get_commands() const { return m_commands; }

    private:
        friend class OfCommandManager;
        CoreString m_name;
        mutable CoreString m_echo_cache;
        CoreVector<CoreSharedPointer<OfCommand>> m_commands;
    };

    // The application is kept by reference: there is no state without one, and it has to outlive
    // the manager.
    explicit OfCommandManager(OfApp& app);
    ~OfCommandManager() override;
    CORE_DECLARE_CLASS(OfCommandManager, EventObject)
    OfApp& get_application() const { return m_application; }

    // A name leads through m_index to a position in m_callers; the overload below takes such a
    // position directly.
    OfCommandCaller* get_caller(const CoreString& name) const;
    OfCommandCaller* get_caller(const unsigned int& index) const;
    const CoreVector<OfCommandCaller*>& get_commands() const { return m_callers; }
    const unsigned int& get_caller_count() const { return m_callers.get_count(); }

    const CoreVector<CoreSharedPointer<OfCommand>>& get_history() const { return m_history; }
    // The position of the current command in the history, or -1 when no entry is current. It is
    // signed for that reason, unlike the index taken by set_current_command.
    int get_history_cursor() const { return m_cursor; }
    CoreSharedPointer<OfCommand> get_current_command() const;
    // Something can be undone while the cursor stands on an entry. With three entries, cursors 0
    // to 2 allow it and -1 does not.
    bool is_undoable() const { return !m_history.is_empty() && m_cursor > -1; }
    bool is_redoable() const
    {
        // Something can be redone while entries lie beyond the cursor. With three entries, cursor
        // 1 allows it, since 1 is less than 2, and so does -1; cursor 2 does not. The cast is
        // needed because in an unsigned comparison -1 would become a very large number.
        return !m_history.is_empty() && m_cursor < static_cast<int>(m_history.get_count()) - 1;
    }
    void undo();
    void redo();
    // The two forms name the target differently: this one by the command itself, the next one by
    // its position in the history.
    void set_current_command(CoreSharedPointer<OfCommand>& command);
    void set_current_command(const unsigned int& index);
    void clear_history();
    void delete_current_command();
    // Only sets the flag: entries already in the history and the cursor stay as they are, here and
    // in disable_history.
    void enable_history() { m_history_enabled = true; }
    void disable_history() { m_history_enabled = false; }
    bool is_history_enabled() const { return m_history_enabled; }
    // Lets code that runs in the middle of an undo or redo tell that situation from an ordinary
    // call.
    bool is_undoing_or_redoing() const { return m_undoing; }

    // Opens a batch, and batches can be nested. Each one opened has to be closed by end_batch or
    // cancel_batch, or it stays in m_batches and the level does not return to 0.
    void begin_batch(const CoreString& name);
    void end_batch();
    void cancel_batch();
    // 0 means that no batch is open; 2 means that one is open inside another.
    unsigned int get_batch_level() const { return m_batches.get_count(); }
    // The names of the open batches, the outermost first.
    CoreVector<CoreString> get_batch_names() const;

    void echo_command(bool on);
    // Echo is on only while the counter is exactly zero, so it can be held off by more than one
    // request at a time.
    bool is_echo_command() const { return m_echo_off == 0; }

private:
    // The friends reach the private registration, history and batch steps, so that outside code
    // has to go through a caller or the registrar.
    friend class OfCommandCaller;
    friend class CommandRegistrar;
    OfCommandCaller* register_command(const CoreString& name, void* user_data);
    // A finished command has two possible places: the history itself or, through the next method,
    // the batch that is open. Both take the shared pointer, so the command can also be returned to
    // whoever made the call.
    bool add_to_history(CoreSharedPointer<OfCommand>& command);
    bool add_to_active_batch(CoreSharedPointer<OfCommand>& command);
    // Clears only the flag that marks a call in progress; the history, the open batches and the
    // undo flag are not touched.
    void reset_calling_state() { m_calling = false; }
    void move_cursor_to(const int& target);

    // Maps a command name to its position in m_callers. Positions must therefore not shift:
    // removing or reordering callers would make the stored numbers wrong.
    CoreHashTable<CoreString, uint32_t> m_index;
    // Owns the callers. They sit behind unique_ptr, so a pointer returned by get_caller stays good
    // while further commands are registered.
    std::vector<std::unique_ptr<OfCommandCaller>> m_owned_callers;
    CoreVector<OfCommandCaller*> m_callers;
    // Members are destroyed in reverse order of declaration, so the history goes before
    // m_owned_callers, and a command still held here does not outlive the caller that built it on
    // that account.
    CoreVector<CoreSharedPointer<OfCommand>> m_history;
    // Has to stay between -1 and the last index of m_history; is_undoable and is_redoable are
    // worked out from it alone, so each change to the history has to adjust it.
    int32_t m_cursor = -1;
    OfApp& m_application;
    bool m_history_enabled = true;
    bool m_calling = false;
    // Set apart from m_calling, so that an undo or redo in progress can be told from a new call in
    // progress.
    bool m_undoing = false;
    // The keys are plain addresses of signatures, which the callers own. An entry is meaningful
    // only as long as its caller exists.
    CoreHashTable<OfCommandSignature*, CommandSignatureDoc> m_docs;
    CoreHashTable<CoreString, CoreString> m_custom_set_values;
    // The open batches as a stack, with the innermost last. They are held as OfCommand pointers,
    // so a finished batch can go into the history or into the batch around it like any other
    // command.
    CoreVector<CoreSharedPointer<OfCommand>> m_batches;
    // A counter rather than a flag. Zero is the starting state, so echo is on until it is switched
    // off.
    int32_t m_echo_off = 0;
};
