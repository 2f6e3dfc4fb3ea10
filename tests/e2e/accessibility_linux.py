"""The real installer's window read through AT-SPI, as Orca reads it: roles, names, descriptions and
states of the headline and the options at start, the state-change and focus events and the states
after Tab, Space and Down, the "click" action of the options, and all of it again once "Install"
has disabled them (the action then refused).
    accessibility_linux.py <ov_ni-setup>
Started by accessibility_linux.sh, on a virtual display and buses of the test's own; the installer
gets the environment that the script prepared."""
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

TITLE = os.environ["OV_NI_INSTALLER_TITLE"]
DESKTOP = "Create desktop icon"
CURRENT_USER = "Install for current user only"
ALL_USERS = "Install for all users"
USB_DRIVER = "Install FTDI USB driver"
# The options from top to bottom, with their kind.
OPTIONS = [(DESKTOP, "check box"), (CURRENT_USER, "radio button"), (ALL_USERS, "radio button"),
           (USB_DRIVER, "check box")]

failures = 0
events = []
context = GLib.MainContext.default()


def fail(text):
    global failures
    print(f"FAIL [{step_name}]: {text}")
    failures += 1


# A deadline only guards against waiting forever; the events arrive through the main loop.
def wait_for(condition):
    deadline = time.monotonic() + 60
    while not condition():
        if time.monotonic() > deadline:
            return False
        context.iteration(True)
    return True


def on_event(event):
    events.append((event.type.split(":")[-1], event.source.name, event.detail1))


def states_of(accessible):
    return {pyatspi.stateToString(state) for state in accessible.getState().getStates()}


def find_window(process):
    for application in pyatspi.Registry.getDesktop(0):
        if application is not None and application.get_process_id() == process.pid:
            for window in application:
                if window.getRoleName() == "frame" and window.name == TITLE:
                    return window
    return None


def descendants(accessible):
    for child in accessible:
        yield child
        yield from descendants(child)


def note_of(option):
    """The text of the note under an option, as it reads on the screen: the label that follows it."""
    parent = option.parent
    following = option.getIndexInParent() + 1
    if following < parent.childCount and parent[following].getRoleName() == "label":
        return " ".join(parent[following].name.split("\n"))
    return ""


def check_tree(window):
    headline = [a for a in descendants(window) if a.name == TITLE and a.getRoleName() in ("label", "heading")]
    if not headline:
        fail("no label or heading reads the headline")
    elif "focusable" in states_of(headline[0]):
        fail("the headline is focusable")
    for accessible in descendants(window):
        if accessible.getRoleName() == "panel" and not accessible.name and "focusable" in states_of(accessible):
            fail("an unnamed focusable panel is left")
    for name, role in OPTIONS:
        option = controls[name]
        if option.getRoleName() != role:
            fail(f"{name} is a {option.getRoleName()}, not a {role}")
        if option.description != note_of(option):
            fail(f"the description of {name} is '{option.description}', the note '{note_of(option)}'")
        for relation in option.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                labels = [relation.getTarget(i).name for i in range(relation.getNTargets())]
                fail(f"{name} is labelled by {labels}, which screen readers read instead of its name")
        action = option.queryAction()
        if [action.getName(i) for i in range(action.nActions)] != ["click"]:
            fail(f"{name} offers the actions {[action.getName(i) for i in range(action.nActions)]}")


def check_states(checked, focused, enabled):
    """The options named in checked are checked, the one named focused has the focus (or the
    button); all are enabled and focusable, or neither."""
    for name, _ in OPTIONS:
        states = states_of(controls[name])
        expected = {"checkable": True, "checked": name in checked, "focused": name == focused,
                    "focusable": enabled, "sensitive": enabled, "enabled": enabled}
        for state, present in expected.items():
            if (state in states) != present:
                fail(f"{name} is {'not ' if present else ''}{state}: {sorted(states)}")
    if ("focused" in states_of(controls["Install"])) != (focused == "Install"):
        fail(f"the focus on the button is wrong: {sorted(states_of(controls['Install']))}")


def press(key):
    return lambda: subprocess.run(["xdotool", "key", key], check=True)


