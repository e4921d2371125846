// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "base64url_p.h"

#include <algorithm>

namespace Corvane::Base64Url {

QByteArray encode(QByteArrayView bytes)
{
    return bytes.toByteArray().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

bool decode(QByteArrayView text, QByteArray *bytes)
{
    // Qt's decoder skips what it does not know; Web Push keys are never
    // written so, so anything outside the alphabet is refused here.
    const bool inAlphabet = std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
                || c == '_' || c == '=';
    });
    if (!inAlphabet)
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(
            text.toByteArray(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    *bytes = *decoded;
    return true;
}

} // namespace Corvane::Base64Url
