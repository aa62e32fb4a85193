#!/usr/bin/env python3
"""Prints the menu bar of the running application named in argv[1] as the accessibility tree
shows it: one JSON object {"menus": [{"name", "items": [{"name", "role", "shortcut"}]}]}.
Exits 1, printing nothing, when the application or its menu bar is not there."""
import json
import sys

import pyatspi
from tree import applications, find, has_role


def shortcut(node):
    try:
        action = node.queryAction()
        if action.nActions > 0:
            # "<mnemonic>;<path>;<accelerator>"
            parts = action.getKeyBinding(0).split(';')
            return parts[2] if len(parts) > 2 else ''
    except NotImplementedError:
        pass
    return ''


def main():
    for app in applications(sys.argv[1]):
        bar = find(app, has_role(pyatspi.ROLE_MENU_BAR), max_depth=12)
        if bar is None:
            continue
        menus = []
        for i in range(bar.childCount):
            menu = bar.getChildAtIndex(i)
            items = []
            for j in range(menu.childCount):
                item = menu.getChildAtIndex(j)
                items.append({'name': item.name, 'role': item.getRoleName(),
                              'shortcut': shortcut(item)})
            menus.append({'name': menu.name, 'items': items})
        print(json.dumps({'menus': menus}))
        return 0
    return 1


sys.exit(main())
