// The swunpack command line: parses it, opens the input, runs one command and
// ends the process with 0 for success and 1 otherwise.
#pragma once

namespace swunpack {

enum SWUNPACK_CMD {
    SWUNPACK_NO_COMMAND = 0,
    SWUNPACK_EXTRACT = 1,
    SWUNPACK_VIEW = 2,
    SWUNPACK_VIEW_VERSION = 3,
    SWUNPACK_VIEW_PERIPHERAL_VERSION = 4,
    SWUNPACK_CHECK = 5,
    SWUNPACK_TARGETLST = 6,
    SWUNPACK_EXTRACT_HEADER = 7,
};

[[noreturn]] void swunpack(int argc, char** argv);

} // namespace swunpack
