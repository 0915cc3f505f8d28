# kestrel.router.config: values of keys across modules as one change.
from __future__ import annotations

import time

from ansible_collections.kestrel.router.plugins.plugin_utils.kestrel import (
    KestrelAction, KestrelError, assignment_lines, diff_of, refusal_text)


class ActionModule(KestrelAction):
    ARGS = {
        "values": {"type": "dict", "required": True, "no_log": True},
        "apply": {"type": "bool", "default": False},
        "confirm": {"type": "int"},
        "confirm_host": {"type": "str"},
    }

    def kestrel_run(self, args, task_vars):
        confirm = args.get("confirm")
        if confirm is not None and not 1 <= confirm <= 86400:
            raise KestrelError("confirm: 1 to 86400 seconds")
        lines = assignment_lines(args["values"])
        cmd = ["batch", "-", "--json"]
        if self._task.check_mode:
            cmd.append("--dry-run")
        else:
            if args["apply"] or confirm:
                cmd.append("--apply")
            if confirm:
                cmd += ["--confirm", str(confirm)]
        started = time.time()
        rc, data, err = self.kestrel_json(cmd, in_data=lines)
        if isinstance(data, dict) and data.get("refusals"):
            return {"failed": True, "changed": False, "refusals": data["refusals"],
                    "msg": refusal_text(data["refusals"])}
        if not isinstance(data, dict) or "files" not in data:
            raise KestrelError("kestrel batch failed: %s" % self.said(err))
        files = data["files"]
        result = {"changed": bool(files), "files": files, "diff": diff_of(files)}
        if rc != 0:
            result["failed"] = True
            result["msg"] = "saved, but: %s" % self.said(err)
            return result
        if confirm and files and not self._task.check_mode:
            try:
                result["confirmed"] = self.confirm(confirm, started, args.get("confirm_host"))
            except KestrelError as e:
                # Applied, and not confirmed: the router takes it back.
                result["failed"] = True
                result["msg"] = str(e)
        return result
