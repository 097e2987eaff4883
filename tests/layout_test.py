#!/usr/bin/env python3
"""The layout's rules, read from the sources: python3 tests/layout_test.py SOURCE_DIR

  - Outside hosts/ and platform/, product code includes no system header
    (only the C++ library's, and the few libraries named below), opens no
    file with the C or C++ library, changes no file with std::filesystem
    and asks the system nothing about files either (what a name is, its
    times, the room, a directory's names, the current directory): the host
    answers that. The one change of the process, bdayctl's move to --dir,
    is made in bdayctl/main.cc, and the paths of the command line are made
    absolute before it.
  - In hosts/ and platform/, a source that includes a system header is
    named for its system: thing_posix.cc, thing_windows.cc.
  - Folders include one another downwards only: fileio/ includes only
    itself; the hosts only fileio/; the run (announcer/) only fileio/ and
    hosts/; text/ only fileio/; cli/ (what every command shares) only
    text/; platform/ only fileio/ and hosts/; operatorfile/ (bdayctl's
    file I/O) only those below it: fileio/, hosts/, platform/, text/ and
    cli/; nothing in the product includes bdayctl/, tests/, bench/ or
    fuzz/; and no two folders include each other, however indirectly.
  - bdayctl/ holds main.cc, command.h and one file per command of the table
    in main.cc, nothing else.
  - Each folder is one namespace: what a source of F/ declares is in
    bday::F (or a namespace inside it, or an unnamed one), and the
    libraries its CMakeLists.txt adds are named bday_F or bday_F_... (the
    command layer's bdayctl_...).

Each breach is printed as FILE:LINE: what; the exit status is 1 if any."""
import os
import re
import sys

PRODUCT = ["fileio", "hosts", "platform", "announcer", "text", "cli", "setup", "operatorfile",
           "userfile", "tonight", "findings", "newhost", "png", "bdayctl"]
SYSTEM_FOLDERS = {"hosts", "platform"}
# What each folder may include besides itself; a folder not named here may
# include any product folder but bdayctl/, as long as no cycle forms.
MAY_INCLUDE = {
    "fileio": set(),
    "hosts": {"fileio"},
    "announcer": {"fileio", "hosts"},
    "text": {"fileio"},
    "cli": {"text"},
    "platform": {"fileio", "hosts"},
    "operatorfile": {"fileio", "hosts", "platform", "text", "cli"},
}
# Headers that are not the C++ library's but not the system's either, and
# where they may be included.
LIBRARY_HEADERS = {
    "CLI/CLI.hpp": {"bdayctl"},      # CLI11, the command line
    "nlohmann/json.hpp": {"cli"},    # nlohmann::json, through cli/json_output.h
    "ansilove.h": {"png"},           # libansilove, in the PNG module alone
    "emmintrin.h": set(PRODUCT),     # the compiler's SSE2 intrinsics
}
# C and C++ library calls that open, remove or rename a file.
OPENS = re.compile(r"\b(fopen|freopen|_wfopen|_wfreopen|_fsopen|_wfsopen|tmpfile|tmpnam|popen|"
                   r"_popen|ifstream|ofstream|fstream|wifstream|wofstream|wfstream|filebuf|"
                   r"basic_filebuf|basic_ifstream|basic_ofstream|basic_fstream)\b")
# std::filesystem calls that change a file whatever their arguments.
CHANGES = {"create_directory", "create_directories", "create_hard_link", "create_symlink",
           "create_directory_symlink", "copy", "copy_file", "copy_symlink", "remove",
           "remove_all", "rename", "resize_file", "permissions"}
# (file, call) pairs allowed to change something: bdayctl moves to --dir.
ALLOWED_CHANGES = {("bdayctl/main.cc", "current_path")}
# std::filesystem calls and types that ask the system about files or the
# process's directory, whatever their arguments.
QUESTIONS = {"status", "symlink_status", "exists", "is_block_file", "is_character_file",
             "is_directory", "is_empty", "is_fifo", "is_other", "is_regular_file", "is_socket",
             "is_symlink", "last_write_time", "space", "file_size", "hard_link_count",
             "equivalent", "read_symlink", "canonical", "weakly_canonical", "absolute",
             "relative", "proximate", "temp_directory_path", "directory_iterator",
             "recursive_directory_iterator", "directory_entry"}
# The C library's and the systems' own questions, called by name.
SYSTEM_QUESTIONS = re.compile(
    r"(?<![\w.>])(?:::\s*)?(stat|lstat|fstat|fstatat|statx|stat64|lstat64|access|faccessat|"
    r"euidaccess|statvfs|fstatvfs|statfs|readlink|readlinkat|realpath|opendir|fdopendir|"
    r"readdir|scandir|getcwd|get_current_dir_name|_stat|_stat64|_wstat|_wstat64|_access|"
    r"_waccess|_getcwd|_wgetcwd|GetFileAttributes\w*|FindFirstFile\w*|GetDiskFreeSpace\w*|"
    r"GetCurrentDirectory\w*|GetFileInformationByHandle\w*)\s*\(")
