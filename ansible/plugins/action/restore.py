# kestrel.router.restore: a backup from the controller onto the router.
from __future__ import annotations

import time

from ansible_collections.kestrel.router.plugins.plugin_utils.kestrel import (
    KestrelAction, KestrelError, decrypt_backup, diff_of, first_line, looks_encrypted)
from ansible.module_utils.common.text.converters import to_text


class ActionModule(KestrelAction):
    ARGS = {
        "src": {"type": "str", "required": True},
        "password": {"type": "str", "no_log": True},
        "migrate": {"type": "bool", "default": False},
        "apply": {"type": "bool", "default": False},
        "confirm": {"type": "int"},
        "confirm_host": {"type": "str"},
    }

    def kestrel_run(self, args, task_vars):
        src = self.controller_path(args["src"])
        try:
            with open(src, "rb") as f:
                data = f.read()
        except OSError as e:
            raise KestrelError("cannot read %s: %s" % (src, e.strerror))
        if looks_encrypted(data):
            if not args.get("password"):
                raise KestrelError("%s is encrypted: give password" % src)
            data = decrypt_backup(data, first_line(args["password"]))
        confirm = args.get("confirm")
        if confirm is not None and not 1 <= confirm <= 86400:
            raise KestrelError("confirm: 1 to 86400 seconds")
        cmd = ["restore", "-", "--json"]
        if args["migrate"]:
            cmd.append("--migrate")
        if self._task.check_mode:
            cmd.append("--dry-run")
        elif confirm:
            cmd += ["--confirm", str(confirm)]
        elif args["apply"]:
            cmd.append("--apply")
        started = time.time()
        rc, out, err = self.kestrel(cmd, in_data=to_text(data, errors="surrogate_or_strict"),
                                    secret=True)
        result_json = self.first_json(out)
        if not isinstance(result_json, dict) or "files" not in result_json:
            raise KestrelError("kestrel restore failed: %s" % (self.said(err) or rc))
        files = result_json["files"]
        result = {"changed": bool(files), "files": files, "diff": diff_of(files)}
        if rc != 0:
            result["failed"] = True
            result["msg"] = "kestrel restore: %s" % self.said(err)
            return result
        if confirm and files and not self._task.check_mode:
            try:
                result["confirmed"] = self.confirm(confirm, started, args.get("confirm_host"))
            except KestrelError as e:
                # Applied, and not confirmed: the router takes it back.
                result["failed"] = True
                result["msg"] = str(e)
        return result
