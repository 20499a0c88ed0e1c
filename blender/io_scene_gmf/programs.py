# Finding and running ardune and belmire. Nothing here needs Blender, so that the rules can be
# read (and tried) on their own.
import os
import shutil
import subprocess
import sys

PROGRAMS = ("ardune", "belmire")


class ProgramError(Exception):
    """A failure to tell the user as it is: the message is complete and needs no traceback."""


def executable_name(program):
    return program + ".exe" if sys.platform == "win32" else program


def addon_folder():
    return os.path.dirname(os.path.abspath(__file__))


def candidates(program, folder=""):
    """The places looked at for a program, in order: the folder set in the preferences, the
    add-on's own folder (and its bin/ folder), then PATH."""
    name = executable_name(program)
    places = []
    if folder:
        places.append(os.path.join(os.path.expanduser(folder), name))
    places.append(os.path.join(addon_folder(), name))
    places.append(os.path.join(addon_folder(), "bin", name))
    return places


def find_program(program, folder=""):
    """The path of program, or ProgramError saying where it was looked for."""
    for path in candidates(program, folder):
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    found = shutil.which(executable_name(program))
    if found:
        return found
    looked = [p for p in candidates(program, folder)] + ["PATH"]
    raise ProgramError(
        "%s was not found (looked in: %s). Install gmf-tools, or set the folder that holds "
        "%s in the add-on's preferences (Edit > Preferences > Add-ons > GMF model format)."
        % (program, ", ".join(looked), executable_name(program)))


class Run:
    """The outcome of one run: its status and the lines it printed, stdout then stderr."""

    def __init__(self, status, lines):
        self.status = status
        self.lines = lines


def run(path, arguments):
    """Runs a program without a terminal or standard input (so it never waits for an answer)
    and collects what it printed. A program that cannot be started is a ProgramError. On
    Windows no console window opens for it."""
    name = os.path.basename(path)
    flags = getattr(subprocess, "CREATE_NO_WINDOW", 0) if sys.platform == "win32" else 0
    try:
        done = subprocess.run([path] + list(arguments), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              creationflags=flags)
    except OSError as e:
        raise ProgramError("%s could not be started (%s): %s" % (name, path, e.strerror or e))
    lines = []
    for stream in (done.stdout, done.stderr):
        text = stream.decode("utf-8", errors="replace").replace("\r\n", "\n")
        lines.extend(line for line in text.split("\n") if line.strip())
    return Run(done.returncode, lines)


def run_checked(path, arguments, what):
    """Runs a conversion, never with the system's dialogs (--no-dialogs: its messages and
    questions stay on its console); a failure is a ProgramError with its messages, and success
    gives the lines it printed (with --quiet: its warnings)."""
    result = run(path, ["--no-dialogs"] + list(arguments))
    if result.status != 0:
        said = "\n".join(result.lines) if result.lines else "no message"
        raise ProgramError("%s failed (exit status %d) %s:\n%s" %
                           (os.path.basename(path), result.status, what, said))
    return result.lines


def has_option(path, option):
    """Whether a program's --help lists option."""
    result = run(path, ["--help"])
    return result.status == 0 and any(option in line.split() or (option + ",") in line
                                      for line in result.lines)


def is_binary_model(file_path):
    """True for the binary form (it begins with GMI), False for the text form (GMA); a
    ProgramError for a file that is neither or cannot be read."""
    try:
        with open(file_path, "rb") as f:
            head = f.read(3)
    except OSError as e:
        raise ProgramError("%s cannot be read: %s" % (file_path, e.strerror or e))
    if head == b"GMI":
        return True
    if head == b"GMA":
        return False
    raise ProgramError("%s is not a GMF model: it begins neither with GMI (binary) nor with "
                       "GMA (text)." % file_path)
