#!/usr/bin/python3
# The role's Linux module's steps (library/ov_ni_linux.py) on files of a temporary folder in the
# test's folder: the run of an installer (its reason on standard error, no limit for a time of 0
# or less, the whole session stopped when the time is up, a program that cannot start), the
# private copy checked against the record and removed after the run, and the removal's order and
# what it keeps. deploy_ansible runs the module over SSH on hosts of this machine.
#   deploy_linux_module.py <deploy/ansible> <test folder>
import hashlib
import importlib.util
import os
import sys
import tempfile
import time
import types
import unittest

deploy, folder = sys.argv.pop(1), os.path.abspath(sys.argv.pop(1))
os.makedirs(folder, exist_ok=True)
loaded = importlib.util.spec_from_file_location("ov_ni_linux", deploy + "/roles/ov_ni/library/ov_ni_linux.py")
module = importlib.util.module_from_spec(loaded)
loaded.loader.exec_module(module)


def Alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as file:
            return file.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


# A process sent a signal is gone within a few seconds (it closes its files, and so ends the run's
# wait, just before it is gone).
def Ends(pid):
    for _ in range(50):
        if not Alive(pid):
            return True
        time.sleep(0.1)
    return False


class LinuxModule(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(dir=folder)
        self.folder = self.work.name

    def tearDown(self):
        self.work.cleanup()

    def Script(self, name, text):
        path = os.path.join(self.folder, name)
        with open(path, "w") as file:
            file.write("#!/bin/sh\n" + text + "\n")
        os.chmod(path, 0o755)
        return path

    # <what the program does>, <time limit>, <what Run tells>
    runs = [
        ('echo "asked: $OV_NI_REPORT_FAILURE" >&2; exit 1', 0,
         {"started": True, "timed_out": False, "rc": 1, "reason": "asked: 1"}),
        ("sleep 0.2", -1, {"started": True, "timed_out": False, "rc": 0, "reason": ""}),
        ("sleep 0.2", 0, {"started": True, "timed_out": False, "rc": 0, "reason": ""}),
        ("exit 0", 30, {"started": True, "timed_out": False, "rc": 0, "reason": ""}),
    ]

    def test_run_tells_how_the_program_ended(self):
        for text, timeout, told in self.runs:
            with self.subTest(program=text, timeout=timeout):
                self.assertEqual(module.Run([self.Script("program", text)], timeout), told)

    def test_time_limit_stops_the_program_and_what_it_started(self):
        pidFile = os.path.join(self.folder, "child")
        told = module.Run([self.Script("program", "sleep 600 >/dev/null 2>&1 & echo $! > %s; wait" % pidFile)], 1)
        self.assertEqual(told, {"started": True, "timed_out": True})
        with open(pidFile) as file:
            self.assertTrue(Ends(int(file.read())))

    def test_a_program_that_cannot_start(self):
        missing = os.path.join(self.folder, "missing")
        self.assertEqual(module.Run([missing], 5), {"started": False, "timed_out": False,
                                                    "reason": missing + ": No such file or directory"})

    def Install(self, program, sha256):
        return module.Install(types.SimpleNamespace(check_mode=False), {
            "src": program, "sha256": sha256, "arguments": ["-installglobal", "-desktopicon"], "timeout": 30,
            "folder": self.folder})

    def Copies(self):
        return [name for name in os.listdir(self.folder) if name.startswith("ov_ni-deploy.")]

    def test_install_runs_a_private_copy_with_the_switches_and_removes_it(self):
        program = self.Script("setup", 'echo "$(stat -c %a "$(dirname "$0")") $0 $*" >&2; exit 1')
        with open(program, "rb") as file:
            told = self.Install(program, hashlib.sha256(file.read()).hexdigest())
        mode, copy, switches = told["reason"].split(" ", 2)
        self.assertEqual((told["rc"], mode, switches), (1, "700", "-installglobal -desktopicon"))
        self.assertEqual(os.path.dirname(os.path.dirname(copy)), self.folder)
        self.assertEqual(self.Copies(), [])

    def test_install_refuses_a_copy_that_is_not_the_records(self):
        program = self.Script("setup", "exit 0")
        told = self.Install(program, "0" * 64)
        self.assertFalse(told["started"])
        self.assertRegex(told["reason"], "^its copy on the host has the SHA-256 [0-9a-f]{64}, not 0{64}$")
        self.assertEqual(self.Copies(), [])

    # The installer's places in a new folder, with the files named there (a name that is no place:
    # a file of another in the program folder).
    def Places(self, *present):
        base = tempfile.mkdtemp(dir=self.folder)
        places = {"folder": os.path.join(base, "opt"), "program": os.path.join(base, "opt", "ov_ni"),
                  "start_menu": os.path.join(base, "ov_ni.desktop"), "desktop": os.path.join(base, "Desktop.desktop")}
        os.makedirs(places["folder"])
        for name in present:
            with open(places.get(name, os.path.join(places["folder"], name)), "w"):
                pass
        return places

    def Left(self, places):
        return sorted([name for name in places if os.path.lexists(places[name])]
                      + (os.listdir(places["folder"]) if os.path.isdir(places["folder"]) else []))

    # <files there>, <names removed>, <check mode>, <what is told removed>, <what is left: places,
    # and the names in the program folder>
    removals = [
        (["program", "start_menu", "desktop"], ["start_menu", "desktop", "program"], False,
         ["program", "folder", "start_menu", "desktop"], []),
        (["program", "start_menu", "notes.txt"], ["program", "start_menu", "desktop"], False,
         ["program", "start_menu"], ["folder", "notes.txt"]),
        (["program", "start_menu", "desktop"], ["program", "start_menu", "desktop"], True,
         ["program", "folder", "start_menu", "desktop"], ["folder", "program", "ov_ni", "start_menu", "desktop"]),
        (["program", "start_menu", "desktop"], ["desktop"], False, ["desktop"], ["folder", "program", "ov_ni", "start_menu"]),
        ([], ["program", "start_menu", "desktop"], False, [], ["folder"]),
    ]

    def test_removal_takes_the_program_first_and_its_folder_only_when_empty(self):
        for present, names, checkMode, told, left in self.removals:
            with self.subTest(present=present, names=names, checkMode=checkMode):
                places = self.Places(*present)
                removed = module.Remove(types.SimpleNamespace(check_mode=checkMode), places, names)
                self.assertEqual(removed, [places[name] for name in told])
                self.assertEqual(self.Left(places), sorted(left))


if __name__ == "__main__":
    unittest.main()
