"""How the package writes a file: as the command's -o does."""
import os
import secrets
import shutil
import stat


def refuse_same_file(source, target):
    """Refuses a target that is the source, by any name or link: writing it
    would destroy the input."""
    try:
        if os.path.samefile(source, target):  # the same device and inode
            # The command's -o says the same.
            raise shutil.SameFileError(f"tavrinel: {os.fsdecode(target)}: the output is the input file "
                                       f"({os.fsdecode(source)})")
    except FileNotFoundError:
        pass


def replace(target, write):
    """Calls write(path) on a new file beside target, then renames it over
    target: a reader of target never sees half a file, and a failure leaves
    target as it was.  The new file gets the target's permissions if it
    exists, else those of a new file.

    A symbolic link is followed: the file it names is replaced and the link
    kept, as sed --follow-symlinks does.  A target that is no regular file
    (a device such as /dev/null, a FIFO) cannot be put in the place of:
    write(path) writes into it as it is, and its errors (/dev/full: no
    space left) are raised."""
    target = os.fsdecode(target)
    try:
        if not stat.S_ISREG(os.stat(target).st_mode):
            write(target)  # by the name given, which the system follows (/dev/stdout too)
            return
    except FileNotFoundError:
        pass
    target = os.path.realpath(target)
    folder, name = os.path.split(target)
    while True:
        temporary = os.path.join(folder, f".{name}.{secrets.token_hex(4)}.part")
        try:
            os.close(os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666))
            break
        except FileExistsError:
            continue
    try:
        write(temporary)
        try:
            os.chmod(temporary, stat.S_IMODE(os.stat(target).st_mode))
        except FileNotFoundError:
            pass
        os.replace(temporary, target)
    except BaseException:
        os.unlink(temporary)
        raise
