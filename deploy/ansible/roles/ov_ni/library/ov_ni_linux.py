#!/usr/bin/python3
# The host's side of the role on a Linux host, in one module run per step: it removes the named
# files the installer puts in place, or runs an installer copied to the host within a time limit,
# and then looks at those files. The role's action (action_plugins/ov_ni.py) decides what to do;
# this module never decides.

DOCUMENTATION = r"""
module: ov_ni_linux
short_description: Looks at, installs or removes the files that the ov_ni installer puts in place
description:
  - Removes the files named in O(remove), or runs the installer of O(install), then tells for each
    of O(places), under its name in RV(found), whether it exists, its mode and size, for a folder
    the files in it, and for the program its SHA-256 when O(checksum) asks.
options:
  places:
    description: The program folder, the program and the two shortcuts, by name.
    type: dict
    required: true
  checksum:
    description: Take the program's SHA-256.
    type: bool
    default: false
  remove:
    description: >-
      The names of the files to remove, of V(program), V(start_menu) and V(desktop). The program
      goes first, with its folder when nothing else is in it; a failure ends the module, so that
      the shortcuts stay where the program could not be removed.
    type: list
    elements: str
    default: []
  install:
    description: >-
      The installer to run as C(src), the installer copied to the host; C(sha256), what its record
      names; C(arguments); C(timeout) in seconds, 0 or less for none; C(folder), where its private copy
      is made, empty for the host's temporary folder. The copy is removed whatever happens.
    type: dict
"""

import hashlib
import os
import shutil
import signal
import stat
import subprocess
import tempfile

from ansible.module_utils.basic import AnsibleModule


def Sha256(file):
    digest = hashlib.sha256()
    for piece in iter(lambda: file.read(1 << 20), b""):
        digest.update(piece)
    return digest.hexdigest()


def Look(path, withChecksum):
    try:
        status = os.lstat(path)
    except FileNotFoundError:
        return {"exists": False, "path": path}
    found = {"exists": True, "path": path, "mode": "%04o" % stat.S_IMODE(status.st_mode),
             "size": status.st_size, "isdir": stat.S_ISDIR(status.st_mode)}
    if stat.S_ISDIR(status.st_mode):
        # Links to folders are files here: removing the folder removes the link, not what it names.
        found["files"] = sorted(os.path.join(folder, name) for folder, folders, names in os.walk(path)
                                for name in names + [name for name in folders
                                                     if os.path.islink(os.path.join(folder, name))])
    if withChecksum and stat.S_ISREG(status.st_mode):
        with open(path, "rb") as file:
            found["checksum"] = Sha256(file)
    return found


def LookAll(places, withChecksum):
    return {name: Look(path, withChecksum and name == "program") for name, path in places.items()}


def Delete(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    else:
        os.unlink(path)


# The program first, then its folder when the program was all it held, then the shortcuts; the
# paths removed (or, in check mode, that would be) in order.
def Remove(module, places, names):
    found = LookAll(places, False)
    removed = []
    for name in sorted(names, key=lambda name: name != "program"):
        if not found[name]["exists"]:
            continue
        if not module.check_mode:
            Delete(places[name])
        removed.append(places[name])
        others = [file for file in found["folder"].get("files", []) if file != places["program"]]
        if name == "program" and found["folder"].get("isdir") and not others:
            if not module.check_mode:
                Delete(places["folder"])
            removed.append(places["folder"])
    return removed


# Ends what is left of a session (the program may have ended just as its time was up).
def Stop(session, sig):
    try:
        os.killpg(session, sig)
    except ProcessLookupError:
        pass


# Runs the program in a session of its own, so that the time limit stops it and everything it
# started; it reports a failure's reason on standard error when asked to.
def Run(argv, timeout):
    try:
        process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   env=dict(os.environ, OV_NI_REPORT_FAILURE="1"), start_new_session=True)
    except OSError as error:
        return {"started": False, "timed_out": False, "reason": "%s: %s" % (error.filename, error.strerror)}
    try:
        errors = process.communicate(timeout=timeout if timeout > 0 else None)[1]
    except subprocess.TimeoutExpired:
        Stop(process.pid, signal.SIGTERM)
        try:
            process.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            Stop(process.pid, signal.SIGKILL)
            process.communicate()
        return {"started": True, "timed_out": True}
    return {"started": True, "timed_out": False, "rc": process.returncode,
            "reason": errors.decode("utf-8", "replace").strip()}


# The installer copied into a new folder that only root can enter, checked against its record
# there, and run from it; the copy is removed whatever happens.
def Install(module, install):
    folder = None
    try:
        folder = tempfile.mkdtemp(prefix="ov_ni-deploy.", dir=install["folder"] or None)
        copy = os.path.join(folder, "ov_ni-setup")
        with open(install["src"], "rb") as source, open(copy, "xb") as target:
            shutil.copyfileobj(source, target)
        with open(copy, "rb") as file:
            sha256 = Sha256(file)
        if sha256 != install["sha256"]:
            return {"started": False, "timed_out": False,
                    "reason": "its copy on the host has the SHA-256 %s, not %s" % (sha256, install["sha256"])}
        os.chmod(copy, 0o700)
        return Run([copy] + install["arguments"], int(install["timeout"]))
    finally:
        if folder:
            shutil.rmtree(folder, ignore_errors=True)


def main():
    module = AnsibleModule(
        argument_spec={"places": {"type": "dict", "required": True}, "checksum": {"type": "bool", "default": False},
                       "remove": {"type": "list", "elements": "str", "default": []}, "install": {"type": "dict"}},
        supports_check_mode=True)
    result = {"changed": False}
    try:
        if module.params["remove"]:
            result["removed"] = Remove(module, module.params["places"], module.params["remove"])
            result["changed"] = bool(result["removed"])
        if module.params["install"] and not module.check_mode:
            result["run"] = Install(module, module.params["install"])
            result["changed"] = result["run"].get("rc") == 0
        result["found"] = LookAll(module.params["places"], module.params["checksum"])
    except OSError as error:
        module.fail_json(msg="%s: %s" % (error.filename, error.strerror), **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
