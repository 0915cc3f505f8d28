#!/usr/bin/python
# Documentation of kestrel.router.config; the work is done by its action plugin.
from __future__ import annotations

DOCUMENTATION = r'''
module: config
short_description: Set values of keys of any modules of a kestrel router as one change
description:
  - Sets O(values) as one change across modules (C(kestrel batch)). Every value and every
    rule over several values is checked first, and when one is refused nothing is written
    and the host fails with the key, the value and the rule.
  - Idempotent, the host is changed only when a stored value differs.
  - In check mode nothing is written anywhere and the result holds the same diff.
  - With O(confirm), the change is applied with an automatic rollback on the router; the
    plugin then opens a new connection to the router (to O(confirm_host) when given) and
    confirms it. When it cannot reach the router before the time runs out it fails the
    host and leaves the rollback to the router.
  - One kestrel run per host, two with O(confirm).
version_added: "1.0.0"
options:
  values:
    description:
      - Keys and values, C(KEY) to C(VALUE); each key names its module (C(ETH_MTU), C(NTP_PRIMARY_SERVER)).
      - Base64 fields are given in plain text, a choice by its value or label. Booleans
        become C(1) and C(0). A value cannot span lines. Vault-encrypted variables work as values.
      - Never shown in the output (C(no_log)); secrets in the diff are masked by kestrel.
    type: dict
    required: true
  apply:
    description: Run the change hooks of every module that changed (restart its service).
    type: bool
    default: false
  confirm:
    description:
      - Apply the change and have the router roll it back by itself unless it is confirmed
        within this many seconds (1 to 86400). Implies O(apply).
    type: int
  confirm_host:
    description:
      - The address to reach the router at for the confirmation, when the change moves it
        (a new LAN address). Default the inventory's address.
    type: str
notes:
  - Values go to kestrel on its standard input, never on its command line.
extends_documentation_fragment:
  - kestrel.router.kestrel
  - kestrel.router.kestrel.change
'''

EXAMPLES = r'''
- name: NTP server and IPsec pre-shared key everywhere
  kestrel.router.config:
    values:
      NTP_PRIMARY_SERVER: ntp.example.net
      IPSEC_PSK: "{{ vault_ipsec_psk }}"
    apply: true

- name: Move the LAN, confirmed from the new address
  kestrel.router.config:
    values:
      ETH_IPADDR: 10.20.0.1
      ETH_DHCP_POOL_LO: 10.20.0.100
      ETH_DHCP_POOL_HI: 10.20.0.199
    confirm: 120
    confirm_host: 10.20.0.1
'''

RETURN = r'''
files:
  description: The files the change changed (or in check mode would change), per key before and after.
  returned: success
  type: list
  elements: dict
  sample: [{"path": "/etc/settings.ntp", "module": "ntp", "status": "changed",
            "keys": [{"key": "NTP_PRIMARY_SERVER", "before": "pool.ntp.org",
                      "after": "ntp.example.net", "secret": false}]}]
refusals:
  description: The refused values; nothing was written.
  returned: when a value is refused
  type: list
  elements: dict
  sample: [{"module": "eth", "key": "ETH_MTU", "value": "99999", "rule": "MTU: 68 to 65535"}]
confirmed:
  description: What kestrel said when the change was confirmed.
  returned: with confirm, when the change was confirmed
  type: str
  sample: "confirmed: revision 7 stays"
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
