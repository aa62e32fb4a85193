#!/usr/bin/env python3
"""Prints what the web page of the running application named in argv[1] shows, as the
accessibility tree gives it: one JSON object {"url", "paragraphs", "links", "buttons"}:
the document's address, the whole text of each paragraph and heading in document order, the
names of its links and buttons, and each button's name with its box on the screen
({"name", "x", "y", "width", "height"}). Exits 1, printing nothing, when the application or its
page is not there."""
import json
import sys

import pyatspi


def find(node, role, depth=0):
    if node is None or depth > 30:
        return None
    try:
        if node.getRole() == role:
            return node
        for i in range(node.childCount):
            found = find(node.getChildAtIndex(i), role, depth + 1)
            if found is not None:
                return found
    except Exception:  # a node that went away while we looked
        return None
    return None


def collect(node, links, buttons, depth=0):
    if node is None or depth > 60:
        return
    role = node.getRole()
    if role in (pyatspi.ROLE_LINK, pyatspi.ROLE_PUSH_BUTTON):
        links.append(node.name)
    if role == pyatspi.ROLE_PUSH_BUTTON:
        try:
            box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            buttons.append({'name': node.name, 'x': box.x, 'y': box.y,
                            'width': box.width, 'height': box.height})
        except NotImplementedError:
            pass
    for i in range(node.childCount):
        collect(node.getChildAtIndex(i), links, buttons, depth + 1)


def paragraphs(node, out, depth=0):
    """The text of each paragraph and heading, whole."""
    if node is None or depth > 60:
        return
    role = node.getRole()
    if role in (pyatspi.ROLE_PARAGRAPH, pyatspi.ROLE_HEADING):
        try:
            out.append(node.queryText().getText(0, -1).replace('\ufffc', '').strip())
        except NotImplementedError:
            pass
        return
    for i in range(node.childCount):
        paragraphs(node.getChildAtIndex(i), out, depth + 1)


def main():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None or app.name != sys.argv[1]:
            continue
        document = find(app, pyatspi.ROLE_DOCUMENT_WEB)
        if document is None:
            continue
        try:
            attributes = dict(a.split(':', 1) for a in document.queryDocument().getAttributes())
        except Exception:
            attributes = {}
        blocks = []
        paragraphs(document, blocks)
        links = []
        buttons = []
        collect(document, links, buttons)
        print(json.dumps({'url': attributes.get('URI', attributes.get('DocURL', '')),
                          'attributes': attributes, 'paragraphs': blocks, 'links': links,
                          'buttons': buttons}))
        return 0
    return 1


sys.exit(main())
