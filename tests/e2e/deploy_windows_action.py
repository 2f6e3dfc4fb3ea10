#!/usr/bin/python3
# The role's action on Windows hosts, which no host here can run: the host's module runs are
# answered as the ansible.windows modules answer, from a table per case, so that what the action
# runs, in which order, what it concludes and how it fails are checked; and the script that runs
# the installer takes exactly the parameters that the action gives it. The installer and its
# record are files of a temporary folder in the test's folder.
#   deploy_windows_action.py <deploy/ansible> <test folder>
import hashlib
import importlib.util
import json
import ntpath
import os
import re
import sys
import tempfile
import types
import unittest

deploy, folder = sys.argv.pop(1), os.path.abspath(sys.argv.pop(1))
os.makedirs(folder, exist_ok=True)
# Ansible makes its temporary folder when it is first imported: in the test's own folder.
work = tempfile.TemporaryDirectory(dir=folder)
os.environ.update(ANSIBLE_HOME=work.name, ANSIBLE_LOCAL_TEMP=os.path.join(work.name, "tmp"))
loaded = importlib.util.spec_from_file_location("ov_ni_action", deploy + "/roles/ov_ni/action_plugins/ov_ni.py")
action_plugin = importlib.util.module_from_spec(loaded)
loaded.loader.exec_module(action_plugin)
from ansible.errors import AnsibleActionFail  # noqa: E402  (once Ansible's folder is the test's)

PLACES = action_plugin.PLACES["Windows"]
TEMP = "C:\\Users\\admin\\AppData\\Local\\Temp\\ansible-tmp-1"
PRODUCT = b"the product"
ARGUMENTS = {"ov_ni_installer_windows": "", "ov_ni_desktop_icon": True, "ov_ni_usb_driver": False,
             "ov_ni_force": False, "ov_ni_timeout": 600, "ov_ni_windows_signer": "", "ov_ni_linux_temp": ""}


def Stat(exists, **more):
    return {"changed": False, "stat": dict(exists=exists, **more)}


def Program(current=True):
    product = PRODUCT if current else b"another product"
    return Stat(True, checksum=hashlib.sha256(product).hexdigest(), size=len(product),
                path="C:\\Program Files\\ov_ni\\ov_ni.exe")


CURRENT = [Program(), Stat(True), Stat(True)]
MISSING = [Stat(False), Stat(True), Stat(True)]


def Ran(**outcome):
    return {"changed": outcome.get("rc") == 0, "result": outcome}


def Removed(changed=True):
    return {"changed": changed}


