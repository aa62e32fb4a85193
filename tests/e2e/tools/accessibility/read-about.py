#!/usr/bin/env python3
"""Reads the About panel of the running application named in argv[1] through the accessibility
tree: prints one JSON object {"title", "labels"}: the panel's title and the text of each label
showing on it, in the tree's order. With `--open NAME` it instead activates the menu bar item
called NAME, as choosing it would, and prints {"opened": NAME}. Exits 1, printing nothing, when
no About panel is showing (with --open: when the menu bar has no such item)."""
import json
import sys

import pyatspi
from tree import applications, find, has_role


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:  # a node that went away while we looked
        return False


def is_about_panel(node):
    return (node.getRole() in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME)
            and node.name.startswith('About') and showing(node))


def labels(node, out, depth=0):
    if node is None or depth > 30 or not showing(node):
        return
    if node.getRole() == pyatspi.ROLE_LABEL and node.name:
        out.append(node.name)
    for i in range(node.childCount):
        labels(node.getChildAtIndex(i), out, depth + 1)


def main():
    item = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == '--open' else None
    for app in applications(sys.argv[1]):
        if item is not None:
            bar = find(app, has_role(pyatspi.ROLE_MENU_BAR), max_depth=12)
            chosen = bar and find(bar, lambda n: n.getRole() == pyatspi.ROLE_MENU_ITEM
                                  and n.name == item)
            if not chosen:
                continue
            chosen.queryAction().doAction(0)
            print(json.dumps({'opened': item}))
            return 0
        panel = find(app, is_about_panel, max_depth=4)
        if panel is None:
            continue
        out = []
        labels(panel, out)
        print(json.dumps({'title': panel.name, 'labels': out}))
        return 0
    return 1


sys.exit(main())
