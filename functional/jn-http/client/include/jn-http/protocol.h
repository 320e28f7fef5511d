// Classes of HTTP status codes. Each is a range test on the code taken as
// unsigned after subtracting the lower bound, so negative codes fall out.
#pragma once

#include "jn-http/http.h"

struct jn::http::protocol {
    static constexpr bool valid_status(long code) { return static_cast<unsigned long>(code - 100) <= 499; }
    static constexpr bool success_status(unsigned int code) { return code - 100u <= 299u; }
    static constexpr bool auth_failure(unsigned int code) { return code == 401 || code == 403 || code == 407; }
    static constexpr bool ok_status(unsigned int code) { return code - 200u <= 99u; }
};
