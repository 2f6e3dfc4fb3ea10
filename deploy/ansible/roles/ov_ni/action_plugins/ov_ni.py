# The role in one task per host. On the controller: the role's variables checked, the installer
# and its record checked against each other, what the host has compared with the record's
# product, and what happens told. On the host, as few module runs as the outcome needs: a look at
# the installed files (none for a removal), and only where they are not the installer's product
# (or ov_ni_force asks), the installer copied there and run, with a look afterwards. Linux hosts
# run the role's module ov_ni_linux, Windows hosts the ansible.windows modules.

import hashlib
import json
import ntpath
import os

from ansible.errors import AnsibleActionFail
from ansible.module_utils.common.text.converters import to_text
from ansible.plugins.action import ActionBase
from ansible.utils.hashing import secure_hash

# The role's variables, with their types; a value of the wrong type fails the host before
# anything is done. "system" is the host's system as the role's task tells it.
ARGUMENTS = {
    "system": {"type": "str", "choices": ["Linux", "Windows"], "required": True},
    "ov_ni_state": {"type": "str", "choices": ["present", "absent"], "default": "present"},
    "ov_ni_installer": {"type": "str", "default": ""},
    "ov_ni_installer_windows": {"type": "str", "default": ""},
    "ov_ni_desktop_icon": {"type": "bool", "default": True},
    "ov_ni_usb_driver": {"type": "bool", "default": False},
    "ov_ni_force": {"type": "bool", "default": False},
    "ov_ni_timeout": {"type": "int", "default": 600},
    "ov_ni_windows_signer": {"type": "str", "default": ""},
    "ov_ni_linux_temp": {"type": "str", "default": ""},
}

# What the installer puts in place for all users on each system: the program folder with the
# program, the start-menu entry and the desktop entry. Nothing else is ever removed.
PLACES = {
    "Linux": {
        "folder": "/opt/ov_ni",
        "program": "/opt/ov_ni/ov_ni",
        "start_menu": "/usr/local/share/applications/ov_ni.desktop",
        "desktop": "/etc/skel/Desktop/ov_ni.desktop",
    },
    "Windows": {
        "folder": "%ProgramFiles%\\ov_ni",
        "program": "%ProgramFiles%\\ov_ni\\ov_ni.exe",
        "start_menu": "%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs\\ov_ni.lnk",
        "desktop": "%PUBLIC%\\Desktop\\ov_ni.lnk",
    },
}

# Runs the Windows installer's copy with the rights of the administrator that the connection logs
# on as: only when it is the file its record names and, where a signer is given, validly signed
# by that signer; stopped when the time limit is up. The installer writes its reason for a
# failure to standard error when asked to.
WINDOWS_RUN = r"""
param([string]$Path, [string]$Sha256, [string]$Signer, [string[]]$Arguments, [int]$Timeout)
$Ansible.Changed = $false
$found = (Get-FileHash -LiteralPath $Path -Algorithm SHA256).Hash.ToLowerInvariant()
if ($found -ne $Sha256) {
    $reason = "its copy on the host has the SHA-256 $found, not $Sha256"
    $Ansible.Result = @{ started = $false; timed_out = $false; reason = $reason }
    return
}
if ($Signer) {
    $signature = Get-AuthenticodeSignature -LiteralPath $Path
    if ($signature.Status -ne 'Valid') {
        $Ansible.Result = @{ refused = "its signature is $($signature.Status): $($signature.StatusMessage)" }
        return
    }
    if ($signature.SignerCertificate.Subject -ne $Signer) {
        $Ansible.Result = @{ refused = "it is signed by $($signature.SignerCertificate.Subject)" }
        return
    }
}
$start = New-Object -TypeName System.Diagnostics.ProcessStartInfo -ArgumentList $Path, ($Arguments -join ' ')
$start.UseShellExecute = $false
$start.RedirectStandardError = $true
$start.EnvironmentVariables['OV_NI_REPORT_FAILURE'] = '1'
try {
    $process = [System.Diagnostics.Process]::Start($start)
} catch {
    $reason = if ($_.Exception.InnerException) { $_.Exception.InnerException.Message } else { $_.Exception.Message }
    $Ansible.Result = @{ started = $false; timed_out = $false; reason = $reason }
    return
}
$standardError = $process.StandardError.ReadToEndAsync()
if ($Timeout -gt 0 -and -not $process.WaitForExit($Timeout * 1000)) {
    $process.Kill()
    $process.WaitForExit(10000) | Out-Null
    $Ansible.Result = @{ started = $true; timed_out = $true }
    return
}
$process.WaitForExit()
$Ansible.Changed = $process.ExitCode -eq 0
$reason = $standardError.Result.Trim()
$Ansible.Result = @{ started = $true; timed_out = $false; rc = $process.ExitCode; reason = $reason }
"""


