// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include <Corvane/connector.h>
#include <Corvane/contentencryption.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaEnum>
#include <QtCore/QMetaProperty>

#include <cstdio>

// Prints the connector's meta-object; the test compares it with what it must be.
int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    Corvane::Connector connector(QStringLiteral("consumer"));
    const QMetaObject *meta = connector.metaObject();
    std::printf("%s\n", meta->className());
    // Starting at the offset leaves out what QObject declares, such as objectName.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        std::printf("property %s\n", meta->property(i).name());
    // Every method the class itself declares is printed as a signal, so a slot or invokable added
    // to it would show up here too.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        std::printf("signal %s\n", meta->method(i).methodSignature().constData());
    // The enum's own name is the bare State; the meta-type's name carries the namespace and class.
    const QMetaEnum state = QMetaEnum::fromType<Corvane::Connector::State>();
    std::printf("enum %s %s\n", state.name(), QMetaType::fromType<Corvane::Connector::State>().name());
    std::printf("state %s\n", state.valueToKey(connector.state()));
    // Prints 1 when the generated object holds keys, which also calls the library beyond its
    // meta-object.
    std::printf("keys %d\n", int(Corvane::ContentEncryption::generateKeys().hasKeys()));
    return 0;
}