# The accessibility bridge answers every action with success before it runs it: a refused action
# shows only as nothing happening.
def click(name):
    return lambda: controls[name].queryAction().doAction(0)


step_name = "start"
process = subprocess.Popen([sys.argv[1]])
try:
    window = None

    def window_found():
        global window
        window = find_window(process)
        return window is not None or process.poll() is not None

    if not wait_for(window_found) or window is None:
        fail("the installer's window never appeared on the accessibility bus")
        sys.exit(1)
    controls = {a.name: a for a in descendants(window) if a.name}
    missing = [name for name, _ in OPTIONS + [("Install", "")] if name not in controls]
    if missing:
        fail(f"nothing is named {missing}")
        sys.exit(1)
    # Wakes the main loop now and then, so that conditions on states are read again.
    GLib.timeout_add(100, lambda: True)
    pyatspi.Registry.registerEventListener(on_event, "object:state-changed:checked",
                                           "object:state-changed:focused")
    # Without a window manager, nobody activates the window: the test does, as a user would.
    x_window = subprocess.run(["xdotool", "search", "--sync", "--name", f"^{TITLE}$"], check=True,
                              capture_output=True, text=True).stdout.split()[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", x_window], check=True)
    wait_for(lambda: "focused" in states_of(controls["Install"]))
    check_tree(window)
    check_states({DESKTOP, CURRENT_USER}, "Install", True)

    # what is done | how | then checked | then focused | events that must come: (state, source, value)
    steps = [
        ("Tab to the desktop option", press("Tab"), {DESKTOP, CURRENT_USER}, DESKTOP, [("focused", DESKTOP, 1)]),
        ("Space on it", press("space"), {CURRENT_USER}, DESKTOP, [("checked", DESKTOP, 0)]),
        ("Tab into the radio group", press("Tab"), {CURRENT_USER}, CURRENT_USER, [("focused", CURRENT_USER, 1)]),
        ("Down in the radio group", press("Down"), {ALL_USERS}, ALL_USERS,
         [("checked", ALL_USERS, 1), ("checked", CURRENT_USER, 0), ("focused", ALL_USERS, 1)]),
        ("click action on the desktop option", click(DESKTOP), {DESKTOP, ALL_USERS}, ALL_USERS,
         [("checked", DESKTOP, 1)]),
        ("click action on the USB driver option", click(USB_DRIVER), {DESKTOP, ALL_USERS, USB_DRIVER}, ALL_USERS,
         [("checked", USB_DRIVER, 1)]),
        ("click action on it again", click(USB_DRIVER), {DESKTOP, ALL_USERS}, ALL_USERS, [("checked", USB_DRIVER, 0)]),
        ("click action on the current user", click(CURRENT_USER), {DESKTOP, CURRENT_USER}, ALL_USERS,
         [("checked", CURRENT_USER, 1), ("checked", ALL_USERS, 0)]),
    ]
    for step_name, act, checked, focused, expected_events in steps:
        events.clear()
        act()
        if not wait_for(lambda: all(event in events for event in expected_events)):
            fail(f"events missing: {[event for event in expected_events if event not in events]}; came: {events}")
        check_states(checked, focused, True)

    step_name = "installing"
    click("Install")()
    if not wait_for(lambda: "sensitive" not in states_of(controls[DESKTOP])):
        fail("the options stay enabled")
    check_states({DESKTOP, CURRENT_USER}, None, False)
    # The window answers each question after the action before it: the states read next and the
    # events that came before them show what the actions did.
    events.clear()
    for name, _ in OPTIONS:
        click(name)()
    check_states({DESKTOP, CURRENT_USER}, None, False)
    while context.pending():
        context.iteration(False)
    if [event for event in events if event[0] == "checked"]:
        fail(f"the click actions on the disabled options changed them: {events}")

    step_name = "exit"
    if not wait_for(lambda: controls["Install"].name == "Exit"):
        fail(f"the button never became Exit: {controls['Install'].name}")
    controls["Install"].queryAction().doAction(0)
    if process.wait(timeout=60) != 0:
        fail(f"exit code {process.returncode}")
finally:
    if process.poll() is None:
        process.kill()

if failures == 0:
    print("the window reads as a screen reader should")
sys.exit(1 if failures else 0)
