#include "front/run_guard.h"

#include <cerrno>
#include <new>
#include <string>

#include "platform/ui/terminal_text.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace gmf {

void openStandardStreams() noexcept {
#ifndef _WIN32
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free number: fd itself, the lower ones being open by now.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened > 2) close(opened);
    }
#endif
}

void reportFailure(std::FILE* stream, const std::exception* failure) noexcept {
    if (!failure) {
        std::fputs("Error: the run failed for a reason it could not name\n", stream);
    } else if (dynamic_cast<const std::bad_alloc*>(failure)) {
        std::fputs("Error: not enough memory to finish\n", stream);
    } else {
        try {
            writeToConsole(stream, "Error: " + std::string(failure->what()) + "\n");
        } catch (...) {
            std::fputs("Error: not enough memory to finish\n", stream);
        }
    }
    std::fflush(stream);
}

}  // namespace gmf
