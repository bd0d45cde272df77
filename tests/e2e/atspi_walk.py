#!/usr/bin/env python3
"""Walks the running tool through AT-SPI, as a screen reader sees it.

Finds the application by its announced name, walks every screen it can reach (the agreement,
the connection screen, the drawer, history, profiles, settings, commissioning, then the
Configure page of the monitor the tool is pointed at), and reports every focusable or actionable control that is
shown without a name or with a role that says nothing. Then sets the SSID through the
EditableText interface and toggles "Disable Wi-Fi" through the Action interface, and checks
that the tool applied both (the fields each one shows or hides).

Prints one line per finding: "SCREEN <name>", "PROBLEM <screen>: <what>", "APPLIED <what>",
"NOT APPLIED <what>"; "NO APPLICATION" when the tool never appears on the accessibility bus;
"WALKED AGAIN <screen>" when a control went away while it was read (the screen was still being
built or torn down), after which the screen is read again.
Exit status 0 when it could walk, 1 otherwise.
"""

import sys
import time

import pyatspi

APP_NAME = "Norvessa Enterprise Configuration"

# Roles that say nothing about what a control does. (A focusable page that scrolls is a named
# panel: its name says what it holds.)
EMPTY_ROLES = {
    pyatspi.ROLE_FILLER,
    pyatspi.ROLE_UNKNOWN,
    pyatspi.ROLE_REDUNDANT_OBJECT,
    pyatspi.ROLE_INVALID,
}


def log(line):
    print(line, flush=True)


def states(node):
    try:
        return node.getState()
    except Exception:
        return None


def showing(node):
    state = states(node)
    return bool(state) and state.contains(pyatspi.STATE_SHOWING)


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return None, []
    return action, [action.getName(i) for i in range(action.nActions)]


def children(node):
    try:
        count = node.childCount
    except Exception:
        return []
    found = []
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            found.append(child)
    return found


def shown_nodes(root):
    """Every node under root that is shown, depth first; hidden subtrees are left out."""
    stack = [root]
    while stack:
        node = stack.pop()
        yield node
        for child in reversed(children(node)):
            if showing(child):
                stack.append(child)


class NoAction(Exception):
    """A control lacks the action the walk asked of it."""


class Vanished(Exception):
    """A node went away while it was read: the tree changed under the walk."""


def read(node, what):
    """`what(node)`, or Vanished when the node is no longer on the bus."""
    try:
        return what(node)
    except NoAction:
        raise
    except Exception as error:
        raise Vanished(str(error)) from error


def screen_problems(app, screen):
    problems = []
    for node in shown_nodes(app):
        state = states(node)
        if not state:
            continue
        _, names = read(node, actions)
        focusable = state.contains(pyatspi.STATE_FOCUSABLE)
        if not focusable and not names:
            continue
        role = read(node, lambda n: n.getRole())
        name = read(node, lambda n: n.name)
        what = "%s %r (actions %s)" % (read(node, lambda n: n.getRoleName()), name,
                                       ",".join(names))
        if not name.strip():
            problems.append("%s: no name: %s" % (screen, what))
        if role in EMPTY_ROLES:
            problems.append("%s: empty role: %s" % (screen, what))
    return problems


def check_screen(app, screen, problems, attempts=5):
    """Reads the shown screen; a walk that meets a node going away (the screen was still being
    built or torn down) is walked again."""
    log("SCREEN " + screen)
    for attempt in range(attempts):
        try:
            problems.extend(screen_problems(app, screen))
            return
        except Vanished as error:
            if attempt + 1 == attempts:
                raise RuntimeError("%s kept changing under the walk: %s" % (screen, error))
            log("WALKED AGAIN %s: %s" % (screen, error))
            time.sleep(0.3)


