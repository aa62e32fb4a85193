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
from tree import applications, find, has_role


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
    for app in applications(sys.argv[1]):
        document = find(app, has_role(pyatspi.ROLE_DOCUMENT_WEB))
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
