#ifndef CORVANE_JNIHOST_H
#define CORVANE_JNIHOST_H

#include <Corvane/corvane_export.h>

#include <jni.h>

namespace Corvane {

/*!
    \class Corvane::JniHost
    \brief Settings for a process that hosts a Java VM itself, such as a desktop
    program that embeds one. On Android, the application context comes from Qt.
*/
class CORVANE_EXPORT JniHost
{
public:
    /*! Sets the object passed as application context to the Java side (a
        global reference is kept; null clears it). The library must have been
        loaded into the VM first. Returns false when no VM is known. */
    static bool setApplicationContext(jobject context);

    JniHost() = delete;
};

} // namespace Corvane

#endif
