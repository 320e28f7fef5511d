// The small calibration files that the camera writes itself: one key and
// one number per line, separated by white space.
//
// A rewrite goes to a temporary file in the same directory, is flushed to
// disk and renamed over the old file, so a crash never leaves it empty or
// half written.
#pragma once

#include <functional>
#include <string>

namespace director::detail {

// Calls onEntry(key, value) for every line that holds a key and a number, in
// file order, and onOther(line) for every other line that is not blank. Lines are read in
// pieces of at most 255 characters. False when the file cannot be opened or
// is not a regular file of a calibration file's size (a FIFO or a link to a
// device in its place would block or never end).
bool readCalibrationFile(std::string const& logicalPath, std::function<void(std::string const&, float)> const& onEntry,
                         std::function<void(std::string const&)> const& onOther);

// logicalPath is opened through the system root and named in log lines.
// False, with a log line, when any step fails; the old file is then intact.
bool writeFileAtomically(std::string const& logicalPath, std::string const& content);

} // namespace director::detail
