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
        newest = entries[0].get("number", entries[0].get("revision"))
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
        # A kestrel without the command says so as a usage error.
        if rc == 2 and ("subcommand" in err or "rollback" in err):
            return self.by_revert(newest, target, args)
        raise KestrelError("kestrel rollback failed: %s" % (self.said(err) or rc))

    def by_revert(self, newest, target, args):
        # A kestrel without rollback: undoing the newest change is what
        # going back to the revision before it means.
        if target != newest - 1:
            raise KestrelError("this kestrel has no rollback command; it can only undo the "
                               "newest change (revision %d)" % (newest - 1))
        if self._task.check_mode:
            # Its preview: what the newest change did, which reverting undoes.
            rc, out, err = self.kestrel(["diff", str(newest)])
            if rc != 0:
                raise KestrelError("kestrel diff failed: %s" % self.said(err))
            return {"changed": True, "preview": out.strip(), "revision": target}
        cmd = ["revert", str(newest)] + (["--apply"] if args["apply"] else [])
        rc, out, err = self.kestrel(cmd)
        if rc != 0:
            raise KestrelError("kestrel revert failed: %s" % self.said(err))
        return {"changed": "nothing changed" not in out, "msg": out.strip(),
                "revision": target}
