// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "plaindbusvalue.h"

#include <QDBusArgument>
#include <QDBusVariant>

namespace Corvane::Testing {

namespace {

// Reads one value at the argument's read position and moves past it. asVariant() hands nested
// containers back as QDBusArgument, so plainDBusValue() and this function call each other down to
// the basic values.
QVariant readArgument(const QDBusArgument &argument)
{
    switch (argument.currentType()) {
    case QDBusArgument::MapType: {
        // Must be read before beginMap(), while the position is still on the map itself. "a{sv}"
        // gives a QVariantMap, "a{us}" a list of pairs.
        const bool stringKeys = argument.currentSignature().startsWith(QLatin1String("a{s"));
        QVariantMap map;
        QVariantList pairs;
        argument.beginMap();
        while (!argument.atEnd()) {
            argument.beginMapEntry();
            const QVariant key = plainDBusValue(argument.asVariant());
            const QVariant value = plainDBusValue(argument.asVariant());
            argument.endMapEntry();
            // A repeated string key keeps its last value; the pairs keep duplicates and the order
            // of arrival.
            if (stringKeys)
                map.insert(key.toString(), value);
            else
                pairs.append(QVariant(QVariantList{key, value}));
        }
        argument.endMap();
        return stringKeys ? QVariant(map) : QVariant(pairs);
    }
    case QDBusArgument::ArrayType: {
        // Checked before beginArray(), because the byte array is extracted whole; read by element
        // it would become a list of numbers.
        if (argument.currentSignature() == QLatin1String("ay")) {
            QByteArray bytes;
            argument >> bytes;
            return bytes;
        }
        QVariantList list;
        argument.beginArray();
        while (!argument.atEnd())
            list.append(plainDBusValue(argument.asVariant()));
        argument.endArray();
        return list;
    }
    case QDBusArgument::StructureType: {
        QVariantList fields;
        argument.beginStructure();
        while (!argument.atEnd())
            fields.append(plainDBusValue(argument.asVariant()));
        argument.endStructure();
        return fields;
    }
    case QDBusArgument::VariantType:
    case QDBusArgument::BasicType:
        return plainDBusValue(argument.asVariant());
    case QDBusArgument::MapEntryType: // read inside MapType
    case QDBusArgument::UnknownType:
        break;
    }
    // An invalid QVariant, for a position with no readable value.
    return {};
}

} // namespace

// Unwraps until neither wrapper is left: a variant that holds a variant that holds 7 gives 7.
QVariant plainDBusValue(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return plainDBusValue(qvariant_cast<QDBusVariant>(value).variant());
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return readArgument(qvariant_cast<QDBusArgument>(value));
    return value;
}

// Gives one result for each input, so argument positions stay the same.
QVariantList plainDBusValues(const QVariantList &values)
{
    QVariantList plain;
    plain.reserve(values.size());
    for (const QVariant &value : values)
        plain.append(plainDBusValue(value));
    return plain;
}

} // namespace Corvane::Testing
