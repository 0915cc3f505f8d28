#!/usr/bin/python
# Documentation of kestrel.router.restore; the work is done by its action plugin.
from __future__ import annotations

DOCUMENTATION = r'''
module: restore
short_description: Restore a backup from the controller onto a kestrel router
description:
  - Sends the backup O(src) through the connection's standard input to C(kestrel restore -).
    An encrypted backup is decrypted on the controller with O(password).
  - In check mode this is the restore's dry run; nothing is written, the diff says what would change.
  - O(apply) and O(confirm) as for M(kestrel.router.config).
version_added: "1.0.0"
options:
  src:
    description: The backup on the controller; relative paths are taken from the playbook's directory.
    type: str
    required: true
  password:
    description: The password of an encrypted backup. Never shown (C(no_log)).
    type: str
  migrate:
    description: Also convert the settings of older firmware.
    type: bool
    default: false
  apply:
    description: Run the change hooks of every module the restore changed.
    type: bool
    default: false
  confirm:
    description: Apply with an automatic rollback unless confirmed within this many seconds; implies O(apply).
    type: int
  confirm_host:
    description: The address to reach the router at for the confirmation.
    type: str
notes:
  - Runs on the controller as an action plugin and calls C(kestrel) on the router through the connection; nothing is copied to the router and it needs no Python.
  - Host variables C(kestrel_path) (default C(kestrel)) and C(kestrel_root) (default none, the router's own files) say how C(kestrel) is called.
attributes:
  check_mode:
    support: full
  diff_mode:
    support: full
author:
  - kestrel developers
'''

EXAMPLES = r'''
- name: What restoring the collected backup would change
  kestrel.router.restore:
    src: "backups/{{ inventory_hostname }}.txt"
  check_mode: true
  diff: true

- name: Restore and apply, confirmed
  kestrel.router.restore:
    src: "backups/{{ inventory_hostname }}.enc"
    password: "{{ vault_backup_password }}"
    confirm: 120
'''

RETURN = r'''
files:
  description: The files the restore changed (or would), per settings key before and after, secrets masked.
  returned: success
  type: list
  elements: dict
confirmed:
  description: What kestrel said when the change was confirmed.
  returned: with confirm, when the change was confirmed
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
