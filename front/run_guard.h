// The last stop for a failure: whatever a program's body lets out (an allocation failure, a
// system error) ends the run with a message on standard error and status 1, never with
// std::terminate. Objects unwind first, so an output file not yet committed is discarded.
#pragma once

#include <cstdio>
#include <exception>
#include <string_view>

namespace gmf {

// Opens /dev/null on any of standard input, output and error that is closed when the program
// starts (a daemon, a cron job, `>&-`), so that no file the run makes takes their numbers and
// receives its console lines. The first call of main, before any file is made.
void openStandardStreams() noexcept;

// "Error: " and what failed, for an exception caught at the top of a run or a conversion.
// Allocates nothing for an allocation failure.
void reportFailure(std::FILE* stream, const std::exception* failure) noexcept;

template <class Body>
int statusOf(Body&& body) noexcept {
    try {
        try {
            return body();
        } catch (const std::exception& e) {
            reportFailure(stderr, &e);
        } catch (...) {
            reportFailure(stderr, nullptr);
        }
    } catch (...) {
    }
    return 1;
}

}  // namespace gmf
