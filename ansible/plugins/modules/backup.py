#!/usr/bin/python
# Documentation of kestrel.router.backup; the work is done by its action plugin.
from __future__ import annotations

DOCUMENTATION = r'''
module: backup
short_description: Write a backup of a kestrel router to a file on the controller
description:
  - Reads the router's backup (C(kestrel backup)) through the connection's standard output
    and writes it to O(dest) on the controller, mode 0600, replaced atomically.
  - Encrypted on the controller when O(password) is given, in the format C(kestrel restore)
    reads (C(openssl enc -aes-256-cbc -md sha256 -salt -base64)); the password never
    reaches the router.
  - Changed only when the content differs from the file there (an encrypted file is
    compared by its decrypted content). In check mode nothing is written.
  - One kestrel run per host; nothing is left on the router.
version_added: "1.0.0"
options:
  dest:
    description: The file on the controller; relative paths are taken from the playbook's directory. Templated, e.g. C(backups/{{ inventory_hostname }}.txt).
    type: str
    required: true
  password:
    description: Encrypt the backup with this password (its first line). Never shown (C(no_log)).
    type: str
notes:
  - Runs on the controller as an action plugin and calls C(kestrel) on the router through the connection; nothing is copied to the router and it needs no Python.
  - Host variables C(kestrel_path) (default C(kestrel)) and C(kestrel_root) (default none, the router's own files) say how C(kestrel) is called.
  - Fails the host when a module file cannot be read.
attributes:
  check_mode:
    support: full
author:
  - kestrel developers
'''

EXAMPLES = r'''
- name: Collect backups
  kestrel.router.backup:
    dest: "backups/{{ inventory_hostname }}.txt"

- name: Collect encrypted backups
  kestrel.router.backup:
    dest: "backups/{{ inventory_hostname }}.enc"
    password: "{{ vault_backup_password }}"
'''

RETURN = r'''
dest:
  description: The file written (or that would be).
  returned: success
  type: str
  sample: /home/ops/site/backups/router14.txt
encrypted:
  description: Whether the file is encrypted.
  returned: success
  type: bool
size:
  description: The size of the plain backup in bytes.
  returned: success
  type: int
kestrel_runs:
  description: The number of kestrel runs on the router for this task.
  returned: always
  type: int
'''


def main():
    raise SystemExit("kestrel.router modules run on the controller as action plugins")


if __name__ == "__main__":
    main()
