# kestrel.router.restore: a backup from the controller onto the router.
from __future__ import annotations

import time

from ansible_collections.kestrel.router.plugins.plugin_utils.kestrel import (
    KestrelAction, KestrelError, confirm_seconds, read_backup)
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
        data = read_backup(src, args.get("password"))
        confirm = confirm_seconds(args)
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
        return self.change_result(result_json["files"], rc, err, "kestrel restore: %s", confirm,
                                  started, args.get("confirm_host"))
