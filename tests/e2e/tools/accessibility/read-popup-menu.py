#!/usr/bin/env python3
"""Reads the pop-up menu that the running application named in argv[1] shows, through the
accessibility tree: prints one JSON object {"items": [{"name", "role"}]}. With `--choose NAME`
it also activates the item called NAME, as a click on it would. Exits 1, printing nothing,
when no pop-up menu of the application is showing (or, with --choose, it has no such item)."""
import json
import sys

import pyatspi
from tree import applications, find, has_role


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:  # a node that went away while we looked
        return False


def is_popup_menu(node):
    return node.getRole() in (pyatspi.ROLE_MENU, pyatspi.ROLE_POPUP_MENU) and showing(node)


def main():
    choose = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == '--choose' else None
    for app in applications(sys.argv[1]):
        # the first showing menu that is not part of a menu bar
        menu = find(app, is_popup_menu, max_depth=12, prune=has_role(pyatspi.ROLE_MENU_BAR))
        if menu is None or menu.childCount == 0:
            continue
        items = [menu.getChildAtIndex(i) for i in range(menu.childCount)]
        if choose is not None:
            chosen = [item for item in items if item.name == choose]
            if not chosen:
                return 1
            chosen[0].queryAction().doAction(0)
        print(json.dumps({'items': [{'name': item.name, 'role': item.getRoleName()}
                                    for item in items]}))
        return 0
    return 1


sys.exit(main())
