// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "fakejava.h"

#include "fuzzsupport.h"

#include <Corvane/jnihost.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

// Implements the JNI tables in plain C++ over one process-wide State: a jobject is the address of
// an Object, a jmethodID the address of a row in methods. install() fills the tables, makes the
// lasting objects and runs JNI_OnLoad, which must register the natives; callNative() then enters
// them as Java would. Calls on a Distributor are answered as the Script says and recorded as Call
// entries. An input ends with endInput(), which looks for leaked references before it frees the
// input's objects. A broken JNI rule prints a line to stderr and aborts, so the fuzzer sees a
// crash.
extern "C" jint JNI_OnLoad(JavaVM *vm, void *reserved);

namespace Corvane::Fuzzing::FakeJava {

namespace {

enum class Kind { Class, String, ByteArray, Distributor, Context, ClassLoader };

// One Java object. Local and global references to it are the same pointer, so they are told apart
// only by counting: globals on the object, locals in State::localRefs.
struct Object
{
    Kind kind;
    QString text;      // a String's characters, a Class's name
    QByteArray bytes;  // a byte[]'s elements
    int globalRefs = 0;
};

// The address of a row in methods is the jmethodID the library gets, so comparing two ids is a
// pointer comparison.
struct Method
{
    const char *className; // slash form
    const char *name;
    const char *signature;
    bool isStatic;
};

// The members of the application's classes that the library may look up.
const Method methods[] = {
    {"org/quarn/corvane/Distributor", "selectDistributor", "(Landroid/content/Context;)Ljava/lang/String;", true},
    {"org/quarn/corvane/Distributor", "<init>", "(Ljava/lang/String;Landroid/content/Context;)V", false},
    {"org/quarn/corvane/Distributor", "register", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V", false},
    {"org/quarn/corvane/Distributor", "unregister", "(Ljava/lang/String;)V", false},
    {"org/quarn/corvane/Distributor", "acknowledge", "(Ljava/lang/String;Ljava/lang/String;)V", false},
    {"java/lang/Class", "getClassLoader", "()Ljava/lang/ClassLoader;", false},
    {"java/lang/ClassLoader", "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;", false},
};
// Indexes into methods, in the order of its rows. A row added in only one of the two places would
// make idOf() give another method's id.
enum MethodIndex { SelectDistributor, Constructor, Register, Unregister, Acknowledge, GetClassLoader, LoadClass };

jmethodID idOf(MethodIndex index)
{
    return reinterpret_cast<jmethodID>(const_cast<Method *>(&methods[index]));
}

struct State
{
    // The tables the library calls through. env and vm merely point at them, so a State must stay
    // where it is once either has been handed out.
    JNINativeInterface_ functions{};
    JNIInvokeInterface_ invoke{};
    JNIEnv_ env{};
    JavaVM_ vm{};

    std::vector<std::unique_ptr<Object>> persistent; // classes, the loader, the context
    std::vector<std::unique_ptr<Object>> input;      // made during the current input
    // The addresses of the objects in both lists. objectOf() looks here before it reads through a
    // reference, so a stale one is not dereferenced.
    std::set<const Object *> live;

    Object *receiverClass = nullptr;
    Object *distributorClass = nullptr;
    Object *classClass = nullptr;
    Object *loaderClass = nullptr;
    Object *loader = nullptr;

    // Function pointers by method name, filled by RegisterNatives. That it is not empty also tells
    // install() that it has already run.
    std::map<std::string, void *> natives;

    bool exceptionPending = false;
    int localRefs = 0;               // made by the library and not yet deleted
    std::vector<int> frames;         // localRefs at each PushLocalFrame
    std::map<const void *, const Object *> lentChars;    // GetStringChars copies
    std::map<const void *, const Object *> lentElements; // GetByteArrayElements copies

    Script script;
    std::vector<Call> calls;
};

State &state()
{
    static State *instance = new State; // outlives every connector, never destroyed
    return *instance;
}

[[noreturn]] void jniError(const char *what)
{
    std::fprintf(stderr, "JNI rule broken: %s\n", what);
    std::abort();
}

// Most JNI functions must not be called while an exception is pending.
void requireNoException(const char *function)
{
    // The clean-up functions (DeleteLocalRef, DeleteGlobalRef, PopLocalFrame and the two Release
    // functions) leave this check out, since JNI lets them run with an exception pending.
    if (state().exceptionPending) {
        std::fprintf(stderr, "JNI rule broken: %s called with an exception pending\n", function);
        std::abort();
    }
}

// Gives the new object to the list that decides its lifetime and marks it live. It counts no local
// reference; that is left to local() and callNative().
Object *make(Kind kind, const QString &text = {}, const QByteArray &bytes = {}, bool persistent = false)
{
    State &s = state();
    auto object = std::make_unique<Object>(Object{kind, text, bytes});
    // Taken before the move below, which leaves object empty.
    Object *raw = object.get();
    (persistent ? s.persistent : s.input).push_back(std::move(object));
    s.live.insert(raw);
    return raw;
}

// Turns a reference back into its Object. Null passes through as null, for calls that accept it;
// anything else must be live.
Object *objectOf(jobject ref, const char *function)
{
    if (!ref)
        return nullptr;
    auto *object = reinterpret_cast<Object *>(ref);
    if (!state().live.count(object)) {
        std::fprintf(stderr, "JNI rule broken: %s got a reference to no live object\n", function);
        std::abort();
    }
    return object;
}

// For references that may not be null and must be of one kind, such as the object a method is
// called on.
Object *require(jobject ref, Kind kind, const char *function)
{
    Object *object = objectOf(ref, function);
    if (!object || object->kind != kind) {
        std::fprintf(stderr, "JNI rule broken: %s got a null or wrong-typed reference\n", function);
        std::abort();
    }
    return object;
}

// A new local reference handed to the library.
template <typename T>
T local(Object *object)
{
    // Null is no reference, so a call that fails or answers null leaves the count as it was.
    if (object)
        ++state().localRefs;
    return reinterpret_cast<T>(object);
}

// Only a flag is set. No throwable object exists, so the library can test for an exception and
// clear it, but ExceptionOccurred stays a trap.
void raise()
{
    state().exceptionPending = true;
}

// Null is accepted as a String argument and reads as a null QString; an object of another kind
// aborts.
QString textOf(jobject ref, const char *function)
{
    const Object *object = objectOf(ref, function);
    if (!object)
        return QString();
    if (object->kind != Kind::String)
        jniError("a String argument that is no String");
    return object->text;
}

// Takes the slash form and knows just the four classes made by install(). Both callers turn a null
// result into a pending Java exception.
Object *classNamed(const QString &slashName)
{
    State &s = state();
    for (Object *candidate : {s.receiverClass, s.distributorClass, s.classClass, s.loaderClass}) {
        if (candidate->text == slashName)
            return candidate;
    }
    return nullptr;
}

// --- the JNIEnv functions the library uses ---

jclass JNICALL findClass(JNIEnv *, const char *name)
{
    requireNoException("FindClass");
    Object *found = classNamed(QString::fromUtf8(name));
    if (!found)
        raise(); // NoClassDefFoundError
    return local<jclass>(found);
}

void JNICALL exceptionDescribe(JNIEnv *)
{
    state().exceptionPending = false; // it clears, as the JNI says
}

void JNICALL exceptionClear(JNIEnv *)
{
    state().exceptionPending = false;
}

jboolean JNICALL exceptionCheck(JNIEnv *)
{
    return state().exceptionPending ? JNI_TRUE : JNI_FALSE;
}

jint JNICALL pushLocalFrame(JNIEnv *, jint capacity)
{
    requireNoException("PushLocalFrame");
    if (capacity < 0)
        jniError("PushLocalFrame with a negative capacity");
    // The count is all a frame has to save. With 2 references now and 3 made inside the frame,
    // PopLocalFrame takes 5 back to 2.
    state().frames.push_back(state().localRefs);
    return JNI_OK;
}

jobject JNICALL popLocalFrame(JNIEnv *, jobject result)
{
    State &s = state();
    if (s.frames.empty())
        jniError("PopLocalFrame without PushLocalFrame");
    // Drops all the frame's references at once. Only then does local() count the result, which
    // belongs to the outer frame: 5, back to 2, then 3. Counting it before the reset would lose
    // it.
    s.localRefs = s.frames.back();
    s.frames.pop_back();
    return local<jobject>(objectOf(result, "PopLocalFrame"));
}

// Returns the same address and counts it on the object. localRefs is untouched, so the local
// reference still has to be deleted or dropped on its own.
jobject JNICALL newGlobalRef(JNIEnv *, jobject ref)
{
    requireNoException("NewGlobalRef");
    Object *object = objectOf(ref, "NewGlobalRef");
    if (object)
        ++object->globalRefs;
    return reinterpret_cast<jobject>(object);
}

void JNICALL deleteGlobalRef(JNIEnv *, jobject ref)
{
    Object *object = objectOf(ref, "DeleteGlobalRef");
    if (!object)
        return;
    // At zero, either each global reference was given back already or ref was a local one all
    // along.
    if (object->globalRefs <= 0)
        jniError("DeleteGlobalRef of a reference that is not global");
    --object->globalRefs;
}

void JNICALL deleteLocalRef(JNIEnv *, jobject ref)
{
    if (!objectOf(ref, "DeleteLocalRef"))
        return;
    State &s = state();
    // References from before the innermost frame are out of reach: with 2 at the push and 2 now,
    // another delete aborts although the outer frame still holds two.
    const int floor = s.frames.empty() ? 0 : s.frames.back();
    if (s.localRefs <= floor)
        jniError("DeleteLocalRef of more local references than were made");
    --s.localRefs;
}

jobject JNICALL newLocalRef(JNIEnv *, jobject ref)
{
    requireNoException("NewLocalRef");
    return local<jobject>(objectOf(ref, "NewLocalRef"));
}

jobject JNICALL newObjectA(JNIEnv *, jclass clazz, jmethodID method, const jvalue *args)
{
    requireNoException("NewObjectA");
    require(clazz, Kind::Class, "NewObjectA");
    if (method != idOf(Constructor))
        jniError("NewObjectA with another constructor");
    textOf(args[0].l, "NewObjectA");
    if (args[1].l)
        require(args[1].l, Kind::Context, "NewObjectA");
    // The arguments are checked first, so a bad one aborts even when the script makes the
    // constructor throw.
    if (state().script.constructorThrows) {
        raise();
        return nullptr;
    }
    // Each call makes an object of its own, whose address later tells which connector a recorded
    // Call came from.
    return local<jobject>(make(Kind::Distributor));
}

jclass JNICALL getObjectClass(JNIEnv *, jobject ref)
{
    requireNoException("GetObjectClass");
    const Object *object = objectOf(ref, "GetObjectClass");
    if (!object)
        jniError("GetObjectClass of null");
    State &s = state();
    // A String, a byte[] or a Context ends in the default branch. jniError() does not return, so
    // nothing has to follow the switch.
    switch (object->kind) {
    case Kind::Class: return local<jclass>(s.classClass);
    case Kind::ClassLoader: return local<jclass>(s.loaderClass);
    case Kind::Distributor: return local<jclass>(s.distributorClass);
    default: jniError("GetObjectClass of an object the library has no business with");
    }
}

// Serves both kinds of lookup. Owner, name, signature and staticness must all match one row, so
// asking GetStaticMethodID for register gives null with an exception pending, as in a VM.
jmethodID lookUp(jclass clazz, const char *name, const char *signature, bool isStatic, const char *function)
{
    requireNoException(function);
    const Object *owner = require(clazz, Kind::Class, function);
    for (const Method &method : methods) {
        if (method.isStatic == isStatic && owner->text == QLatin1String(method.className)
            && std::strcmp(method.name, name) == 0 && std::strcmp(method.signature, signature) == 0)
            return reinterpret_cast<jmethodID>(const_cast<Method *>(&method));
    }
    raise(); // NoSuchMethodError
    return nullptr;
}

jmethodID JNICALL getMethodID(JNIEnv *, jclass clazz, const char *name, const char *signature)
{
    return lookUp(clazz, name, signature, false, "GetMethodID");
}

jmethodID JNICALL getStaticMethodID(JNIEnv *, jclass clazz, const char *name, const char *signature)
{
    return lookUp(clazz, name, signature, true, "GetStaticMethodID");
}

// The C++ wrapper CallObjectMethod() in jni.h packs its arguments into a va_list and lands here,
// so this slot is filled while the variadic one stays a trap.
jobject JNICALL callObjectMethodV(JNIEnv *, jobject ref, jmethodID method, va_list args)
{
    requireNoException("CallObjectMethodV");
    State &s = state();
    const Object *object = objectOf(ref, "CallObjectMethodV");
    if (method == idOf(GetClassLoader)) {
        if (!object || object->kind != Kind::Class)
            jniError("getClassLoader on no Class");
        return local<jobject>(s.loader);
    }
    if (method == idOf(LoadClass)) {
        if (!object || object->kind != Kind::ClassLoader)
            jniError("loadClass on no ClassLoader");
        // Binary names only: a class loader knows no slash form.
        const QString name = textOf(va_arg(args, jobject), "loadClass");
        // "org.quarn.corvane.Distributor" becomes "org/quarn/corvane/Distributor", the form
        // classNamed() compares. Without the test for a slash, a name already in that form would
        // be found as well.
        Object *found = name.contains(QLatin1Char('/'))
            ? nullptr
            : classNamed(QString(name).replace(QLatin1Char('.'), QLatin1Char('/')));
        if (!found)
            raise(); // ClassNotFoundException
        return local<jobject>(found);
    }
    jniError("CallObjectMethodV with an unknown method");
}

jobject JNICALL callStaticObjectMethodV(JNIEnv *, jclass clazz, jmethodID method, va_list args)
{
    requireNoException("CallStaticObjectMethodV");
    require(clazz, Kind::Class, "CallStaticObjectMethodV");
    if (method != idOf(SelectDistributor))
        jniError("CallStaticObjectMethodV with an unknown method");
    // A null context is let through, as in the constructor; any other reference must be a Context.
    if (const jobject context = va_arg(args, jobject))
        require(context, Kind::Context, "selectDistributor");
    // Empty and Null are different answers: the first is a counted reference to a String without
    // characters, the second is no reference at all.
    switch (state().script.selection) {
    case Script::Selection::Name: return local<jobject>(make(Kind::String, QStringLiteral("org.example.distributor")));
    case Script::Selection::Empty: return local<jobject>(make(Kind::String));
    case Script::Selection::Null: return nullptr;
    case Script::Selection::Throws: raise(); return nullptr;
    }
    return nullptr;
}

// The library's commands to a distributor arrive here. The arguments are copied into the Call, so
// it stays readable after the library deletes its references.
void JNICALL callVoidMethodA(JNIEnv *, jobject ref, jmethodID method, const jvalue *args)
{
    requireNoException("CallVoidMethodA");
    const Object *distributor = require(ref, Kind::Distributor, "CallVoidMethodA");
    State &s = state();
    // The pointer serves as an identity. endInput() clears the calls along with the objects they
    // point to.
    Call call{QString(), {}, distributor};
    bool throws = false;
    if (method == idOf(Register)) {
        call.method = QStringLiteral("register");
        call.arguments = {textOf(args[0].l, "register"), textOf(args[1].l, "register"), textOf(args[2].l, "register")};
        throws = s.script.registerThrows;
    } else if (method == idOf(Unregister)) {
        call.method = QStringLiteral("unregister");
        call.arguments = {textOf(args[0].l, "unregister")};
        throws = s.script.unregisterThrows;
    } else if (method == idOf(Acknowledge)) {
        call.method = QStringLiteral("acknowledge");
        call.arguments = {textOf(args[0].l, "acknowledge"), textOf(args[1].l, "acknowledge")};
        throws = s.script.acknowledgeThrows;
    } else {
        jniError("CallVoidMethodA with an unknown method");
    }
    // Recorded before the exception is raised, so calls() also lists the commands that threw.
    s.calls.push_back(call);
    if (throws)
        raise();
}

jstring JNICALL newString(JNIEnv *, const jchar *unicode, jsize length)
{
    requireNoException("NewString");
    // A null pointer is accepted only with length 0. The characters are copied below, so the
    // library may free its buffer on return.
    if (length < 0 || (length > 0 && !unicode))
        jniError("NewString with bad arguments");
    return local<jstring>(make(Kind::String, QString(reinterpret_cast<const QChar *>(unicode), length)));
}

jstring JNICALL newStringUTF(JNIEnv *, const char *utf)
{
    requireNoException("NewStringUTF");
    if (!utf)
        jniError("NewStringUTF of null");
    return local<jstring>(make(Kind::String, QString::fromUtf8(utf)));
}

jsize JNICALL getStringLength(JNIEnv *, jstring ref)
{
    requireNoException("GetStringLength");
    // Counts UTF-16 units as Java does, so a character beyond U+FFFF counts as 2.
    return jsize(require(ref, Kind::String, "GetStringLength")->text.size());
}

// Copies in memory of their own, freed on release, so that a use after the
// release is an error AddressSanitizer reports.
const jchar *JNICALL getStringChars(JNIEnv *, jstring ref, jboolean *isCopy)
{
    requireNoException("GetStringChars");
    const Object *object = require(ref, Kind::String, "GetStringChars");
    // Room for the characters and no terminating zero: "ab" takes 4 bytes, so reading a third unit
    // runs past the block.
    const size_t size = size_t(object->text.size()) * sizeof(jchar);
    // An empty String still gets one byte, since malloc(0) may return null and the address has to
    // be a key of its own in lentChars.
    auto *chars = static_cast<jchar *>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(chars, object->text.utf16(), size);
    state().lentChars[chars] = object;
    if (isCopy)
        *isCopy = JNI_TRUE;
    return chars;
}

void JNICALL releaseStringChars(JNIEnv *, jstring ref, const jchar *chars)
{
    State &s = state();
    const auto lent = s.lentChars.find(chars);
    // Erased on release, the same characters are not found a second time, so a double release
    // stops here before free() sees it. Naming another String than the lender fails too.
    if (lent == s.lentChars.end() || lent->second != objectOf(ref, "ReleaseStringChars"))
        jniError("ReleaseStringChars of characters that string did not lend");
    s.lentChars.erase(lent);
    std::free(const_cast<jchar *>(chars));
}

jsize JNICALL getArrayLength(JNIEnv *, jarray ref)
{
    requireNoException("GetArrayLength");
    return jsize(require(ref, Kind::ByteArray, "GetArrayLength")->bytes.size());
}

jbyte *JNICALL getByteArrayElements(JNIEnv *, jbyteArray ref, jboolean *isCopy)
{
    requireNoException("GetByteArrayElements");
    const Object *object = require(ref, Kind::ByteArray, "GetByteArrayElements");
    const size_t size = size_t(object->bytes.size());
    // As in getStringChars(), an empty array needs an address of its own.
    auto *elements = static_cast<jbyte *>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(elements, object->bytes.constData(), size);
    state().lentElements[elements] = object;
    if (isCopy)
        *isCopy = JNI_TRUE;
    return elements;
}

void JNICALL releaseByteArrayElements(JNIEnv *, jbyteArray ref, jbyte *elements, jint mode)
{
    State &s = state();
    const auto lent = s.lentElements.find(elements);
    if (lent == s.lentElements.end() || lent->second != objectOf(ref, "ReleaseByteArrayElements"))
        jniError("ReleaseByteArrayElements of elements that array did not lend");
    // JNI_ABORT frees without copying back. The check also rules out JNI_COMMIT, which would leave
    // the elements lent.
    if (mode != JNI_ABORT)
        jniError("ReleaseByteArrayElements that would write the message back");
    s.lentElements.erase(lent);
    std::free(elements);
}

jint JNICALL registerNatives(JNIEnv *, jclass clazz, const JNINativeMethod *list, jint count)
{
    requireNoException("RegisterNatives");
    if (require(clazz, Kind::Class, "RegisterNatives") != state().receiverClass)
        jniError("RegisterNatives on another class than MessageReceiver");
    // The signatures matter beyond the lookup: callNative() casts each pointer to a type built
    // from its own arguments, and nothing later would notice a mismatch.
    static const std::map<std::string, std::string> expected = {
        {"newEndpoint", "(Ljava/lang/String;Ljava/lang/String;)V"},
        {"registrationFailed", "(Ljava/lang/String;Ljava/lang/String;)V"},
        {"unregistered", "(Ljava/lang/String;)V"},
        {"message", "(Ljava/lang/String;[BLjava/lang/String;)V"},
    };
    for (jint i = 0; i < count; ++i) {
        const auto found = expected.find(list[i].name);
        if (found == expected.end() || found->second != list[i].signature || !list[i].fnPtr)
            jniError("RegisterNatives with a method MessageReceiver does not declare");
        // Registering a name again replaces its pointer, so the map does not grow when the library
        // is loaded twice.
        state().natives[list[i].name] = list[i].fnPtr;
    }
    return JNI_OK;
}

// --- JavaVM ---

jint JNICALL getEnv(JavaVM *, void **env, jint version)
{
    // Every thread counts as attached and gets the same environment, so JNI_EDETACHED is never the
    // answer.
    if (version < JNI_VERSION_1_1 || version > JNI_VERSION_10)
        return JNI_EVERSION;
    *env = &state().env;
    return JNI_OK;
}

jint JNICALL attachCurrentThread(JavaVM *, void **env, void *)
{
    *env = &state().env;
    return JNI_OK;
}

jint JNICALL detachCurrentThread(JavaVM *)
{
    return JNI_OK;
}

// Every other slot: the library calls a JNI function this stand-in does not
// know, which a fuzzer has to hear about.
[[noreturn]] void unexpectedJniCall()
{
    std::fprintf(stderr, "The library called a JNI function the fuzzing stand-in does not provide\n");
    std::abort();
}

// Treats the table as an array of pointers, which works because each member of a JNI table is one
// pointer wide. It has to run before the real functions are set, or it would overwrite them.
template <typename Table>
void fillWithTraps(Table &table)
{
    void **entries = reinterpret_cast<void **>(&table);
    for (size_t i = 0; i < sizeof(Table) / sizeof(void *); ++i)
        entries[i] = reinterpret_cast<void *>(&unexpectedJniCall);
}

// Calls a registered native as a static method, with MessageReceiver as its class. Args must be
// the exact JNI types of the signature, since the stored void pointer is cast by them alone.
template <typename... Args>
void callNative(const char *name, Args... args)
{
    State &s = state();
    const auto found = s.natives.find(name);
    FUZZ_CHECK(found != s.natives.end());
    // The call before must have left nothing open, or its mistake would be blamed on this native.
    FUZZ_CHECK(!s.exceptionPending && s.frames.empty());
    // With 0 before and the arguments (token, null), the count is 1 on entry: the native may
    // delete one reference more than it makes. Afterwards it is 0 again, whatever the native left.
    const int refsBefore = s.localRefs;
    // The arguments are local references of the native's frame, which it may delete.
    s.localRefs += ((args != nullptr ? 1 : 0) + ... + 0);
    using Native = void(JNICALL *)(JNIEnv *, jclass, Args...);
    reinterpret_cast<Native>(found->second)(&s.env, reinterpret_cast<jclass>(s.receiverClass), args...);
    // Java sees a pending exception as thrown by the native.
    if (s.exceptionPending)
        jniError("a native returned with a Java exception pending");
    if (!s.frames.empty())
        jniError("a native returned with a local frame still pushed");
    s.localRefs = refsBefore; // the VM drops a native's local references on return
    // Unlike local references, lent characters and elements are not taken back by a VM on return;
    // the native must release them itself.
    FUZZ_CHECK(s.lentChars.empty() && s.lentElements.empty());
}

} // namespace

void install()
{
    State &s = state();
    if (!s.natives.empty())
        return;
    fillWithTraps(s.functions);
    fillWithTraps(s.invoke);
    // These slots hold null in a real table and are no functions, so they get no trap.
    s.functions.reserved0 = s.functions.reserved1 = s.functions.reserved2 = s.functions.reserved3 = nullptr;
    s.functions.FindClass = findClass;
    s.functions.ExceptionDescribe = exceptionDescribe;
    s.functions.ExceptionClear = exceptionClear;
    s.functions.ExceptionCheck = exceptionCheck;
    s.functions.PushLocalFrame = pushLocalFrame;
    s.functions.PopLocalFrame = popLocalFrame;
    s.functions.NewGlobalRef = newGlobalRef;
    s.functions.DeleteGlobalRef = deleteGlobalRef;
    s.functions.DeleteLocalRef = deleteLocalRef;
    s.functions.NewLocalRef = newLocalRef;
    s.functions.NewObjectA = newObjectA;
    s.functions.GetObjectClass = getObjectClass;
    s.functions.GetMethodID = getMethodID;
    s.functions.GetStaticMethodID = getStaticMethodID;
    s.functions.CallObjectMethodV = callObjectMethodV;
    s.functions.CallStaticObjectMethodV = callStaticObjectMethodV;
    s.functions.CallVoidMethodA = callVoidMethodA;
    s.functions.NewString = newString;
    s.functions.NewStringUTF = newStringUTF;
    s.functions.GetStringLength = getStringLength;
    s.functions.GetStringChars = getStringChars;
    s.functions.ReleaseStringChars = releaseStringChars;
    s.functions.GetArrayLength = getArrayLength;
    s.functions.GetByteArrayElements = getByteArrayElements;
    s.functions.ReleaseByteArrayElements = releaseByteArrayElements;
    s.functions.RegisterNatives = registerNatives;
    s.invoke.reserved0 = s.invoke.reserved1 = s.invoke.reserved2 = nullptr;
    s.invoke.GetEnv = getEnv;
    s.invoke.AttachCurrentThread = attachCurrentThread;
    s.invoke.DetachCurrentThread = detachCurrentThread;
    // In C++ a JNIEnv and a JavaVM are reached through just this table pointer, so both can be
    // handed out from here on.
    s.env.functions = &s.functions;
    s.vm.functions = &s.invoke;

    // The classes must exist before JNI_OnLoad runs, since FindClass searches them and
    // RegisterNatives compares with receiverClass. Being persistent, they survive endInput().
    s.receiverClass = make(Kind::Class, QStringLiteral("org/quarn/corvane/MessageReceiver"), {}, true);
    s.distributorClass = make(Kind::Class, QStringLiteral("org/quarn/corvane/Distributor"), {}, true);
    s.classClass = make(Kind::Class, QStringLiteral("java/lang/Class"), {}, true);
    s.loaderClass = make(Kind::Class, QStringLiteral("java/lang/ClassLoader"), {}, true);
    s.loader = make(Kind::ClassLoader, {}, {}, true);
    Object *context = make(Kind::Context, {}, {}, true);

    FUZZ_CHECK(JNI_OnLoad(&s.vm, nullptr) == JNI_VERSION_1_4);
    // One entry for each method that registerNatives() expects, so a native the library leaves out
    // shows at startup.
    FUZZ_CHECK(s.natives.size() == 4);
    // A second load changes nothing.
    FUZZ_CHECK(JNI_OnLoad(&s.vm, nullptr) == JNI_VERSION_1_4);
    s.localRefs = 0; // JNI_OnLoad runs as a native: its local references go with it
    checkQuiet();
    // The context that a desktop host hands to the Java side, as the demo does.
    FUZZ_CHECK(JniHost::setApplicationContext(reinterpret_cast<jobject>(context)));
    // The library holds one global reference from now on. The context is persistent, so endInput()
    // does not ask for it back.
    FUZZ_CHECK(context->globalRefs == 1);
    checkQuiet();
}

// Gives the script itself, so a change counts from the next call on. endInput() puts the defaults
// back.
Script &script()
{
    return state().script;
}

// Grows over the whole input, so a caller interested in one step notes the size before it. A
// reference to an element may dangle once another call is recorded.
std::vector<Call> &calls()
{
    return state().calls;
}

// Not counted as a local reference here: it belongs to the Java side until callNative() passes it
// to a native.
jstring string(const QString &text)
{
    return reinterpret_cast<jstring>(make(Kind::String, text));
}

jstring stringFromUtf16(const QByteArray &units)
{
    // Two bytes make one unit in the machine's byte order and an odd last byte is dropped, so 5
    // bytes give 2 units.
    return string(QString(reinterpret_cast<const QChar *>(units.constData()), units.size() / 2));
}

// Empty bytes still make an array, of length 0; Java's null is passed to message() as nullptr.
jbyteArray byteArray(const QByteArray &bytes)
{
    return reinterpret_cast<jbyteArray>(make(Kind::ByteArray, {}, bytes));
}

void newEndpoint(jstring token, jstring endpoint)
{
    callNative("newEndpoint", token, endpoint);
}

void registrationFailed(jstring token, jstring reason)
{
    callNative("registrationFailed", token, reason);
}

void unregistered(jstring token)
{
    callNative("unregistered", token);
}

// The parameter types become callNative()'s Args and so must mirror the signature (String, byte[],
// String) expected in registerNatives().
void message(jstring token, jbyteArray bytes, jstring messageId)
{
    callNative("message", token, bytes, messageId);
}

void checkQuiet()
{
    const State &s = state();
    if (s.exceptionPending)
        jniError("a Java exception left pending");
    if (!s.frames.empty())
        jniError("a local frame left pushed");
    // Stricter than after a native: no VM frame ends here to drop local references, so the library
    // must have deleted each one itself.
    if (s.localRefs != 0)
        jniError("local references left behind on the application's thread");
    if (!s.lentChars.empty() || !s.lentElements.empty())
        jniError("string characters or array elements not given back");
}

void endInput()
{
    State &s = state();
    checkQuiet();
    // The class is persistent, so the loop over the input's objects would miss it.
    if (s.distributorClass->globalRefs != 0)
        jniError("a global reference to the Distributor class outlived its objects");
    for (const auto &object : s.input) {
        if (object->globalRefs != 0)
            jniError("a global reference outlived every connector");
        // Taken off the live set before clear() frees the object, so objectOf() and
        // isDistributor() no longer accept its address.
        s.live.erase(object.get());
    }
    s.input.clear();
    s.calls.clear();
    // Settings left over would make the next input depend on this one, and a crash could not be
    // reproduced from its input alone.
    s.script = Script();
}

bool isDistributor(const void *object)
{
    const State &s = state();
    const auto *candidate = static_cast<const Object *>(object);
    // The live set is asked first, because kind may be read only from an existing object. Null and
    // freed addresses give false.
    return s.live.count(candidate) && candidate->kind == Kind::Distributor;
}

} // namespace Corvane::Fuzzing::FakeJava
