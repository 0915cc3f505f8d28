#!/usr/bin/python
# Documentation of kestrel.router.check; the work is done by its action plugin.
from __future__ import annotations

DOCUMENTATION = r'''
module: check
short_description: Report the values of a kestrel router or of backups that break a rule
description:
  - Without O(src), the router's stored values (C(kestrel check --json)); the host fails
    when any breaks a rule, with the list.
  - With O(src), a backup or a directory of backups on the controller, each sent through
    the connection's standard input to C(kestrel check -) (one run per backup; use it on one
    host with C(run_once)).
version_added: "1.0.0"
options:
  src:
    description: A backup file or a directory of backups on the controller.
    type: str
  password:
    description: The password of encrypted backups. Never shown (C(no_log)).
    type: str
notes:
  - Runs on the controller as an action plugin and calls C(kestrel) on the router through the connection; nothing is copied to the router and it needs no Python.
  - Host variables C(kestrel_path) (default C(kestrel)) and C(kestrel_root) (default none, the router's own files) say how C(kestrel) is called.
  - Secrets in the list are masked.
attributes:
  check_mode:
    support: full
author:
  - kestrel developers
'''

EXAMPLES = r'''
- name: Which routers break a rule
  kestrel.router.check:

- name: Check the collected backups
  kestrel.router.check:
    src: backups/
  run_once: true
'''

RETURN = r'''
problems:
  description: Without src, the values that break a rule; with src, those of each backup by file name.
  returned: success or failure
  type: raw
  sample: [{"module": "eth", "key": "ETH_DHCP_POOL_LO", "value": "10.9.9.9", "rule": "..."}]
checked:
  description: The number of backups checked.
  returned: with src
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
