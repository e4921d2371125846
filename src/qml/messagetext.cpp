// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "messagetext.h"

#include <QtCore/QStringDecoder>

namespace Corvane {

QString messageText(const QByteArray &message)
{
    // Stateless: a sequence cut off at the end is an error, not a rest kept
    // for more input. ConvertInitialBom: the text holds every byte, a leading
    // byte order mark included.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(message);
    if (decoder.hasError())
        return QString();
    return text;
}

} // namespace Corvane
