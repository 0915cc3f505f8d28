# kestrel.router.backup: the router's backup into a file on the controller.
from __future__ import annotations

import os

from ansible_collections.kestrel.router.plugins.plugin_utils.kestrel import (
    KestrelAction, KestrelError, decrypt_backup, encrypt_backup, first_line, write_private)
from ansible.module_utils.common.text.converters import to_bytes


class ActionModule(KestrelAction):
    ARGS = {
        "dest": {"type": "str", "required": True},
        "password": {"type": "str", "no_log": True},
    }

    def kestrel_run(self, args, task_vars):
        dest = self.controller_path(args["dest"])
        password = first_line(args["password"]) if args.get("password") else None
        if args.get("password") is not None and not password:
            raise KestrelError("password: empty")
        rc, out, err = self.kestrel(["backup"], secret=True)
        if rc != 0:
            raise KestrelError("kestrel backup failed: %s" % self.said(err))
        plain = to_bytes(out, errors="surrogate_or_strict")
        old = None
        if os.path.exists(dest):
            with open(dest, "rb") as f:
                old = f.read()
            if password:
                try:
                    old = decrypt_backup(old, password)
                except KestrelError:
                    old = None
        changed = old != plain or (os.path.exists(dest) and os.stat(dest).st_mode & 0o077 != 0)
        if changed and not self._task.check_mode:
            write_private(dest, encrypt_backup(plain, password) if password else plain)
        return {"changed": changed, "dest": dest, "encrypted": bool(password),
                "size": len(plain)}
