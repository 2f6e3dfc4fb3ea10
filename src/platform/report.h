// Reports on standard error: the silent installation's only output, which must never hold it up.
#pragma once

#include <string>

namespace platform
{

// Writes Text, lines that end with '\n', to standard error with the platform's line ends, each
// line whole or none of it, and never waits for a reader that does not read: where the stream
// cannot take a line at once (a pipe that nobody reads), that line and the rest are dropped.
// Writing can neither end nor stop the process (a reader that has gone, a file-size limit).
// Nothing is written where there is no standard error, nor on Linux to a terminal, which cannot
// tell whether it has room for a whole line.
void ReportOnStandardError(const std::string& Text);

} // namespace platform
