"""What the accessibility readers beside this file share: the application by name on the
accessibility bus, and a search of its tree that survives nodes going away while it looks."""
import pyatspi


def applications(name):
    """The running applications called name, in the order the desktop lists them."""
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name:
            yield app


def find(node, accept, depth=0, max_depth=30, prune=None):
    """The first node under node (itself included, depth first) that accept(node) takes; None
    when there is none. A node that prune(node) takes is not looked into."""
    if node is None or depth > max_depth:
        return None
    try:
        if prune is not None and prune(node):
            return None
        if accept(node):
            return node
        for i in range(node.childCount):
            found = find(node.getChildAtIndex(i), accept, depth + 1, max_depth, prune)
            if found is not None:
                return found
    except Exception:  # a node that went away while we looked
        return None
    return None


def has_role(role):
    return lambda node: node.getRole() == role