# (file, call) pairs allowed to ask: the paths of bdayctl's command line are
# made absolute from where it was started, before it moves to --dir.
ALLOWED_QUESTIONS = {("bdayctl/main.cc", "absolute"), ("bdayctl/preview.cc", "absolute")}
SOURCE = re.compile(r"[^.].*\.(cc|h|cpp|hpp|c)$")  # hidden files are an editor's


def blank_literals_and_comments(text):
    """The text with every comment, string and character literal blanked
    (newlines kept, so line numbers hold)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not text[i - 1].isalnum()):
            open_paren = text.find("(", i)
            delimiter = text[i + 2:open_paren]
            end = text.find(")" + delimiter + '"', open_paren)
            end = n if end < 0 else end + len(delimiter) + 2
            out.append('""' + re.sub(r"[^\n]", " ", text[i + 2:end]))
            i = end
        elif c in "\"'" and not (c == "'" and i > 0 and text[i - 1].isalnum()):
            # A quote after a digit is a digit separator, not a literal.
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (j - i - 1) + (c if j < n else ""))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def call_arguments(code, open_paren):
    """The top-level arguments of the call whose "(" is at open_paren."""
    depth, start, args = 0, open_paren + 1, []
    for j in range(open_paren, len(code)):
        if code[j] in "([{":
            depth += 1
        elif code[j] in ")]}":
            depth -= 1
            if depth == 0:
                last = code[start:j].strip()
                if last or args:
                    args.append(last)
                return args
        elif code[j] == "," and depth == 1:
            args.append(code[start:j].strip())
            start = j + 1
    return args


def changes_a_file(name, args, error_codes):
    """Whether a std::filesystem call with these arguments changes a file
    (or, for current_path, the process)."""
    if name in CHANGES:
        return True
    # The reads: last_write_time(p) and (p, error); current_path() and (error).
    reads = 1 if name == "last_write_time" else 0
    if name not in ("last_write_time", "current_path"):
        return False
    if len(args) == reads:
        return False
    return not (len(args) == reads + 1 and args[-1] in error_codes)


def check(root):
    breaches = []
    graph = {folder: {} for folder in PRODUCT}

    def breach(path, line, what):
        breaches.append("%s:%d: %s" % (path, line, what))

    for folder in PRODUCT:
        for directory, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if not SOURCE.match(name):
                    continue
                full = os.path.join(directory, name)
                path = os.path.relpath(full, root).replace(os.sep, "/")
                with open(full, encoding="utf-8", errors="replace") as source:
                    text = source.read()
                lines = text.split("\n")
                names_code = blank_literals_and_comments(text)
                for found in re.finditer(r"\bnamespace\s+bday\b(?:\s*::\s*(\w+))?", names_code):
                    if found.group(1) != folder:
                        breach(path, names_code.count("\n", 0, found.start()) + 1,
                               "declares namespace bday%s: the sources of %s/ are bday::%s"
                               % ("::" + found.group(1) if found.group(1) else "", folder, folder))
                system_headers = []
                for number, line in enumerate(lines, 1):
                    included = re.match(r'\s*#\s*include\s*([<"])([^>"]+)[>"]', line)
                    if not included:
                        continue
                    kind, header = included.groups()
                    if kind == '"':
                        target = header.split("/")[0] if "/" in header else None
                        if target not in PRODUCT:
                            breach(path, number, '"%s" is not a header of a product folder'
                                   % header)
                        elif target != folder:
                            graph[folder].setdefault(target, (path, number))
                        continue
                    if re.fullmatch(r"[a-z_]+", header):
                        if header == "fstream" and folder not in SYSTEM_FOLDERS:
                            breach(path, number, "<fstream> opens files: use the host seam or "
                                   "platform/")
                        continue
                    if header in LIBRARY_HEADERS:
                        if folder not in LIBRARY_HEADERS[header]:
                            breach(path, number, "<%s> belongs to %s" % (
                                header, ", ".join(sorted(LIBRARY_HEADERS[header]))))
                        continue
                    system_headers.append((number, header))
                if folder in SYSTEM_FOLDERS:
                    if system_headers and not re.search(r"_(posix|windows)\.(cc|h)$", name):
                        number, header = system_headers[0]
                        breach(path, number, "<%s> in a file not named thing_posix or "
                               "thing_windows" % header)
                    continue
                for number, header in system_headers:
                    breach(path, number, "<%s> is a system header: only hosts/ and platform/ "
                           "include one" % header)
                # The includes are checked above; their names are not calls.
                code = re.sub(r"(?m)^[ \t]*#[ \t]*include.*$", "",
                              blank_literals_and_comments(text))
                line_of = lambda at: code.count("\n", 0, at) + 1
                for found in OPENS.finditer(code):
                    breach(path, line_of(found.start()), "%s opens a file: use the host seam or "
                           "platform/" % found.group(1))
                for found in re.finditer(r"(?:\bstd|(?<![\w:]))\s*::\s*(remove|rename|system)\s*\(",
                                         code):
                    args = call_arguments(code, found.end() - 1)
                    # std::remove(first, last, value) is the algorithm.
                    if found.group(1) != "remove" or len(args) < 3:
                        breach(path, line_of(found.start()), "%s() changes a file: use "
                               "platform/" % found.group(1))
                # std::filesystem under its own name or an alias of it.
                aliases = {"filesystem"} | set(re.findall(
                    r"namespace\s+(\w+)\s*=\s*(?:::)?\s*std\s*::\s*filesystem\s*;", code))
                for found in re.finditer(r"using\s+(namespace\s+)?(?:::)?\s*std\s*::\s*"
                                         r"filesystem\b", code):
                    breach(path, line_of(found.start()), "a using of std::filesystem hides "
                           "its calls from this check: name them fs::")
                error_codes = set(re.findall(r"\berror_code\s*&?\s*(\w+)", code))
                qualified = r"\b(?:%s)\s*::\s*(\w+)\s*\(" % "|".join(sorted(aliases))
                for found in re.finditer(qualified, code):
                    call = found.group(1)
                    args = call_arguments(code, found.end() - 1)
                    if changes_a_file(call, args, error_codes) and \
                            (path, call) not in ALLOWED_CHANGES:
                        breach(path, line_of(found.start()), "std::filesystem::%s changes %s: "
                               "use platform/" % (call, "the process's directory"
                                                  if call == "current_path" else "a file"))
                    elif call == "current_path" and (path, call) not in ALLOWED_CHANGES:
                        breach(path, line_of(found.start()), "std::filesystem::current_path "
                               "asks the system: ask the host (Host::CurrentDirectory)")
                named = r"\b(?:%s)\s*::\s*(\w+)\b" % "|".join(sorted(aliases))
                for found in re.finditer(named, code):
                    call = found.group(1)
                    if call in QUESTIONS and (path, call) not in ALLOWED_QUESTIONS:
                        breach(path, line_of(found.start()), "std::filesystem::%s asks the "
                               "system about files: ask the host (fileio/host.h)" % call)
                for found in SYSTEM_QUESTIONS.finditer(code):
                    breach(path, line_of(found.start()), "%s() asks the system about files: "
                           "ask the host (fileio/host.h)" % found.group(1))

    # Each folder's libraries carry its name.
    for folder in PRODUCT:
        lists = os.path.join(root, folder, "CMakeLists.txt")
        if not os.path.exists(lists):
            continue
        with open(lists, encoding="utf-8") as cmake:
            cmake_text = cmake.read()
        for found in re.finditer(r"add_library\(\s*([\w-]+)", cmake_text):
            target = found.group(1)
            prefix = "bdayctl" if folder == "bdayctl" else "bday_" + folder
            if target != prefix and not target.startswith(prefix + "_"):
                breach(folder + "/CMakeLists.txt", cmake_text.count("\n", 0, found.start()) + 1,
                       "the library %s of %s/ is not named %s or %s_..." % (target, folder,
                                                                             prefix, prefix))

    # Downwards only.
    for folder, targets in graph.items():
        for target, (path, number) in sorted(targets.items()):
            allowed = MAY_INCLUDE.get(folder)
            if target == "bdayctl" or (allowed is not None and target not in allowed):
                breach(path, number, "%s/ includes %s/, which it must not" % (folder, target))
    state = {}

    def visit(folder, trail):
        state[folder] = "open"
        for target in sorted(graph[folder]):
            if state.get(target) == "open":
                cycle = trail[trail.index(target):] + [target]
                path, number = graph[folder][target]
                breach(path, number, "folders include each other: " + " -> ".join(cycle))
            elif target not in state:
                visit(target, trail + [target])
        state[folder] = "done"

    for folder in PRODUCT:
        if folder not in state:
            visit(folder, [folder])

    # bdayctl/: main.cc, command.h and the files of the table's commands.
    with open(os.path.join(root, "bdayctl", "main.cc"), encoding="utf-8") as main:
        table = re.search(r"kCommands\[\]\s*=\s*\{(.*?)\n\};", main.read(), re.S)
    commands = re.findall(r'\{"([a-z-]+)",', table.group(1)) if table else []
    if not commands:
        breach("bdayctl/main.cc", 1, "no table of commands (kCommands) found")
    expected = {"main.cc", "command.h"} | {c.replace("-", "_") + ".cc" for c in commands}
    # Sources only: an editor's backup beside them is not part of the tree.
    present = {name for name in os.listdir(os.path.join(root, "bdayctl")) if SOURCE.match(name)}
    for extra in sorted(present - expected):
        breach("bdayctl/" + extra, 1, "bdayctl/ holds main.cc, command.h and one file per "
               "command: this belongs in a folder of its concern")
    for missing in sorted(expected - present):
        breach("bdayctl/" + missing, 1, "a command of the table without its file")
    return breaches


def main():
    if len(sys.argv) != 2:
        print("usage: layout_test.py SOURCE_DIR", file=sys.stderr)
        return 2
    breaches = check(sys.argv[1])
    for line in breaches:
        print(line)
    if breaches:
        print("%d breaches of the layout's rules" % len(breaches))
        return 1
    print("the layout's rules hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