class WindowsAction(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(dir=work.name)
        self.setup = os.path.join(self.folder.name, "ov_ni-setup.exe")
        with open(self.setup, "wb") as file:
            file.write(b"the installer")
        self.record = {"product": "ov_ni", "version": "2.8", "sha256": hashlib.sha256(PRODUCT).hexdigest(),
                       "size": len(PRODUCT), "installer_sha256": hashlib.sha256(b"the installer").hexdigest()}
        with open(self.setup + ".product.json", "w") as file:
            json.dump(self.record, file)

    def tearDown(self):
        self.folder.cleanup()

    # The action with the host faked: each module run takes the next answer; the runs, the
    # temporary folder and the transfer are recorded in self.calls.
    def Action(self, answers, checkMode=False):
        action = object.__new__(action_plugin.ActionModule)
        action.mWindows, action.mPlaces, action.mTaskVars = True, PLACES, {}
        action._task = types.SimpleNamespace(check_mode=checkMode, diff=False)
        shell = types.SimpleNamespace(tmpdir=None, join_path=ntpath.join)
        action._connection = types.SimpleNamespace(_shell=shell)
        self.calls, answers = [], list(answers)

        def MakeTemporaryFolder():
            shell.tmpdir = TEMP
            self.calls.append(("temporary folder", None))
            return TEMP

        def Execute(module_name, module_args, task_vars):
            self.calls.append((module_name.split(".")[-1], module_args))
            return answers.pop(0)
        action._make_tmp_path = MakeTemporaryFolder
        action._transfer_file = lambda local, remote: self.calls.append(("transfer", (local, remote)))
        action._fixup_perms2 = lambda paths: paths
        action._execute_module = Execute
        return action

    def Names(self):
        return [name for name, _ in self.calls]

    def Present(self, answers, checkMode=False, **arguments):
        return self.Action(answers, checkMode).Present(dict(ARGUMENTS, ov_ni_installer_windows=self.setup, **arguments))

    def test_current_host_is_only_looked_at(self):
        result = self.Present(CURRENT)
        self.assertEqual(self.Names(), ["win_stat"] * 3)
        self.assertEqual([arguments["path"] for _, arguments in self.calls],
                         [PLACES["program"], PLACES["start_menu"], PLACES["desktop"]])
        self.assertEqual([arguments["get_checksum"] for _, arguments in self.calls], [True, False, False])
        self.assertEqual((result["changed"], result["msg"]), (False, "ov_ni 2.8 is installed"))
        self.assertEqual(result["ansible_facts"], {"ov_ni_installed_version": "2.8", "ov_ni_differences": []})

    def test_missing_program_is_installed_from_a_copy_and_looked_at_again(self):
        result = self.Present(MISSING + [Ran(started=True, timed_out=False, rc=0, reason="")] + CURRENT,
                              ov_ni_windows_signer="CN=Lab")
        self.assertEqual(self.Names(), ["win_stat"] * 3 + ["temporary folder", "transfer", "win_powershell"]
                         + ["win_stat"] * 3)
        copy = TEMP + "\\ov_ni-setup.exe"
        self.assertEqual(self.calls[4][1], (self.setup, copy))
        self.assertEqual(self.calls[5][1]["parameters"], {
            "Path": copy, "Sha256": self.record["installer_sha256"], "Signer": "CN=Lab",
            "Arguments": ["-installglobal", "-desktopicon"], "Timeout": 600})
        self.assertEqual((result["changed"], result["msg"]), (True, "ov_ni 2.8 is installed"))
        self.assertEqual(result["diff"], [{"prepared": "ov_ni 2.8 will be installed: no program " + PLACES["program"]}])

    def test_run_script_takes_the_parameters_it_is_given(self):
        self.Present(MISSING + [Ran(started=True, timed_out=False, rc=0, reason="")] + CURRENT)
        declared = re.search(r"param\(([^)]*)\)", action_plugin.WINDOWS_RUN).group(1)
        self.assertEqual(set(re.findall(r"\$(\w+)", declared)), set(self.calls[5][1]["parameters"]))

    def test_check_mode_tells_and_copies_nothing(self):
        result = self.Present([Program(current=False), Stat(True), Stat(False)], checkMode=True)
        self.assertEqual(self.Names(), ["win_stat"] * 3)
        self.assertEqual(result["msg"], "ov_ni 2.8 would be installed: the program %s is not the product of %s; "
                                        "no shortcut %s" % (PLACES["program"], self.setup, PLACES["desktop"]))
        self.assertEqual((result["changed"], result["ansible_facts"]["ov_ni_installed_version"]), (True, ""))

    # <what the run script answered>, <what the host fails with>
    failures = [
        (Ran(refused="it is signed by CN=Other"), "ov_ni: refused, not run: {setup} is not signed by CN=Lab "
                                                  "(ov_ni_windows_signer): it is signed by CN=Other"),
        (Ran(started=True, timed_out=True), "ov_ni-setup did not end within the time limit of 600 s (ov_ni_timeout) "
                                            "and was stopped"),
        (Ran(started=False, timed_out=False, reason="The system cannot find the file specified"),
         "ov_ni-setup did not start: The system cannot find the file specified"),
        (Ran(started=True, timed_out=False, rc=1, reason="Unable to create target folder"),
         "ov_ni-setup exited with code 1: Unable to create target folder"),
        (Ran(started=True, timed_out=False, rc=1, reason=""), "ov_ni-setup exited with code 1: (nothing on standard error)"),
        ({"failed": True, "msg": "Access is denied"}, "Access is denied"),
    ]

    def test_a_failed_run_fails_the_host_with_what_happened(self):
        for answer, message in self.failures:
            with self.subTest(message=message):
                with self.assertRaises(AnsibleActionFail) as failure:
                    self.Present(MISSING + [answer], ov_ni_windows_signer="CN=Lab")
                self.assertEqual(failure.exception.message, message.format(setup=self.setup))
                self.assertEqual(self.Names()[-1], "win_powershell")

    def test_installed_files_that_are_not_the_records_product_fail_the_host(self):
        with self.assertRaises(AnsibleActionFail) as failure:
            self.Present(MISSING + [Ran(started=True, timed_out=False, rc=0, reason="")]
                         + [Program(current=False), Stat(True), Stat(True)])
        self.assertEqual(failure.exception.message, "ov_ni: installed, but the program %s is not the product of %s: "
                         "is %s.product.json the record of this installer?" % (PLACES["program"], self.setup, self.setup))

    def test_usb_driver_is_refused_before_the_host_is_reached(self):
        with self.assertRaisesRegex(AnsibleActionFail, "nobody sees over WinRM"):
            self.Present([], ov_ni_usb_driver=True)
        self.assertEqual(self.calls, [])

    def test_desktop_entry_not_asked_for_is_removed_from_a_current_host(self):
        result = self.Present(CURRENT + [Removed()], ov_ni_desktop_icon=False)
        self.assertEqual(self.Names(), ["win_stat"] * 3 + ["win_file"])
        self.assertEqual(self.calls[3][1], {"path": PLACES["desktop"], "state": "absent"})
        self.assertEqual((result["changed"], result["msg"]), (True, "ov_ni 2.8 is installed"))
        self.assertEqual(result["diff"], action_plugin.Removals([PLACES["desktop"]]))

    def Remove(self, answers):
        return self.Action(answers).Remove(["program", "start_menu", "desktop"])

    def test_removal_takes_the_program_first_and_its_folder_when_it_held_nothing_else(self):
        folder = Stat(True, isdir=True, path="C:\\Program Files\\ov_ni")
        # <files win_find finds after the program's removal>, <is the folder removed>
        for files, folderRemoved in [([], True), ([{"path": "C:\\Program Files\\ov_ni\\ov_ni.exe"}], True),
                                     ([{"path": "C:\\Program Files\\ov_ni\\notes.txt"}], False)]:
            with self.subTest(files=files):
                result = self.Remove([Removed(), folder, {"files": files}] + ([Removed()] if folderRemoved else [])
                                     + [Removed(), Removed(changed=False)])
                self.assertEqual(self.Names(), ["win_file", "win_stat", "win_find"] + ["win_file"] * (3 if folderRemoved else 2))
                self.assertEqual(self.calls[2][1]["paths"], "C:\\Program Files\\ov_ni")
                removed = [PLACES["program"]] + ([PLACES["folder"]] if folderRemoved else []) + [PLACES["start_menu"]]
                self.assertEqual(result["msg"], "ov_ni: removed: " + ", ".join(removed))
                self.assertEqual((result["changed"], result["diff"]), (True, action_plugin.Removals(removed)))

    def test_removal_where_the_program_cannot_be_deleted_keeps_the_shortcuts(self):
        with self.assertRaisesRegex(AnsibleActionFail, "^The process cannot access the file"):
            self.Remove([{"failed": True, "msg": "The process cannot access the file"}])
        self.assertEqual(self.Names(), ["win_file"])

    def test_removal_of_nothing_changes_nothing(self):
        result = self.Remove([Removed(changed=False), Stat(False), Removed(changed=False), Removed(changed=False)])
        self.assertEqual(self.Names(), ["win_file", "win_stat", "win_file", "win_file"])
        self.assertEqual((result["changed"], result["msg"]), (False, "ov_ni: nothing to remove"))


if __name__ == "__main__":
    unittest.main()
