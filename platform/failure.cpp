#include "platform/failure.h"

#include <new>
#include <string>

#include "platform/terminal_text.h"

namespace gmf {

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
