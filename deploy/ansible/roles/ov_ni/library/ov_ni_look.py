#!/usr/bin/python3
# What the installer puts in place on a Linux host, looked at in one module run instead of one
# stat per file: for each named path, under its name in the result, whether it is there (as the
# stat module tells, without following a link), its mode and size, for a folder every file in it
# and its subfolders, and for the one named by checksum its SHA-256. Reads those files and nothing else; changes nothing.

DOCUMENTATION = r"""
module: ov_ni_look
short_description: Looks at the files that the ov_ni installer puts in place
description:
  - Tells for each path, under its name in the result, whether it exists, its mode and size, for
    a folder the files in it and its subfolders, and for the one named by O(checksum), its
    SHA-256. Changes nothing.
options:
  paths:
    description: The paths to look at, by name.
    type: dict
    required: true
  checksum:
    description: The name of the path whose SHA-256 is taken; empty takes none.
    type: str
    default: ""
"""

import hashlib
import os
import stat

from ansible.module_utils.basic import AnsibleModule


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
                                for name in names + [name for name in folders if os.path.islink(os.path.join(folder, name))])
    if withChecksum and stat.S_ISREG(status.st_mode):
        digest = hashlib.sha256()
        with open(path, "rb") as file:
            for piece in iter(lambda: file.read(1 << 20), b""):
                digest.update(piece)
        found["checksum"] = digest.hexdigest()
    return found


def main():
    module = AnsibleModule(
        argument_spec={"paths": {"type": "dict", "required": True}, "checksum": {"type": "str", "default": ""}},
        supports_check_mode=True)
    try:
        found = {name: Look(path, name == module.params["checksum"]) for name, path in module.params["paths"].items()}
    except OSError as error:
        module.fail_json(msg="%s: %s" % (error.filename, error.strerror))
    module.exit_json(changed=False, **found)


if __name__ == "__main__":
    main()
