# Documentation every kestrel.router module shares: how its action plugin
# reaches kestrel on the router, and the check and diff modes it supports.
from __future__ import annotations


class ModuleDocFragment:
    # extends_documentation_fragment: kestrel.router.kestrel
    DOCUMENTATION = r'''
options: {}
notes:
  - Runs on the controller as an action plugin and calls C(kestrel) on the router through the connection; nothing is copied to the router and it needs no Python.
  - Host variables C(kestrel_path) (default C(kestrel)) and C(kestrel_root) (default none, the router's own files) say how C(kestrel) is called.
author:
  - kestrel developers
'''

    # kestrel.router.kestrel.check_mode: runs in check mode, writing nothing.
    CHECK_MODE = r'''
attributes:
  check_mode:
    support: full
'''

    # kestrel.router.kestrel.change: a change, with a dry run in check mode
    # and its diff in diff mode.
    CHANGE = r'''
attributes:
  check_mode:
    support: full
  diff_mode:
    support: full
'''