# What a removal tells --diff, in the form of the file module's.
def Removals(paths):
    return [{"before": {"path": path, "state": "file"}, "after": {"path": path, "state": "absent"}} for path in paths]


class ActionModule(ActionBase):
    def run(self, tmp=None, task_vars=None):
        result = super().run(tmp, task_vars)
        self.mTaskVars = task_vars
        try:
            arguments = self.validate_argument_spec(ARGUMENTS)[1]
            self.mWindows = arguments["system"] == "Windows"
            self.mPlaces = PLACES[arguments["system"]]
            if arguments["ov_ni_state"] == "absent":
                result.update(self.Remove(["program", "start_menu", "desktop"]))
            else:
                result.update(self.Present(arguments))
        except AnsibleActionFail as failure:
            result.update(failure.result)
        finally:
            self._remove_tmp_path(self._connection._shell.tmpdir)
        return result

    def Module(self, name, arguments):
        outcome = self._execute_module(module_name=name, module_args=arguments, task_vars=self.mTaskVars)
        if outcome.get("failed"):
            raise AnsibleActionFail(to_text(outcome.get("msg", name + " failed")))
        return outcome

    # The installed files, with the program's SHA-256 when asked, by their names in PLACES.
    def Look(self, withChecksum):
        if not self.mWindows:
            return self.Module("ov_ni_linux", {"places": self.mPlaces, "checksum": withChecksum})["found"]
        return {name: self.Module("ansible.windows.win_stat", {
            "path": self.mPlaces[name], "get_checksum": withChecksum and name == "program",
            "checksum_algorithm": "sha256"})["stat"] for name in ("program", "start_menu", "desktop")}

    # Installs where the installed files are not the installer's product (or ov_ni_force asks),
    # after checking on the controller that the installer is the one its record describes; removes
    # a desktop entry that ov_ni_desktop_icon no longer asks for.
    def Present(self, arguments):
        variable = "ov_ni_installer_windows" if self.mWindows else "ov_ni_installer"
        if not arguments[variable]:
            return {"msg": "ov_ni: skipped: no installer given for %s hosts (-e %s=PATH)"
                           % (arguments["system"], variable),
                    "_ansible_verbose_always": True}
        # Nobody sees a window over WinRM or SSH: the installer would wait for the driver setup for ever.
        if self.mWindows and arguments["ov_ni_usb_driver"]:
            raise AnsibleActionFail(
                "ov_ni: the USB driver setup shows a window of its own, which nobody sees over WinRM (or SSH), and the "
                "installer waits for it to end: deploy without ov_ni_usb_driver and install the driver apart")
        # Relative paths are taken from the folder ansible-playbook was started in.
        setup = os.path.realpath(arguments[variable])
        if not (os.path.isfile(setup) and os.path.isfile(setup + ".product.json")):
            raise AnsibleActionFail("ov_ni: %s must name an installer with the record that the build writes beside "
                                    "it: %s and %s.product.json" % (variable, setup, setup))
        with open(setup + ".product.json") as file:
            product = json.load(file)
        sha256, named = secure_hash(setup, hashlib.sha256), product.get("installer_sha256", "")
        if sha256 != named:
            raise AnsibleActionFail("ov_ni: refused, nothing copied: %s has the SHA-256 %s, but its record names %s: "
                                    "the installer was changed or is not the one the build made with this record"
                                    % (setup, sha256, named or "none"))

        found = self.Look(True)
        desktopIcon = arguments["ov_ni_desktop_icon"]
        differences = self.Differences(found, product, setup, desktopIcon)
        reasons = "; ".join(differences + (["forced (ov_ni_force)"] if arguments["ov_ni_force"] else []))
        result = {"changed": False, "_ansible_verbose_always": True, "diff": []}
        if reasons and self._task.check_mode:
            result.update(changed=True, msg="ov_ni %s would be installed: %s" % (product["version"], reasons))
        elif reasons:
            result["diff"].append({"prepared": "ov_ni %s will be installed: %s" % (product["version"], reasons)})
            differences = self.Differences(self.Install(setup, product, arguments), product, setup, desktopIcon)
            if differences:
                raise AnsibleActionFail("ov_ni: installed, but %s: is %s.product.json the record of this installer?"
                                        % ("; ".join(differences), setup))
            result["changed"] = True
        if found["desktop"]["exists"] and not desktopIcon:
            removal = self.Remove(["desktop"])
            result["changed"] = result["changed"] or removal["changed"]
            result["diff"] += removal["diff"]
        version = "" if differences and self._task.check_mode else product["version"]
        result.setdefault("msg", "ov_ni %s is installed" % version)
        result["ansible_facts"] = {"ov_ni_installed_version": version, "ov_ni_differences": differences}
        return result

    # What differs from the installer's product. Only Linux reports a mode: the program must be
    # executable by every user.
    def Differences(self, found, product, setup, desktopIcon):
        places, program = self.mPlaces, found["program"]
        differences = []
        if not program["exists"]:
            differences.append("no program " + places["program"])
        elif program.get("checksum", "") != product["sha256"] or int(program.get("size", -1)) != int(product["size"]):
            differences.append("the program %s is not the product of %s" % (places["program"], setup))
        if program.get("mode", "0755") != "0755":
            differences.append("the program has mode %s, not 0755" % program["mode"])
        if not found["start_menu"]["exists"]:
            differences.append("no shortcut " + places["start_menu"])
        if desktopIcon and not found["desktop"]["exists"]:
            differences.append("no shortcut " + places["desktop"])
        return differences

    # Copies the installer into the connection's temporary folder on the host and runs it from
    # there (Linux: as root, from a private copy); fails the host, with what happened, when it did
    # not start, ran out of time or failed. Gives the installed files as it left them.
    def Install(self, setup, product, arguments):
        tmp = self._make_tmp_path()
        copy = self._connection._shell.join_path(tmp, "ov_ni-setup.exe" if self.mWindows else "ov_ni-setup")
        self._transfer_file(setup, copy)
        self._fixup_perms2((tmp, copy))
        switches = (["-installglobal"] + (["-desktopicon"] if arguments["ov_ni_desktop_icon"] else [])
                    + (["-usbdriver"] if arguments["ov_ni_usb_driver"] else []))
        signer, timeout = arguments["ov_ni_windows_signer"], arguments["ov_ni_timeout"]
        if self.mWindows:
            run = self.Module("ansible.windows.win_powershell", {"script": WINDOWS_RUN, "parameters": {
                "Path": copy, "Sha256": product["installer_sha256"], "Signer": signer, "Arguments": switches,
                "Timeout": timeout}})["result"]
        else:
            outcome = self.Module("ov_ni_linux", {"places": self.mPlaces, "checksum": True, "install": {
                "src": copy, "sha256": product["installer_sha256"], "arguments": switches, "timeout": timeout,
                "folder": arguments["ov_ni_linux_temp"]}})
            run = outcome["run"]
        if run.get("refused"):
            raise AnsibleActionFail("ov_ni: refused, not run: %s is not signed by %s (ov_ni_windows_signer): %s"
                                    % (setup, signer, run["refused"]))
        if run["timed_out"]:
            raise AnsibleActionFail("ov_ni-setup did not end within the time limit of %d s (ov_ni_timeout) and was "
                                    "stopped" % timeout)
        if not run["started"]:
            raise AnsibleActionFail("ov_ni-setup did not start: " + run["reason"])
        if run["rc"] != 0:
            raise AnsibleActionFail("ov_ni-setup exited with code %s: %s"
                                    % (run["rc"], run["reason"] or "(nothing on standard error)"))
        return self.Look(True) if self.mWindows else outcome["found"]

    # Removes the installer's files named (keys of PLACES): the program first, with its folder
    # unless something else is in it; a program that cannot be removed fails the host here and
    # keeps its shortcuts, so that no host is left with a program and no way to find it.
    def Remove(self, names):
        if not self.mWindows:
            removed = self.Module("ov_ni_linux", {"places": self.mPlaces, "remove": names})["removed"]
        else:
            removed = []
            for name in names:
                if self.Module("ansible.windows.win_file", {"path": self.mPlaces[name], "state": "absent"})["changed"]:
                    removed.append(self.mPlaces[name])
                if name == "program":
                    removed += self.RemoveWindowsFolder()
        verb = "would be removed" if self._task.check_mode else "removed"
        return {"changed": bool(removed), "diff": Removals(removed), "_ansible_verbose_always": True,
                "msg": "ov_ni: %s: %s" % (verb, ", ".join(removed)) if removed else "ov_ni: nothing to remove"}

    # The Windows program folder, removed when the program was all it held.
    def RemoveWindowsFolder(self):
        folder = self.Module("ansible.windows.win_stat",
                             {"path": self.mPlaces["folder"], "get_checksum": False})["stat"]
        if not folder.get("isdir"):
            return []
        # win_find takes its paths as they are: the folder's path as win_stat expanded it.
        files = self.Module("ansible.windows.win_find", {"paths": folder["path"], "hidden": True, "recurse": True,
                                                          "get_checksum": False})["files"]
        program = ntpath.join(folder["path"], ntpath.basename(self.mPlaces["program"]))
        if [file for file in files if file["path"] != program]:
            return []
        self.Module("ansible.windows.win_file", {"path": self.mPlaces["folder"], "state": "absent"})
        return [self.mPlaces["folder"]]