def find(app, role, name, timeout=10.0):
    """The first shown node with that role and name, waiting for it up to `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            for node in shown_nodes(app):
                if read(node, lambda n: n.getRole()) == role and read(node, lambda n: n.name) == name:
                    return node
        except Vanished:
            pass  # the tree changed during the walk: look again
        if time.monotonic() > deadline:
            return None
        time.sleep(0.2)


def do(node, action_name):
    action, names = actions(node)
    if action is None or action_name not in names:
        raise NoAction("%s %r has no action %s (%s)" % (node.getRoleName(), node.name,
                                                         action_name, names))
    action.doAction(names.index(action_name))


def press(app, role, name, timeout=10.0, attempts=3):
    for attempt in range(attempts):
        node = find(app, role, name, timeout)
        if node is None:
            raise RuntimeError("no %s named %r" % (pyatspi.Role(role), name))
        try:
            read(node, lambda n: do(n, "Press"))
            break
        except Vanished:
            if attempt + 1 == attempts:
                raise
    time.sleep(0.5)


def wait_until(check, timeout=5.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if check():
            return True
        time.sleep(0.2)
    return check()


def find_application(timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in children(desktop):
            if app.name == APP_NAME:
                return app
        time.sleep(0.3)
    return None


def main():
    app = find_application(30.0)
    if app is None:
        names = [a.name for a in children(pyatspi.Registry.getDesktop(0))]
        log("NO APPLICATION among %r" % names)
        return 1
    log("APPLICATION " + app.name)
    problems = []
    button = pyatspi.ROLE_PUSH_BUTTON

    accept = find(app, button, "Accept", 5.0)
    if accept is not None:
        check_screen(app, "agreement", problems)
        do(accept, "Press")
        time.sleep(1.0)

    find(app, button, "Open menu")
    check_screen(app, "connection", problems)

    for entry in ("History", "Profiles", "Settings"):
        press(app, button, "Open menu")
        find(app, button, entry)
        check_screen(app, "drawer", problems)
        press(app, button, entry)
        find(app, button, "Back")
        check_screen(app, entry.lower(), problems)
        press(app, button, "Back")

    # The commissioning screen, where Wi-Fi cannot be used here: it says why in words.
    press(app, button, "Commission a building\u2026")
    find(app, button, "Back")
    check_screen(app, "commissioning", problems)
    press(app, button, "Back")

    press(app, button, "Configure")
    tab = find(app, pyatspi.ROLE_PAGE_TAB, "Configure", 20.0)
    if tab is None:
        raise RuntimeError("the main screen did not open")
    check_screen(app, "device details", problems)
    do(tab, "Press")
    ssid = find(app, pyatspi.ROLE_TEXT, "SSID", 20.0)
    if ssid is None:
        raise RuntimeError("the Configure page did not open")
    check_screen(app, "configure", problems)

    # Text set through the interface counts as typed: a network name brings its security.
    ssid.queryEditableText().setTextContents("Site")
    security = wait_until(lambda: find(app, pyatspi.ROLE_COMBO_BOX, "Security", 0) is not None)
    log(("APPLIED" if security else "NOT APPLIED") + " set text: SSID shows Security")
    check_screen(app, "configure with a network", problems)

    # Toggle through the interface disables Wi-Fi: its fields go.
    disable = find(app, pyatspi.ROLE_CHECK_BOX, "Disable Wi-Fi")
    if disable is None:
        raise RuntimeError("no Disable Wi-Fi box")
    do(disable, "Toggle")
    gone = wait_until(lambda: find(app, pyatspi.ROLE_TEXT, "SSID", 0) is None)
    checked = states(disable).contains(pyatspi.STATE_CHECKED)
    log(("APPLIED" if gone and checked else "NOT APPLIED") + " toggle: Disable Wi-Fi hides SSID")

    # The diagnostics tab, with its options.
    diagnostics = find(app, pyatspi.ROLE_PAGE_TAB, "Diagnostics", 5.0)
    if diagnostics is None:
        raise RuntimeError("no Diagnostics tab")
    do(diagnostics, "Press")
    if find(app, pyatspi.ROLE_SCROLL_PANE, "Diagnostics", 10.0) is None and \
            find(app, pyatspi.ROLE_PANEL, "Diagnostics", 1.0) is None:
        raise RuntimeError("the diagnostics page did not open")
    check_screen(app, "diagnostics", problems)

    for problem in problems:
        log("PROBLEM " + problem)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception as error:  # reported to the suite, which fails on it
        log("ERROR %s" % error)
        sys.exit(1)
