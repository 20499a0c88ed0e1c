// The temporary files of the open outputs, in a table that a signal handler may walk: on every
// signal that ends a process by default and comes from outside it (a console's Ctrl-C,
// Ctrl-Break and close on Windows) the handler removes them before the process ends with the
// signal's usual status.
#pragma once

#include <cstdio>
#include <filesystem>
#ifndef _WIN32
#include <csignal>
#include <sys/types.h>
#endif

namespace gmf {

// Removes the temporary files of every open AtomicOutputFile on every signal that ends a
// process by default and comes from outside it (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,
// SIGALRM, ...; a console's Ctrl-C, Ctrl-Break and close on Windows) before the process ends
// with the signal's usual status; from the first such signal on no temporary file is made, and
// a second one waits for the first one's clean-up. Ignores SIGPIPE and SIGXFSZ, so that a closed
// pipe on standard output, or a write past a limit of file size, fails the write instead of
// ending the run. Idempotent; AtomicOutputFile calls it too.
void installSignalHandlers();

// A stretch in which this thread makes or removes a temporary file, or writes into a target in
// place: the ending signals are held off the thread, and a clean-up that one of them starts on
// another thread waits for the stretch to end, so that it neither misses a file being made nor
// reads a name being freed, nor leaves a target half written. ending(): a signal has come, and
// nothing is to be done.
class TempSection {
public:
    TempSection();
    ~TempSection();
    TempSection(const TempSection&) = delete;
    TempSection& operator=(const TempSection&) = delete;
    bool ending() const {
        return ending_;
    }

private:
    bool ending_ = false;
#ifndef _WIN32
    sigset_t previous_;
#endif
};

// Creates a new file exclusively under an unpredictable name in folder, never through a link
// planted there. The name is in the signal handler's table (slot) before the file exists, so
// that no signal finds the file there and its name not yet known; once a signal has come no file
// is made (EINTR). textMode: line feeds become CR LF on Windows. Sets errno and returns null on
// failure.
std::FILE* createTemp(const std::filesystem::path& folder, const std::filesystem::path& name, bool textMode,
                      std::filesystem::path& created, int& slot);

// Within a TempSection: takes the slot's name out of the table, for the caller to free with
// delete[] after the section; null after a signal, when the clean-up may be reading it (it stays,
// the process ending), and for -1.
const std::filesystem::path::value_type* takeTemp(int slot, const TempSection& section);
// Takes the slot's name out of the table and frees it (nothing for -1).
void unregisterTemp(int slot);

#ifndef _WIN32
// The permission bits of a new file, read once before any thread creates files (umask cannot
// be read without setting it); installSignalHandlers reads it.
mode_t newFileMode();
#endif

}  // namespace gmf
