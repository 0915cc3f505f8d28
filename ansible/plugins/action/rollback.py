# kestrel.router.rollback: the configuration back to an earlier revision.
from __future__ import annotations

from ansible_collections.kestrel.router.plugins.plugin_utils.kestrel import (
    KestrelAction, KestrelError, diff_of)


class ActionModule(KestrelAction):
    ARGS = {
        "to": {"type": "int"},
        "apply": {"type": "bool", "default": False},
    }

    def kestrel_run(self, args, task_vars):
        rc, entries, err = self.kestrel_json(["history", "--json"])
        if rc != 0 or not isinstance(entries, list):
            raise KestrelError("kestrel history failed: %s" % self.said(err))
        if not entries:
            raise KestrelError("no change recorded: nothing to roll back")
        newest = entries[0].get("number")
        if not isinstance(newest, int):
            raise KestrelError("kestrel history --json names no revision number")
        target = args.get("to")
        if target is None:
            target = newest - 1
        if target >= newest:
            return {"changed": False, "msg": "revision %d is the newest" % newest}
        cmd = ["rollback", str(target), "--json"]
        if self._task.check_mode:
            cmd.append("--dry-run")
        elif args["apply"]:
            cmd.append("--apply")
        rc, out, err = self.kestrel(cmd)
        data = self.first_json(out)
        if isinstance(data, dict) and "files" in data:
            files = data["files"]
            result = {"changed": bool(files), "files": files, "diff": diff_of(files),
                      "revision": target}
            if rc != 0:
                result["failed"] = True
                result["msg"] = self.said(err)
            return result
        raise KestrelError("kestrel rollback failed: %s" % (self.said(err) or rc))
