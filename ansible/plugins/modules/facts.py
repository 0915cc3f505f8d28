#!/usr/bin/python
# Documentation of kestrel.router.facts; the work is done by its action plugin.
from __future__ import annotations

DOCUMENTATION = r'''
module: facts
short_description: Read every module's values of a kestrel router as facts
description:
  - Sets C(ansible_facts.kestrel) to every module's values as C(module -> KEY -> value),
    Base64 fields decoded, secrets shown as C(********) unless O(secrets) is true.
  - Also sets C(kestrel_profile) (the active profile), C(kestrel_revision) (the newest
    recorded change, or null) and C(kestrel_pending) (null, or the change waiting for
    confirmation as C(revision) and C(seconds_left)).
  - One C(kestrel show --all --json) run per host.
version_added: "1.0.0"
options:
  secrets:
    description:
      - Read secrets as they are stored. The task's result is then hidden from the output
        (C(no_log)); the facts are still set.
    type: bool
    default: false
notes:
  - Fails the host when a module file cannot be read, naming it.
extends_documentation_fragment:
  - kestrel.router.kestrel
'''

EXAMPLES = r'''
- name: Read the configuration
  kestrel.router.facts:

- name: Show the NTP server of every router
  ansible.builtin.debug:
    msg: "{{ ansible_facts.kestrel.ntp.NTP_PRIMARY_SERVER }}"
'''

RETURN = r'''
ansible_facts:
  description: The facts set.
  returned: success
  type: dict
  contains:
    kestrel:
      description: Every module's values, by module and key.
      type: dict
      sample: {"ntp": {"NTP_PRIMARY_SERVER": "pool.ntp.org"}, "ipsec": {"IPSEC_PSK": "********"}}
    kestrel_profile:
      description: The active profile.
      type: str
      sample: default
    kestrel_revision:
      description: The number of the newest recorded change; null when none is recorded.
      type: int
      sample: 12
    kestrel_pending:
      description: The change waiting for confirmation, or null.
      type: dict
      sample: {"revision": 13, "seconds_left": 84}
kestrel_runs:
  description: The number of kestrel runs on the router for this task.
  returned: always
  type: int
  sample: 1
'''


def main():
    raise SystemExit("kestrel.router modules run on the controller as action plugins")


if __name__ == "__main__":
    main()
