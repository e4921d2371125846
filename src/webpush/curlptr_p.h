// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane Web Push
// library. It may change from version to version without notice.

#ifndef CORVANE_CURLPTR_P_H
#define CORVANE_CURLPTR_P_H

#include <curl/curl.h>

#include <memory>

// One owner per libcurl handle.
namespace Corvane {

struct CurlEasyDeleter
{
    void operator()(CURL *easy) const noexcept { curl_easy_cleanup(easy); }
};
struct CurlMultiDeleter
{
    void operator()(CURLM *multi) const noexcept { curl_multi_cleanup(multi); }
};
struct CurlSlistDeleter
{
    void operator()(curl_slist *list) const noexcept { curl_slist_free_all(list); }
};

using CurlEasyPtr = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMultiPtr = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlSlistPtr = std::unique_ptr<curl_slist, CurlSlistDeleter>;

} // namespace Corvane

#endif
