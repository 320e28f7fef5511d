// How a libcurl result code reads to the owner of a request.
#pragma once

#include <curl/curl.h>

#include "jn-http/http.h"

jn::http::Failure failure_of(CURLcode result);
