# kestrel.router.check: the values that break a rule, on the router or in
# backups on the controller.
from __future__ import annotations

import os

from ansible_collections.kestrel.router.plugins.plugin_utils.kestrel import (
    KestrelAction, KestrelError, decrypt_backup, first_line, looks_encrypted)
from ansible.module_utils.common.text.converters import to_text


class ActionModule(KestrelAction):
    ARGS = {
        "src": {"type": "str"},
        "password": {"type": "str", "no_log": True},
    }

    def check(self, in_data=None):
        cmd = ["check", "--json"] if in_data is None else ["check", "-", "--json"]
        rc, out, err = self.kestrel(cmd, in_data=in_data, secret=in_data is not None)
        found = self.first_json(out)
        if not isinstance(found, list):
            raise KestrelError("kestrel check failed: %s" % (self.said(err) or rc))
        return found

    @staticmethod
    def lines(found):
        return ["%s %s=%s: %s" % (p["module"], p["key"], p["value"], p["rule"]) for p in found]

    def kestrel_run(self, args, task_vars):
        if not args.get("src"):
            found = self.check()
            result = {"changed": False, "problems": found}
            if found:
                result["failed"] = True
                result["msg"] = "values that break a rule: " + "; ".join(self.lines(found))
            return result
        src = self.controller_path(args["src"])
        if os.path.isdir(src):
            paths = [os.path.join(src, n) for n in sorted(os.listdir(src))
                     if not n.startswith(".") and os.path.isfile(os.path.join(src, n))]
        else:
            paths = [src]
        backups = {}
        for path in paths:
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except OSError as e:
                raise KestrelError("cannot read %s: %s" % (path, e.strerror))
            if looks_encrypted(data):
                if not args.get("password"):
                    raise KestrelError("%s is encrypted: give password" % path)
                data = decrypt_backup(data, first_line(args["password"]))
            backups[os.path.basename(path)] = self.check(to_text(data, errors="surrogate_or_strict"))
        bad = {name: found for name, found in backups.items() if found}
        result = {"changed": False, "problems": backups, "checked": len(backups)}
        if bad:
            result["failed"] = True
            result["msg"] = "values that break a rule: " + "; ".join(
                "%s: %s" % (name, ", ".join(self.lines(found))) for name, found in bad.items())
        return result
