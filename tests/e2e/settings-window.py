#!/usr/bin/python3
"""Drives Quillcast's settings window as a user would, through the accessibility bus.

Usage: settings-window.py ACTION [ARGUMENT...], each action within 10 s:
  shown                   the window "Quillcast Settings" is open
  gone                    it is closed
  toggle NAME on|off      the check box NAME (an output's group) is set so
  click NAME              clicks the check box NAME with the mouse, on its square, and it
                          turns over
  checked NAME            prints on or off: whether the check box NAME is checked
  type NAME TEXT          the text field NAME holds TEXT
  text NAME               prints what the field NAME holds
  words NAME              prints the words that the list NAME offers, one a line
  choose NAME WORD        the list NAME (a drop-down box) shows WORD, chosen by a click on it
                          and the keys, as Qt takes no choice over the bus
  editable NAME           the field or box NAME can be edited
  press NAME              presses the button NAME (OK, Cancel, Copy...)
  says TEXT               a label of the window reads TEXT
  main BUTTON yes|no      the main window has the push button BUTTON, and its two boxes can be
                          edited (yes) or not (no)
  alert TEXT              a box of Quillcast's, over the window, has a label that holds TEXT
An action that cannot be done exits 1 and says why.
"""
import subprocess
import sys
import time

import pyatspi

TITLE = "Quillcast Settings"


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "quillcast":
            return app
    return None


def find(root, role, name=None):
    return pyatspi.findDescendant(
        root,
        lambda node: node is not None
        and node.getRoleName() == role
        and (name is None or node.name == name))


def dialog():
    app = application()
    if app is None:
        return None
    for window in app:
        if window is not None and window.name == TITLE and window.getRoleName() == "dialog":
            return window
    return None


def within(seconds, what, look):
    deadline = time.monotonic() + seconds
    while True:
        try:
            found = look()
        except Exception:  # the tree changes while it is read
            found = None
        if found:
            return found
        if time.monotonic() > deadline:
            sys.exit(f"settings-window: {what}, not within {seconds} s")
        time.sleep(0.1)


def field(name, role):
    return within(10, f"no {role} named {name!r} in {TITLE!r}",
                  lambda: dialog() and find(dialog(), role, name))


def labelled(name):
    """The field that the label "NAME:" names, found by the label's relation."""
    def look():
        label = dialog() and find(dialog(), "label", name + ":")
        if not label:
            return None
        for relation in label.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABEL_FOR:
                return relation.getTarget(0)
        return None
    return within(10, f"no field labelled {name!r} in {TITLE!r}", look)


def offered(box):
    return [item.name for item in box[0]] if box.childCount else []


def choose(name, word):
    box = labelled(name)
    words = offered(box)
    if word not in words:
        sys.exit(f"settings-window: {name!r} offers {words}, not {word!r}")
    if box.name != word:
        extents = box.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", str(extents.x + extents.width // 2),
                        str(extents.y + extents.height // 2), "click", "1"], check=True)
        time.sleep(0.5)
        subprocess.run(["xdotool", "key", "Home"] + ["Down"] * words.index(word) + ["Return"],
                       check=True)
    within(10, f"{name!r} does not show {word!r}", lambda: box.name == word)


def click(name):
    box = field(name, "check box")
    was = box.getState().contains(pyatspi.STATE_CHECKED)
    extents = box.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    # The square at the box's left: a wide box takes no click beyond its text.
    subprocess.run(["xdotool", "mousemove", str(extents.x + 8),
                    str(extents.y + extents.height // 2), "click", "1"], check=True)
    within(10, f"{name!r} did not turn over at a click",
           lambda: box.getState().contains(pyatspi.STATE_CHECKED) != was)


def main(action, *arguments):
    if action == "shown":
        within(10, f"no window {TITLE!r}", dialog)
    elif action == "gone":
        within(10, f"{TITLE!r} is still open", lambda: dialog() is None)
    elif action == "toggle":
        name, wanted = arguments
        box = field(name, "check box")
        checked = box.getState().contains(pyatspi.STATE_CHECKED)
        if checked != (wanted == "on"):
            box.queryAction().doAction(0)
        within(10, f"{name!r} is not {wanted}",
               lambda: box.getState().contains(pyatspi.STATE_CHECKED) == (wanted == "on"))
    elif action == "click":
        click(*arguments)
    elif action == "checked":
        (name,) = arguments
        box = field(name, "check box")
        print("on" if box.getState().contains(pyatspi.STATE_CHECKED) else "off")
    elif action == "type":
        name, text = arguments
        edit = field(name, "text")
        edit.queryEditableText().setTextContents(text)
        within(10, f"{name!r} does not hold {text!r}",
               lambda: edit.queryText().getText(0, -1) == text)
    elif action == "text":
        (name,) = arguments
        print(field(name, "text").queryText().getText(0, -1))
    elif action == "editable":
        (name,) = arguments
        found = within(10, f"no field or box named {name!r} in {TITLE!r}",
                       lambda: dialog() and pyatspi.findDescendant(
                           dialog(), lambda node: node is not None and node.name == name
                           and node.getRoleName() in ("text", "check box")))
        state = found.getState()
        # A box is set, not typed in: enabled is all it needs.
        if not (state.contains(pyatspi.STATE_ENABLED) and (
                found.getRoleName() == "check box" or state.contains(pyatspi.STATE_EDITABLE))):
            sys.exit(f"settings-window: {name!r} cannot be edited")
    elif action == "words":
        (name,) = arguments
        print("\n".join(offered(labelled(name))))
    elif action == "choose":
        choose(*arguments)
    elif action == "press":
        (name,) = arguments
        field(name, "push button").queryAction().doAction(0)
    elif action == "says":
        (text,) = arguments
        within(10, f"no label reads {text!r}",
               lambda: dialog() and find(dialog(), "label", text))
    elif action == "main":
        button, editable = arguments

        def main_window():
            app = application()
            for window in app or []:
                if window is not None and window.name != TITLE:
                    return window
            return None

        def matches():
            window = main_window()
            if not window or not find(window, "push button", button):
                return False
            boxes = pyatspi.findAllDescendants(
                window, lambda node: node is not None and node.getRoleName() == "text")
            return len(boxes) == 2 and all(
                box.getState().contains(pyatspi.STATE_ENABLED) == (editable == "yes")
                for box in boxes)
        within(10, f"the main window lacks {button!r} with its boxes editable: {editable}",
               matches)
    elif action == "alert":
        (text,) = arguments
        within(10, f"no box says {text!r}",
               lambda: application() and pyatspi.findDescendant(
                   application(), lambda node: node is not None
                   and node.getRoleName() == "label" and text in (node.name or "")))
    else:
        sys.exit(f"settings-window: no action {action!r}")


if __name__ == "__main__":
    main(*sys.argv[1:])
