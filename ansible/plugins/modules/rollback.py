#!/usr/bin/python
# Documentation of kestrel.router.rollback; the work is done by its action plugin.
from __future__ import annotations

DOCUMENTATION = r'''
module: rollback
short_description: Bring a kestrel router's configuration back to an earlier revision
description:
  - Brings the configuration to its state at revision O(to), or at the revision before the
    newest, as one new revision (C(kestrel rollback N --json)); two C(kestrel) runs, the
    history and the rollback.
  - In check mode this is the preview; nothing is written, the diff says what would change.
version_added: "1.0.0"
options:
  to:
    description: The revision to go back to. Default the one before the newest.
    type: int
  apply:
    description: Run the change hooks of the modules involved.
    type: bool
    default: false
extends_documentation_fragment:
  - kestrel.router.kestrel
  - kestrel.router.kestrel.change
'''

EXAMPLES = r'''
- name: Undo the night's change
  kestrel.router.rollback:
    apply: true

- name: Preview going back to revision 12
  kestrel.router.rollback:
    to: 12
  check_mode: true
  diff: true
'''

RETURN = r'''
files:
  description: The files changed (or that would be), per key before and after.
  returned: with a kestrel that has rollback
  type: list
  elements: dict
revision:
  description: The revision gone back to.
  returned: success
  type: int
preview:
  description: The newest change's diff, what undoing it reverses (check mode, kestrel without rollback).
  returned: sometimes
  type: str
kestrel_runs:
  description: The number of kestrel runs on the router for this task.
  returned: always
  type: int
'''


def main():
    raise SystemExit("kestrel.router modules run on the controller as action plugins")


if __name__ == "__main__":
    main()
